# The programs built for another processor, run under its emulator, behave
# exactly as the native ones: the same WAV bytes, the same report, messages
# and exit code from tapescan, the same decoded bytes, over the example, random
# inputs and damaged recordings. The report prints rates and times computed in
# floating point, so a target whose arithmetic differs (x87) shows here.
# Needs $TAPECAST and $TAPESCAN (native), $TAPECAST_CROSS and $TAPESCAN_CROSS,
# and $CROSS_EMULATOR, the command that runs the latter (words split on spaces);
# $TAPESCAN_WAV_ONLY is the native tapescan built without libsndfile, as the
# cross builds are (or $TAPESCAN where it has none).
. "$TESTS_DIR/tools/lib.sh"

read -r -a emulator <<<"$CROSS_EMULATOR"

# The cross build, compared with the native one, runs under its emulator.
run_other() { run "${emulator[@]}" "$@"; }

cd "$WORK"
cp "$EXAMPLES_DIR/hello.bin" "$EXAMPLES_DIR/hello-applesoft.bin" "$EXAMPLES_DIR/hello.bas" .
make_sample_inputs

# tapecast: identical WAV files for a table of inputs and options; the native
# ones are then the recordings for tapescan.
while read -r input options; do
    name="$input $options"
    wav="${input%.bin}${options// /}.wav"
    # shellcheck disable=SC2086
    compare_programs "tapecast $name" "$TAPECAST" "$TAPECAST_CROSS" -i "$input" -o cross.wav $options
    # shellcheck disable=SC2086
    "$TAPECAST" -i "$input" -o "$wav" $options >/dev/null 2>&1
    expect_true "tapecast $name: the same WAV bytes" same_or_both_missing cross.wav "$wav"
    rm -f cross.wav
done <<'TABLE'
hello.bin
abc.bin
abc.bin -p 0
zero.bin -p 1000
ones.bin -f 48000
random-255.bin -p 1
random-4096.bin
random-4096.bin -f 96000
random-65536.bin
empty.bin
missing.bin
random-255.bin -p 99999999999
hello-applesoft.bin -t applesoft
hello.bas -t applesoft -r
random-255.bin -t integer
TABLE

# Damaged recordings as lib.sh makes them, a resampled copy at several rates
# and sample formats, raw samples, silence and noise.
make_damaged_recordings
for rate in 22050 32000 48000 96000; do
    sox -D -V1 random-4096.wav -r "$rate" "resampled-$rate.wav"
done
sox -D -V1 hello.wav -b 16 -c 2 stereo-16.wav
sox -D -V1 hello.wav -r 48000 -b 16 mono-16.wav
# Captures that tapescan converts itself, in integer arithmetic, so that every
# processor gives the same samples: float, 24-bit, a deck's speed error.
sox -D -V1 hello-applesoft-tapplesoft.wav -e floating-point -b 32 -c 2 float.wav remix 1 1v-0.5
sox -D -V1 random-4096.wav -b 24 -c 2 stereo-24.wav
sox -D -V1 hello.wav -b 16 speed-16.wav speed 0.97
# A fast recording and a capture of it: crossings placed in floating point.
"$TAPECAST" -s load -f 48000 -i random-4096.bin -a 2000 -i random-255.bin -a 6000 -o fast.wav >/dev/null
sox -D -V1 fast.wav -b 16 -c 2 fast-16.wav speed 0.97
tail -c +45 hello.wav >hello.raw
tail -c +45 abc.wav >abc.raw
head -c 100000 /dev/zero | tr '\0' '\200' >silence.raw
random_bytes 100000 5 >noise.raw

for recording in hello.wav abc.wav abc-p0.wav zero-p1000.wav ones-f48000.wav random-255-p1.wav \
    random-4096-f96000.wav random-65536.wav cut.wav cut-end.wav checksum.wav sync.wav second-half.wav noisy.wav blocks.wav \
    good-then-error.wav \
    resampled-22050.wav resampled-32000.wav resampled-48000.wav resampled-96000.wav \
    stereo-16.wav mono-16.wav float.wav stereo-24.wav speed-16.wav fast.wav fast-16.wav \
    hello.raw silence.raw noise.raw missing.wav hello.bin; do
    rm -f native.out cross.out
    "$TAPESCAN" "$recording" native.out >/dev/null 2>&1
    compare_programs "tapescan $recording" "$TAPESCAN" "$TAPESCAN_CROSS" "$recording" cross.out
    expect_true "tapescan $recording: the same decoded bytes" same_or_both_missing cross.out native.out
