# TAPE_SOUND_SERVICE takes only the layers of the system being built for, and
# any other value stops the configure with the valid ones: alsa or none on
# Linux, win32 alone on Windows (checked where mingw-w64 is installed).
. "$TESTS_DIR/tools/lib.sh"

# configure NAME [CMAKE ARGS...]: a fresh configure of the project in $WORK.
configure() {
    local name=$1
    shift
    run cmake -S "$TESTS_DIR/.." -B "$WORK/$name" -DBUILD_TESTING=OFF "$@"
}

# name | arguments | exit code | the valid values in its message ("-": accepted)
while IFS='|' read -r name arguments exit_code valid; do
    # shellcheck disable=SC2086
    configure "$name" $arguments
    expect_code "$name" "$exit_code"
    if [ "$valid" = - ]; then
        continue
    fi
    # CMake wraps its messages: the words are compared, not the lines.
    expect_true "$name: the valid values" \
        grep -q "is not one of the valid values for $valid" <(tr -s ' \n' '  ' <"$WORK/stderr")
done <<'TABLE'
linux none|-DTAPE_SOUND_SERVICE=none|0|-
linux bogus|-DTAPE_SOUND_SERVICE=bogus|1|Linux: alsa, none
linux win32|-DTAPE_SOUND_SERVICE=win32|1|Linux: alsa, none
TABLE

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    windows=-DCMAKE_TOOLCHAIN_FILE=$TESTS_DIR/../cmake/mingw-w64-x86_64.cmake
    for value in none alsa bogus; do
        configure "windows-$value" "$windows" -DTAPE_SOUND_SERVICE="$value"
        expect_code "windows $value" 1
        expect_true "windows $value: the valid values" \
            grep -q "is not one of the valid values for Windows: win32" <(tr -s ' \n' '  ' <"$WORK/stderr")
    done
    configure windows "$windows"
    expect_code "windows default" 0
    expect_true "windows default: win32" grep -q '^TAPE_SOUND_SERVICE:STRING=win32$' "$WORK/windows/CMakeCache.txt"
else
    echo "skipped the Windows values: no mingw-w64"
fi

finish
