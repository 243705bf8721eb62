# BASIC programs for LOAD (-t applesoft, -t integer, -r) through the built
# programs: tapecast makes the two blocks, tapescan reads them back.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/basic.sh"


# The example is 10 PRINT "HELLO FROM TAPECAST!" and 20 END as Applesoft
# holds them at $801 (PRINT is token $BA, END $80): each line's link, its
# number, its tokens and a 00, then the link 00 00.
line10=$(printf '0a00ba%s00' "$(printf '"HELLO FROM TAPECAST!"' | xxd -p | tr -d '\n')")
line20=14008000
link10=$((0x801 + 2 + ${#line10} / 2))
link20=$((link10 + 2 + ${#line20} / 2))
bytes made-example "$(printf '%02x%02x' $((link10 & 255)) $((link10 >> 8)))" "$line10" \
    "$(printf '%02x%02x' $((link20 & 255)) $((link20 >> 8)))" "$line20" 0000
expect_true "the example's bytes" cmp -s "$WORK/made-example.bin" "$EXAMPLES_DIR/hello-applesoft.bin"

# The example, whose links are those of Applesoft at $801, and the same
# program as saved from a machine where it lay at $3001.
hello=$EXAMPLES_DIR/hello-applesoft.bin
hello_hex=$(xxd -p "$hello" | tr -d '\n')
bytes hello-3001 "1d300a00$(printf '%s' "$hello_hex" | cut -c9-56)2330140080000000"
# Machine code after the program's end, which LOAD loads with it.
bytes trailing "$hello_hex" 60eaea
# The DOS form: a length, the program (here with its trailing bytes), padding.
bytes hello-dos 2400 "$hello_hex" aaaaaaaa
bytes trailing-dos 2700 "$hello_hex" 60eaea 00000000
# Integer BASIC, structural: the tokens are arbitrary bytes, and the 01 inside
# line 10 is part of a number, not its end.
integer_hex=070a005501660104140001
bytes integer "$integer_hex"
bytes integer-dos 0b00 "$integer_hex" 0000aaaa
printf '%s' "$integer_hex" | xxd -r -p >"$WORK/integer-program.bin"
# Memory images at the size limits: Applesoft padded with trailing bytes,
# Integer lines of 255 bytes and one shorter line to fill the length.
applesoft_of_length() {
    cat "$hello"
    head -c $(($1 - 36)) /dev/zero | tr '\0' '\352'
}
integer_of_length() {
    python3 -c '
import sys
n = int(sys.argv[1]); out = bytearray()
while n:
    length = min(255, n if n <= 255 or n - 255 >= 4 else n - 4)
    out += bytes([length, 10, 0]) + bytes([0x42]) * (length - 4) + b"\x01"
    n -= length
sys.stdout.buffer.write(out)' "$1"
}
for length in 36350 36351 47102 47103; do
    applesoft_of_length "$length" >"$WORK/applesoft-$length.bin"
done
for length in 36351 36352 47103 47104; do
    integer_of_length "$length" >"$WORK/integer-$length.bin"
done

# NAME|FIXTURE|PROGRAM|HEADER-HEX|OPTIONS|REPORT: FIXTURE loads as the
# program PROGRAM (see expect_loadable).
while IFS='|' read -r name fixture program header options report warning; do
    input=$WORK/$fixture.bin
    [ "$fixture" = hello ] && input=$hello
    [ "$program" = hello ] && program=$hello || program=$WORK/$program.bin
    expect_loadable "$name" "$input" "$program" "$header" "$options" "$report" "$warning"
done <<TABLE
applesoft|hello|hello|240055|-t applesoft|Applesoft program: 2 lines, 36 bytes, loads at \$0801
-r|hello|hello|2400d5|-t applesoft -r|Applesoft program: 2 lines, 36 bytes, loads at \$0801 and runs
saved at \$3001|hello-3001|hello|240055|-t applesoft|Applesoft program: 2 lines, 36 bytes, loads at \$0801
trailing bytes|trailing|trailing|270055|-t applesoft -p 2678|Applesoft program: 2 lines, 39 bytes, loads at \$0801\nOf these, 3 bytes follow the program's end and load with it
DOS form, -r grouped|hello-dos|hello|2400d5|-rt applesoft|Applesoft program: 2 lines, 36 bytes, loads at \$0801 and runs
DOS form, trailing bytes|trailing-dos|trailing|270055|-t applesoft|Applesoft program: 2 lines, 39 bytes, loads at \$0801\nOf these, 3 bytes follow the program's end and load with it
integer|integer|integer-program|0b00|-t integer|Integer BASIC program: 2 lines, 11 bytes, loads below HIMEM
integer, DOS form|integer-dos|integer-program|0b00|-t integer -f 48000 -p 2915|Integer BASIC program: 2 lines, 11 bytes, loads below HIMEM|Warning: at -f 48000 every tone plays 8.8 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.\n
largest applesoft|applesoft-47102|applesoft-47102|feb755|-t applesoft|Applesoft program: 2 lines, 47102 bytes, loads at \$0801\nOf these, 47066 bytes follow the program's end and load with it\nNote: it fills memory up to \$BFFF, above \$95FF: with DOS 3.3 in memory, loading it overwrites DOS
largest integer|integer-47103|integer-47103|ffb7|-t integer|Integer BASIC program: 185 lines, 47103 bytes, loads below HIMEM\nNote: it is over 36351 bytes: with DOS 3.3 in memory, LOAD gives MEM FULL
TABLE

# The DOS 3.3 notes at their edges, from the same reports.
while read -r type length note; do
    run "$TAPECAST" -t "$type" -i "$WORK/$type-$length.bin" -o "$WORK/notes.wav"
    expect_code "$type $length" 0
    expect_true "$type $length: DOS note $note" test "$(grep -c '^Note: ' "$WORK/stdout")" -eq "$note"
done <<'TABLE'
applesoft 36350 0
applesoft 36351 1
integer 36351 0
integer 36352 1
TABLE

# At -p 2700 the second block's leader lasts at least 4.4 s after the first
# block's last bit: READ is called again about 0.12 s after it and lets up to
# 3.76 s of tone pass.
"$TAPECAST" -t applesoft -i "$hello" -o "$WORK/timing.wav" -p 2700 >/dev/null
expect_true "second leader at -p 2700" python3 - "$WORK/timing.wav" <<'CHECK'
import sys, wave
with wave.open(sys.argv[1]) as recording:
    rate, samples = recording.getframerate(), recording.readframes(recording.getnframes())
# Runs of one level; block 1's end cycle is the first run of 110 high samples,
# block 2's sync the first 10-sample run after it.
runs, start = [], 0
for i in range(1, len(samples) + 1):
    if i == len(samples) or samples[i] != samples[start]:
        runs.append((samples[start], i - start, start))
        start = i
end_cycle = next(i for i, run in enumerate(runs) if run[1] == 110)
sync = next(run for run in runs[end_cycle:] if run[1] == 10)
seconds = (sync[2] - runs[end_cycle][2]) / rate
print(f"{seconds:.3f} s from block 1's last bit to block 2's sync")
sys.exit(0 if seconds >= 4.4 else 1)
CHECK

# Fixtures of the refusals below: fixed bytes, as random ones parse now and then.
bytes end-only 0000
bytes broken-chain "$(printf '%s' "$hello_hex" | sed 's/^\(.\{56\}\)23/\124/')"
bytes first-link 0500 0a00 ba00 0000
bytes no-end "$(printf '%s' "$hello_hex" | head -c -4)"
bytes open-line 0a08 0a00 ba 22 48 49 22
bytes past-end 070a0055016601 09140001
bytes no-end-token 070a0055016602 04140001
bytes short-line 030a01
bytes empty-dos 0000aaaa
bytes both-applesoft 0700 0608 8080 00 0000
bytes both-integer 0400 0401 0401 0001

# refuse NAME FIXTURE OPTIONS MESSAGE: exit 1 with one line and no WAV file.
while IFS='|' read -r name fixture options message; do
    input=$WORK/$fixture.bin
    [ "$fixture" = hello ] && input=$hello
    [ "$fixture" = machine-code ] && input=$EXAMPLES_DIR/hello.bin
    # shellcheck disable=SC2086
    run "$TAPECAST" -i "$input" -o "$WORK/refused.wav" $options
    expect_stderr "$name" "${message//INPUT/$input}\n"
    expect_code "$name" 1
    expect_true "$name: nothing written" test ! -e "$WORK/refused.wav"
done <<TABLE
machine code as applesoft|machine-code|-t applesoft|File INPUT is not an Applesoft program: it ends at offset 38, after 1 line, without the link 00 00 that closes the program; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 1)!
machine code as integer|machine-code|-t integer|File INPUT is not an Integer BASIC program: the line at offset 0 is 162 bytes long and runs past the end at offset 38; a tokenized program is expected!
just 00 00|end-only|-t applesoft|File INPUT is not an Applesoft program: its link 00 00 at offset 0 closes it before its first line; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 0)!
broken link chain|broken-chain|-t applesoft|File INPUT is not an Applesoft program: the link at offset 28 is \$0824, but the next line, at offset 34, lies at \$0823 (the first link puts the program at \$0801); a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 3)!
no base for the first link|first-link|-t applesoft|File INPUT is not an Applesoft program: the link at offset 0 is \$0005, but the next line is at offset 6: no base address puts it there; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 1)!
missing 00 00|no-end|-t applesoft|File INPUT is not an Applesoft program: it ends at offset 34, after 2 lines, without the link 00 00 that closes the program; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 3)!
line without its 00|open-line|-t applesoft|File INPUT is not an Applesoft program: the line at offset 0 has no end byte 00 after its link and line number; a tokenized program is expected, or a text listing, which holds no 00 byte (this file has one at offset 3)!
integer line past the end|past-end|-t integer|File INPUT is not an Integer BASIC program: the line at offset 7 is 9 bytes long and runs past the end at offset 11; a tokenized program is expected!
integer line without 01|no-end-token|-t integer|File INPUT is not an Integer BASIC program: the line at offset 0 does not end with the end token 01: its last byte, at offset 6, is \$02; a tokenized program is expected!
integer line too short, no 00 byte|short-line|-t integer|File INPUT, line 1, column 1: byte 0x03 is a control character; to store it in a string or REM text, write it {\$83}, as a listing writes it, or remove it.\nFile INPUT, line 2, column 1: byte 0x01 is a control character; to store it in a string or REM text, write it {\$81}, as a listing writes it, or remove it.
empty integer program|empty-dos|-t integer|File INPUT is not an Integer BASIC program: the line at offset 0 gives its length as 0, less than the 4 bytes of the shortest line; a tokenized program is expected!
applesoft in both forms|both-applesoft|-t applesoft|File INPUT reads as an Applesoft program both as it stands (1 line, 9 bytes) and as a DOS 3.3 file after its 2-byte length (1 line, 7 bytes): tapecast can't tell which is meant!
integer in both forms|both-integer|-t integer|File INPUT reads as an Integer BASIC program both as it stands (2 lines, 8 bytes) and as a DOS 3.3 file after its 2-byte length (1 line, 4 bytes): tapecast can't tell which is meant!
smallest applesoft refused|applesoft-47103|-t applesoft|File INPUT is too large for Applesoft: 47103 bytes, loaded from \$0801 through \$C000; 47102 at most!
smallest integer refused|integer-47104|-t integer|File INPUT is too large for Integer BASIC: 47104 bytes; 47103 at most!
TABLE

# The options, checked after they are read and before the input path.
while IFS='|' read -r name options message; do
    # shellcheck disable=SC2086
    run "$TAPECAST" $options
    expect_stdout "$name" "$cast_banner"
    expect_stderr "$name" "$message\n"
    expect_code "$name" 1
done <<'TABLE'
unknown type|-t Apple -i x|Unknown -t type "Apple": the types are binary, applesoft, integer and disk!
-t takes the next word|-t -i x|Unknown -t type "-i": the types are binary, applesoft, integer and disk!
-r alone|-r -i x|-r makes an Applesoft program run when loaded: it needs -t applesoft!
-r with integer|-r -t integer -i x|-r makes an Applesoft program run when loaded: it needs -t applesoft!
-r with binary|-t binary -r|-r makes an Applesoft program run when loaded: it needs -t applesoft!
-p one short|-t applesoft -p 2677 -i x|-p 2677 gives a leader of 4.49 s, too short for BASIC's LOAD (4.5 s at least): at 44100 samples per second, use -p 2678 or more!
-p one short at 48000|-f 48000 -t integer -p 2914|-p 2914 gives a leader of 4.49 s, too short for BASIC's LOAD (4.5 s at least): at 48000 samples per second, use -p 2915 or more!
-p that wraps|-t integer -p 2147484 -i x|-p 2147484 gives no leader, too short for BASIC's LOAD (4.5 s at least): at 44100 samples per second, use -p 2678 or more!
-p 0|-t applesoft -p 0|-p 0 gives no leader, too short for BASIC's LOAD (4.5 s at least): at 44100 samples per second, use -p 2678 or more!
a rate no -p serves|-t applesoft -f 99999999|-p 3000 gives a leader of 0.00 s, too short for BASIC's LOAD (4.5 s at least): at 99999999 samples per second no -p gives that, so lower -f!
TABLE

# -l still ends the run when it is read; a wrapped -p whose leader is long
# enough passes the check, and the missing input path comes next.
run "$TAPECAST" -t nonsense -r -l
expect_stderr "-l after a bad -t" ""
expect_code "-l after a bad -t" 0
run "$TAPECAST" -t applesoft -p -2147484
expect_true "-p -2147484: 2792566 cycles pass" grep -q '^Save as WAV: $' "$WORK/stderr"
expect_code "-p -2147484" 1

finish
