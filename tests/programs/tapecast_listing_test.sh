# Applesoft text listings with -t applesoft through the built programs:
# tapecast tokenizes them into the two blocks of LOAD, tapescan reads them
# back; every refusal is one line, exit code 1 and no file.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/basic.sh"

hello=$EXAMPLES_DIR/hello.bas


# The example listing stores the bytes of the tokenized example: the same
# signal, byte for byte, with and without -r.
for options in "" -r; do
    # shellcheck disable=SC2086
    "$TAPECAST" -t applesoft $options -i "$EXAMPLES_DIR/hello-applesoft.bin" -o "$WORK/tokenized.wav" >/dev/null
    # shellcheck disable=SC2086
    "$TAPECAST" -t applesoft $options -i "$hello" -o "$WORK/listing.wav" >/dev/null
    expect_true "hello.bas $options: the WAV of hello-applesoft.bin" cmp -s "$WORK/listing.wav" "$WORK/tokenized.wav"
done

# Line ends of all three kinds; a THEN whose T the keyword AT takes; blank
# lines skipped but counted (line 3 is the blanks after a CR); line 10 typed
# again in lower case; line 30 deleted.
printf '10 PRINT "HI"\r\n20 IF A THEN 10\r  \n10 print "bye"\n\n30 END\r30\n' >"$WORK/edited.bin"
# {PRINT}"BYE" and {IF}{AT}HEN10, linked from $801, then 00 00.
bytes edited-image 0c08 0a00 ba22425945 2200 1808 1400 adc5 48454e3130 00 0000
# The notes, one line each, as printf %b lines for the table below.
edited_notes="File $WORK/edited.bin, line 2 (BASIC line 20): THEN lost its T to the keyword AT, so the line holds AT HEN, as it would on the Apple II; put the condition in parentheses, IF (...) THEN, or end it in a comparison such as <>0, so that no letter comes just before THEN.\\n"
edited_notes+="File $WORK/edited.bin, line 4 replaces BASIC line 10, typed at line 1, as retyping a line on the Apple II does.\\n"
edited_notes+="File $WORK/edited.bin, line 7 deletes BASIC line 30, typed at line 6: a line number with nothing after it deletes that line on the Apple II."

# listing_of_image_length N: a listing of REM lines whose program takes N
# bytes in memory (each line 6 bytes and its comment, then the 00 00 link).
listing_of_image_length() {
    python3 -c '
import sys
left, number = int(sys.argv[1]) - 2, 0
while left:
    number += 1
    comment = min(left - 6, 239 - len(str(number)) - 4)
    if 0 < left - 6 - comment < 6:
        comment -= 6
    print(f"{number} REM" + "X" * comment)
    left -= 6 + comment' "$1"
}
# Past 64 KiB the links of the memory image wrap.
for length in 47102 47103 70000; do
    listing_of_image_length "$length" >"$WORK/listing-$length.bin"
done
python3 - "$WORK/listing-47102.bin" "$WORK/image-47102.bin" <<'IMAGE'
import sys
image, address = bytearray(), 0x801
for text in open(sys.argv[1]).read().splitlines():
    number, comment = text.split(" REM")
    line = int(number).to_bytes(2, "little") + b"\xb2" + comment.encode() + b"\0"
    address += 2 + len(line)
    image += address.to_bytes(2, "little") + line
open(sys.argv[2], "wb").write(image + b"\0\0")
IMAGE

# Line numbers and lengths at their edges: 0 (with leading zeros), 63999
# (with blanks among its digits) and a line of exactly 239 characters.
comment=$(head -c 234 /dev/zero | tr '\0' X)
printf '00 END\n6 3 999 END\n1 REM%s\n' "$comment" >"$WORK/edges.bin"
# {END}, {REM} and the comment, {END}; links from $801.
bytes edges-image 0708 0000 8000 f708 0100 b2 "$(printf '%s' "$comment" | xxd -p | tr -d '\n')" 00 \
    fd08 fff9 8000 0000
# An Integer BASIC program, structural, numbered so that it holds no 00 byte:
# it is still read as the tokenized program it is.
bytes integer-no-zero 052c015501 052d016601

# The example listing is Integer BASIC too: {PRINT}{"}HELLO FROM TAPECAST!{"}
# with bit 7 set, and {END}.
bytes hello-integer "$(python3 -c 'print((bytes([0x1b, 10, 0, 0x61, 0x28]) + bytes(c | 0x80 for c in b"HELLO FROM TAPECAST!") + bytes([0x29, 1, 5, 20, 0, 0x51, 1])).hex())')"

