# Integer BASIC text listings with -t integer through the built programs:
# each line entered as Integer BASIC enters it, the two blocks of LOAD read
# back by tapescan; every faulty line named, exit code 1 and no file.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/basic.sh"

# The lines checked on the machine, in this order, and the program they
# leave: the lines in number order, 70 before 90.
printf '%s\n' '10 PRINT "HI":GOTO 10' '20 X=-5' '40 IF A>B THEN 100' '50 IF A THEN PRINT "Y"' \
    '90 DIM A(10),B$(5)' '70 REM  HELLO' >"$WORK/examples.bin"
bytes examples-program 0E0A006128C8C929035FB10A0001 0A1400D87136B5050001 0C280060C119C224B1640001 \
    0B320060C1256128D92901 0C46005DA0A0C8C5CCCCCF01 135A004FC134B10A007243C24022B505007201
examples_note="File $WORK/examples.bin, line 6 (BASIC line 70) is numbered below BASIC line 90, typed at line 5 before it: the Apple II keeps its lines in number order, so it goes before that one."
# The same lines as Integer BASIC's LIST prints them, but REM, whose text
# gains the blank that LIST adds after it.
printf '%s\n' '   10 PRINT "HI": GOTO 10' '   20 X=-5' '   40 IF A>B THEN 100' \
    '   50 IF A THEN PRINT "Y"' '   90 DIM A(10),B$(5)' >"$WORK/listed.bin"
bytes listed-program 0E0A006128C8C929035FB10A0001 0A1400D87136B5050001 0C280060C119C224B1640001 \
    0B320060C1256128D92901 135A004FC134B10A007243C24022B505007201

# Edits in three kinds of line ends, a lower-case line, a blank line and a
# 0x1A end: 10 below 20, 20 replaced, 30 deleted with its stored key, and 15
# with Ctrl-G and Ctrl-H in its string.
printf '20 END\r\n10 print "hi"\r\n20 GOTO 10\r30 REM {$88}\n30\n\n15 PRINT "{$87}{$88}"\n\032\032' \
    >"$WORK/edits.bin"
bytes edits-program 090A006128C8C92901 090F00612887882901 0814005FB10A0001
edits=$WORK/edits.bin
edits_notes="File $edits, line 2 (BASIC line 10) is numbered below BASIC line 20, typed at line 1 before it: the Apple II keeps its lines in number order, so it goes before that one.\\n"
edits_notes+="File $edits, line 3 replaces BASIC line 20, typed at line 1, as retyping a line on the Apple II does.\\n"
edits_notes+="File $edits, line 5 deletes BASIC line 30, typed at line 4: a line number with nothing after it deletes that line on the Apple II.\\n"
edits_notes+="File $edits, line 7 (BASIC line 15) is numbered below BASIC line 30, typed at line 5 before it: the Apple II keeps its lines in number order, so it goes before that one.\\n"
edits_notes+="File $edits, line 7 (BASIC line 15), column 16: {\$88} stores \$88, Ctrl-H, the left arrow, which moves back in a line being typed, so typing cannot give it; the program holds it as a program loaded from tape can."

# The token buffer's edge: 10 REM and 122 letters store 127 bytes, all that
# the 128 typed characters leave.
letters=$(head -c 122 /dev/zero | tr '\0' A)
printf '10 REM%s\n' "$letters" >"$WORK/buffer-full.bin"
bytes buffer-full-program 7F0A005D "$(head -c 122 /dev/zero | tr '\0' '\301' | xxd -p | tr -d '\n')" 01
# The deepest nesting: 25 minus signs.
printf '10 X=%s1\n' "$(head -c 25 /dev/zero | tr '\0' -)" >"$WORK/deepest.bin"
bytes deepest-program 220A00D871 "$(printf '36%.0s' $(seq 25))" B1010001

# listing_of_program_length N: REM lines that store N bytes in all, each its
# comment of up to 100 X and 5 bytes more; and the program they store.
listing_of_program_length() {
    python3 - "$1" "$WORK/listing-$1.bin" "$WORK/program-$1.bin" <<'LINES'
import sys
left, number = int(sys.argv[1]), 0
listing, program = "", bytearray()
while left:
    size = min(105, left)
    if 0 < left - size < 5:
        size = left - 5
    number += 1
    listing += f"{number} REM" + "X" * (size - 5) + "\n"
    program += bytes([size]) + number.to_bytes(2, "little") + b"\x5d" + b"\xd8" * (size - 5) + b"\x01"
    left -= size
open(sys.argv[2], "w").write(listing)
open(sys.argv[3], "wb").write(program)
LINES
}
for length in 14335 14336 36351 36352 47103 47104; do
    listing_of_program_length "$length"
done

dos_note="Note: it is over 36351 bytes: with DOS 3.3 in memory, LOAD gives MEM FULL"
k16_note="Note: it is over 14335 bytes, so it needs 32K or more: on a 16K Apple II, as many original ones were, LOAD gives MEM FULL"

