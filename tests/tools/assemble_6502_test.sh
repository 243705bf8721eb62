# The 6502 code in 6502/: each source assembles, with no message, to the bytes
# checked in beside it, which the tests load.
. "$TESTS_DIR/tools/lib.sh"

for source in "$TESTS_DIR"/../6502/*.s; do
    name=$(basename "$source" .s)
    run "$XA" -o "$WORK/$name.bin" "$source"
    expect_code "xa assembles $name.s" 0
    expect_stderr "xa assembles $name.s" ""
    expect_true "$name.bin is what $name.s assembles to" cmp "$WORK/$name.bin" "${source%.s}.bin"
done

finish
