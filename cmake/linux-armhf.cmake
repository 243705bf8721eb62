# Cross-compiles for 32-bit Arm Linux with hardware floating point, as the
# 32-bit Raspberry Pi OS, with Debian's g++-arm-linux-gnueabihf; the tests
# run under qemu-user (qemu-user-static):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake -DTAPE_SOUND_SERVICE=none
# or all of it with scripts/test-cross.sh armhf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAPE_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAPE_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