# NAME|FIXTURE|PROGRAM|HEADER-HEX|REPORT: the listing FIXTURE loads with
# -t integer as the program PROGRAM, its bytes read back by tapescan (see
# expect_loadable).
while IFS='|' read -r name fixture program header report; do
    expect_loadable "$name" "$WORK/$fixture.bin" "$WORK/$program.bin" "$header" "-t integer" "$report"
done <<TABLE
the lines checked on the machine|examples|examples-program|4e00|Integer BASIC listing: 6 lines, 78 bytes, loads below HIMEM\n$examples_note
as LIST prints them|listed|listed-program|4200|Integer BASIC listing: 5 lines, 66 bytes, loads below HIMEM
edits, line ends, 0x1A end|edits|edits-program|1a00|Integer BASIC listing: 3 lines, 26 bytes, loads below HIMEM\n$edits_notes
the token buffer full|buffer-full|buffer-full-program|7f00|Integer BASIC listing: 1 line, 127 bytes, loads below HIMEM
the deepest nesting|deepest|deepest-program|2200|Integer BASIC listing: 1 line, 34 bytes, loads below HIMEM
16K at its edge|listing-14335|program-14335|ff37|Integer BASIC listing: 137 lines, 14335 bytes, loads below HIMEM
one byte over 16K|listing-14336|program-14336|0038|Integer BASIC listing: 137 lines, 14336 bytes, loads below HIMEM\n$k16_note
DOS 3.3 at its edge|listing-36351|program-36351|ff8d|Integer BASIC listing: 347 lines, 36351 bytes, loads below HIMEM\n$k16_note
one byte over DOS 3.3|listing-36352|program-36352|008e|Integer BASIC listing: 347 lines, 36352 bytes, loads below HIMEM\n$dos_note\n$k16_note
the largest program|listing-47103|program-47103|ffb7|Integer BASIC listing: 449 lines, 47103 bytes, loads below HIMEM\n$dos_note\n$k16_note
TABLE

# A listing and the tokenized program it stands for make the same WAV.
for fixture in examples edits; do
    "$TAPECAST" -t integer -i "$WORK/$fixture.bin" -o "$WORK/listing.wav" >/dev/null
    "$TAPECAST" -t integer -i "$WORK/$fixture-program.bin" -o "$WORK/tokenized.wav" >/dev/null
    expect_true "$fixture: the WAV of its tokenized program" cmp -s "$WORK/listing.wav" "$WORK/tokenized.wav"
done

# Fixtures of the refusals: one line each, or as named.
printf '30 CAT=1\n' >"$WORK/cat.bin"
printf '10 PRINT "HI\n20 X=5)\n' >"$WORK/syntax.bin"
printf '10 X=32768\n' >"$WORK/32768.bin"
printf '10 END\n32768 END\n' >"$WORK/line-32768.bin"
printf '10  REM%s\n' "$letters" >"$WORK/buffer-over.bin"
printf '10 X=%s1\n' "$(head -c 26 /dev/zero | tr '\0' -)" >"$WORK/deeper.bin"
printf '1%254s\n1%255s\n' '' '' >"$WORK/255-256.bin"
printf '10 PRINT\n20\tEND\n' >"$WORK/tab.bin"
printf '10 PRINT "\007"\n' >"$WORK/control.bin"
printf '10 A_B=1\n20 PRINT "\177"\n' >"$WORK/end-mark.bin"
printf '10 PRINT \342\200\234HI\342\200\235\n' >"$WORK/curly.bin"
printf '10 PRINT "{$41}"\n' >"$WORK/escape.bin"
printf '\357\273\27710 END\n' >"$WORK/bom.bin"
printf '10 END\nPRINT 1\n' >"$WORK/no-number.bin"
printf '10 END\n  \n10\n' >"$WORK/nothing-left.bin"
printf '10 END\n\000' >"$WORK/stray-00.bin"
printf '\003\n\001' >"$WORK/control-bytes.bin"

# NAME|FIXTURE|MESSAGE: exit 1 with the length line, MESSAGE on standard
# error (INPUT the file), and no WAV file.
while IFS='|' read -r name fixture message; do
    input=$WORK/$fixture.bin
    [ "$fixture" = too-large ] && input=$WORK/listing-47104.bin
    run "$TAPECAST" -t integer -i "$input" -o "$WORK/refused.wav"
    expect_stdout "$name" "${cast_banner}File $input: $(stat -c %s "$input") bytes\n"
    expect_stderr "$name" "${message//INPUT/$input}\n"
    expect_code "$name" 1
    expect_true "$name: nothing written" test ! -e "$WORK/refused.wav"
