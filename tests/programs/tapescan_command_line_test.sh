# The decoder's command line, file messages and exit codes, through the built program.
. "$TESTS_DIR/tools/lib.sh"

usage() {
    printf '%s' "$1 <infile> <outfile>\\nInput file: a WAV recording (8, 16, 24 or 32 bits, float, mono or stereo, any rate), or raw 8-bit unsigned data\\n\\nRun tapescan --help for every option.\\n"
}

printf 'abc' >"$WORK/abc.bin"
"$TAPECAST" -i "$WORK/abc.bin" -o "$WORK/abc.wav" >/dev/null
abc_reports='DC=-1.00\n\n0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n5.16 secs\t: data starts\n5.19 secs\t: data ends: 3 bytes, checksum OK\n\nTotal: 3 bytes\n'

for args in "" "$WORK/abc.wav"; do
    # shellcheck disable=SC2086
    run "$TAPESCAN" $args
    expect_stdout "operands: '$args'" "$scan_banner"
    expect_stderr "operands: '$args'" "$(usage "$TAPESCAN")"
    expect_code "operands: '$args'" 1
done

# The usage text names the program exactly as it was started.
(cd "$(dirname "$TAPESCAN")" && run ./tapescan && cp "$WORK/stderr" "$WORK/relative")
expect_output "relative name" "$WORK/relative" "$(usage ./tapescan)"

# Extra operands are ignored, and a leading dash is part of a file name.
cp "$WORK/abc.wav" "$WORK/-in.wav"
(cd "$WORK" && run "$TAPESCAN" -in.wav -out.bin -x more && cp "$WORK/stdout" "$WORK/dashes")
expect_output "dashes and extra operands" "$WORK/dashes" "$scan_banner$abc_reports"
expect_true "dashes and extra operands: bytes" cmp -s "$WORK/-out.bin" "$WORK/abc.bin"

# Naming the recording as the output too is refused, and the recording
# survives (tests/programs/same_file_test.sh tries every way of naming it).
cp "$WORK/abc.wav" "$WORK/same.wav"
run "$TAPESCAN" "$WORK/same.wav" "$WORK/same.wav"
expect_stdout "same file" "$scan_banner"
expect_stderr "same file" "can't write over the recording: $WORK/same.wav\n"
expect_code "same file" 1
expect_true "same file: the recording survives" cmp -s "$WORK/same.wav" "$WORK/abc.wav"

# The first 128 bytes are skipped whatever they hold; a silent recording has
# its one value as DC, is all high and holds no block: no output file.
{ head -c 128 /dev/zero; head -c 1000 /dev/zero | tr '\0' '\100'; } >"$WORK/silent.raw"
run "$TAPESCAN" "$WORK/silent.raw" "$WORK/silent.bin"
expect_stdout "silent" "${scan_banner}DC=-64.00\n\nTotal: 0 bytes\nNote: tapescan -x DIR FILE reads damaged tapes past their faults.\n"
expect_stderr "silent" "no cassette block found in: $WORK/silent.raw\n"
expect_code "silent" 1
expect_true "silent: no output file" test ! -e "$WORK/silent.bin"

# Recordings that can't be loaded: one line naming the file, no output file.
mkdir "$WORK/folder"
head -c 128 /dev/urandom >"$WORK/header-only.wav"
: >"$WORK/empty.wav"
truncate -s $((2147483647 + 129)) "$WORK/huge.raw"
mkfifo "$WORK/fifo"
while IFS='|' read -r name path message reason; do
    [ "$name" = fifo ] && (head -c 1000 /dev/zero >"$WORK/fifo" 2>/dev/null &)
    run "$TAPESCAN" "$path" "$WORK/out.bin"
    expect_stdout "$name" "$scan_banner"
    expect_stderr "$name" "$message: $path\n${reason:+$reason\n}"
    expect_code "$name" 1
    expect_true "$name: no output file" test ! -e "$WORK/out.bin"
done <<TABLE
missing|$WORK/missing.wav|can't open file for reading|(no such file)
directory|$WORK/folder|can't read file|(it is a folder)
128-bytes|$WORK/header-only.wav|no samples in file|(it holds only the 128 bytes skipped before the samples)
empty|$WORK/empty.wav|no samples in file|(it is empty)
2-GiB-of-samples|$WORK/huge.raw|file too large|
fifo|$WORK/fifo|can't measure length of file|($(python3 -c 'import errno, os; print(os.strerror(errno.ESPIPE))'))
TABLE
rm -f "$WORK/huge.raw"

# A file whose read delivers less than its measured length (sysfs reports 4096 bytes).
short=/sys/kernel/mm/transparent_hugepage/enabled
if [ -r "$short" ] && [ "$(stat -c %s "$short")" -gt 128 ]; then
    run "$TAPESCAN" "$short" "$WORK/out.bin"
    expect_stderr "short read" "can't read file: $short\n(it gave fewer bytes than its length)\n"
    expect_code "short read" 1
    expect_true "short read: no output file" test ! -e "$WORK/out.bin"
fi

# The output file: the whole report first, then the message.
run "$TAPESCAN" "$WORK/abc.wav" "$WORK/no/such/dir/out.bin"
expect_stdout "output can't be opened" "$scan_banner$abc_reports"
expect_stderr "output can't be opened" "can't open file for writing: $WORK/no/such/dir/out.bin\n(the folder does not exist)\n"
expect_code "output can't be opened" 1

run "$TAPESCAN" "$WORK/abc.wav" /dev/full
expect_stdout "full disk" "$scan_banner$abc_reports"
expect_stderr "full disk" "can't write file: /dev/full\n(no space left on the disk)\n"
expect_code "full disk" 1

# Running out of memory while the decoded bytes grow: one clear line. Just
# enough address space for the recording (found by bisection, to 4 KiB) leaves
# none for the 150000 decoded bytes. (A sanitizer build reserves more address
# space than any such limit allows.)
if [ -z "${TAPE_SANITIZE:-}" ]; then
    head -c 150000 /dev/zero >"$WORK/zeros.bin"
    "$TAPECAST" -i "$WORK/zeros.bin" -o "$WORK/zeros.wav" -p 100 >/dev/null
    # run_limited KIB: run on the recording within KIB of address space.
    run_limited() {
        (ulimit -v "$1" && run "$TAPESCAN" "$WORK/zeros.wav" "$WORK/oom.out" && exit "$code")
        code=$?
    }
    low=0 high=1048576
    while [ $((high - low)) -gt 4 ]; do
        middle=$(((low + high) / 2))
        run_limited "$middle"
        # Loaded: it ran out of memory later, or not at all.
        if [ "$code" -eq 0 ] || grep -q '^out of memory$' "$WORK/stderr"; then
            high=$middle
        else
            low=$middle
        fi
        rm -f "$WORK/oom.out"
    done
    run_limited "$high"
    expect_stderr "out of memory" "out of memory\n"
    expect_code "out of memory" 1
    expect_true "out of memory: no output file" test ! -e "$WORK/oom.out"
fi

finish
