# WAV files written by tapecast decode back to its input, one block or several
# back to back; signals that break the rules end in a decoding error.
. "$TESTS_DIR/tools/lib.sh"

# The whole report of a small block: the leader locks on a 28-sample
# half-cycle 2913 samples in (0.07 s at the estimated ~43076.92 samples a
# second), the sync starts at 222288 (5.16 s) and the timeout runs out 81
# samples after the edge that starts the end cycle, at 223435 (5.19 s).
printf 'abc' >"$WORK/abc.bin"
encode abc
run "$TAPESCAN" "$WORK/abc.wav" "$WORK/abc.out"
expect_stdout "abc" "${scan_banner}DC=-1.00\n\n0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n5.16 secs\t: data starts\n5.19 secs\t: data ends: 3 bytes, checksum OK\n\nTotal: 3 bytes\n"
expect_stderr "abc" ""
expect_code "abc" 0
expect_true "abc: the bytes" cmp -s "$WORK/abc.out" "$WORK/abc.bin"

# Random contents from 1 byte to 64 KiB, and the extreme bytes.
for size in 1 2 255 4096 65536; do
    head -c "$size" /dev/urandom >"$WORK/random-$size.bin"
done
printf '\000' >"$WORK/zero.bin"
printf '\377' >"$WORK/ones.bin"
for name in random-1 random-2 random-255 random-4096 random-65536 zero ones; do
    encode "$name"
    run "$TAPESCAN" "$WORK/$name.wav" "$WORK/$name.out"
    size=$(stat -c %s "$WORK/$name.bin")
    expect_code "$name" 0
    expect_true "$name: the bytes" cmp -s "$WORK/$name.out" "$WORK/$name.bin"
    expect_true "$name: report and total" \
        grep -q -z -P "checksum OK\n\nTotal: $size bytes\n\$" "$WORK/stdout"
done

# Raw samples with no header lose their first 128 samples, all leader.
tail -c +45 "$WORK/abc.wav" >"$WORK/abc.raw"
run "$TAPESCAN" "$WORK/abc.raw" "$WORK/raw.out"
expect_true "raw samples" cmp -s "$WORK/raw.out" "$WORK/abc.bin"

# Several blocks back to back after one header: each locks afresh, at its
# own rate, and the bytes accumulate in order.
encode random-255 -p 1000
{
    head -c 44 "$WORK/abc.wav"
    for name in abc random-255 random-4096 ones; do
        tail -c +45 "$WORK/$name.wav"
    done
} >"$WORK/blocks.wav"
cat "$WORK/abc.bin" "$WORK/random-255.bin" "$WORK/random-4096.bin" "$WORK/ones.bin" >"$WORK/blocks.bin"
run "$TAPESCAN" "$WORK/blocks.wav" "$WORK/blocks.out"
expect_code "four blocks" 0
expect_true "four blocks: the bytes in order" cmp -s "$WORK/blocks.out" "$WORK/blocks.bin"
expect_true "four blocks: four verdicts" test "$(grep -c 'checksum OK' "$WORK/stdout")" -eq 4
expect_true "four blocks: total" grep -q "^Total: 4355 bytes$" "$WORK/stdout"

# A block without leader never locks: nothing is found, nothing written.
encode abc -p 0
run "$TAPESCAN" "$WORK/abc.wav" "$WORK/no-leader.out"
expect_stdout "no leader" "${scan_banner}DC=0.00\n\nTotal: 0 bytes\n"
expect_stderr "no leader" "no cassette block found in: $WORK/abc.wav (its header says 8-bit mono at 44100 samples per second: if it is a tape, convert it up to 96000 first: sox '$WORK/abc.wav' -r 96000 -b 8 -e unsigned-integer '$WORK/abc-96k.wav')\n"
expect_code "no leader" 1
expect_true "no leader: no output file" test ! -e "$WORK/no-leader.out"
encode abc

# A decoding error: the sync's low half stretched by the 11 high samples of
# the first bit cell. Nothing is written; an existing output file stays.
cp "$WORK/abc.wav" "$WORK/broken.wav"
level '\034' 11 | dd of="$WORK/broken.wav" bs=1 seek=$((44 + 222357 + 20)) conv=notrunc status=none
printf 'keep me' >"$WORK/kept.out"
run "$TAPESCAN" "$WORK/broken.wav" "$WORK/kept.out"
expect_stdout "decoding error" "${scan_banner}DC=-1.00\n\n0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n5.16 secs\t: data starts\n5.16 secs\t: decoding error\nNote: tapescan -x DIR FILE reads damaged tapes past their faults.\n"
expect_stderr "decoding error" "decoding error at 5.16 secs: $WORK/broken.wav\n"
expect_code "decoding error" 1
expect_true "decoding error: the output file is untouched" cmp -s "$WORK/kept.out" <(printf 'keep me')
run "$TAPESCAN" "$WORK/broken.wav" "$WORK/new.out"
expect_true "decoding error: no output file" test ! -e "$WORK/new.out"

finish
