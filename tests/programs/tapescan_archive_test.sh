# tapescan -x DIR RECORDING [OUT] on recordings that tapecast made, damaged
# where a tape is: every file in the folder, the index, the report's block
# lines and the exit code; the folders it refuses. The quality figures are
# only checked to be there: their values are the measure's own tests'.
. "$TESTS_DIR/tools/lib.sh"
cd "$WORK" || exit 1

damage() { python3 "$TESTS_DIR/tools/damage_cells.py" "$@"; }

printf '10 PRINT "HI":GOTO 10\n20 REM HELLO\n' >soft.bas
printf '10 PRINT "HI"\n20 GOTO 10\n' >int.bas
soft_listing='10  PRINT "HI": GOTO 10\n20  REM  HELLO\n'
int_listing='   10 PRINT "HI"\n   20 GOTO 10\n'
random_bytes 100 1 >data.bin
random_bytes 300 2 >more.bin
"$TAPECAST" -t applesoft -i soft.bas -o soft.wav >/dev/null
"$TAPECAST" -t integer -i int.bas -o int.wav >/dev/null
for name in data more; do encode "$name"; done
# The programs' bytes as LOAD puts them in memory: the program block less
# Applesoft's padding byte.
"$TAPESCAN" soft.wav soft.out >/dev/null
tail -c +4 soft.out | head -c -1 >soft.program
"$TAPESCAN" int.wav int.out >/dev/null
tail -c +3 int.out >int.program

# The recordings: each kind in one, and each fault a tape has.
sox soft.wav int.wav data.wav kinds.wav
sox data.wav more.wav data.wav three.wav
damage three.wav broken.wav stretch 2 50 3
damage data.wav checksum.wav swap 1 5 0
head -c -4000 soft.wav >cut.wav
damage int.wav broken-program.wav stretch 2 8 0
damage soft.wav bad-header.wav swap 1 2 0
{ head -c 128 /dev/zero; head -c 1000 /dev/zero | tr '\0' '\100'; } >silent.raw

# check_archive NAME CODE FILES ROWS BLOCK-LINES STDERR: the last run made
# FILES in $WORK/NAME, the index's rows less the seconds and the quality
# figures are ROWS (block, bytes, checksum, kind, file, listing,
# load_address), the quality columns hold figures (peak_dbfs only for a
# converted capture; none for a fast segment), and the report's block and
# note lines, their quality shown as Q, are BLOCK-LINES.
check_archive() {
    local name=$1 files=$2 rows=$3 lines=$4 errors=$5
    expect_output "$name: files" <(ls "$name" | tr '\n' ' ') "$files"
    expect_output "$name: index" <(cut -f 1,4-8,15 "$name/index.tsv") \
        "block\tbytes\tchecksum\tkind\tfile\tlisting\tload_address\n$rows"
    expect_true "$name: quality columns" awk -F '\t' -v converted="${converted:-}" '
        NR > 1 && $6 == "fast-segment" { for (c = 9; c <= 14; c++) if ($c != "") exit 1; next }
        NR > 1 { for (c = 9; c <= 14; c++) if (c != 13 && $c !~ /^-?[0-9]+(\.[0-9]+)?$/) exit 1
                 if ((converted != "") != ($13 ~ /^-?[0-9]+\.[0-9]$/)) exit 1 }' "$name/index.tsv"
    expect_output "$name: block lines" \
        <(grep -E '^(Block|Note)' "$WORK/stdout" | sed 's/quality [0-9]* %/quality Q %/') "$lines"
    expect_stderr "$name" "$errors"
}

