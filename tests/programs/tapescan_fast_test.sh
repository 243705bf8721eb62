# Fast recordings through the built tapescan: the loader's block at ROM
# speed, then the fast part. tapecast's own -s fast and -s load recordings
# first; then those of tools/make_fast_recording.py, which writes both parts
# from the format, with the loader's bytes and with damage where a row asks.
# Each row is one recording as a user may give it: an 8-bit WAV at 44100 and
# 48000, and captures made from it by sox (16-bit stereo, with hum,
# inverted, +/-3 % speed, resampled 44100 -> 48000, a tenth of the level,
# filtered, with noise). Every row reads every segment, and writes the
# loader's bytes, then each segment's. Damaged records give their FAIL line
# and exit 1.
. "$TESTS_DIR/tools/lib.sh"

make_fast() { python3 "$TESTS_DIR/tools/make_fast_recording.py" "$@"; }

cp "$TESTS_DIR/../6502/fast_loader_814.bin" "$WORK/loader.bin"
loader_length=$(stat -c %s "$WORK/loader.bin")
random_bytes 4096 2 >"$WORK/random.bin"
for value in 000 377 125 252; do
    head -c 4096 /dev/zero | tr '\0' "\\$value" >"$WORK/fill-$value.bin"
done
segments=(random.bin@2000 fill-000.bin@4000 fill-377.bin@5000 fill-125.bin@6000 fill-252.bin@7000)
for rate in 44100 48000; do
    (cd "$WORK" && make_fast "fast-$rate.wav" "$rate" loader.bin "${segments[@]}")
done
cat "$WORK"/{loader,random,fill-000,fill-377,fill-125,fill-252}.bin >"$WORK/expected.bin"

# tapecast's recordings: START|RATE|sox's output options|its effects. The
# output holds the ROM-speed blocks (the loader's, or LOAD's pair whose
# program holds it from $0814, 19 bytes after the pair's 3-byte header and
# the program's start at $0801), then the segments.
cat "$WORK/random.bin" "$WORK/fill-125.bin" >"$WORK/segments.bin"
tapecast_rows=(
    "fast|44100||"
    "fast|48000||"
    "load|44100||"
    "load|48000||"
    "fast|44100|-b 16 -c 2 -r 48000|"
    "load|48000|-b 16|speed 0.97 vol -1"
)
for row in "${tapecast_rows[@]}"; do
    IFS='|' read -r start rate options effects <<<"$row"
    name="tapecast -s $start -f $rate${options:+ $options}${effects:+ $effects}"
    "$TAPECAST" -s "$start" -f "$rate" -i "$WORK/random.bin" -a 2000 -i "$WORK/fill-125.bin" -a 6000 \
        -g 2000 -o "$WORK/cast.wav" >/dev/null
    # shellcheck disable=SC2086
    sox -D -V1 "$WORK/cast.wav" $options "$WORK/row.wav" $effects
    run "$TAPESCAN" "$WORK/row.wav" "$WORK/row.out"
    expect_code "$name" 0
    expect_stderr "$name" ""
    if [ "$start" = fast ]; then loader_at=1 blocks=3; else loader_at=23 blocks=4; fi
    expect_true "$name: the loader's block" cmp -s "$WORK/loader.bin" \
        <(tail -c +"$loader_at" "$WORK/row.out" | head -c "$loader_length")
    expect_true "$name: the segments" cmp -s "$WORK/segments.bin" <(tail -c 8192 "$WORK/row.out")
    expect_true "$name: every block OK" test "$(grep -c 'checksum OK$' "$WORK/stdout")" -eq "$blocks"
    expect_true "$name: the notes" test "$(grep '^Note: segment' "$WORK/stdout" | tr '\n' ' ')" = \
        'Note: segment 1 of 2 loads at $2000. Note: segment 2 of 2 loads at $6000. '
done