done

# Without libsndfile, a FLAC, an AIFF and an A-law WAV file are read as the
# native build without it reads them: the containers are named with the sox
# command that converts them, and the A-law samples are read byte by byte.
sox -D -V1 hello.wav -b 16 hello.flac
sox -D -V1 hello.wav -b 16 hello.aiff
sox -D -V1 hello.wav -e a-law a-law.wav
for recording in hello.flac hello.aiff a-law.wav; do
    rm -f native.out cross.out
    "$TAPESCAN_WAV_ONLY" "$recording" native.out >/dev/null 2>&1
    compare_programs "tapescan $recording, without libsndfile" "$TAPESCAN_WAV_ONLY" "$TAPESCAN_CROSS" \
        "$recording" cross.out
    expect_true "tapescan $recording, without libsndfile: the same decoded bytes" \
        same_or_both_missing cross.out native.out
    [ "$recording" = a-law.wav ] && continue
    expect_true "tapescan $recording, without libsndfile: the sox command" \
        grep -q "convert it to 16-bit PCM, which tapescan resamples itself: sox '$recording' " "$WORK/stderr"
done

# The largest recording, 2147483647 samples after the 128 bytes that are never
# read (raw samples: a block, then silence), decodes on 32-bit systems too,
# where a file past 2 GiB takes 64-bit offsets even to be measured; one byte
# more is refused in one line.
available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
free_kib=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
if [ "${available_kib:-0}" -lt $((3 * 1024 * 1024)) ] || [ "${free_kib:-0}" -lt $((3 * 1024 * 1024)) ]; then
    echo "skipped the 2 GiB recording: needs 3 GiB of free memory and of disk"
else
    { cat abc.raw; head -c 2147483775 /dev/zero | tr '\0' '\200'; } | head -c 2147483775 >largest.raw
    compare_programs "tapescan the largest recording" "$TAPESCAN" "$TAPESCAN_CROSS" largest.raw largest.out
    expect_code "tapescan the largest recording" 0
    expect_true "tapescan the largest recording: the bytes" cmp -s largest.out abc.bin
    printf '\200' >>largest.raw
    compare_programs "tapescan one byte more" "$TAPESCAN" "$TAPESCAN_CROSS" largest.raw larger.out
    expect_stderr "tapescan one byte more" "file too large: largest.raw\n"
    expect_code "tapescan one byte more" 1
    rm -f largest.raw
fi

# A capture over 2 GiB is limited by its converted samples on a 64-bit build,
# which reads it whole (bench/capture.sh times one). A 32-bit build has no
# room for it: one line gives its limit in bytes and in minutes of the
# capture's format. A sparse file: its header, and no byte is read after it.
if [ "$(od -An -tu1 -j4 -N1 "$TAPESCAN_CROSS" | tr -d ' ')" = 1 ]; then
    python3 -c 'import struct, sys
size = 2300000000
with open(sys.argv[1], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", size + 36) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 2, 96000, 96000 * 6, 6, 24) + b"data" + struct.pack("<I", size))
    out.truncate(44 + size)' over-2-GiB.wav
    run_other "$TAPESCAN_CROSS" over-2-GiB.wav over-2-GiB.out
    expect_stdout "32-bit, a capture over 2 GiB" "$scan_banner"
    expect_stderr "32-bit, a capture over 2 GiB" \
        "too large for a 32-bit build, which converts 2147483647 bytes at most, 62.1 minutes of 24-bit stereo at 96000: over-2-GiB.wav\n"
    expect_code "32-bit, a capture over 2 GiB" 1
    expect_true "32-bit, a capture over 2 GiB: no output" test ! -e over-2-GiB.out
    rm -f over-2-GiB.wav
fi

finish
