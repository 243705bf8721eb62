# Hostile and broken input through both built programs. A file that can't be
# loaded or written is one line on standard error, then its reason, and exit
# code 1, and an
# existing output file stays as it was wherever the run fails before opening
# it. Odd recordings decode to nothing, with exact reports, and fail.
. "$TESTS_DIR/tools/lib.sh"


printf 'A' >"$WORK/one.bin"
"$TAPECAST" -i "$WORK/one.bin" -o "$WORK/one.wav" -p 100 >/dev/null
one_reports='DC=-1.00\n\n0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n0.17 secs\t: data starts\n0.18 secs\t: data ends: 1 bytes, checksum OK\n\nTotal: 1 bytes\n'

# keep NAME: an existing output file; kept NAME: it still holds what it held.
keep() { printf 'keep' >"$WORK/$1"; }
kept() { expect_true "$1: existing output untouched" cmp -s "$WORK/$1" <(printf 'keep'); }

# A FIFO is read only with a writer attached; without one, opening it blocks,
# as it does for any reader. The writer gives up if nobody opens it.
mkfifo "$WORK/fifo"
feed_fifo() { (timeout 10 dd if=/dev/zero of="$WORK/fifo" bs=1000 count=1 status=none 2>/dev/null &); }

long=$WORK/$(printf 'x%.0s' $(seq 300))  # a name of 300 bytes: too long
ln -s "$WORK/missing" "$WORK/vanished"    # a symlink whose file is gone

# Inputs that can't be loaded. Procfs reports a length of 0 for a file that
# has contents, which makes it an empty file here.
while IFS='|' read -r name path reason cast_message scan_message; do
    [ "$name" = fifo ] && feed_fifo
    keep cast.wav
    run "$TAPECAST" -i "$path" -o "$WORK/cast.wav"
    expect_stdout "tapecast, $name" "$cast_banner"
    expect_stderr "tapecast, $name" "$cast_message\n$reason\n"
    expect_code "tapecast, $name" 1
    kept cast.wav
    [ -n "$scan_message" ] || continue
    keep scan.bin
    run "$TAPESCAN" "$path" "$WORK/scan.bin"
    expect_stdout "tapescan, $name" "$scan_banner"
    expect_stderr "tapescan, $name" "$scan_message\n$reason\n"
    expect_code "tapescan, $name" 1
    kept scan.bin
done <<TABLE
/dev/null|/dev/null|(it is empty)|Can't read file /dev/null!|no samples in file: /dev/null
/dev/zero|/dev/zero|(it is empty)|Can't read file /dev/zero!|no samples in file: /dev/zero
procfs|/proc/self/status|(it is empty)|Can't read file /proc/self/status!|no samples in file: /proc/self/status
vanished|$WORK/vanished|(no such file)|Can't open file $WORK/vanished!|can't open file for reading: $WORK/vanished
too long|$long|($(python3 -c 'import errno, os; print(os.strerror(errno.ENAMETOOLONG))'))|Can't open file $long!|can't open file for reading: $long
fifo|$WORK/fifo|($(python3 -c 'import errno, os; print(os.strerror(errno.ESPIPE))'))|Can't tell the length of file $WORK/fifo!|
TABLE

head -c 1 /dev/zero >"$WORK/1-byte.raw"
keep scan.bin
run "$TAPESCAN" "$WORK/1-byte.raw" "$WORK/scan.bin"
expect_stderr "1 byte" "no samples in file: $WORK/1-byte.raw\n(it holds only the 128 bytes skipped before the samples)\n"
expect_code "1 byte" 1
kept scan.bin

# Outputs that can't be written: onto a directory, or where nobody may create
# a file, root included.
mkdir "$WORK/folder"
while read -r path reason; do
    run "$TAPECAST" -i "$WORK/one.bin" -o "$path"
    expect_stdout "tapecast to $path" "${cast_banner}File $WORK/one.bin: 1 bytes\n$(apple_line '$1 byte' 0 it 800.800R)"
    expect_stderr "tapecast to $path" "Can't write file $path!\n$reason\n"
    expect_code "tapecast to $path" 1
    run "$TAPESCAN" "$WORK/one.wav" "$path"
    expect_stdout "tapescan to $path" "$scan_banner$one_reports"
    expect_stderr "tapescan to $path" "can't open file for writing: $path\n$reason\n"
    expect_code "tapescan to $path" 1