kinds_files="001.bin 002-applesoft.bas 002-applesoft.bin 002.bin 003.bin 004-integer.bas 004-integer.bin 004.bin 005.bin index.tsv "
kinds_rows="001\t3\tOK\tapplesoft-header\t001.bin\t\t
002\t29\tOK\tapplesoft\t002.bin\t002-applesoft.bas\t
003\t2\tOK\tinteger-header\t003.bin\t\t
004\t17\tOK\tinteger\t004.bin\t004-integer.bas\t
005\t100\tOK\tbinary\t005.bin\t\t\n"
kinds_lines="Block 001: 3 bytes, quality Q %
Block 002: Applesoft program, 2 lines, 28 bytes, quality Q %
Block 003: 2 bytes, quality Q %
Block 004: Integer BASIC program, 2 lines, 17 bytes, quality Q %
Block 005: 100 bytes, quality Q %\n"
# An empty folder is taken as it is.
mkdir kinds
run "$TAPESCAN" -x kinds kinds.wav kinds.out
expect_code "kinds" 0
check_archive kinds "$kinds_files" "$kinds_rows" "$kinds_lines" ""
expect_output "kinds: Applesoft listing" kinds/002-applesoft.bas "$soft_listing"
expect_output "kinds: Integer listing" kinds/004-integer.bas "$int_listing"
expect_true "kinds: Applesoft program" cmp -s kinds/002-applesoft.bin soft.program
expect_true "kinds: Integer program" cmp -s kinds/004-integer.bin int.program
expect_true "kinds: blocks" cmp -s <(cat kinds/00[1-5].bin) <(cat soft.out int.out data.bin)
expect_true "kinds: the output holds every block" cmp -s kinds.out <(cat soft.out int.out data.bin)
# Each block's seconds cut it out of the recording with sox, whole.
tail -n +2 kinds/index.tsv | while IFS=$'\t' read -r block start end _ _ _ file _; do
    sox -V1 kinds.wav "part-$block.wav" trim "$start" ="$(awk -v e="$end" 'BEGIN { print e + 0.01 }')"
    run "$TAPESCAN" "part-$block.wav" "part-$block.bin"
    expect_code "kinds: block $block trimmed at its seconds" 0
    expect_true "kinds: block $block trimmed: its bytes" cmp -s "part-$block.bin" "kinds/$file"
done

run "$TAPESCAN" -x broken broken.wav broken.out
expect_code "decoding error mid-block" 1
check_archive broken "001.bin 002-damaged.bin 003.bin index.tsv " \
    "001\t100\tOK\tbinary\t001.bin\t\t
002\t50\terror\tbinary\t002-damaged.bin\t\t
003\t100\tOK\tbinary\t003.bin\t\t\n" \
    "Block 001: 100 bytes, quality Q %
Block 002: 50 bytes, decoding error at 11.06 secs, quality Q %
Block 003: 100 bytes, quality Q %\n" \
    "decoding error at 11.06 secs: broken.wav\n1 of 3 blocks broke off at a decoding error: broken.wav\n"
expect_true "decoding error: the bytes read before it" cmp -s broken/002-damaged.bin <(head -c 50 more.bin)
expect_true "decoding error: blocks after it" cmp -s broken/003.bin data.bin
expect_true "decoding error: the output holds the damaged bytes too" \
    cmp -s broken.out <(cat data.bin; head -c 50 more.bin; cat data.bin)
expect_true "decoding error: end_s is the fault" \
    awk -F '\t' 'NR == 3 { exit !($3 > 10.95 && $3 < 11.05) }' broken/index.tsv

# After a decoding error, bit cells of one value look like a leader at
# another speed: the scan passes over them to the next block's leader.
for fill in 000 377; do
    head -c 2000 /dev/zero | tr '\0' "\\$fill" >"fill-$fill.bin"
    encode "fill-$fill"
    sox "fill-$fill.wav" data.wav "fill-$fill-data.wav"
    damage "fill-$fill-data.wav" "broken-$fill.wav" stretch 1 10 3
    run "$TAPESCAN" -x "broken-$fill" "broken-$fill.wav"
    expect_code "broken in \\$fill bytes" 1
    expect_output "broken in \\$fill bytes: index" <(cut -f 1,4-7 "broken-$fill/index.tsv" | tail -n +2) \
        "001\t10\terror\tbinary\t001-damaged.bin\n002\t100\tOK\tbinary\t002.bin\n"
    expect_true "broken in \\$fill bytes: one lock a block" test "$(grep -c 'sync found' "$WORK/stdout")" -eq 2
    expect_true "broken in \\$fill bytes: the block after it" cmp -s "broken-$fill/002.bin" data.bin
done

run "$TAPESCAN" -x checksum checksum.wav
expect_code "checksum" 1
check_archive checksum "001-fail.bin index.tsv " "001\t100\tFAIL\tbinary\t001-fail.bin\t\t\n" \
    "Block 001: 100 bytes, checksum FAIL, quality Q %\n" \
    "1 of 1 blocks failed the checksum: checksum.wav\n"
