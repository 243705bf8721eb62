# The Windows programs under wine keep what exists as the Linux ones do: an
# output is replaced whole, a full disk or a killed run leaves the old file
# and no temporary file, and an output name swapped for a link to the input
# never destroys it. Needs $TAPECAST (Linux), $TAPECAST_EXE, $TAPESCAN_EXE,
# and the builds that wait at test seams, $TAPECAST_SEAMS_EXE and
# $TAPESCAN_SEAMS_EXE (see common/test_seam.h and tests/programs/unlucky_runs_test.sh).
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/seams.sh"
seam_launcher=(wine)

export WINEDEBUG=-all WINEPREFIX="$WORK/wine" WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; umount "$WORK/full" 2>/dev/null; rm -rf "$WORK"' EXIT
wineboot --init >/dev/null 2>&1
# One wineserver for the whole script, not one started and ended with
# every program.
wineserver -p
cd "$WORK" || exit 1
# A 00 byte first: random bytes may otherwise read as a BASIC listing, noted.
{ printf '\0'; head -c 99 /dev/urandom; } >small.bin
head -c 150000 /dev/urandom >big.bin
"$TAPECAST" -i small.bin -o small.wav >/dev/null
"$TAPECAST" -i big.bin -p 100 -o big.wav >/dev/null
printf 'the old output\n' >old

wine_run() {
    run wine "$@"
    sed -i 's/\r$//' "$WORK/stdout" "$WORK/stderr"
}

# An existing output is replaced whole, through a relative and a full path.
for target in out.wav "$(winepath -w "$WORK/out.wav")"; do
    cp old out.wav
    wine_run "$TAPECAST_EXE" -i small.bin -o "$target"
    expect_code "replace $target" 0
    expect_true "replace $target: the new WAV" cmp -s out.wav small.wav
    no_temporary out.wav .
done
cp old out.bin
wine_run "$TAPESCAN_EXE" big.wav out.bin
expect_code "tapescan: replace" 0
expect_true "tapescan: replace: the decoded bytes" cmp -s out.bin big.bin
no_temporary out.bin .

# A full disk, which wine sees as a folder of its Z: drive.
mkdir full
if mount -t tmpfs -o size=100k tape-test full 2>/dev/null; then
    cp old full/out.wav
    cp old full/out.bin
    wine_run "$TAPECAST_EXE" -i small.bin -o full/out.wav
    expect_stderr "full disk: tapecast" "Can't write file full/out.wav!\n(no space left on the disk)\n"
    expect_code "full disk: tapecast" 1
    wine_run "$TAPESCAN_EXE" big.wav full/out.bin
    expect_stderr "full disk: tapescan" "can't write file: full/out.bin\n(no space left on the disk)\n"
    expect_code "full disk: tapescan" 1
    expect_true "full disk: the old WAV stays" cmp -s full/out.wav old
    expect_true "full disk: the old bytes stay" cmp -s full/out.bin old
    no_temporary out.wav full
    no_temporary out.bin full
else
    echo "SKIP: full disk: no tmpfs can be mounted here (needs root)"
fi

# finish_run: as for Linux, then the console's CR LF line ends made LF.
finish_run() {
    wait "$pid"
    code=$?
    sed -i 's/\r$//' "$WORK/stdout" "$WORK/stderr"
}

# The output name becomes a symbolic link to the input: before the output
# is opened (refused), or once the temporary file exists (the link is
# replaced). The input stays.
expect_link_swaps "$TAPECAST_SEAMS_EXE" "$TAPESCAN_SEAMS_EXE"

# A run killed halfway through its WAV: the old output stays, and the
# system removes the temporary file with the process.
dir=$WORK/killed
mkdir "$dir"
cp old "$dir/out.wav"
start "$dir" "$TAPECAST_SEAMS_EXE" -i "$(winepath -w "$WORK/big.bin")" -o out.wav
for n in 1 2; do pass_seam "$dir" "$n"; done
at_seam "$dir" 3 && kill -s TERM "$pid"
wait "$pid"
code=$?
expect_true "killed run: ended" test "$code" -ne 0
expect_true "killed run: the old output stays" cmp -s "$dir/out.wav" old
no_temporary out.wav "$dir"

finish
