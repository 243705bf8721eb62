# Recordings that write a disk through the built tapescan: the fast loader's
# block, the disk writer as its one segment, then the image's four chunks,
# made by the encoder (tools/make_disk_wav.cpp). A random image and a mostly
# empty one at 44100 and 48000 read whole: the output holds the loader's
# block, the writer and the image; -x gives the writer and each chunk as
# blocks of their own and the image byte for byte, .po for ProDOS order. A
# chunk damaged in its data or its header, and a recording cut inside a
# chunk, leave the other chunks' tracks, a damaged image with the missing
# sectors zero, their lines and exit 1. Each recording is also read as
# 16-bit stereo with hum, through the decoder of converted captures.
. "$TESTS_DIR/tools/lib.sh"
cd "$WORK" || exit 1

loader_length=$(stat -c %s "$TESTS_DIR/../6502/fast_loader_814.bin")
# The writer's length and address as its header gives them.
writer_length=$(sed -n 's/.*kDiskWriterLength = \([0-9]*\);.*/\1/p' \
    "$TESTS_DIR/../6502/disk_writer_bytes.h")
writer_address=$(sed -n 's/.*kDiskWriterAddress = 0x\([0-9A-Fa-f]*\);.*/\1/p' \
    "$TESTS_DIR/../6502/disk_writer_bytes.h" | tr a-f A-F)
image_bytes=143360
random_bytes "$image_bytes" 29 >random.dsk
# Mostly empty, as a freshly formatted disk: zeros, a catalog sector of its
# own bytes, a sector of $FF, sent as one value, and one of text.
python3 - <<'PY'
image = bytearray(143360)
image[17 * 4096:17 * 4096 + 256] = bytes((i * 7) & 0xFF for i in range(256))
image[20 * 4096 + 3 * 256:20 * 4096 + 4 * 256] = b'\xff' * 256
image[34 * 4096 + 15 * 256:34 * 4096 + 15 * 256 + 11] = b'HELLO, DISK'
open('empty.dsk', 'wb').write(image)
PY
# zero_tracks IMAGE FIRST LAST: the image with those tracks' sectors zero.
zero_tracks() {
    python3 -c 'import sys
image = bytearray(open(sys.argv[1], "rb").read())
first, last = int(sys.argv[2]), int(sys.argv[3])
image[first * 4096:(last + 1) * 4096] = bytes((last + 1 - first) * 4096)
sys.stdout.buffer.write(image)' "$@"
}
# as_capture IN OUT: 16-bit stereo at IN's rate with a 50 Hz hum at a tenth
# of the full level in both channels, as a capture through a mains-fed deck.
as_capture() {
    local rate
    rate=$(soxi -r "$1")
    sox -D -V1 "$1" -b 16 -c 2 stereo.wav
    sox -D -V1 -n -r "$rate" -b 16 -c 2 hum.wav synth "$(soxi -D "$1")" sine 50 vol 0.1
    sox -D -V1 -m stereo.wav hum.wav "$2"
}
chunk_notes='Note: disk chunk 1 of 4 holds tracks 0-8.
Note: disk chunk 2 of 4 holds tracks 9-17.
Note: disk chunk 3 of 4 holds tracks 18-26.
Note: disk chunk 4 of 4 holds tracks 27-34.
Note: the disk is whole: 35 tracks.\n'

# Whole images: each image at each rate, as written and as a capture.
for image in random empty; do
    for rate in 44100 48000; do
        "$MAKE_DISK_WAV" "$image.dsk" "$image-$rate.wav" "$rate"
        as_capture "$image-$rate.wav" "$image-$rate-capture.wav"
        for wav in "$image-$rate.wav" "$image-$rate-capture.wav"; do
            run "$TAPESCAN" "$wav" out.bin
            expect_code "$wav" 0
            expect_stderr "$wav" ""
            expect_output "$wav: notes" <(grep '^Note: ' "$WORK/stdout" | grep -v segment) \
                "$chunk_notes"
            expect_true "$wav: 6 blocks OK" test "$(grep -c 'checksum OK$' "$WORK/stdout")" -eq 6
            expect_true "$wav: the loader's block first" cmp -s -n "$loader_length" out.bin \
                "$TESTS_DIR/../6502/fast_loader_814.bin"
            expect_true "$wav: the writer, then the image" test "$(stat -c %s out.bin)" -eq \
                $((loader_length + writer_length + image_bytes))
            expect_true "$wav: the image" cmp -s "$image.dsk" <(tail -c "$image_bytes" out.bin)
        done
    done