done <<'TABLE'
a name ends before AT|cat|File INPUT, line 1, column 5: the Apple II would answer *** SYNTAX ERR here.
every faulty line|syntax|File INPUT, line 1, column 13: the Apple II would answer *** SYNTAX ERR here.\nFile INPUT, line 2, column 7: the Apple II would answer *** SYNTAX ERR here.
32768|32768|File INPUT, line 1, column 11: the Apple II would answer *** >32767 ERR here: the number 32768 is above 32767, the largest Integer BASIC holds; use a smaller one.
line 32768|line-32768|File INPUT, line 2, column 7: the Apple II would answer *** >32767 ERR here: its line number 32768 is above 32767, the largest Integer BASIC accepts; renumber the line.
the token buffer one byte over|buffer-over|File INPUT, line 1, column 130: the Apple II would answer *** TOO LONG ERR here: the line's tokens overflow what its typed characters leave of the 256-byte input buffer; remove blanks outside strings and REM text, or split the line.
one call deeper|deeper|File INPUT, line 1, column 32: the Apple II would answer *** TOO LONG ERR here: the line nests too deep for its parser; split it into simpler statements.
255 and 256 characters|255-256|File INPUT, line 1, column 256: the Apple II would answer *** TOO LONG ERR here: the line's tokens overflow what its typed characters leave of the 256-byte input buffer; remove blanks outside strings and REM text, or split the line.\nFile INPUT, line 2 has 256 characters, more than the 255 that Integer BASIC's input buffer holds: the 256th would cancel the line; split it into shorter lines.
a tab|tab|File INPUT, line 2, column 3: byte 0x09 is a tab, which the Apple II does not store as typed; use blanks instead.
a control character|control|File INPUT, line 1, column 11: byte 0x07 is a control character; to store it in a string or REM text, write it {$87}, as a listing writes it, or remove it.
_ and DEL|end-mark|File INPUT, line 1, column 5: _ reaches Integer BASIC as the end of the line, so the line cannot be typed; remove it.\nFile INPUT, line 2, column 11: byte 0x7F, DEL, reaches Integer BASIC as the end of the line, so the line cannot be typed; remove it.
a curly quote|curly|File INPUT, line 1, column 10: a curly quote (U+201C); type a plain " instead.
{$XX} of no control character|escape|File INPUT, line 1, column 11: {$41} stands for no control character: in a listing {$XX} is one, $80 to $9F (or $00 to $1F); type the character itself or remove it.
a byte-order mark|bom|File INPUT, line 1, column 1: the file starts with a UTF-8 byte-order mark; save the listing as plain ASCII text, without it.
no line number|no-number|File INPUT, line 2 has no line number, so the Apple II would run it at once instead of storing it; number it or remove it.
nothing left|nothing-left|File INPUT, line 3 ends the listing without a program line: every line is blank or was deleted by a line number with nothing after it.
control bytes, no 00 byte|control-bytes|File INPUT, line 1, column 1: byte 0x03 is a control character; to store it in a string or REM text, write it {$83}, as a listing writes it, or remove it.\nFile INPUT, line 2, column 1: byte 0x01 is a control character; to store it in a string or REM text, write it {$81}, as a listing writes it, or remove it.
a 00 byte: no listing|stray-00|File INPUT is not an Integer BASIC program: the line at offset 0 is 49 bytes long and runs past the end at offset 8; a tokenized program is expected!
one byte over HIMEM|too-large|File INPUT is too large for Integer BASIC: its lines tokenize to 47104 bytes; 47103 at most, the room below HIMEM on a 48K machine!
TABLE

# Faulty lines and notes past 20: the first 20 of each, then one line counts
# the rest.
for number in $(seq 10 34); do echo "$number X="; done >"$WORK/faulty.bin"
faulty=""
for line in $(seq 1 20); do
    faulty+="File $WORK/faulty.bin, line $line, column 6: the Apple II would answer *** SYNTAX ERR here.\\n"
done
run "$TAPECAST" -t integer -i "$WORK/faulty.bin" -o "$WORK/refused.wav"
expect_stderr "25 faulty lines" "${faulty}File $WORK/faulty.bin: and 5 more faulty lines.\n"
expect_code "25 faulty lines" 1
{
    echo '1 END'
    for _ in $(seq 24); do echo '2 END'; done
} >"$WORK/notes.bin"
notes=""
for line in $(seq 3 22); do
    notes+="File $WORK/notes.bin, line $line replaces BASIC line 2, typed at line $((line - 1)), as retyping a line on the Apple II does.\\n"
done
run "$TAPECAST" -t integer -i "$WORK/notes.bin" -o "$WORK/notes.wav"
expect_stdout "23 notes" "${cast_banner}File $WORK/notes.bin: $(stat -c %s "$WORK/notes.bin") bytes\nInteger BASIC listing: 2 lines, 10 bytes, loads below HIMEM\n${notes}File $WORK/notes.bin: and 3 more notes.\nFile $WORK/notes.wav written\n"
expect_code "23 notes" 0

finish
