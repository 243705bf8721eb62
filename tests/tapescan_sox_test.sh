# Recordings made by a real audio client (sox) from tapecast's WAV files:
# resampled, with ringing at the edges, they still decode at any rate the
# leader locks on; at 22050 samples a second it never locks.
. "$TESTS_DIR/lib.sh"

head -c 2000 /dev/urandom >"$WORK/data.bin"
"$TAPECAST" -i "$WORK/data.bin" -o "$WORK/data.wav" >/dev/null
for rate in 32000 48000 96000; do
    sox -D -V1 "$WORK/data.wav" -r "$rate" "$WORK/data-$rate.wav"
    run "$TAPESCAN" "$WORK/data-$rate.wav" "$WORK/data-$rate.out"
    expect_code "at $rate" 0
    expect_true "at $rate: the bytes" cmp -s "$WORK/data-$rate.out" "$WORK/data.bin"
    expect_true "at $rate: verdict" grep -q "data ends: 2000 bytes, checksum OK" "$WORK/stdout"
    # The estimate comes from the leader alone, so it follows the real rate.
    estimate=$(sed -n 's/.*samplefreq is ~\([0-9.]*\)$/\1/p' "$WORK/stdout")
    expect_true "at $rate: estimate $estimate within 10 %" \
        awk -v e="$estimate" -v r="$rate" 'BEGIN { exit !(e > r * 0.9 && e < r * 1.1) }'
done

# There the leader's half-cycles measure 14 and 15 samples mixed, and at that
# length only equal neighbours pass the leader test: 101 in a row never come,
# and the run fails.
sox -D -V1 "$WORK/data.wav" -r 22050 "$WORK/data-22050.wav"
run "$TAPESCAN" "$WORK/data-22050.wav" "$WORK/data-22050.out"
expect_code "at 22050" 1
expect_true "at 22050: no report" test "$(grep -c secs "$WORK/stdout")" -eq 0
expect_true "at 22050: total" grep -q "^Total: 0 bytes$" "$WORK/stdout"
expect_true "at 22050: no output file" test ! -e "$WORK/data-22050.out"
expect_true "at 22050: the header explains it" grep -q "convert it up to 96000 first" "$WORK/stderr"

finish
