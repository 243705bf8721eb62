# Naming one file as both input and output, by any path, is refused before
# anything is read or written, and the file stays byte for byte as it was.
# Devices and outputs that don't exist yet are never the same file.
. "$TESTS_DIR/tools/lib.sh"


mkdir "$WORK/sub"
printf 'abc' >"$WORK/abc.bin"
"$TAPECAST" -i "$WORK/abc.bin" -o "$WORK/abc.wav" >/dev/null
ln -s "$WORK/abc.bin" "$WORK/bin-link"
ln -s abc.wav "$WORK/wav-link"
ln "$WORK/abc.bin" "$WORK/bin-hard"
ln "$WORK/abc.wav" "$WORK/wav-hard"
cp "$WORK/abc.bin" "$WORK/abc.bin.orig"
cp "$WORK/abc.wav" "$WORK/abc.wav.orig"

# way, the input and the output as tapecast and as tapescan get them
while read -r way cast_in cast_out scan_in scan_out; do
    run "$TAPECAST" -i "$cast_in" -o "$cast_out"
    expect_stdout "tapecast, $way" "$cast_banner"
    expect_stderr "tapecast, $way" "Can't write file $cast_out: it is the input file!\n"
    expect_code "tapecast, $way" 1
    expect_true "tapecast, $way: the file survives" cmp -s "$WORK/abc.bin" "$WORK/abc.bin.orig"

    run "$TAPESCAN" "$scan_in" "$scan_out"
    expect_stdout "tapescan, $way" "$scan_banner"
    expect_stderr "tapescan, $way" "can't write over the recording: $scan_out\n"
    expect_code "tapescan, $way" 1
    expect_true "tapescan, $way: the recording survives" cmp -s "$WORK/abc.wav" "$WORK/abc.wav.orig"
done <<TABLE
same-path $WORK/abc.bin $WORK/abc.bin $WORK/abc.wav $WORK/abc.wav
other-spelling $WORK/abc.bin $WORK/sub/../abc.bin $WORK/abc.wav $WORK/./sub/../abc.wav
symlink-output $WORK/abc.bin $WORK/bin-link $WORK/abc.wav $WORK/wav-link
symlink-input $WORK/bin-link $WORK/abc.bin $WORK/wav-link $WORK/abc.wav
hard-link $WORK/abc.bin $WORK/bin-hard $WORK/abc.wav $WORK/wav-hard
TABLE

# A relative path against an absolute one.
(cd "$WORK" && run "$TAPESCAN" abc.wav "$WORK/abc.wav" && cp "$WORK/stderr" "$WORK/relative")
expect_output "tapescan, relative path" "$WORK/relative" "can't write over the recording: $WORK/abc.wav\n"

# Not the same file: a device, a new file, a copy.
cp "$WORK/abc.wav" "$WORK/copy.wav"
for output in /dev/null "$WORK/new.out" "$WORK/copy.wav"; do
    run "$TAPESCAN" "$WORK/abc.wav" "$output"
    expect_code "tapescan to $output" 0
    run "$TAPECAST" -i "$WORK/abc.bin" -o "$output"
    expect_code "tapecast to $output" 0
done
expect_true "a copy is written over" cmp -s "$WORK/copy.wav" "$WORK/abc.wav"

finish
