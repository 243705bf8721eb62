# Cross-compiles for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the tests run
# under qemu-user (qemu-user-static):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake -DTAPE_SOUND_SERVICE=none
# or all of it with scripts/test-cross.sh aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAPE_CROSS_TRIPLET aarch64-linux-gnu)
set(TAPE_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