done <<TABLE
$WORK/folder (it is a folder)
/proc/tapecast-test.out (no such file)
TABLE
expect_true "the directory stays empty" test -d "$WORK/folder" -a -z "$(ls -A "$WORK/folder")"

# Recordings with no block in them: a single sample, the extremes of the
# sample range, random bytes, extremes alternating sample by sample (no edge
# at all) and in runs of 28 (a leader that locks, 102 half-cycles after its
# first edge at sample 5, and never sees a sync). DC is worked out here from
# the bytes after the first 128.
python3 - "$WORK" <<'MAKE'
import random, sys
work = sys.argv[1]
def save(name, data):
    with open(f"{work}/{name}", "wb") as file:
        file.write(data)
save("129-bytes.raw", bytes(128) + b"\x37")
save("zeros.raw", bytes(5000))
save("ones.raw", b"\xff" * 5000)
save("random.raw", random.Random(5).randbytes(100000))
save("alternating.raw", b"\x00\xff" * 2500)
save("square.raw", bytes(128) + (b"\xff" * 28 + b"\x00" * 28) * 150)
MAKE
lock_report='0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n'
for name in 129-bytes zeros ones random alternating square; do
    file=$(ls "$WORK/$name".*)
    dc=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read()[128:]; s = sum(b - 128 for b in d); print(abs(s) // len(d) * (-1 if s < 0 else 1))' "$file")
    reports=""
    [ "$name" = square ] && reports=$lock_report
    keep "$name.out"
    run "$TAPESCAN" "$file" "$WORK/$name.out"
    expect_stdout "$name" "${scan_banner}DC=$dc.00\n\n${reports}Total: 0 bytes\nNote: tapescan -x DIR FILE reads damaged tapes past their faults.\n"
    expect_stderr "$name" "no cassette block found in: $file\n"
    expect_code "$name" 1
    kept "$name.out"
done

# A 16-bit stereo WAV file is read as what it is, not byte by byte.
sox -D -V1 "$WORK/one.wav" -b 16 -c 2 "$WORK/stereo-16.wav"
run "$TAPESCAN" "$WORK/stereo-16.wav" "$WORK/stereo-16.out"
expect_stderr "stereo-16" ""
expect_code "stereo-16" 0
expect_true "stereo-16: the byte" cmp -s "$WORK/stereo-16.out" "$WORK/one.bin"

# Memory runs out while the input loads: one clear line, nothing written. A
# 3 GiB input is refused by its length, before anything is allocated. (A sanitizer build
# reserves more address space than any such limit allows.)
if [ -z "${TAPE_SANITIZE:-}" ]; then
    truncate -s 500M "$WORK/500M.bin"
    truncate -s 3G "$WORK/3G.bin"
    limited() { (ulimit -v 200000 && run "$@" && exit "$code"); }
    keep cast.wav
    limited "$TAPECAST" -i "$WORK/500M.bin" -o "$WORK/cast.wav"
    code=$?
    expect_stderr "tapecast, 500 MiB in 200 MB" "Out of memory!\n"
    expect_code "tapecast, 500 MiB in 200 MB" 1
    kept cast.wav
    limited "$TAPECAST" -i "$WORK/3G.bin" -o "$WORK/cast.wav"
    code=$?
    expect_stderr "tapecast, 3 GiB in 200 MB" "File $WORK/3G.bin is too large: 2147483647 bytes at most!\n"
    expect_code "tapecast, 3 GiB in 200 MB" 1
    kept cast.wav
    keep scan.bin
    limited "$TAPESCAN" "$WORK/500M.bin" "$WORK/scan.bin"
    code=$?
    expect_stderr "tapescan, 500 MiB in 200 MB" "file too large: $WORK/500M.bin\n($(python3 -c 'import errno, os; print(os.strerror(errno.ENOMEM))'))\n"
    expect_code "tapescan, 500 MiB in 200 MB" 1
    kept scan.bin
    limited "$TAPESCAN" "$WORK/3G.bin" "$WORK/scan.bin"
    code=$?
    expect_stderr "tapescan, 3 GiB in 200 MB" "file too large: $WORK/3G.bin\n"
    expect_code "tapescan, 3 GiB in 200 MB" 1
    kept scan.bin
fi

finish
