# Captures as a sound card makes them (16, 24 or 32-bit, float, stereo, with
# a deck's speed error, flutter or a low level) decode byte for byte:
# tapescan converts them itself to 8-bit mono at 96000 and says so. Where it
# is built with libsndfile ($TAPE_SNDFILE=1), so do FLAC, AIFF, Ogg and the
# A-law, mu-law and ADPCM WAV files; $TAPESCAN_WAV_ONLY, a build without it,
# names them and the sox command that converts them.
. "$TESTS_DIR/tools/lib.sh"

make_capture() { python3 "$TESTS_DIR/tools/make_capture.py" "$@"; }
s() { sox -D -V1 "$@"; }

head -c 300 /dev/urandom >"$WORK/data.bin"
"$TAPECAST" -i "$WORK/data.bin" -o "$WORK/block.wav" -p 1000 >/dev/null
s "$WORK/block.wav" -b 16 "$WORK/mono.wav"
s "$WORK/block.wav" -b 16 -c 2 "$WORK/stereo.wav"
s "$WORK/block.wav" -b 16 -c 2 -r 48000 "$WORK/at-48000.wav"
s "$WORK/block.wav" -b 16 "$WORK/right-silent.wav" remix 1 0
s "$WORK/block.wav" -b 16 "$WORK/right-inverted.wav" remix 1 1v-1
# White noise of RMS about 0.25 beside the signal's 0.78: 10 dB below it.
s -R -n -r 44100 -b 16 "$WORK/noise.wav" synth "$(soxi -D "$WORK/block.wav")" whitenoise vol 0.43
s -M "$WORK/noise.wav" "$WORK/mono.wav" "$WORK/left-noise.wav"
s "$WORK/block.wav" -b 24 -r 48000 "$WORK/24-bit.wav"
s "$WORK/block.wav" -e floating-point -b 32 -c 2 "$WORK/float.wav"
make_capture extensible "$WORK/stereo.wav" "$WORK/extensible.wav"
make_capture streamed "$WORK/stereo.wav" "$WORK/streamed.wav"
s "$WORK/stereo.wav" "$WORK/slow.wav" speed 0.97
s "$WORK/stereo.wav" "$WORK/fast.wav" speed 1.02
make_capture flutter "$WORK/stereo.wav" "$WORK/flutter.wav"
s "$WORK/stereo.wav" "$WORK/quiet.wav" vol 0.01
head -c 200 /dev/urandom >"$WORK/rom.bin"
make_capture rom "$WORK/rom.wav" "$WORK/rom.bin"
s "$WORK/rom.wav" "$WORK/rom-fast.wav" speed 1.05
s "$WORK/rom.wav" "$WORK/rom-slow.wav" speed 0.95

# expect_decodes < TABLE: each row's capture decodes with nothing on
# standard error. name | capture (.wav unless named) | what the conversion
# says it took | the bytes
expect_decodes() {
    while IFS='|' read -r name capture taken bytes; do
        recording=$WORK/$capture
        [[ $capture == *.* ]] || recording+=.wav
        run "$TAPESCAN" "$recording" "$WORK/$capture.out"
        expect_code "$name" 0
        expect_stderr "$name" ""
        expect_output "$name: conversion" <(sed -n 4p "$WORK/stdout") \
            "Converted: $taken, to 8-bit mono at 96000\n"
        expect_true "$name: the bytes" cmp -s "$WORK/$capture.out" "$WORK/$bytes.bin"
    done
}
expect_decodes <<'TABLE'
16-bit stereo at 44100|stereo|16-bit stereo at 44100, channel 1|data
16-bit stereo at 48000|at-48000|16-bit stereo at 48000, channel 1|data
the right channel silent|right-silent|16-bit stereo at 44100, channel 1|data
the right channel inverted|right-inverted|16-bit stereo at 44100, channel 1|data
noise 10 dB below on the left|left-noise|16-bit stereo at 44100, channel 2|data
24-bit mono at 48000|24-bit|24-bit mono at 48000, channel 1|data
32-bit float stereo|float|32-bit float stereo at 44100, channel 1|data
WAVE_FORMAT_EXTENSIBLE|extensible|16-bit stereo at 44100, channel 1|data
a streamed size|streamed|16-bit stereo at 44100, channel 1|data
speed -3 %|slow|16-bit stereo at 44100, channel 1|data
speed +2 %|fast|16-bit stereo at 44100, channel 1|data
10 Hz flutter of 0.5 %|flutter|16-bit stereo at 44100, channel 1|data
-40 dB|quiet|16-bit stereo at 44100, channel 1|data
the ROM's WRITE|rom|16-bit stereo at 44100, channel 1|rom
the ROM's WRITE, +5 %|rom-fast|16-bit stereo at 44100, channel 1|rom
the ROM's WRITE, -5 %|rom-slow|16-bit stereo at 44100, channel 1|rom
TABLE

