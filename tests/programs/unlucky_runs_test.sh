# Runs that meet faults: a full disk, the file-size limit, a signal, a second
# writer, an output name swapped for a link to the input, a recording cut
# under the scan, a closed standard output, a FIFO, one device named twice.
# Nothing that existed is lost, no temporary file is left, and each failure
# gets its line and exit code 1 (or the process ends by its signal). The
# *_SEAMS builds wait at fixed steps (common/test_seam.h): tapecast at
# seam.1 before the output is opened, seam.2 once its temporary file exists
# (before it is marked for removal, with the signals held back), seam.3 after
# the first mebibyte is written and seam.4 between closing the temporary file
# and renaming it (signals held back); tapescan at seam.1 between the DC pass
# and the scan, then seam.2 and seam.3 as tapecast's first two, and seam.4 as
# its fourth.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/seams.sh"

head -c 150000 /dev/urandom >"$WORK/big.bin"
# A 00 byte first: random bytes may otherwise read as a BASIC listing, noted.
{ printf '\0'; head -c 99 /dev/urandom; } >"$WORK/small.bin"
"$TAPECAST" -i "$WORK/big.bin" -p 100 -o "$WORK/big.wav" >/dev/null
"$TAPECAST" -i "$WORK/small.bin" -o "$WORK/small.wav" >/dev/null
printf 'the old output\n' >"$WORK/old"

# fresh NAME: an empty folder $WORK/NAME to run in.
fresh() { rm -rf "${WORK:?}/$1" && mkdir "$WORK/$1"; }

# 1. A full disk, with and without an old output: the old file stays byte for
# byte. A 100 KB tmpfs holds neither the 224 KB WAV nor the 150 KB of bytes.
full=$WORK/full
mkdir "$full"
if mount -t tmpfs -o size=100k tape-test "$full" 2>/dev/null; then
    trap 'umount "$full"; rm -rf "$WORK"' EXIT
    for old in new existing; do
        [ "$old" = existing ] && cp "$WORK/old" "$full/out.wav" && cp "$WORK/old" "$full/out.bin"
        run "$TAPECAST" -i "$WORK/small.bin" -o "$full/out.wav"
        expect_stderr "full disk, $old output: tapecast" "Can't write file $full/out.wav!\n(no space left on the disk)\n"
        expect_code "full disk, $old output: tapecast" 1
        run "$TAPESCAN" "$WORK/big.wav" "$full/out.bin"
        expect_stderr "full disk, $old output: tapescan" "can't write file: $full/out.bin\n(no space left on the disk)\n"
        expect_code "full disk, $old output: tapescan" 1
        if [ "$old" = existing ]; then
            expect_true "full disk: the old WAV stays" cmp -s "$full/out.wav" "$WORK/old"
            expect_true "full disk: the old bytes stay" cmp -s "$full/out.bin" "$WORK/old"
        else
            expect_true "full disk: no output" test ! -e "$full/out.wav" -a ! -e "$full/out.bin"
        fi
        no_temporary out.wav "$full"
        no_temporary out.bin "$full"
    done
else
    echo "SKIP: full disk: no tmpfs can be mounted here (needs root)"
fi

# 2. The file-size limit: a write past it fails with one line, no signal.
fresh limit
cp "$WORK/old" "$WORK/limit/out.wav"
cp "$WORK/old" "$WORK/limit/out.bin"
(ulimit -f 100 && run "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/limit/out.wav" && exit "$code")
code=$?
expect_stderr "ulimit -f: tapecast" "Can't write file $WORK/limit/out.wav!\n(over the file-size limit)\n"
expect_code "ulimit -f: tapecast" 1
(ulimit -f 100 && run "$TAPESCAN" "$WORK/big.wav" "$WORK/limit/out.bin" && exit "$code")
code=$?
expect_stderr "ulimit -f: tapescan" "can't write file: $WORK/limit/out.bin\n(over the file-size limit)\n"
expect_code "ulimit -f: tapescan" 1
expect_true "ulimit -f: the old WAV stays" cmp -s "$WORK/limit/out.wav" "$WORK/old"
expect_true "ulimit -f: the old bytes stay" cmp -s "$WORK/limit/out.bin" "$WORK/old"
no_temporary out.wav "$WORK/limit"
no_temporary out.bin "$WORK/limit"