done
expect_true "a capture is converted" grep -q '^Converted: ' "$WORK/stdout"

# The base case line for line: the loader's block, the writer as its
# segment, each chunk as a block from its header to its data's end.
run "$TAPESCAN" random-44100.wav random.out
sed -n '/samplefreq/,$p' "$WORK/stdout" | sed 's/^[0-9.]* secs/T/' >lines
{
    printf 'T\t: sync found, period is 28, samplefreq is ~43076.92\n'
    printf 'T\t: data starts\nT\t: data ends: %d bytes, checksum OK\n\n' "$loader_length"
    printf 'T\t: data starts\nT\t: data ends: %d bytes, checksum OK\n' "$writer_length"
    printf 'Note: segment 1 of 1 loads at $%s.\n\n' "$writer_address"
    for row in "1 0-8 36882" "2 9-17 36882" "3 18-26 36882" "4 27-34 32784"; do
        read -r k tracks bytes <<<"$row"
        printf 'T\t: data starts\nT\t: data ends: %d bytes, checksum OK\n' "$bytes"
        printf 'Note: disk chunk %d of 4 holds tracks %s.\n\n' "$k" "$tracks"
    done
    printf 'Note: the disk is whole: 35 tracks.\n\n'
    printf 'Total: %d bytes\n' $((loader_length + writer_length + image_bytes))
} >expected-lines
expect_true "the lines" diff expected-lines lines

# -x: the writer and the chunks as blocks, the image named for the first
# chunk's block, .po in ProDOS order; the output as without -x.
"$MAKE_DISK_WAV" empty.dsk empty-prodos.wav 48000 --prodos
rows=(
    "random-44100.wav|random.dsk|003-disk.dsk|36882 36882 36882 32784"
    "empty-prodos.wav|empty.dsk|003-disk.po|162 417 162 399"
)
for row in "${rows[@]}"; do
    IFS='|' read -r wav image name lengths <<<"$row"
    read -r -a length <<<"$lengths"
    run "$TAPESCAN" -x "x-$wav" "$wav" x.out
    expect_code "-x $wav" 0
    expect_stderr "-x $wav" ""
    expect_output "-x $wav: files" <(ls "x-$wav" | tr '\n' ' ') \
        "001.bin 002.bin $name 003.bin 004.bin 005.bin 006.bin index.tsv "
    expect_output "-x $wav: index" <(cut -f 1,4-8,15 "x-$wav/index.tsv") \
        "block\tbytes\tchecksum\tkind\tfile\tlisting\tload_address
001\t$loader_length\tOK\tfast-loader\t001.bin\t\t
002\t$writer_length\tOK\tdisk-writer\t002.bin\t\t\$$writer_address
003\t${length[0]}\tOK\tdisk-chunk\t003.bin\t\t
004\t${length[1]}\tOK\tdisk-chunk\t004.bin\t\t
005\t${length[2]}\tOK\tdisk-chunk\t005.bin\t\t
006\t${length[3]}\tOK\tdisk-chunk\t006.bin\t\t\n"
    expect_true "-x $wav: the image" cmp -s "x-$wav/$name" "$image"
    expect_true "-x $wav: its line" grep -qx "Note: the disk image is in $name." "$WORK/stdout"
    expect_true "-x $wav: the output as without -x" cmp -s x.out \
        <("$TAPESCAN" "$wav" /dev/stdout 2>/dev/null)
done