# Time stamps count at the rate estimated from the data: the lock comes 103
# half-cycles of about 62.5 samples into the leader (each tested against the
# one two before it), at 0.07 s, and takes its period and rate from a full
# cycle, so the rate is near the converted 96000.
run "$TAPESCAN" "$WORK/stereo.wav" "$WORK/stereo.out"
expect_true "time stamps at the converted rate" \
    grep -q -P '^0\.07 secs\t: sync found, period is 6[2-4], samplefreq is ~9[5-7][0-9.]*$' "$WORK/stdout"

# Headers that are converted but hold no block, or no whole frame, and
# headers that are not converted: read byte by byte, with the hint as before.
s -R -n -r 44100 -b 16 -c 2 "$WORK/hiss.wav" synth 2 whitenoise vol 0.5
s "$WORK/stereo.wav" -r 3000 "$WORK/at-3000.wav"
# From a capture, not from tapecast's square wave: after a flat stretch of
# it IMA ADPCM's step is so small that a short half-cycle comes out as a
# spike of 2 samples, which no decoder reads (sox's own decoding shows it).
s "$WORK/fast.wav" -e ima-adpcm -c 1 "$WORK/adpcm.wav"
{ head -c 44 "$WORK/mono.wav"; printf 'x'; } >"$WORK/half-frame.wav"
# patched NAME OFFSET BYTES: mono.wav with BYTES (printf escapes) at OFFSET.
patched() {
    cp "$WORK/mono.wav" "$WORK/$1.wav"
    printf "$3" | dd of="$WORK/$1.wav" bs=1 seek="$2" conv=notrunc status=none
}
patched rate-1 24 '\001\000\000\000'
patched rate-800000 24 '\000\065\014\000'
patched half-float 20 '\003\000'
# Read byte by byte, A-law and mu-law decode at the file's own rate, which a
# deck's speed error spoils; converted to 16-bit PCM they decode.
s "$WORK/fast.wav" -e a-law -c 1 "$WORK/a-law.wav"
s "$WORK/fast.wav" -e mu-law -c 1 "$WORK/mu-law.wav"
# Other containers, scanned as raw bytes without libsndfile: the hint names
# them.
s "$WORK/stereo.wav" "$WORK/stereo.flac"
s "$WORK/stereo.wav" "$WORK/stereo.aiff"
s "$WORK/stereo.wav" "$WORK/stereo.aifc"
s "$WORK/24-bit.wav" "$WORK/24-bit.flac"
keep_me() { printf 'keep' >"$WORK/$1.out"; }
# The hint for a coding that is not read: 16-bit PCM, which tapescan converts.
to_16_bit() {
    printf '%s' ", which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples itself: sox '$WORK/$1.wav' -e signed-integer -b 16 '$WORK/$1-16bit.wav'"
}
# name | capture (.wav unless named) | builds (all, or wav-only: those that
# libsndfile reads) | converted lines | standard error
while IFS='|' read -r name capture builds converted message; do
    programs=("$TAPESCAN_WAV_ONLY")
    [ "$builds" = all ] && [ "$TAPESCAN" != "$TAPESCAN_WAV_ONLY" ] && programs+=("$TAPESCAN")
    for program in "${programs[@]}"; do
        keep_me "$capture"
        recording=$WORK/$capture
        [[ $capture == *.* ]] || recording+=.wav
        run "$program" "$recording" "$WORK/$capture.out"
        label="$name, $(basename "$program")"
        expect_code "$label" 1
        expect_stderr "$label" "$message\n"
        expect_true "$label: output untouched" cmp -s "$WORK/$capture.out" <(printf 'keep')
        expect_true "$label: converted $converted" test "$(grep -c '^Converted: ' "$WORK/stdout")" -eq "$converted"
    done