# The base case, line for line: the loader's block as always, then each
# segment as a block with the note of where it loads.
run "$TAPESCAN" "$WORK/fast-44100.wav" "$WORK/fast.out"
expect_code "44100" 0
expect_true "44100: the bytes" cmp -s "$WORK/fast.out" "$WORK/expected.bin"
sed -n '/samplefreq/,$p' "$WORK/stdout" | sed 's/^[0-9.]* secs/T/' >"$WORK/lines"
{
    printf 'T\t: sync found, period is 28, samplefreq is ~43076.92\n'
    printf 'T\t: data starts\nT\t: data ends: %d bytes, checksum OK\n\n' "$loader_length"
    k=0
    for address in 2000 4000 5000 6000 7000; do
        k=$((k + 1))
        printf 'T\t: data starts\nT\t: data ends: 4096 bytes, checksum OK\n'
        printf 'Note: segment %d of 5 loads at $%s.\n\n' "$k" "$address"
    done
    printf 'Total: %d bytes\n' $((loader_length + 5 * 4096))
} >"$WORK/expected-lines"
expect_true "44100: the lines" diff "$WORK/expected-lines" "$WORK/lines"
expect_stderr "44100" ""

# The sox rows. hum.wav is 50 Hz at a tenth of the full level, in both
# channels, as long as the recording.
sox -D -V1 -n -r 44100 -b 16 -c 2 "$WORK/hum.wav" synth "$(soxi -D "$WORK/fast-44100.wav")" sine 50 vol 0.1
# NAME|SOURCE|sox's output options|its effects.
rows=(
    "48000|fast-48000.wav||"
    "16-bit stereo|fast-44100.wav|-b 16 -c 2|"
    "16-bit stereo at 48000|fast-48000.wav|-b 16 -c 2|"
    "inverted|fast-44100.wav||vol -1"
    "inverted 16-bit|fast-44100.wav|-b 16|vol -1"
    "+3 %|fast-44100.wav|-b 16|speed 1.03"
    "-3 %|fast-44100.wav|-b 16|speed 0.97"
    "+3 % at 48000|fast-48000.wav|-b 16|speed 1.03"
    "-3 % at 48000, inverted|fast-48000.wav|-b 16|speed 0.97 vol -1"
    "resampled to 48000|fast-44100.wav|-r 48000|"
    "resampled to 48000, 16-bit|fast-44100.wav|-b 16 -r 48000|"
    "a tenth of the level|fast-44100.wav||vol 0.1"
    "a tenth of the level at 48000, 16-bit|fast-48000.wav|-b 16|vol 0.1"
    "through highpass 100 and lowpass 12000|fast-44100.wav|-b 16|highpass 100 lowpass 12000"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name source options effects <<<"$row"
    # shellcheck disable=SC2086
    sox -D -V1 "$WORK/$source" $options "$WORK/row.wav" $effects
    run "$TAPESCAN" "$WORK/row.wav" "$WORK/row.out"
    expect_code "$name" 0
    expect_true "$name: the bytes" cmp -s "$WORK/row.out" "$WORK/expected.bin"
    expect_true "$name: 6 blocks OK" test "$(grep -c 'checksum OK$' "$WORK/stdout")" -eq 6
done
sox -D -V1 "$WORK/fast-44100.wav" -b 16 -c 2 "$WORK/stereo.wav"
sox -D -V1 -m "$WORK/stereo.wav" "$WORK/hum.wav" "$WORK/hum-row.wav"
run "$TAPESCAN" "$WORK/hum-row.wav" "$WORK/row.out"
expect_code "with hum" 0
expect_true "with hum: the bytes" cmp -s "$WORK/row.out" "$WORK/expected.bin"

# A lead-in after another block than the loader's is no fast part: read at
# ROM speed, it holds no block.
random_bytes "$loader_length" 3 >"$WORK/other.bin"
(cd "$WORK" && make_fast other.wav 44100 other.bin random.bin@2000)
run "$TAPESCAN" "$WORK/other.wav" "$WORK/other.out"
expect_code "after another block" 0
expect_true "after another block: its bytes alone" cmp -s "$WORK/other.out" "$WORK/other.bin"
expect_true "after another block: no segment" test "$(grep -c '^Note: segment' "$WORK/stdout")" -eq 0

# A fast part with no block before it is no loader's: tapescan finds no block.
(cd "$WORK" && make_fast alone.wav 44100 "" random.bin@2000)
run "$TAPESCAN" "$WORK/alone.wav" "$WORK/alone.out"
expect_code "no block before" 1
expect_true "no block before: no report" test "$(grep -c secs "$WORK/stdout")" -eq 0

# White noise at 20 dB below the signal (RMS against RMS), 16-bit, three seeds.
for seed in 1 2 3; do
    python3 - "$WORK/fast-44100.wav" "$WORK/noisy.wav" "$seed" <<'NOISE'
import math, random, sys, wave
with wave.open(sys.argv[1], "rb") as source:
    values = [byte - 128 for byte in source.readframes(source.getnframes())]
signal = math.sqrt(sum(v * v for v in values) / len(values))
noise = random.Random(int(sys.argv[3]))
with wave.open(sys.argv[2], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(b"".join(
        max(-32768, min(32767, round(256 * (v + noise.gauss(0, signal / 10))))).to_bytes(2, "little", signed=True)
        for v in values))
NOISE
    run "$TAPESCAN" "$WORK/noisy.wav" "$WORK/noisy.out"
    expect_code "noise, seed $seed" 0
    expect_true "noise, seed $seed: the bytes" cmp -s "$WORK/noisy.out" "$WORK/expected.bin"
done

# A header whose rate is 0 (a fuzzer's find, once a division by it): the
# block at ROM speed is read by its own leader, no lead-in is looked for.
cp "$WORK/fast-44100.wav" "$WORK/rate-0.wav"
printf '\0\0\0\0' | dd of="$WORK/rate-0.wav" bs=1 seek=24 conv=notrunc status=none
run "$TAPESCAN" "$WORK/rate-0.wav" "$WORK/rate-0.out"
expect_code "rate 0" 0
expect_stderr "rate 0" ""
expect_true "rate 0: the loader's bytes" cmp -s "$WORK/rate-0.out" "$WORK/loader.bin"

# A 16-bit capture with a dropout of 5 ms in the fast lead-in, as a worn
# tape has: the lead-in is found again after it, and every segment reads.
"$TAPECAST" -s fast -i "$WORK/random.bin" -a 2000 -o "$WORK/for-dropout.wav" >/dev/null
python3 - "$WORK/for-dropout.wav" "$WORK/dropout.wav" <<'PY'
import sys, wave
source = wave.open(sys.argv[1], 'rb')
rate, frames = source.getframerate(), source.readframes(source.getnframes())
samples = bytearray()
for i, byte in enumerate(frames):
    value = 0 if 7.9 < i / rate < 7.905 else int((byte - 128) * 150)
    samples += value.to_bytes(2, 'little', signed=True)
out = wave.open(sys.argv[2], 'wb')
out.setnchannels(1), out.setsampwidth(2), out.setframerate(rate)
out.writeframes(bytes(samples))
PY
run "$TAPESCAN" "$WORK/dropout.wav" "$WORK/dropout.out"
expect_code "a dropout in the lead-in" 0
expect_stderr "a dropout in the lead-in" ""
expect_true "a dropout in the lead-in: the bytes" cmp -s "$WORK/dropout.out" \
    <(cat "$WORK/loader.bin" "$WORK/random.bin")

# Damaged records: NAME|OPTIONS|the segments' verdicts|more on stderr. A
# failed data record leaves the next segment readable; a failed header stops
# the fast part, whose length it no longer knows.
two=(random.bin@2000 fill-125.bin@6000)
stops='the fast part stops before its end record is read whole and checks: %s\n'
damage_rows=(
    "a data byte|--damage data:1|FAIL OK|"
    "a dropped half-cycle|--damage drop:2|OK FAIL|"
    "a header|--damage header:2|OK FAIL|$stops"
    "the end record|--damage end|OK OK|$stops"
    "cut in the data|--stop data:2|OK FAIL|$stops"
)
for row in "${damage_rows[@]}"; do
    IFS='|' read -r name options verdicts more <<<"$row"
    # shellcheck disable=SC2086
    (cd "$WORK" && make_fast damaged.wav 44100 loader.bin "${two[@]}" $options)
    run "$TAPESCAN" "$WORK/damaged.wav" "$WORK/damaged.out"
    expect_code "$name" 1
    expect_true "$name: verdicts" test "$(sed -n '/data ends/s/.*checksum //p' "$WORK/stdout" |
        tail -n +2 | tr '\n' ' ')" = "$verdicts "
    failed=$(grep -o FAIL <<<"$verdicts" | wc -l)
    {
        [ "$failed" -eq 0 ] ||
            printf '%d of 3 blocks failed the checksum: %s\n' "$failed" "$WORK/damaged.wav"
        # shellcheck disable=SC2059
        printf "$more" "$WORK/damaged.wav"
    } >"$WORK/expected-stderr"
    expect_true "$name: stderr" diff "$WORK/expected-stderr" "$WORK/stderr"
    expect_true "$name: the loader's bytes first" cmp -s -n "$loader_length" "$WORK/damaged.out" \
        "$WORK/loader.bin"
done

finish
