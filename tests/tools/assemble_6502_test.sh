# The 6502 code in 6502/: each source assembles, with no message, to the bytes
# checked in beside it, which the tests load; the fast loader's and the disk
# writer's bytes are also the C++ arrays that tapecast records and tapescan
# recognises.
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

# Each C++ array's bytes, in order, as a binary file, against what its
# source assembles to, and the length and the address its header gives.
array_matches() { # name, array file, constant prefix, address
    sed -n 's/^ *\(0x[0-9A-F][0-9A-F], \)*0x[0-9A-F][0-9A-F],$/&/p' "$TESTS_DIR/../6502/$1_bytes.cpp" |
        grep -o '0x[0-9A-F][0-9A-F]' | sed 's/0x//' | tr -d '\n' | xxd -r -p >"$WORK/$1_array.bin"
    expect_true "$1_bytes.cpp holds what $1.s assembles to" cmp "$WORK/$1_array.bin" "$WORK/$1.bin"
    expect_true "$1_bytes.h gives its length" \
        grep -q "k$2Length = $(stat -c %s "$WORK/$1.bin");" "$TESTS_DIR/../6502/$1_bytes.h"
    expect_true "$1_bytes.h gives its address" \
        grep -q "k$2Address = 0x$3;" "$TESTS_DIR/../6502/$1_bytes.h"
}
array_matches fast_loader FastLoader 0814
array_matches disk_writer DiskWriter 0B00

# Every timed path and handler of the loader sits in page $08, so that no
# branch crosses a page and the handlers share JMPOP's high byte.
run "$XA" -l "$WORK/labels" -o "$WORK/labelled.bin" "$TESTS_DIR/../6502/fast_loader.s"
for label in GAP CHK2; do
    expect_true "$label is in page \$08" grep -q "^$label, 0x08" "$WORK/labels"
done

# The disk writer calls the loader's HSET and SETUP and reads the header
# where HSET leaves it: its constants are the loader's labels. Its timed
# loop starts a page, and its code and variables end below its buffers.
run "$XA" -l "$WORK/writer_labels" -o "$WORK/writer_labelled.bin" "$TESTS_DIR/../6502/disk_writer.s"
label() { # file, label: its value as 0x....
    sed -n "s/^$2, \(0x[0-9a-f]*\),.*/\1/p" "$1"
}
for pair in HSET:HSET SETUP:SETUP HK:HK HM:HM HFIRST:ADDR LEN:LEN; do
    writer=${pair%%:*}
    loader=${pair##*:}
    expect_true "the writer's $writer is the loader's $loader" \
        test -n "$(label "$WORK/labels" "$loader")" -a \
        "$(label "$WORK/writer_labels" "$writer")" = "$(label "$WORK/labels" "$loader")"
done
expect_true "the writer's WRTRK starts a page" grep -q "^WRTRK, 0x[0-9a-f][0-9a-f]00," "$WORK/writer_labels"
expect_true "the writer ends below \$1400" \
    test $(($(label "$WORK/writer_labels" VARSEND))) -le $((0x1400))

finish