# Damage: NAME|OPTIONS|the chunks' verdicts in the index|what standard error
# adds to "%s: FILE"|the tracks missing. A failed check or header, or a
# chunk left out, loses that chunk alone; a cut loses the rest.
damage_rows=(
    "a flipped sample run in chunk 2's data|--flip 2|OK FAIL OK OK|1 of 6 blocks failed the checksum|9 17"
    "a flipped sample run in chunk 1's header|--header 1|error OK OK OK|1 of 6 blocks failed the checksum|0 8"
    "chunk 2 left out|--drop 2|OK OK OK|disk chunk 2 of 4 is missing|9 17"
    "cut inside chunk 3|--cut 3|OK OK cut|recording ends inside a block, its bytes are unchecked;the disk recording ends before chunk 4 of 4|18 34"
)
for row in "${damage_rows[@]}"; do
    IFS='|' read -r name options verdicts errors missing <<<"$row"
    read -r first last <<<"$missing"
    # shellcheck disable=SC2086
    "$MAKE_DISK_WAV" random.dsk damaged.wav 44100 $options
    zero_tracks random.dsk "$first" "$last" >damaged.dsk
    as_capture damaged.wav damaged-capture.wav
    IFS=';' read -r -a error_lines <<<"$errors"
    for wav in damaged.wav damaged-capture.wav; do
        what="$name, $wav"
        rm -rf x
        run "$TAPESCAN" -x x "$wav" out.bin
        expect_code "$what" 1
        {
            for line in "${error_lines[@]}"; do printf '%s: %s\n' "$line" "$wav"; done
            printf 'the disk image misses tracks %s-%s: %s\n' "$first" "$last" "$wav"
            if [ "${verdicts%% *}" = error ]; then
                printf '1 of 6 blocks broke off at a decoding error: %s\n' "$wav"
            fi
        } >expected-stderr
        expect_true "$what: stderr" diff expected-stderr "$WORK/stderr"
        expect_true "$what: the missing tracks" \
            grep -qx "Note: the disk misses tracks $first-$last." "$WORK/stdout"
        expect_output "$what: the chunks' verdicts" \
            <(awk -F '\t' '$6 == "disk-chunk" { printf "%s ", $5 }' x/index.tsv) "$verdicts "
        expect_true "$what: the damaged image" cmp -s x/003-disk-damaged.dsk damaged.dsk
        expect_true "$what: the output's image" cmp -s damaged.dsk <(tail -c "$image_bytes" out.bin)
        run "$TAPESCAN" "$wav" plain.out
        expect_code "$what, without -x" 1
        expect_true "$what, without -x: the same bytes" cmp -s plain.out out.bin
    done
done
# The failed chunk's file is marked, the cut one's damaged.
"$MAKE_DISK_WAV" random.dsk flipped.wav 44100 --flip 2
"$TAPESCAN" -x flipped flipped.wav >/dev/null 2>&1
expect_true "flipped: chunk 2's file" test -s flipped/004-fail.bin
"$MAKE_DISK_WAV" random.dsk cut.wav 48000 --cut 3
"$TAPESCAN" -x cut cut.wav >/dev/null 2>&1
expect_output "cut: files" <(ls cut | tr '\n' ' ') \
    "001.bin 002.bin 003-disk-damaged.dsk 003.bin 004.bin 005-damaged.bin index.tsv "

# Cut before the first chunk, in the writer's start: no image at all, in the
# output or the folder.
"$MAKE_DISK_WAV" random.dsk early.wav 44100 --gap 1
run "$TAPESCAN" -x early early.wav early.out
expect_code "cut before chunk 1" 1
expect_stderr "cut before chunk 1" "the disk recording ends before chunk 1 of 4: early.wav
the disk image misses tracks 0-34: early.wav\n"
expect_output "cut before chunk 1: files" <(ls early | tr '\n' ' ') "001.bin 002.bin index.tsv "
expect_true "cut before chunk 1: the loader's block and the writer" test \
    "$(stat -c %s early.out)" -eq $((loader_length + writer_length))

finish
