# Both programs' main paths under valgrind's memcheck: no invalid access, no
# use of uninitialised memory, nothing leaked.
. "$TESTS_DIR/tools/lib.sh"

memcheck=("$VALGRIND" -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible)

run "${memcheck[@]}" "$TAPECAST" -i "$EXAMPLES_DIR/hello.bin" -o "$WORK/hello.wav"
expect_stderr "tapecast" ""
expect_code "tapecast" 0

# Files at their own addresses: at ROM speed, with the fast loader, and
# refused as overlapping once both are loaded (memcheck's own code is 99).
hello=$EXAMPLES_DIR/hello.bin
while IFS='|' read -r name options expected_code expected_stderr; do
    # shellcheck disable=SC2086
    run "${memcheck[@]}" --error-exitcode=99 "$TAPECAST" -i "$hello" -a 6000 -i "$hello" \
        $options -o "$WORK/segments.wav"
    expect_stderr "tapecast, $name" "${expected_stderr//HELLO/$hello}"
    expect_code "tapecast, $name" "$expected_code"
done <<'TABLE'
two files at ROM speed|-a 7000|0|
two files, fast|-a 7000 -s fast -g 6000|0|
overlapping files|-a 6010|1|File HELLO at $6010-$6035 overlaps file HELLO at $6000-$6025 by 22 bytes!\n
TABLE

# Two blocks, so that the decoded bytes grow across a block end.
cat "$WORK/hello.wav" "$WORK/hello.wav" >"$WORK/two.wav"
cat "$EXAMPLES_DIR/hello.bin" "$EXAMPLES_DIR/hello.bin" >"$WORK/two.expected"
run "${memcheck[@]}" "$TAPESCAN" "$WORK/two.wav" "$WORK/two.bin"
expect_stderr "tapescan" ""
expect_code "tapescan" 0
expect_true "tapescan: both blocks" cmp -s "$WORK/two.bin" "$WORK/two.expected"

# A capture that is converted: 16-bit stereo at 44100, resampled.
sox -D -V1 "$WORK/hello.wav" -b 16 -c 2 "$WORK/stereo.wav"
run "${memcheck[@]}" "$TAPESCAN" "$WORK/stereo.wav" "$WORK/stereo.bin"
expect_stderr "tapescan, converted" ""
expect_code "tapescan, converted" 0
expect_true "tapescan, converted: the bytes" cmp -s "$WORK/stereo.bin" "$EXAMPLES_DIR/hello.bin"

finish
