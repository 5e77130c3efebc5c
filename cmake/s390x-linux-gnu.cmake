# Cross build for IBM Z (s390x, big-endian) with Debian's
# g++-s390x-linux-gnu; tests run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(tokensift_triplet s390x-linux-gnu)
set(tokensift_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