# A folder that takes no new file, holding a file that may be written: the
# file is refused and kept, not written in place, where a full disk or a
# signal would leave it cut. A file that may not be written is kept. (As a
# user other than root, for whom every file may be written.)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    chmod 755 "$WORK"
    mkdir "$WORK/closed" "$WORK/open"
    cp "$WORK/old" "$WORK/closed/out.wav"
    cp "$WORK/old" "$WORK/closed/out.bin"
    cp "$WORK/old" "$WORK/open/out.wav"
    chown 65534 "$WORK/closed/out.wav" "$WORK/closed/out.bin" "$WORK/open/out.wav"
    chmod 777 "$WORK/open"
    chmod 444 "$WORK/open/out.wav"
    closed_line='(its folder cannot be written, so the file cannot be replaced safely; write to another folder)\n'
    run as_nobody "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/closed/out.wav"
    expect_stderr "closed folder, tapecast" "Can't write file $WORK/closed/out.wav!\n$closed_line"
    expect_code "closed folder, tapecast" 1
    run as_nobody "$TAPESCAN" "$WORK/small.wav" "$WORK/closed/out.bin"
    expect_stderr "closed folder, tapescan" \
        "can't open file for writing: $WORK/closed/out.bin\n$closed_line"
    expect_code "closed folder, tapescan" 1
    for name in out.wav out.bin; do
        expect_true "closed folder: $name kept" cmp -s "$WORK/closed/$name" "$WORK/old"
    done
    # A new file there gets its own line: nothing is replaced.
    run as_nobody "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/closed/new.wav"
    expect_stderr "closed folder, a new file" "Can't write file $WORK/closed/new.wav!\n(the folder cannot be written)\n"
    expect_code "closed folder, a new file" 1
    run as_nobody "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/open/out.wav"
    expect_stderr "read-only file" "Can't write file $WORK/open/out.wav!\n(permission denied)\n"
    expect_code "read-only file" 1
    expect_true "read-only file: kept" cmp -s "$WORK/open/out.wav" "$WORK/old"
    no_temporary out.wav "$WORK/open"
else
    echo "SKIP: folders and files another user may not write: needs root and setpriv"
fi

big_warning=$(too_big_warning 249F0)

# 3. SIGTERM, SIGINT and SIGHUP at each step of the output, or during the
# scan: the old output stays, or once the rename is under way the new one is
# whole in place; no temporary file is left, the process ends by the signal.
# A signal while the temporary file is made, or while it is put in place,
# waits until that step is done. (A background job starts with SIGINT
# ignored; env gives it back.)
while read -r program seam signal left what; do
    dir=$WORK/signal
    fresh signal
    cp "$WORK/old" "$dir/out"
    if [ "$program" = TAPECAST ]; then
        start "$dir" env --default-signal=INT "$TAPECAST_SEAMS" -i "$WORK/big.bin" -o out
    else
        start "$dir" env --default-signal=INT "$TAPESCAN_SEAMS" "$WORK/big.wav" out
    fi
    for ((n = 1; n < seam; n++)); do pass_seam "$dir" "$n"; done
    at_seam "$dir" "$seam"
    kill -s "$signal" "$pid"
    # A signal held back acts once the step is let go on.
    release "$dir"
    number=$(kill -l "$signal")
    expect_code "$what, SIG$signal" $((128 + number))
    if [ "$left" = old ]; then
        expect_true "$what, SIG$signal: the old output stays" cmp -s "$dir/out" "$WORK/old"
    elif [ "$program" = TAPECAST ]; then
        "$TAPECAST" -i "$WORK/big.bin" -o "$WORK/expected.wav" >/dev/null
        expect_true "$what, SIG$signal: the new WAV is in place" cmp -s "$dir/out" "$WORK/expected.wav"
    else
        expect_true "$what, SIG$signal: the new bytes are in place" cmp -s "$dir/out" "$WORK/big.bin"
    fi
    no_temporary out "$dir"
    if [ "$program" = TAPECAST ]; then
        expect_stderr "$what, SIG$signal" "$big_warning"
    else
        expect_stderr "$what, SIG$signal" ""
    fi