expect_true "checksum: its bytes, one changed" \
    test "$(cmp -l checksum/001-fail.bin data.bin | wc -l)" -eq 1

run "$TAPESCAN" -x cut cut.wav
expect_code "cut" 1
check_archive cut "001.bin 002-applesoft.bas 002-applesoft.bin 002-damaged.bin index.tsv " \
    "001\t3\tOK\tapplesoft-header\t001.bin\t\t
002\t12\tcut\tapplesoft\t002-damaged.bin\t002-applesoft.bas\t\n" \
    "Block 001: 3 bytes, quality Q %
Block 002: Applesoft program, 1 line, 12 bytes, cut by the end of the recording, quality Q %
Note: the listing stops at byte 12 of the 28 that the header announces, marked {damaged from here}.\n" \
    "recording ends inside a block, its bytes are unchecked: cut.wav\n"
expect_output "cut: listed as far as it parses" cut/002-applesoft.bas \
    '10  PRINT "HI": GOTO 1{damaged from here}\n'
expect_true "cut: the program so far" cmp -s cut/002-applesoft.bin <(head -c 12 soft.program)

run "$TAPESCAN" -x broken-program broken-program.wav
expect_code "program broken off" 1
check_archive broken-program "001.bin 002-damaged.bin 002-integer.bas 002-integer.bin index.tsv " \
    "001\t2\tOK\tinteger-header\t001.bin\t\t
002\t8\terror\tinteger\t002-damaged.bin\t002-integer.bas\t\n" \
    "Block 001: 2 bytes, quality Q %
Block 002: Integer BASIC program, 1 line, 8 bytes, decoding error at 10.21 secs, quality Q %
Note: the listing stops at byte 8 of the 17 that the header announces, marked {damaged from here}.\n" \
    "decoding error at 10.21 secs: broken-program.wav\n1 of 2 blocks broke off at a decoding error: broken-program.wav\n"
expect_output "program broken off: listed as far as it parses" broken-program/002-integer.bas \
    '   10 PRINT "HI"{damaged from here}\n'

run "$TAPESCAN" -x bad-header bad-header.wav
expect_code "header fails" 1
check_archive bad-header "001-fail.bin 002-applesoft.bas 002-applesoft.bin 002.bin index.tsv " \
    "001\t3\tFAIL\tapplesoft-header\t001-fail.bin\t\t
002\t29\tOK\tapplesoft\t002.bin\t002-applesoft.bas\t\n" \
    "Block 001: 3 bytes, checksum FAIL, quality Q %
Block 002: Applesoft program, 2 lines, 28 bytes, quality Q %
Note: its header, block 001, failed its checksum, so the program's length may be wrong.\n" \
    "1 of 2 blocks failed the checksum: bad-header.wav\n"
expect_output "header fails: still listed" bad-header/002-applesoft.bas "$soft_listing"

# A converted capture: its peak level over each block, before conversion.
sox -D -V1 kinds.wav -b 16 -c 2 loud.wav
sox -D -V1 kinds.wav -b 16 -c 2 quiet.wav vol 0.5
for capture in loud:-2.1 quiet:-8.2; do
    name=${capture%:*}
    run "$TAPESCAN" -x "$name" "$name.wav"
    expect_code "$name capture" 0
    converted=1 check_archive "$name" "$kinds_files" "$kinds_rows" "$kinds_lines" ""
    expect_true "$name capture: the same blocks" cmp -s <(cat "$name"/00?.bin) <(cat kinds/00?.bin)
    expect_true "$name capture: peak ${capture#*:} dBFS" \
        awk -F '\t' -v peak="${capture#*:}" 'NR > 1 && $13 != peak { exit 1 }' "$name/index.tsv"
done

