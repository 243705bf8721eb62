#!/usr/bin/env bash
# Cross-compiles tapecast.exe and tapescan.exe with mingw-w64 and checks under
# wine that they behave exactly as the Linux programs. They are built without
# libsndfile, which mingw-w64 does not ship: they read WAV and raw samples,
# as the Linux tapescan_wav_only does.
. "$(dirname "$0")/deps.sh"
install_missing_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
linux_dir=$(realpath -m "${BUILD_DIR:-$TAPE_ROOT/build}")
windows_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-$TAPE_ROOT/build-windows}")
# TAPE_NATIVE_BUILT=1: the Linux programs are built already (see test-cross.sh).
if [ "${TAPE_NATIVE_BUILT:-}" != 1 ]; then
    # shellcheck disable=SC2086
    build_project "$linux_dir" ${TAPE_CMAKE_ARGS:-}
fi
# shellcheck disable=SC2086
build_project "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$TAPE_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DBUILD_TESTING=OFF -DTAPE_SEAM_PROGRAMS=ON -DTAPE_SNDFILE=OFF ${TAPE_CMAKE_ARGS:-}
# The Linux tapescan as a build without libsndfile, where the Linux build has it.
wav_only=$linux_dir/tapescan_wav_only
[ -x "$wav_only" ] || wav_only=$linux_dir/tapescan
# Both scripts run, whatever the first one finds.
status=0
TAPECAST=$linux_dir/tapecast TAPECAST_EXE=$windows_dir/tapecast.exe \
    TAPESCAN=$linux_dir/tapescan TAPESCAN_WAV_ONLY=$wav_only TAPESCAN_EXE=$windows_dir/tapescan.exe \
    TESTS_DIR=$TAPE_ROOT/tests bash "$TAPE_ROOT/tests/platforms/windows_test.sh" || status=1
TAPECAST=$linux_dir/tapecast TAPECAST_EXE=$windows_dir/tapecast.exe \
    TAPESCAN_EXE=$windows_dir/tapescan.exe TAPECAST_SEAMS_EXE=$windows_dir/tapecast_seams.exe \
    TAPESCAN_SEAMS_EXE=$windows_dir/tapescan_seams.exe TESTS_DIR=$TAPE_ROOT/tests \
    bash "$TAPE_ROOT/tests/platforms/windows_unlucky_test.sh" || status=1
TAPE_WINE=1 TAPECAST=$windows_dir/tapecast.exe TAPESCAN=$windows_dir/tapescan.exe \
    TESTS_DIR=$TAPE_ROOT/tests bash "$TAPE_ROOT/tests/programs/first_contact_test.sh" || status=1
exit "$status"
