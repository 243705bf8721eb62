# The 6502 code in 6502/: each source assembles, with no message, to the bytes
# checked in beside it, which the tests load; the fast loader's bytes are also
# the C++ array that tapecast records and tapescan recognises.
. "$TESTS_DIR/tools/lib.sh"

for source in "$TESTS_DIR"/../6502/*.s; do
    name=$(basename "$source" .s)
    binary=${source%.s}.bin
    # The fast loader's image is named for where it runs.
    [ "$name" = fast_loader ] && binary=${source%.s}_814.bin
    run "$XA" -o "$WORK/$name.bin" "$source"
    expect_code "xa assembles $name.s" 0
    expect_stderr "xa assembles $name.s" ""
    expect_true "$(basename "$binary") is what $name.s assembles to" cmp "$WORK/$name.bin" "$binary"
done

# The array's bytes, in order, as a binary file.
sed -n 's/^ *\(0x[0-9A-F][0-9A-F], \)*0x[0-9A-F][0-9A-F],$/&/p' "$TESTS_DIR/../6502/fast_loader_bytes.cpp" |
    grep -o '0x[0-9A-F][0-9A-F]' | sed 's/0x//' | tr -d '\n' | xxd -r -p >"$WORK/array.bin"
expect_true "fast_loader_bytes.cpp holds what fast_loader.s assembles to" \
    cmp "$WORK/array.bin" "$WORK/fast_loader.bin"
expect_true "fast_loader_bytes.h gives its length" \
    grep -q "kFastLoaderLength = $(stat -c %s "$WORK/fast_loader.bin");" "$TESTS_DIR/../6502/fast_loader_bytes.h"

# Every timed path and handler of the loader sits in page $08, so that no
# branch crosses a page and the handlers share JMPOP's high byte.
run "$XA" -l "$WORK/labels" -o "$WORK/labelled.bin" "$TESTS_DIR/../6502/fast_loader.s"
for label in GAP CHK2; do
    expect_true "$label is in page \$08" grep -q "^$label, 0x08" "$WORK/labels"
done

finish
