# Cross-compiles for IBM Z Linux, big-endian, with Debian's g++-s390x-linux-gnu;
# the tests run
# under qemu-user (qemu-user-static):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake -DTAPE_SOUND_SERVICE=none
# or all of it with scripts/test-cross.sh s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAPE_CROSS_TRIPLET s390x-linux-gnu)
set(TAPE_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
