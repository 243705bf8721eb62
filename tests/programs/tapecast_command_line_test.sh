# The encoder's command line, messages and exit codes, through the built program.
. "$TESTS_DIR/tools/lib.sh"

usage() {
    # Escapes stay literal here, for expect_output's printf %b.
    printf '%s' "Save as WAV: \\n\\t$1 -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]\\nEnumerate sound devices: \\n\\t$1 -l\\nOutput sound: \\n\\t$1 -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]\\n\\nRun tapecast --help for every option.\\n"
}


printf 'A' >"$WORK/one.bin"
: >"$WORK/empty.bin"

run "$TAPECAST"
expect_stdout "no arguments" "$cast_banner"
expect_stderr "no arguments" "$(usage "$TAPECAST")"
expect_code "no arguments" 1

# The usage text names the program exactly as it was started.
(cd "$(dirname "$TAPECAST")" && run ./tapecast && cp "$WORK/stderr" "$WORK/relative")
expect_output "relative name" "$WORK/relative" "$(usage ./tapecast)"

run "$TAPECAST" -i "$WORK/missing" -l
expect_code "-l after a missing input" 0
expect_stderr "-l after a missing input" ""

run "$TAPECAST" -x -l
expect_stdout "unknown option before -l" "$cast_banner"
expect_stderr "unknown option before -l" "$TAPECAST: invalid option -- 'x'\n$(usage "$TAPECAST")"
expect_code "unknown option before -l" 1

run "$TAPECAST" -i
expect_stderr "missing argument" "$TAPECAST: option requires an argument -- 'i'\n$(usage "$TAPECAST")"
expect_code "missing argument" 1

run "$TAPECAST" "$WORK/one.bin"
expect_stderr "operand without -i" "$(usage "$TAPECAST")"
expect_code "operand without -i" 1

run "$TAPECAST" -i ""
expect_stderr "empty input path" "$(usage "$TAPECAST")"
expect_code "empty input path" 1

run "$TAPECAST" -i "$WORK/missing" -o "$WORK/out.wav"
expect_stdout "missing input" "$cast_banner"
expect_stderr "missing input" "Can't open file $WORK/missing!\n(no such file)\n"
expect_code "missing input" 1

mkdir "$WORK/folder"
run "$TAPECAST" -i "$WORK/folder" -o "$WORK/out.wav"
expect_stderr "directory as input" "Can't read file $WORK/folder!\n(it is a folder)\n"
expect_code "directory as input" 1

run "$TAPECAST" -i "$WORK/empty.bin" -o "$WORK/out.wav"
expect_stderr "empty input" "Can't read file $WORK/empty.bin!\n(it is empty)\n"
expect_code "empty input" 1
expect_true "empty input writes nothing" test ! -e "$WORK/out.wav"

run "$TAPECAST" -i "$WORK/one.bin" -o "$WORK/one.wav"
expect_stdout "one byte" "${cast_banner}File $WORK/one.bin: 1 bytes\n$(apple_line '$1 byte' 0 it 800.800R)File $WORK/one.wav written\n"
expect_stderr "one byte" ""
expect_code "one byte" 0
expect_true "one byte: 223125 samples" test "$(stat -c %s "$WORK/one.wav")" -eq $((44 + 223125))

# getopt permutes: options after an operand still count; the last -i wins.
run "$TAPECAST" stray -i "$WORK/missing" -p 0 -i "$WORK/one.bin" -o "$WORK/perm.wav" more
expect_stdout "-i twice" "${cast_banner}File $WORK/one.bin: 1 bytes\n$(apple_line '$1 byte' 0 it 800.800R)File $WORK/perm.wav written\n"
expect_code "-i twice" 0
expect_true "-p 0: no leader" test "$(stat -c %s "$WORK/perm.wav")" -eq $((44 + 768))

run "$TAPECAST" -i "$WORK/one.bin" -o ""
expect_stdout "empty output path" "${cast_banner}File $WORK/one.bin: 1 bytes\n$(apple_line '$1 byte' 0 it 800.800R)"
expect_stderr "empty output path" "Can't write file !\n(no such file)\n"
expect_code "empty output path" 1

run "$TAPECAST" -i "$WORK/one.bin" -o "$WORK/no/such/dir/x.wav"
expect_stderr "missing directory" "Can't write file $WORK/no/such/dir/x.wav!\n(the folder does not exist)\n"
expect_code "missing directory" 1

