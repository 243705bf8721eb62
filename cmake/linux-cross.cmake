# Shared by the Linux cross toolchains beside it, which set TAPE_CROSS_TRIPLET
# (the Debian compiler's prefix, also its library folder under /usr) and
# TAPE_CROSS_QEMU (qemu-user's name for the processor). The built programs
# and tests run under qemu-user, given the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TAPE_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TAPE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(TAPE_CROSS_EMULATOR NAMES qemu-${TAPE_CROSS_QEMU}-static qemu-${TAPE_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAPE_CROSS_EMULATOR} -L /usr/${TAPE_CROSS_TRIPLET})
