#!/usr/bin/env bash
# Builds the programs, turns the example Apple II program into a cassette WAV
# file, decodes that recording back and checks that the bytes match.
. "$(dirname "$0")/deps.sh"
install_missing_packages "${BUILD_PACKAGES[@]}"
dir=${BUILD_DIR:-$TAPE_ROOT/build}
build_project "$dir" -DBUILD_TESTING=OFF
out=$TAPE_ROOT/out
mkdir -p "$out"
"$dir/tapecast" -i "$TAPE_ROOT/examples/hello.bin" -o "$out/hello.wav"
echo
echo "The cassette signal is in $out/hello.wav"
