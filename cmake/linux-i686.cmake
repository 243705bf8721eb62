# Cross-compiles for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; the tests run
# under qemu-user (qemu-user-static):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DTAPE_SOUND_SERVICE=none
# or all of it with scripts/test-cross.sh i686.
# Debian's compiler for it assumes no SSE2: floating point in x87 registers,
# and the edge scan in its plain form rather than the SSE2 one.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAPE_CROSS_TRIPLET i686-linux-gnu)
set(TAPE_CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