done <<TABLE
hiss, converted|hiss|all|1|no cassette block found in: $WORK/hiss.wav (converted from 16-bit stereo at 44100, no block found: check the level and the cable)
half a frame|half-frame|all|0|no samples in file: $WORK/half-frame.wav\n(its data chunk holds no whole sample)
16-bit below 4000|at-3000|all|0|no cassette block found in: $WORK/at-3000.wav (its header says a rate of 3000 samples per second, which no recording has)
a rate of 1|rate-1|all|0|no cassette block found in: $WORK/rate-1.wav (its header says a rate of 1 samples per second, which no recording has)
a rate of 800000|rate-800000|all|0|no cassette block found in: $WORK/rate-800000.wav (its header says a rate of 800000 samples per second, which no recording has)
ADPCM|adpcm|wav-only|0|no cassette block found in: $WORK/adpcm.wav (its header says 4-bit ADPCM mono at 44100$(to_16_bit adpcm))
A-law|a-law|wav-only|0|no cassette block found in: $WORK/a-law.wav (its header says A-law mono at 44100$(to_16_bit a-law))
mu-law|mu-law|wav-only|0|no cassette block found in: $WORK/mu-law.wav (its header says mu-law mono at 44100$(to_16_bit mu-law))
16-bit float|half-float|all|0|no cassette block found in: $WORK/half-float.wav (its header says 16-bit float mono at 44100$(to_16_bit half-float))
FLAC|stereo.flac|wav-only|0|no cassette block found in: $WORK/stereo.flac (it is a FLAC file, which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples itself: sox '$WORK/stereo.flac' -e signed-integer -b 16 '$WORK/stereo-16bit.wav')
AIFF|stereo.aiff|wav-only|0|no cassette block found in: $WORK/stereo.aiff (it is an AIFF file, which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples itself: sox '$WORK/stereo.aiff' -e signed-integer -b 16 '$WORK/stereo-16bit.wav')
TABLE

# With libsndfile the captures that the build without it names decode, as
# any converted capture does.
if [ "${TAPE_SNDFILE:-}" = 1 ]; then
    expect_decodes <<'TABLE'
FLAC|stereo.flac|FLAC 16-bit stereo at 44100, channel 1|data
24-bit FLAC|24-bit.flac|FLAC 24-bit mono at 48000, channel 1|data
AIFF|stereo.aiff|AIFF 16-bit stereo at 44100, channel 1|data
AIFF-C|stereo.aifc|AIFF-C 16-bit stereo at 44100, channel 1|data
ADPCM|adpcm|WAV IMA ADPCM mono at 44100, channel 1|data
A-law|a-law|WAV A-law mono at 44100, channel 1|data
mu-law|mu-law|WAV mu-law mono at 44100, channel 1|data
TABLE
    # Lossless copies give the same samples: the same report as the WAV file
    # but for the conversion's line, and the same bytes.
    while read -r wav copy; do
        run "$TAPESCAN" "$WORK/$wav" "$WORK/wav.out"
        sed 4d "$WORK/stdout" >"$WORK/wav.report"
        run "$TAPESCAN" "$WORK/$copy" "$WORK/copy.out"
        expect_true "$copy: the report of $wav" cmp -s <(sed 4d "$WORK/stdout") "$WORK/wav.report"
        expect_true "$copy: the bytes of $wav" cmp -s "$WORK/copy.out" "$WORK/wav.out"
    done <<'TABLE'
stereo.wav stereo.flac
stereo.wav stereo.aiff
stereo.wav stereo.aifc
24-bit.wav 24-bit.flac
TABLE
    # Lossy codecs decode, each with its warning: Ogg Vorbis from sox, Opus
    # (at its own 48000), and MP3 with an ID3 tag and without one, whose
    # first bytes are a chain of MPEG frames. Mono: coded as a stereo pair,
    # the two copies of the signal come out unequal, either one the louder.
    # lame's 64 kbit/s for mono already breaks a bit cell; 128 reads.
    s "$WORK/mono.wav" "$WORK/mono.ogg"
    opusenc --quiet "$WORK/mono.wav" "$WORK/mono.opus"
    lame --quiet -b 128 "$WORK/mono.wav" "$WORK/mono.mp3"
    lame --quiet -b 128 --id3v2-only --tt Tape "$WORK/mono.wav" "$WORK/tagged.mp3"
    expect_true "an MP3 file without a tag begins with a frame" \
        test "$(head -c 1 "$WORK/mono.mp3" | od -An -tx1 | tr -d ' ')" = ff
    # name | recording | its coding | its rate
    while IFS='|' read -r name capture coding rate; do
        run "$TAPESCAN" "$WORK/$capture" "$WORK/lossy.out"
        expect_code "$name" 0
        expect_stderr "$name" "Warning: $coding is lossy compression, which corrupts cassette signals; record tapes as WAV or FLAC instead: $WORK/$capture\n"
        expect_output "$name: conversion" <(sed -n 4p "$WORK/stdout") \
            "Converted: $coding mono at $rate, channel 1, to 8-bit mono at 96000\n"
        expect_true "$name: the bytes" cmp -s "$WORK/lossy.out" "$WORK/data.bin"
    done <<'TABLE'