# A program's listing as LIST prints it, written from its rules: control
# characters, `{` ($7B) and a token past the keyword table as {$XX}. Typed
# back, it is the program's bytes.
printf '%s\n' '10  PRINT "{$07}BELL{$7B}"' '20 X = 1{$1B}: PRINT {$EB}' '30  HOME {$7f}' >"$WORK/escapes.bin"
# {PRINT}"^GBELL{", X{=}1^[:{PRINT}$EB and {HOME}DEL, linked from $801.
bytes escapes-image 0f08 0a00 ba22074245 4c4c7b22 00 1b08 1400 58d0311b3abaeb 00 2208 1e00 977f 00 0000

# NAME|FIXTURE|IMAGE|HEADER-HEX|OPTIONS|REPORT: the listing FIXTURE loads as
# the tokenized program IMAGE (see expect_loadable).
while IFS='|' read -r name fixture image header options report; do
    input=$WORK/$fixture.bin
    [ "$fixture" = hello ] && input=$hello
    [ "$image" = hello ] && image=$EXAMPLES_DIR/hello-applesoft.bin || image=$WORK/$image.bin
    expect_loadable "$name" "$input" "$image" "$header" "$options" "$report"
done <<TABLE
hello.bas|hello|hello|240055|-t applesoft|Applesoft listing: 2 lines, 36 bytes, loads at \$0801
-r|hello|hello|2400d5|-rt applesoft|Applesoft listing: 2 lines, 36 bytes, loads at \$0801 and runs
notes, line ends|edited|edited-image|190055|-t applesoft|Applesoft listing: 2 lines, 25 bytes, loads at \$0801\n$edited_notes
line number and length edges|edges|edges-image|fe0055|-t applesoft|Applesoft listing: 3 lines, 254 bytes, loads at \$0801
a listing's {\$XX}|escapes|escapes-image|230055|-t applesoft|Applesoft listing: 3 lines, 35 bytes, loads at \$0801
largest program|listing-47102|image-47102|feb755|-t applesoft -p 2678|Applesoft listing: 198 lines, 47102 bytes, loads at \$0801\nNote: it fills memory up to \$BFFF, above \$95FF: with DOS 3.3 in memory, loading it overwrites DOS
integer without 00|integer-no-zero|integer-no-zero|0a00|-t integer|Integer BASIC program: 2 lines, 10 bytes, loads below HIMEM
hello.bas as Integer BASIC|hello|hello-integer|2000|-t integer|Integer BASIC listing: 2 lines, 32 bytes, loads below HIMEM
TABLE

# The notes are capped at 20, in the listing's order, then one line counts
# the rest: a THEN note on line 1 comes first, line 2 retyped gives a note on
# every later copy (typed at the copy before it), and a THEN note on a line replaced later no longer
# counts. NAME COPIES MORE REPORT: line 2 typed COPIES times, MORE notes not
# listed, and the report line's program lines and bytes.
then_note() {
    printf '%s' "File $1, line $2 (BASIC line $3): THEN lost its T to the keyword AT, so the line holds AT HEN, as it would on the Apple II; put the condition in parentheses, IF (...) THEN, or end it in a comparison such as <>0, so that no letter comes just before THEN.\\n"
}
while read -r name copies more lines bytes; do
    input=$WORK/$name.bin
    {
        echo '1 IF A THEN 1'
        for ((copy = 0; copy < copies; copy++)); do echo '2 END'; done
        if [ "$more" -gt 0 ]; then printf '3 IF A THEN 1\n4 IF A THEN 1\n4 END\n'; fi
    } >"$input"
    notes=$(then_note "$input" 1 1)
    for ((line = 3; line <= 21 && line <= copies + 1; line++)); do
        notes+="File $input, line $line replaces BASIC line 2, typed at line $((line - 1)), as retyping a line on the Apple II does.\\n"
    done
    [ "$more" -gt 0 ] && notes+="File $input: and $more more notes.\\n"
    run "$TAPECAST" -t applesoft -i "$input" -o "$WORK/notes.wav"
    size=$(stat -c %s "$input")
    report="Applesoft listing: $lines lines, $bytes bytes, loads at \$0801"
    expect_stdout "$name" "${cast_banner}File $input: $size bytes\n$report\n${notes}File $WORK/notes.wav written\n"
    expect_code "$name" 0
