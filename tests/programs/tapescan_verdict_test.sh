# tapescan succeeds only when it found at least one block, every block passed
# its checksum and none was cut off by the end of the recording. With no
# block at all the output file is not touched; a failed or cut block still
# has its bytes written, for recovery. Standard output is the same either way.
. "$TESTS_DIR/tools/lib.sh"

payload() { tail -c +45 "$WORK/$1.wav"; }

printf 'abc' >"$WORK/abc.bin"
head -c 2000 /dev/urandom >"$WORK/random.bin"
encode abc
encode random -p 1000

# The checksum 0x9F of abc starts with the cells 1, 0: swapped into 0, 1 the
# block keeps its length and its checksum byte becomes 0x5F, a mismatch.
cp "$WORK/abc.wav" "$WORK/fail.wav"
{ level '\344' 11; level '\034' 11; level '\344' 22; level '\034' 22; } |
    dd of="$WORK/fail.wav" bs=1 seek=$((44 + 222357 + 20 + 748)) conv=notrunc status=none
head -c -220 "$WORK/abc.wav" >"$WORK/cut.wav"
# Cut after the first sync half-cycle: "data starts", but the block never opens.
head -c $((44 + 222381)) "$WORK/abc.wav" >"$WORK/sync-cut.wav"
{ head -c 44 "$WORK/abc.wav"; payload random; payload abc; } >"$WORK/two.wav"
{ head -c 44 "$WORK/abc.wav"; payload random; payload fail; } >"$WORK/good-fail.wav"
{ head -c 44 "$WORK/abc.wav"; payload fail; payload abc | head -c -220; } >"$WORK/fail-cut.wav"
cat "$WORK/random.bin" "$WORK/abc.bin" >"$WORK/two.bin"
printf 'abc\237' >"$WORK/cut.bin"
printf 'abc' | cat - "$WORK/cut.bin" >"$WORK/fail-cut.bin"
cat "$WORK/random.bin" "$WORK/abc.bin" >"$WORK/good-fail.bin"
for rate in 22050 48000 96000; do
    sox -D -V1 "$WORK/random.wav" -r "$rate" "$WORK/random-$rate.wav"
done
sox -D -V1 "$WORK/abc.wav" -b 16 -c 2 "$WORK/stereo-16.wav"
sox -D -V1 "$WORK/abc.wav" -b 24 "$WORK/mono-24.wav"
{ head -c 128 /dev/zero; head -c 100000 /dev/zero | tr '\0' '\200'; } >"$WORK/silence.raw"
head -c 100000 /dev/urandom >"$WORK/noise.raw"

# convert_up NAME: the hint for an 8-bit mono WAV file below 96000 that holds no block.
convert_up() {
    local rate
    rate=$(soxi -r "$WORK/$1.wav")
    printf '%s' "its header says 8-bit mono at $rate samples per second: if it is a tape, convert it up to 96000 first: sox '$WORK/$1.wav' -r 96000 -b 8 -e unsigned-integer '$WORK/$1-96k.wav'"
}

# name | recording | output file | exit code | standard error | bytes written ("-": untouched)
while IFS='|' read -r name recording output exit_code message bytes; do
    printf 'keep' >"$output"
    run "$TAPESCAN" "$recording" "$output"
    expect_stderr "$name" "$message"
    expect_code "$name" "$exit_code"
    if [ "$bytes" = - ]; then
        expect_true "$name: output untouched" cmp -s "$output" <(printf 'keep')
    else
        expect_true "$name: output written" cmp -s "$output" "$bytes"
    fi
    # The report itself is the same whatever the verdict.
    expect_true "$name: total line" grep -q "^Total: [0-9]* bytes$" "$WORK/stdout"
    cp "$WORK/stdout" "$recording.report"
done <<TABLE
one block|$WORK/abc.wav|$WORK/out|0||$WORK/abc.bin
two blocks|$WORK/two.wav|$WORK/out|0||$WORK/two.bin
resampled to 48000|$WORK/random-48000.wav|$WORK/out|0||$WORK/random.bin
resampled to 96000|$WORK/random-96000.wav|$WORK/out|0||$WORK/random.bin
silence|$WORK/silence.raw|$WORK/out|1|no cassette block found in: $WORK/silence.raw\n|-
noise|$WORK/noise.raw|$WORK/out|1|no cassette block found in: $WORK/noise.raw\n|-
22050|$WORK/random-22050.wav|$WORK/out|1|no cassette block found in: $WORK/random-22050.wav ($(convert_up random-22050))\n|-
16-bit stereo|$WORK/stereo-16.wav|$WORK/out|0||$WORK/abc.bin
24-bit mono (extensible)|$WORK/mono-24.wav|$WORK/out|0||$WORK/abc.bin
operands swapped|$WORK/random.bin|$WORK/out|1|no cassette block found in: $WORK/random.bin\n|-
cut after data starts|$WORK/sync-cut.wav|$WORK/out|1|no cassette block found in: $WORK/sync-cut.wav ($(convert_up sync-cut))\n|-
checksum FAIL|$WORK/fail.wav|$WORK/out|1|1 of 1 blocks failed the checksum: $WORK/fail.wav\n|$WORK/abc.bin
one of two FAIL|$WORK/good-fail.wav|$WORK/out|1|1 of 2 blocks failed the checksum: $WORK/good-fail.wav\n|$WORK/good-fail.bin
cut inside a block|$WORK/cut.wav|$WORK/out|1|recording ends inside a block, its bytes are unchecked: $WORK/cut.wav\n|$WORK/cut.bin
FAIL, then cut|$WORK/fail-cut.wav|$WORK/out|1|1 of 1 blocks failed the checksum: $WORK/fail-cut.wav\nrecording ends inside a block, its bytes are unchecked: $WORK/fail-cut.wav\n|$WORK/fail-cut.bin
TABLE

# What the reports of some of the cases above say. Cut before the end cycle,
# the block has no end report, and its checksum byte counts with the data.
expect_true "cut inside a block: no end report" test "$(grep -c 'data ends' "$WORK/cut.wav.report")" -eq 0
expect_true "cut inside a block: total" grep -q "^Total: 4 bytes$" "$WORK/cut.wav.report"
expect_true "checksum FAIL: verdict" grep -q "data ends: 3 bytes, checksum FAIL" "$WORK/fail.wav.report"
for rate in 48000 96000; do
    expect_true "resampled to $rate: verdict" \
        grep -q "data ends: 2000 bytes, checksum OK" "$WORK/random-$rate.wav.report"
    expect_rate_estimate "resampled to $rate" "$WORK/random-$rate.wav.report" "$rate"
done

# Swapped operands leave the recording as it was.
cp "$WORK/random.wav" "$WORK/random.wav.orig"
run "$TAPESCAN" "$WORK/random.bin" "$WORK/random.wav"
expect_code "operands swapped" 1
expect_true "operands swapped: the recording survives" cmp -s "$WORK/random.wav" "$WORK/random.wav.orig"

# "data starts" was printed, and still no block.
run "$TAPESCAN" "$WORK/sync-cut.wav" "$WORK/out"
expect_true "cut after data starts: reported" grep -q "data starts" "$WORK/stdout"

finish
