# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix flavour,
# whose C++ library has std::thread), and runs what was built under Wine:
# ctest, GoogleTest's test listing and the tests' launches of the tool all
# go through cmake/run-under-wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)  # for GoogleTest's project
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(TOVRUN_TARGET_ROOT /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH ${TOVRUN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine's prefix (its C: drive and registry) lives in the build tree. It is
# made when the project is configured, since its 20 s would run over the
# time GoogleTest's test listing is given at build time.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine ${CMAKE_BINARY_DIR}/wine-prefix)
  if(NOT CMAKE_IN_TRY_COMPILE)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Wine could not make its prefix in ${CMAKE_BINARY_DIR}/wine-prefix")
    endif()
  endif()
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "No /usr/lib/wine/wine64 (Debian's wine64): the build cannot list or run its tests; "
                  "configure with -DBUILD_TESTING=OFF to build the tool alone")
endif()
