#!/usr/bin/env bash
# Builds the programs, turns the example Apple II program into a cassette WAV
# file, decodes that recording back and checks that the bytes match.
. "$(dirname "$0")/deps.sh"
install_missing_packages "${BUILD_PACKAGES[@]}"
dir=${BUILD_DIR:-$TAPE_ROOT/build}
# A new build needs no test framework; an existing one keeps its settings.
testing=()
[ -e "$dir/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
build_project "$dir" "${testing[@]}"
out=$TAPE_ROOT/out
mkdir -p "$out"
example=$TAPE_ROOT/examples/hello.bin
"$dir/tapecast" -i "$example" -o "$out/hello.wav"
echo
"$dir/tapescan" "$out/hello.wav" "$out/hello.decoded"
echo
if cmp -s "$example" "$out/hello.decoded"; then
    echo "The cassette signal is in $out/hello.wav; decoded back, its $(stat -c %s "$example") bytes match $example."
else
    echo "The bytes decoded from $out/hello.wav differ from $example!" >&2
    exit 1
fi
