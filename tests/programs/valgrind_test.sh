# Both programs' main paths under valgrind's memcheck: no invalid access, no
# use of uninitialised memory, nothing leaked.
. "$TESTS_DIR/tools/lib.sh"

memcheck=("$VALGRIND" -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible)

run "${memcheck[@]}" "$TAPECAST" -i "$EXAMPLES_DIR/hello.bin" -o "$WORK/hello.wav"
expect_stderr "tapecast" ""
expect_code "tapecast" 0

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
