# The AVX-512 kernels built a second time, against SIMDe's portable AVX-512
# and src/convert/simde_avx512_gaps.h, for the tests and the fuzz target
# alone: with them every machine checks the kernels' bytes, and none of it
# goes into the tool. The library also defines KernelSetsUnderTest() as
# that one set (tests/kernel_sets_under_test.h).
include_guard(GLOBAL)

# SIMDe is headers alone, the same for every target, so a cross build takes
# it from the build machine: through a directory that holds nothing else,
# since the rest of that machine's /usr/include is not the target's.
find_path(TOVRUN_SIMDE_INCLUDE_DIR simde/x86/avx512.h NO_CMAKE_FIND_ROOT_PATH)
if(NOT TOVRUN_SIMDE_INCLUDE_DIR)
  message(FATAL_ERROR "The tests and the fuzz targets need SIMDe's headers (Debian's libsimde-dev), "
                      "or TOVRUN_SIMDE_INCLUDE_DIR set to the directory that holds simde/")
endif()
set(simde_headers ${CMAKE_BINARY_DIR}/simde-headers)
file(MAKE_DIRECTORY ${simde_headers})
file(CREATE_LINK ${TOVRUN_SIMDE_INCLUDE_DIR}/simde ${simde_headers}/simde SYMBOLIC)

add_library(avx512_simde_kernels STATIC
  ${PROJECT_SOURCE_DIR}/src/convert/convert_block_avx512.cpp
  ${PROJECT_SOURCE_DIR}/src/convert/convert_utf8_block_avx512.cpp
  ${PROJECT_SOURCE_DIR}/src/convert/echo_lines_avx512.cpp
  ${PROJECT_SOURCE_DIR}/tests/simde_kernel_sets.cpp
)
target_compile_definitions(avx512_simde_kernels PRIVATE TOVRUN_AVX512_ON_SIMDE)
# SIMDe's 64-byte vector types pass by value in another way than __m512i
# would with AVX-512, which clang warns of; only this library's own
# functions, all built alike, pass them.
target_compile_options(avx512_simde_kernels PRIVATE -Wno-psabi)
# Unoptimised, SIMDe's emulation is so slow that the sanitizers' Debug build
# spent over 100 s on one echo test; optimised a little, it is still checked.
target_compile_options(avx512_simde_kernels PRIVATE $<$<CONFIG:Debug>:-O1>)
# SIMDe emulates the byte instructions, which wrap, with arithmetic on
# vectors of signed char, which GCC takes to overflow (and UBSan stops on
# the first); -fwrapv gives that arithmetic the instructions' wrapping.
target_compile_options(avx512_simde_kernels PRIVATE -fwrapv)
target_include_directories(avx512_simde_kernels SYSTEM PRIVATE ${simde_headers})
target_include_directories(avx512_simde_kernels PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(avx512_simde_kernels PUBLIC tovrun_core)
