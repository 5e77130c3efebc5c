# Cross build for 64-bit ARM (little-endian, no x86 SIMD) with Debian's
# g++-aarch64-linux-gnu; tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tokensift_triplet aarch64-linux-gnu)
set(tokensift_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