run "$TAPECAST" -i "$WORK/one.bin" -o /dev/full
expect_stdout "full disk" "${cast_banner}File $WORK/one.bin: 1 bytes\n$(apple_line '$1 byte' 0 it 800.800R)"
expect_stderr "full disk" "Can't write file /dev/full!\n(no space left on the disk)\n"
expect_code "full disk" 1

# atoi-style values: "2s" is 2 ms, "abc" is 0, and values beyond 32 bits
# saturate; -f only labels the header.
run "$TAPECAST" -i "$WORK/one.bin" -o "$WORK/p2.wav" -p 2s -f abc
expect_code "-p 2s" 0
expect_true "-p 2s: two leader cycles" test "$(stat -c %s "$WORK/p2.wav")" -eq $((44 + 768 + 114))
expect_true "-f abc: rate 0" test "$(od -An -tu4 -j24 -N4 "$WORK/p2.wav" | tr -d ' ')" = 0
run "$TAPECAST" -i "$WORK/one.bin" -o "$WORK/big.wav" -p 0 -f 99999999999 -d -99999999999
expect_code "saturated -f" 0
expect_true "saturated -f" test "$(od -An -tu4 -j24 -N4 "$WORK/big.wav" | tr -d ' ')" = 2147483647
run "$TAPECAST" -i "$WORK/one.bin" -o "$WORK/neg.wav" -p 0 -f " -99999999999"
expect_true "saturated negative -f" test "$(od -An -tu4 -j24 -N4 "$WORK/neg.wav" | tr -d ' ')" = 2147483648

# Inputs beyond the 32-bit length, or whose block would pass 2^31-1 samples,
# are refused before the samples are made.
truncate -s 3G "$WORK/huge.bin"
run "$TAPECAST" -i "$WORK/huge.bin" -o "$WORK/huge.wav"
expect_stderr "3 GiB input" "File $WORK/huge.bin is too large: 2147483647 bytes at most!\n"
expect_code "3 GiB input" 1
expect_true "3 GiB input writes nothing" test ! -e "$WORK/huge.wav"
head -c 6200000 /dev/zero | tr '\0' '\377' >"$WORK/ones.bin"
run "$TAPECAST" -i "$WORK/ones.bin" -o "$WORK/ones.wav"
expect_stdout "block too long" "${cast_banner}File $WORK/ones.bin: 6200000 bytes\nOn the Apple II: \$5E9AC0 bytes.\n"
expect_stderr "block too long" "$(too_big_warning 5E9AC0)File $WORK/ones.bin is too large for one cassette block: 2147482624 samples at most!\n"
expect_code "block too long" 1
expect_true "block too long writes nothing" test ! -e "$WORK/ones.wav"
rm -f "$WORK/ones.bin"

# The smallest blocks past the largest the sample buffer holds (2^31 - 1024
# samples), of zero bytes: refused before any sample is made, never a crash.
# (tests/programs/block_size_edge_test.sh builds the largest accepted ones.)
while read -r size options; do
    hex=$(printf '%X' "$size")
    case $options in
        "-p 44") warnings=$(short_leader_warning 44 0.07) ;;
        "-p 0") warnings=$(short_leader_warning 0) ;;
        *) warnings="" ;;
    esac
    head -c "$size" /dev/zero >"$WORK/zeros.bin"
    # shellcheck disable=SC2086
    run "$TAPECAST" -i "$WORK/zeros.bin" -o "$WORK/zeros.wav" $options
    expect_stdout "$size zero bytes $options" "${cast_banner}File $WORK/zeros.bin: $size bytes\nOn the Apple II: \$$hex bytes.\n"
    expect_stderr "$size zero bytes $options" "$warnings$(too_big_warning "$hex")File $WORK/zeros.bin is too large for one cassette block: 2147482624 samples at most!\n"
    expect_code "$size zero bytes $options" 1
    expect_true "$size zero bytes $options: nothing written" test ! -e "$WORK/zeros.wav"
done <<'TABLE'
12201584 -p 44
12200340
12201603 -p 0
TABLE
rm -f "$WORK/zeros.bin"

# Running out of memory while the samples grow is one clear line, not a crash.
# (A sanitizer build reserves more address space than any such limit allows.)
if [ -z "${TAPE_SANITIZE:-}" ]; then
    head -c 1048576 /dev/urandom >"$WORK/mebibyte.bin"
    (ulimit -v 200000 && run "$TAPECAST" -i "$WORK/mebibyte.bin" -o "$WORK/oom.wav" && exit "$code")
    code=$?
    expect_stderr "out of memory" "$(too_big_warning 100000)Out of memory!\n"
    expect_code "out of memory" 1
    expect_true "out of memory writes nothing" test ! -e "$WORK/oom.wav"
fi

finish