done <<'TABLE'
twenty-notes 20 0 2 19
capped-notes 24 6 4 36
TABLE

# A listing with a byte of every kind refused, and one of each error.
printf '10 PRINT\n20\tEND\n' >"$WORK/tab.bin"
printf '10 PRINT "\033"\n' >"$WORK/escape.bin"
printf '10 PRINT "\303\251"\n' >"$WORK/utf-8.bin"
printf '\357\273\27710 END\n' >"$WORK/bom.bin"
printf '1 REM%0235d\n' 0 >"$WORK/too-long.bin"
printf '10 END\n64000 END\n' >"$WORK/64000.bin"
printf '10 END\n\nPRINT 1\n' >"$WORK/no-number.bin"
printf '10 END\n  \n10\n\n' >"$WORK/nothing-left.bin"
printf '10 END\n\000' >"$WORK/stray-00.bin"
printf '10 PRINT "{$00}"\n' >"$WORK/escaped-00.bin"

# refuse NAME FIXTURE OPTIONS MESSAGE: exit 1 with the length line, then one
# line on standard error, and no WAV file.
while IFS='|' read -r name fixture options message; do
    input=$WORK/$fixture.bin
    [ "$fixture" = hello ] && input=$hello
    # shellcheck disable=SC2086
    run "$TAPECAST" -i "$input" -o "$WORK/refused.wav" $options
    expect_stdout "$name" "${cast_banner}File $input: $(stat -c %s "$input") bytes\n"
    expect_stderr "$name" "File $input$message\n"
    expect_code "$name" 1
    expect_true "$name: nothing written" test ! -e "$WORK/refused.wav"
done <<'TABLE'
a tab|tab|-t applesoft|, line 2, column 3: byte 0x09 is a tab, which the Apple II does not store as typed; use blanks instead.
a control character|escape|-t applesoft|, line 1, column 11: byte 0x1B is a control character, which the Apple II would act on or store as junk; remove it.
UTF-8|utf-8|-t applesoft|, line 1, column 11: U+00E9 is not plain ASCII, which is all the Apple II stores as typed; type it in plain ASCII or remove it.
a byte-order mark|bom|-t applesoft|, line 1, column 1: the file starts with a UTF-8 byte-order mark; save the listing as plain ASCII text, without it.
240 characters|too-long|-t applesoft|, line 1 has 240 characters, more than the 239 that the Apple II keeps of a typed line, and it would cut off the rest without a word; split it into shorter lines.
line number 64000|64000|-t applesoft|, line 2: its line number 64000 is above 63999, the largest the Apple II accepts; renumber the line.
{$00}|escaped-00|-t applesoft|, line 1, column 11: {$00} stands for a 00 byte, which ends a line in memory, so no line can hold it; remove it.
no line number|no-number|-t applesoft|, line 3 has no line number, so the Apple II would run it at once instead of storing it; number it or remove it.
nothing left|nothing-left|-t applesoft|, line 4 ends the listing without a program line: every line is blank or was deleted by a line number with nothing after it.
smallest program refused|listing-47103|-t applesoft| is too large for Applesoft: its lines tokenize to 47103 bytes, loaded from $0801 through $C000; 47102 at most!
a program past 64 KiB|listing-70000|-t applesoft| is too large for Applesoft: its lines tokenize to 70000 bytes, loaded from $0801 through $11971; 47102 at most!
a listing with a 00 byte|stray-00|-t applesoft| is not an Applesoft program: it ends at offset 8, after 1 line, without the link 00 00 that closes the program; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 7)!
TABLE

# As a binary a listing is the file's bytes, one block, with a note on what
# LOAD would need.
run "$TAPECAST" -i "$hello" -o "$WORK/binary.wav"
expect_stdout "hello.bas as a binary" "${cast_banner}File $hello: 39 bytes\n$(apple_line '$27 bytes' 26 them 800.826R)Note: this looks like a BASIC listing; to load it with LOAD, use -t applesoft, or -t integer for Integer BASIC.\nFile $WORK/binary.wav written\n"
"$TAPESCAN" "$WORK/binary.wav" "$WORK/binary.out" >/dev/null
expect_true "hello.bas as a binary: the file's bytes" cmp -s "$WORK/binary.out" "$hello"

finish