done <<'TABLE'
TAPECAST 2 TERM old tapecast with its temporary file just made
TAPECAST 2 HUP old tapecast with its temporary file just made
TAPECAST 3 TERM old tapecast halfway through the WAV
TAPECAST 3 INT old tapecast halfway through the WAV
TAPECAST 4 TERM new tapecast putting the WAV in place
TAPECAST 4 INT new tapecast putting the WAV in place
TAPESCAN 1 TERM old tapescan during the scan
TAPESCAN 3 INT old tapescan with its temporary file just made
TAPESCAN 3 HUP old tapescan with its temporary file just made
TAPESCAN 4 TERM new tapescan putting the bytes in place
TABLE

# A signal ignored from the start stays ignored (nohup): the run goes on.
fresh nohup
start "$WORK/nohup" nohup "$TAPECAST_SEAMS" -i "$WORK/small.bin" -o out.wav
pass_seam "$WORK/nohup" 1
at_seam "$WORK/nohup" 2 && kill -s HUP "$pid"
release "$WORK/nohup"
expect_code "SIGHUP under nohup" 0
expect_true "SIGHUP under nohup: the WAV is written" cmp -s "$WORK/nohup/out.wav" "$WORK/small.wav"

# 4. Two writers of one output: each leaves a whole file, the last one wins.
# The first waits halfway while the second writes all of its WAV.
fresh first
fresh second
start "$WORK/first" "$TAPECAST_SEAMS" -i "$WORK/big.bin" -p 100 -o "$WORK/shared.wav"
first=$pid
pass_seam "$WORK/first" 1
pass_seam "$WORK/first" 2
at_seam "$WORK/first" 3
start "$WORK/second" "$TAPECAST_SEAMS" -i "$WORK/small.bin" -o "$WORK/shared.wav"
release "$WORK/second"
expect_code "two writers: the second" 0
expect_true "two writers: the second's WAV is whole" cmp -s "$WORK/shared.wav" "$WORK/small.wav"
pid=$first
release "$WORK/first"
expect_code "two writers: the first" 0
expect_true "two writers: the last rename wins" cmp -s "$WORK/shared.wav" "$WORK/big.wav"
no_temporary shared.wav "$WORK"
# And without seams, at once: always one whole WAV of the two.
for round in 1 2 3; do
    "$TAPECAST" -i "$WORK/big.bin" -p 100 -o "$WORK/race.wav" >/dev/null &
    "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/race.wav" >/dev/null
    wait
    expect_true "two writers at once, round $round: one whole WAV" eval \
        'cmp -s "$WORK/race.wav" "$WORK/small.wav" || cmp -s "$WORK/race.wav" "$WORK/big.wav"'
done
no_temporary race.wav "$WORK"

# 5. The output name becomes a symbolic link to the input during the run:
# before the output is opened (refused), or once its temporary file exists
# (the link is replaced): the input stays either way.
expect_link_swaps "$TAPECAST_SEAMS" "$TAPESCAN_SEAMS"

# 6. The recording is cut between the DC pass and the scan: its lost part
# would read as zeros, so the run fails and writes nothing.
fresh cut
cp "$WORK/big.wav" "$WORK/cut/in.wav"
start "$WORK/cut" "$TAPESCAN_SEAMS" in.wav out
at_seam "$WORK/cut" 1 && truncate -s $(($(stat -c %s "$WORK/big.wav") / 2)) "$WORK/cut/in.wav"
release "$WORK/cut"
expect_stderr "recording cut under the scan" "can't read file: in.wav\n(it gave fewer bytes than its length)\n"
expect_code "recording cut under the scan" 1
expect_true "recording cut under the scan: no output" test ! -e "$WORK/cut/out"

