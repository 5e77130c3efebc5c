# The common part of the cross toolchain files beside it: Debian's cross
# compiler for the target `tokensift_triplet` (g++-<triplet> and its libraries
# under /usr/<triplet>), with the test programs run by qemu-user
# (`tokensift_qemu`, from Debian's qemu-user) on that sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${tokensift_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${tokensift_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${tokensift_qemu} -L /usr/${tokensift_triplet})
