# A real WAV client (sox) accepts the encoder's files as what they claim to be.
. "$TESTS_DIR/tools/lib.sh"

printf 'abc' >"$WORK/abc.bin"
for rate in 44100 22050; do
    run "$TAPECAST" -i "$WORK/abc.bin" -o "$WORK/abc-$rate.wav" -f "$rate"
    expect_code "encode at $rate" 0
    expect_true "soxi channels at $rate" test "$(soxi -c "$WORK/abc-$rate.wav")" = 1
    expect_true "soxi rate at $rate" test "$(soxi -r "$WORK/abc-$rate.wav")" = "$rate"
    expect_true "soxi bits at $rate" test "$(soxi -b "$WORK/abc-$rate.wav")" = 8
    expect_true "soxi encoding at $rate" test "$(soxi -e "$WORK/abc-$rate.wav")" = "Unsigned Integer PCM"
    expect_true "soxi samples at $rate" test "$(soxi -s "$WORK/abc-$rate.wav")" = 223653
    # sox hands back exactly the samples that follow the header.
    sox "$WORK/abc-$rate.wav" -t raw "$WORK/abc-$rate.raw"
    expect_true "sox payload at $rate" cmp -s "$WORK/abc-$rate.raw" <(tail -c +45 "$WORK/abc-$rate.wav")
done
expect_true "-f changes only the header" cmp -s "$WORK/abc-44100.raw" "$WORK/abc-22050.raw"
# Only the two levels occur, so the peak is +-100/128 of full scale.
expect_true "sox sees the two levels" test "$(sox "$WORK/abc-44100.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')" = 0.781250

finish
