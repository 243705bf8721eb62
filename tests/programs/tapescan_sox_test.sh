# Recordings made by a real audio client (sox) from a tapecast WAV file:
# resampled to 32000 samples a second, with ringing at the edges, it still
# decodes; at 22050 its leader never locks. The verdict table has the rates
# 48000 and 96000, and tapescan's message for 22050.
. "$TESTS_DIR/tools/lib.sh"

head -c 2000 /dev/urandom >"$WORK/data.bin"
encode data
sox -D -V1 "$WORK/data.wav" -r 32000 "$WORK/data-32000.wav"
run "$TAPESCAN" "$WORK/data-32000.wav" "$WORK/data-32000.out"
expect_code "at 32000" 0
expect_true "at 32000: the bytes" cmp -s "$WORK/data-32000.out" "$WORK/data.bin"
expect_true "at 32000: verdict" grep -q "data ends: 2000 bytes, checksum OK" "$WORK/stdout"
expect_rate_estimate "at 32000" "$WORK/stdout" 32000

# There the leader's half-cycles measure 14 and 15 samples mixed, and at that
# length only equal neighbours pass the leader test: 101 in a row never come,
# and the run fails.
sox -D -V1 "$WORK/data.wav" -r 22050 "$WORK/data-22050.wav"
run "$TAPESCAN" "$WORK/data-22050.wav" "$WORK/data-22050.out"
expect_code "at 22050" 1
expect_true "at 22050: no report" test "$(grep -c secs "$WORK/stdout")" -eq 0
expect_true "at 22050: total" grep -q "^Total: 0 bytes$" "$WORK/stdout"
expect_true "at 22050: no output file" test ! -e "$WORK/data-22050.out"

finish