# 7. Standard output closed before the run, or full: the output is still
# written, then one line, exit 1. A closed pipe needs a report longer than
# stdio's buffer to fail in tapescan: 200 blocks.
for ((i = 0; i < 200; i++)); do tail -c +45 "$WORK/small.wav"; done >"$WORK/200.raw"
{ head -c 128 /dev/zero | tr '\0' '\200'; cat "$WORK/200.raw"; } >"$WORK/200.wav"
closed_pipe() { python3 -c 'import os, subprocess, sys
read, write = os.pipe()
os.close(read)
sys.exit(subprocess.run(sys.argv[1:], stdout=write, stderr=open(os.environ["STDERR"], "w")).returncode)' "$@"; }
while read -r way; do
    rm -f "$WORK/out.wav" "$WORK/out.bin"
    if [ "$way" = pipe ]; then
        STDERR=$WORK/stderr closed_pipe "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/out.wav"
        code=$?
    else
        "$TAPECAST" -i "$WORK/small.bin" -o "$WORK/out.wav" >/dev/full 2>"$WORK/stderr"
        code=$?
    fi
    expect_stderr "tapecast, standard output a $way" "Can't write to standard output!\n"
    expect_code "tapecast, standard output a $way" 1
    expect_true "tapecast, standard output a $way: the WAV is written" \
        cmp -s "$WORK/out.wav" "$WORK/small.wav"
    if [ "$way" = pipe ]; then
        STDERR=$WORK/stderr closed_pipe "$TAPESCAN" "$WORK/200.wav" "$WORK/out.bin"
        code=$?
    else
        "$TAPESCAN" "$WORK/200.wav" "$WORK/out.bin" >/dev/full 2>"$WORK/stderr"
        code=$?
    fi
    expect_stderr "tapescan, standard output a $way" "can't write the report to standard output\n"
    expect_code "tapescan, standard output a $way" 1
    expect_true "tapescan, standard output a $way: 200 blocks written" \
        test "$(stat -c %s "$WORK/out.bin")" -eq 20000
done <<'TABLE'
pipe
full device
TABLE

# 8. A FIFO as input is refused at once, with or without a writer. The
# timeout only keeps a hang from stopping the suite.
mkfifo "$WORK/fifo"
seek_reason="($(python3 -c 'import errno, os; print(os.strerror(errno.ESPIPE))'))"
for writer in without with; do
    # Opened for reading and writing, the FIFO has a writer at once.
    [ "$writer" = with ] && exec 3<>"$WORK/fifo"
    run timeout 60 "$TAPECAST" -i "$WORK/fifo" -o "$WORK/fifo.wav"
    expect_stderr "tapecast, FIFO $writer a writer" "Can't tell the length of file $WORK/fifo!\n$seek_reason\n"
    expect_code "tapecast, FIFO $writer a writer" 1
    run timeout 60 "$TAPESCAN" "$WORK/fifo" "$WORK/fifo.out"
    expect_stderr "tapescan, FIFO $writer a writer" "can't measure length of file: $WORK/fifo\n$seek_reason\n"
    expect_code "tapescan, FIFO $writer a writer" 1
done
exec 3>&-

# 9. One block device as recording and output is refused, and kept.
if loop=$(losetup -f --show "$WORK/small.wav" 2>/dev/null); then
    cp "$WORK/small.wav" "$WORK/loop.orig"
    run "$TAPESCAN" "$loop" "$loop"
    expect_stderr "tapescan, one device twice" "can't write over the recording: $loop\n"
    expect_code "tapescan, one device twice" 1
    run "$TAPECAST" -i "$loop" -o "$loop"
    expect_stderr "tapecast, one device twice" "Can't write file $loop: it is the input file!\n"
    expect_code "tapecast, one device twice" 1
    losetup -d "$loop"
    expect_true "one device twice: its bytes stay" cmp -s "$WORK/small.wav" "$WORK/loop.orig"
else
    echo "SKIP: one device twice: no loop device can be set up here (needs root and /dev/loop*)"
fi

# Devices and descriptors are written directly, never replaced.
run "$TAPESCAN" "$WORK/small.wav" /dev/null
expect_code "tapescan to /dev/null" 0
expect_true "/dev/null stays a device" test -c /dev/null
# A pipe on standard output carries the WAV alone (output_trust_test.sh
# has the other ways standard output is reached).
"$TAPECAST" -i "$WORK/small.bin" -o /dev/stdout 2>/dev/null | cat >"$WORK/piped"
expect_true "tapecast to /dev/stdout: the WAV alone" cmp -s "$WORK/small.wav" "$WORK/piped"

finish
