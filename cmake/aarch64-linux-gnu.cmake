# Cross-builds for arm64 Linux with Debian's g++-aarch64-linux-gnu, and runs
# what was built under Debian's qemu-user: ctest, GoogleTest's test listing
# and the tests' launches of the tool all go through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(TOVRUN_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TOVRUN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TOVRUN_TARGET_ROOT})
# iconv's converters for the emulated C library, where cmake/unpack-arm64-gconv
# has put them; without them the tests that need code page 1251 skip.
set(TOVRUN_TARGET_GCONV ${CMAKE_CURRENT_LIST_DIR}/../build-arm64-gconv/root/usr/lib/aarch64-linux-gnu/gconv)
if(EXISTS ${TOVRUN_TARGET_GCONV}/gconv-modules)
  get_filename_component(TOVRUN_TARGET_GCONV ${TOVRUN_TARGET_GCONV} ABSOLUTE)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E GCONV_PATH=${TOVRUN_TARGET_GCONV})
endif()
