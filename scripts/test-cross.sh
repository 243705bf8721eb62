#!/usr/bin/env bash
# Cross-compiles tapecast and tapescan with their unit tests for another
# processor, runs the units under qemu-user, and checks that the programs
# there write the same files and text as the native build:
#   scripts/test-cross.sh aarch64|armhf|s390x|i686
# BUILD_DIR (native, default build), CROSS_BUILD_DIR (default build-ARCH)
# and TAPE_CMAKE_ARGS (extra configure arguments for both) choose the builds;
# TAPE_NATIVE_BUILT=1 uses the native build as it is. The cross builds have
# no libsndfile (its packages for the other processor would be needed): they
# read WAV and raw samples, as the native tapescan_wav_only does.
. "$(dirname "$0")/deps.sh"
arch=${1:-}
toolchain=$TAPE_ROOT/cmake/linux-$arch.cmake
if [ $# -ne 1 ] || [ ! -e "$toolchain" ] || [ "$arch" = cross ]; then
    echo "usage: $0 aarch64|armhf|s390x|i686" >&2
    exit 1
fi
triplet=$(sed -n 's/^set(TAPE_CROSS_TRIPLET \(.*\))$/\1/p' "$toolchain")
# shellcheck disable=SC2046
install_missing_packages "${BUILD_PACKAGES[@]}" $(cross_packages "$arch")
native_dir=$(realpath -m "${BUILD_DIR:-$TAPE_ROOT/build}")
cross_dir=$(realpath -m "${CROSS_BUILD_DIR:-$TAPE_ROOT/build-$arch}")
# TAPE_NATIVE_BUILT=1: the native programs are built already, and other
# checks may be reading that build folder at the same time.
if [ "${TAPE_NATIVE_BUILT:-}" != 1 ]; then
    # shellcheck disable=SC2086
    build_project "$native_dir" ${TAPE_CMAKE_ARGS:-}
fi
# shellcheck disable=SC2086
build_project "$cross_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAPE_SOUND_SERVICE=none \
    -DTAPE_SNDFILE=OFF -DBUILD_TESTING=ON -DTAPE_GTEST_SOURCE=/usr/src/googletest ${TAPE_CMAKE_ARGS:-}
# A death test's child forked under qemu-i386 never ends: there the child
# is the test binary run afresh, which an x86-64 host runs itself.
style=fast
[ "$arch" = i686 ] && style=threadsafe
(cd "$cross_dir" && GTEST_DEATH_TEST_STYLE=$style ctest --output-on-failure -j"$(nproc)")
emulator=$(sed -n 's/^TAPE_CROSS_EMULATOR:FILEPATH=//p' "$cross_dir/CMakeCache.txt")
wav_only=$native_dir/tapescan_wav_only
[ -x "$wav_only" ] || wav_only=$native_dir/tapescan
TAPECAST=$native_dir/tapecast TAPESCAN=$native_dir/tapescan TAPESCAN_WAV_ONLY=$wav_only \
    TAPECAST_CROSS=$cross_dir/tapecast \
    TAPESCAN_CROSS=$cross_dir/tapescan CROSS_EMULATOR="$emulator -L /usr/$triplet" \
    TESTS_DIR=$TAPE_ROOT/tests EXAMPLES_DIR=$TAPE_ROOT/examples bash "$TAPE_ROOT/tests/platforms/cross_test.sh"