Ogg Vorbis|mono.ogg|Ogg Vorbis|44100
Opus|mono.opus|Ogg Opus|48000
MP3|mono.mp3|MPEG Layer III|44100
MP3 with an ID3 tag|tagged.mp3|MPEG Layer III|44100
TABLE
    # A FLAC file cut short (a copy that stopped) keeps the samples before the
    # cut, as a WAV file cut short does: the block read so far, with a
    # warning, then the verdict of a cut block.
    head -c $(($(stat -c %s "$WORK/stereo.flac") * 7 / 10)) "$WORK/stereo.flac" >"$WORK/cut.flac"
    run "$TAPESCAN" "$WORK/cut.flac" "$WORK/cut.out"
    expect_code "a FLAC file cut short" 1
    expect_true "a FLAC file cut short: the warning" grep -qxE \
        "Warning: the sound file library stopped decoding after [0-9]+\.[0-9]{2} seconds \(.+\), so the rest of the recording is not read: $WORK/cut\.flac" "$WORK/stderr"
    expect_output "a FLAC file cut short: the verdict" <(tail -n 1 "$WORK/stderr") \
        "recording ends inside a block, its bytes are unchecked: $WORK/cut.flac\n"
    expect_true "a FLAC file cut short: some bytes" test -s "$WORK/cut.out"
    expect_true "a FLAC file cut short: the bytes before the cut" \
        cmp -s -n "$(stat -c %s "$WORK/cut.out")" "$WORK/cut.out" "$WORK/data.bin"
    # A file that begins as FLAC but that the library refuses, and one at a
    # rate that no recording has: read raw, they give the reason.
    { head -c 4 "$WORK/stereo.flac"; head -c 5000 /dev/zero; } >"$WORK/broken.flac"
    s "$WORK/stereo.wav" -r 2000 "$WORK/at-2000.flac"
    while IFS='|' read -r name capture reason; do
        keep_me "$capture"
        run "$TAPESCAN" "$WORK/$capture.flac" "$WORK/$capture.out"
        expect_code "$name" 1
        expect_stderr "$name" "no cassette block found in: $WORK/$capture.flac (it begins as a FLAC file, but it can't be read: $reason)\n"
        expect_true "$name: output untouched" cmp -s "$WORK/$capture.out" <(printf 'keep')
    done <<'TABLE'
a broken FLAC file|broken|File contains data in an unimplemented format.
a FLAC file at 2000|at-2000|its rate of 2000 samples per second is one that no recording has
TABLE
fi

# Raw samples are left to the raw reader whatever they begin with: at full
# level they begin as an MPEG frame does, which the library would try to
# decode.
{ printf '\377\373\220\144'; head -c 124 /dev/zero; tail -c +45 "$WORK/block.wav"; } >"$WORK/full-level.raw"
run "$TAPESCAN" "$WORK/full-level.raw" "$WORK/full-level.out"
expect_code "raw samples at full level" 0
expect_stderr "raw samples at full level" ""
expect_true "raw samples at full level: read raw" test "$(grep -c '^Converted: ' "$WORK/stdout")" -eq 0
expect_true "raw samples at full level: the bytes" cmp -s "$WORK/full-level.out" "$WORK/data.bin"

# The hint's command, as printed, makes a capture that decodes.
for capture in a-law.wav mu-law.wav stereo.flac; do
    command=$(sed -n 's/.*: sox \(.*\))$/sox \1/p' <("$TAPESCAN_WAV_ONLY" "$WORK/$capture" "$WORK/$capture.out" 2>&1))
    eval "$command -D -V1"
    run "$TAPESCAN" "$WORK/${capture%.*}-16bit.wav" "$WORK/$capture.out"
    expect_code "$capture, through the hint's sox command" 0
    expect_true "$capture, through the hint's sox command: the bytes" cmp -s "$WORK/$capture.out" "$WORK/data.bin"
done

# The interpolator against sox's best resampler on the same capture: the sign
# changes, placed between samples linearly, agree within 0.1 of an input
# sample (0.1 * 96000 / 44100 converted samples).
"$CONVERT_CAPTURE" "$WORK/stereo.wav" "$WORK/ours.raw"
s "$WORK/stereo.wav" -t raw -e signed-integer -b 16 "$WORK/sox.raw" remix 1 rate -v 96000
expect_true "sign changes as sox's rate -v" python3 "$TESTS_DIR/tools/sign_changes.py" \
    "$WORK/ours.raw" u8 "$WORK/sox.raw" s16 "$(awk 'BEGIN { print 0.1 * 96000 / 44100 }')"

finish