# Copies in the formats archives keep, read through libsndfile: the same
# blocks and files; the lossy one with its warning, and a bit cell it may
# have bent is not asked for, only that the blocks come through.
if [ "${TAPE_SNDFILE:-}" = 1 ]; then
    sox -D -V1 kinds.wav -b 16 kinds.flac
    sox -D -V1 kinds.wav -b 16 kinds.aiff
    sox -D -V1 kinds.wav -C 6 kinds.ogg
    for format in flac aiff; do
        run "$TAPESCAN" -x "$format" "kinds.$format" "$format.out"
        expect_code "$format copy" 0
        converted=1 check_archive "$format" "$kinds_files" "$kinds_rows" "$kinds_lines" ""
        expect_true "$format copy: the same files" diff -r -x index.tsv kinds "$format"
        expect_true "$format copy: the same output" cmp -s "$format.out" kinds.out
    done
    run "$TAPESCAN" -x ogg kinds.ogg ogg.out
    expect_code "ogg copy" 0
    expect_true "ogg copy: the lossy warning" grep -q '^Warning: Ogg Vorbis is lossy compression' "$WORK/stderr"
    expect_true "ogg copy: the same blocks" cmp -s <(cat ogg/00?.bin) <(cat kinds/00?.bin)
    expect_true "ogg copy: the same listings" diff ogg/002-applesoft.bas kinds/002-applesoft.bas
fi

# A fast recording: the loader's block, then each segment a block of its
# own with its load address; from LOAD, the program that calls the loader is
# listed. A segment whose data fails its check is marked so.
"$TAPECAST" -s fast -i data.bin -a 2000 -i more.bin -a 4000 -g 2000 -o fast.wav >/dev/null
run "$TAPESCAN" -x fast fast.wav fast.out
expect_code "fast" 0
check_archive fast "001.bin 002.bin 003.bin index.tsv " \
    "001\t$(stat -c %s "$TESTS_DIR/../6502/fast_loader_814.bin")\tOK\tfast-loader\t001.bin\t\t
002\t100\tOK\tfast-segment\t002.bin\t\t\$2000
003\t300\tOK\tfast-segment\t003.bin\t\t\$4000\n" \
    "Block 001: $(stat -c %s "$TESTS_DIR/../6502/fast_loader_814.bin") bytes, quality Q %
Note: segment 1 of 2 loads at \$2000.
Block 002: 100 bytes
Note: segment 2 of 2 loads at \$4000.
Block 003: 300 bytes\n" ""
expect_true "fast: the loader" cmp -s fast/001.bin "$TESTS_DIR/../6502/fast_loader_814.bin"
expect_true "fast: the segments" cmp -s <(cat fast/002.bin fast/003.bin) <(cat data.bin more.bin)
expect_true "fast: the output as without -x" cmp -s fast.out <("$TAPESCAN" fast.wav /dev/stdout 2>/dev/null)
"$TAPECAST" -s load -i more.bin -a 4000 -o fast-load.wav >/dev/null
run "$TAPESCAN" -x fast-load fast-load.wav
expect_code "fast from LOAD" 0
expect_output "fast from LOAD: the program that calls the loader" fast-load/002-applesoft.bas \
    "10  POKE 214,0: CALL 2068\n"
expect_output "fast from LOAD: the segment" <(cut -f 1,6,15 fast-load/index.tsv | tail -n 1) \
    "003\tfast-segment\t\$4000\n"
python3 - fast.wav fast-bad.wav <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
# A byte inside the last segment's data, a few hundred samples before the end.
at = len(data) - 5000
data[at:at + 6] = bytes(6 * [128])
open(sys.argv[2], 'wb').write(data)
PY
run "$TAPESCAN" -x fast-bad fast-bad.wav
expect_code "fast, a segment damaged" 1
expect_output "fast, a segment damaged: marked" <(cut -f 1,5,6 fast-bad/index.tsv | tail -n 1) \
    "003\tFAIL\tfast-segment\n"
expect_true "fast, a segment damaged: its file" test -e fast-bad/003-fail.bin

# The example tape: made by tapecast as the guide says, and read into exactly
# the files beside it.
"$TAPECAST" -t applesoft -i "$EXAMPLES_DIR/hello.bas" -o hello-applesoft.wav >/dev/null
"$TAPECAST" -t integer -i "$EXAMPLES_DIR/hello-integer.bas" -o hello-integer.wav >/dev/null
"$TAPECAST" -i "$EXAMPLES_DIR/hello.bin" -o hello-binary.wav >/dev/null
sox hello-applesoft.wav hello-integer.wav hello-binary.wav hello-tape.wav
expect_true "example: the recording as the guide makes it" \
    cmp -s hello-tape.wav "$EXAMPLES_DIR/hello-tape.wav"
run "$TAPESCAN" -x example "$EXAMPLES_DIR/hello-tape.wav"
expect_code "example" 0
expect_output "example: files" <(ls example) "$(ls "$EXAMPLES_DIR/hello-tape")\nindex.tsv\n"
for file in "$EXAMPLES_DIR"/hello-tape/*; do
    expect_true "example: ${file##*/}" cmp -s "example/${file##*/}" "$file"
done
expect_output "example: index" <(cut -f 1,4-8,15 example/index.tsv) \
    "block\tbytes\tchecksum\tkind\tfile\tlisting\tload_address
001\t3\tOK\tapplesoft-header\t001.bin\t\t
002\t37\tOK\tapplesoft\t002.bin\t002-applesoft.bas\t
003\t2\tOK\tinteger-header\t003.bin\t\t
004\t32\tOK\tinteger\t004.bin\t004-integer.bas\t
005\t38\tOK\tbinary\t005.bin\t\t\n"
expect_true "example: the program is the tokenized example" \
    cmp -s example/002-applesoft.bin "$EXAMPLES_DIR/hello-applesoft.bin"

# No block: the index has its header row alone; no note that names -x.
run "$TAPESCAN" -x silent silent.raw
expect_code "silent" 1
expect_stdout "silent" "${scan_banner}DC=-64.00\n\nTotal: 0 bytes\n"
expect_stderr "silent" "no cassette block found in: silent.raw\n"
expect_output "silent: files" <(ls silent) "index.tsv\n"
expect_true "silent: the index's header row" test "$(wc -l <silent/index.tsv)" -eq 1

# The folders that are refused, each with its reason; nothing is made, and
# what was there stays.
: >a-file
mkdir full && : >full/kept
cp data.wav data.copy
while IFS='|' read -r name folder reason; do
    run "$TAPESCAN" -x "$folder" data.wav
    expect_code "refused: $name" 1
    expect_stdout "refused: $name" "$scan_banner"
    expect_stderr "refused: $name" "can't make the archive folder: $folder\n$reason\n"
done <<'TABLE'
a file|a-file|(it is a file)
the recording|data.wav|(it is the recording)
the recording by another name|./data.wav|(it is the recording)
not empty|full|(the folder is not empty)
inside a file|a-file/folder|(a part of its path is a file)
in a missing folder|missing/folder|(the folder does not exist)
TABLE
expect_true "refused: the file stays" test -f a-file -a ! -s a-file
expect_true "refused: the folder keeps its file alone" test "$(ls full)" = kept
expect_true "refused: nothing made" test ! -e missing
expect_true "refused: the recording stays" cmp -s data.wav data.copy

# The output named as the recording is refused before the folder is made;
# standard output as the output carries the bytes alone, the report going to
# standard error.
run "$TAPESCAN" -x same data.wav ./data.wav
expect_code "output is the recording" 1
expect_stderr "output is the recording" "can't write over the recording: ./data.wav\n"
expect_true "output is the recording: no folder" test ! -e same
# The output named as the folder itself, new or made already, with or
# without a slash: refused before anything is made or read.
mkdir made
for row in "new|new-folder|new-folder" "new, a slash|new-folder/|new-folder" "made|made|made/"; do
    IFS='|' read -r name folder output <<<"$row"
    run "$TAPESCAN" -x "$folder" data.wav "$output"
    expect_code "output is the folder, $name" 1
    expect_stderr "output is the folder, $name" \
        "can't open file for writing: $output\n(it is the archive folder)\n"
    expect_true "output is the folder, $name: nothing in it" test ! -e new-folder -a -z "$(ls made)"
done
"$TAPESCAN" -x piped data.wav /dev/stdout >piped.out 2>piped.report
expect_true "output on standard output: the bytes" cmp -s piped.out data.bin
expect_true "output on standard output: the report" grep -qx 'Block 001: 100 bytes, quality [0-9]* %' piped.report

# -x is an option only as the first argument, and needs a folder and a recording.
for args in "-x" "-x folder"; do
    # shellcheck disable=SC2086
    run "$TAPESCAN" $args
    expect_code "operands: '$args'" 1
    expect_stderr "operands: '$args'" "$TAPESCAN -x <folder> <infile> [<outfile>]\nRun tapescan --help for every option.\n"
    expect_true "operands: '$args': no folder" test ! -e folder
done

finish
