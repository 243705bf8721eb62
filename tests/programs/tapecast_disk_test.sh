# tapecast -t disk, through the built program: every refusal at its edge (the
# image's size, its name, -u, the options it takes no part in), the notes on
# the order, the drive, the chunks and the sectors sent as one value, the
# playing time against sox's at 44100 and 48000 and its goals, and the
# writer's settings as tapescan reads them from the WAV.
. "$TESTS_DIR/tools/lib.sh"

cd "$WORK" || exit 1
random_bytes 143360 1 >random.dsk
head -c 143359 random.dsk >short.dsk
{ cat random.dsk; printf 'x'; } >long.dsk
cp random.dsk random.img
cp random.dsk random
cp random.dsk random.dsk.bak
: >empty.dsk
python3 "$TESTS_DIR/tools/make_dos33_image.py" formatted.do --volume 17
cp formatted.do formatted.DSK
# prodos_volume OFFSET...: an image with a ProDOS volume directory's key
# block at each OFFSET: 1024 is block 2 in ProDOS order, 11 x 256 its first
# half in DOS order (logical sector 11); and a sector of other bytes. One at
# both shows the directory in either order, and so stays DOS order.
prodos_volume() {
    python3 -c 'import sys
image = bytearray(143360)
for at in map(int, sys.argv[1:]):
    image[at + 4], image[at + 0x23], image[at + 0x24] = 0xF1, 0x27, 13
image[20000:20300] = bytes(range(256)) + bytes(44)
sys.stdout.buffer.write(image)' "$@"
}
prodos_volume 1024 >prodos.dsk
cp prodos.dsk prodos.Po
cp prodos.dsk prodos.do
prodos_volume 1024 $((11 * 256)) >prodos-in-dos-order.dsk

size_refusal() {
    printf 'File %s is not a disk image: %s bytes, not 143360 (35 tracks of 16 sectors of 256 bytes)!' "$1" "$2"
}
name_refusal() {
    printf 'File %s is not a disk image by its name: -t disk takes .dsk, .do and .po files, in any case!' "$1"
}

# At ROM speed the image would be one block: its minutes as sox measures
# that block's WAV.
"$TAPECAST" -i random.dsk -o rom.wav >/dev/null 2>&1
rom_minutes=$(soxi -D rom.wav | awk '{ printf "%.1f", $1 / 60 }')

# The refusals, one line each, and nothing written. STDOUT is what follows
# the banner.
while IFS='|' read -r name options stdout stderr; do
    # shellcheck disable=SC2086
    run "$TAPECAST" $options -o out.wav
    expect_stdout "$name" "$cast_banner$stdout"
    expect_stderr "$name" "$stderr\n"
    expect_code "$name" 1
    expect_true "$name: nothing written" test ! -e out.wav
done <<TABLE
one byte short|-t disk -i short.dsk|File short.dsk: 143359 bytes\n|$(size_refusal short.dsk 143359)
one byte long|-t disk -i long.dsk|File long.dsk: 143361 bytes\n|$(size_refusal long.dsk 143361)
empty|-t disk -i empty.dsk||Can't read file empty.dsk!\n(it is empty)
no such file|-t disk -i missing.po||Can't open file missing.po!\n(no such file)
.img|-t disk -i random.img||$(name_refusal random.img)
no extension|-t disk -i random||$(name_refusal random)
.dsk.bak|-t disk -i random.dsk.bak||$(name_refusal random.dsk.bak)
a name before the size|-t disk -i short.img||$(name_refusal short.img)
-s rom|-t disk -s ROM -i random.dsk|File random.dsk: 143360 bytes\n|-s rom is too slow for a disk: at ROM speed file random.dsk alone would play $rom_minutes minutes; -t disk takes -s fast, its default, or -s load!
unknown -s|-t disk -s turbo -i random.dsk||Unknown -s speed "turbo": the speeds are rom, fast and load!
-f 22050|-t disk -f 22050 -i random.dsk||-t disk makes its signal at the run's rate: -f 44100 or -f 48000, not 22050!
-s load at 96000|-t disk -s load -f 96000 -i random.dsk||-s load makes its signal at the run's rate: -f 44100 or -f 48000, not 96000!
-a|-t disk -i random.dsk -a 800||-t disk sends a disk image to a writer of its own, which puts it on the disk: it takes no -a!
-a before -i|-t disk -a 800 -i random.dsk||-t disk sends a disk image to a writer of its own, which puts it on the disk: it takes no -a!
-g|-t disk -g 800 -i random.dsk||-t disk runs its writer once the writer is loaded: it takes no -g!
-r|-r -t disk -i random.dsk||-r makes an Applesoft program run when LOAD has it, and -t disk sends a disk image: it takes no -r!
-u without -t disk|-u 5,2 -i random.dsk||-u 5,2 names the drive that -t disk writes in: it needs -t disk!
slot 0|-t disk -u 0,1 -i random.dsk||-u 0,1 names slot 0: a disk card sits in slot 1 to 7!
slot 8|-t disk -u 8,1 -i random.dsk||-u 8,1 names slot 8: a disk card sits in slot 1 to 7!
slot 99999999999|-t disk -u 99999999999,1 -i random.dsk||-u 99999999999,1 names slot 99999999999: a disk card sits in slot 1 to 7!
drive 0|-t disk -u 6,0 -i random.dsk||-u 6,0 names drive 0: a disk card has drives 1 and 2!
drive 3|-t disk -u 6,3 -i random.dsk||-u 6,3 names drive 3: a disk card has drives 1 and 2!
no drive|-t disk -u 6 -i random.dsk||-u "6" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
no drive after the comma|-t disk -u 6, -i random.dsk||-u "6," is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
no slot|-t disk -u ,1 -i random.dsk||-u ",1" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
three numbers|-t disk -u 6,1,2 -i random.dsk||-u "6,1,2" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
a sign|-t disk -u +6,1 -i random.dsk||-u "+6,1" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
a semicolon|-t disk -u 6;1 -i random.dsk||-u "6;1" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!
TABLE

# disk_note [WHERE]: the line on the disk to put in, in the drive of -u.
disk_note() {
    printf 'Note: a blank or unneeded disk must be in %s, with its write-protect notch uncovered: every track of it is written over.\\n' "${1:-the drive}"
}
# sectors_note IMAGE: the line on its sectors that are one value 256 times,
# counted here.
sectors_note() {
    python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
same = sum(len(set(data[at:at + 256])) == 1 for at in range(0, len(data), 256))
if same:
    print("Note: %d of 560 sectors hold one value 256 times, each sent as that value alone.\\n" % same, end="")' "$1"
}
dsk_note='Note: file prodos.dsk shows a ProDOS volume directory only when read in ProDOS order, so it is written in ProDOS order, as a .po file is.\n'
po_note="Note: file prodos.Po is in ProDOS order: each track's blocks go to the sectors ProDOS reads them from.\n"

# expect_playing_time NAME WAV: the playing-time line gives WAV's length as
# sox measures it, its parts add up to it, and its pauses are those of every
# other run (they depend on the chunks' tracks alone).
expect_playing_time() {
    local line seconds
    line=$(grep '^Note: plays ' "$WORK/stdout")
    seconds=$(soxi -D "$2" | awk '{ printf "%.1f", $1 }')
    total=$seconds
    case $line in
        "Note: plays $seconds s: "*" s of loader at ROM speed, then "*" s at 8000 bits a second, "*" s of it pauses for writing.")
            rom=$(echo "$line" | awk '{ print $5 }')
            expect_true "$1: the parts add up to $seconds s" awk -v line="$line" -v total="$seconds" 'BEGIN {
                split(line, word, " ")
                exit !(int(10 * word[5] + 0.5) + int(10 * word[13] + 0.5) == int(10 * total + 0.5)) }'
            pauses=$(echo "$line" | awk '{ print $20 }')
            expect_true "$1: pauses of $pauses s, as every run's ${first_pauses:=$pauses} s" \
                test "$pauses" = "$first_pauses"
            ;;
        *) fail "$1: \"$line\", not $seconds s" ;;
    esac
}

# expect_chunks NAME: the four chunks' lines, their tracks, and their starts
# in order after the loader and before the end.
expect_chunks() {
    grep '^Note: chunk ' "$WORK/stdout" >"$WORK/chunks"
    expect_true "$1: the chunks' tracks" test "$(sed 's/, starts at [0-9.]* s\.$//' "$WORK/chunks")" = "Note: chunk 1 of 4, tracks 0-8
Note: chunk 2 of 4, tracks 9-17
Note: chunk 3 of 4, tracks 18-26
Note: chunk 4 of 4, tracks 27-34"
    expect_true "$1: the chunks start in order after the loader" awk -v rom="$rom" -v total="$total" '
        { sub(/ s\.$/, ""); start = $NF + 0
          if (start <= last || start <= rom) bad = 1
          last = start }
        END { exit bad || NR != 4 || last >= total }' "$WORK/chunks"
}

# expect_settings NAME WAV SLOT16 DRIVE VOLUME ORDER: the writer's settings
# bytes as tapescan -x finds them in the segment after the loader; sets
# $replay, the writer's address as typed to start it ("800G").
expect_settings() {
    rm -rf "$WORK/scan"
    "$TAPESCAN" -x "$WORK/scan" "$2" >/dev/null 2>&1
    local row file
    row=$(awk -F '\t' '$6 == "fast-segment" || $6 == "disk-writer"' "$WORK/scan/index.tsv")
    file=$(printf '%s' "$row" | cut -f 7)
    replay=$(printf '%s' "$row" | awk -F '\t' '{ a = $NF; sub(/^\$0*/, "", a); print a "G" }')
    expect_true "$1: the writer's settings" test \
        "$(od -An -tu1 -j9 -N4 "$WORK/scan/$file" 2>/dev/null | xargs)" = "$3 $4 $5 $6"
}

# What tapecast makes of an image: STDOUT follows the banner, the playing
# time and the chunks aside (checked above); RATE is the WAV's as sox reads
# it; SETTINGS the writer's four settings bytes.
while IFS='|' read -r name options rate settings stdout; do
    # shellcheck disable=SC2086
    run "$TAPECAST" -t disk $options -o out.wav
    expect_code "$name" 0
    expect_stderr "$name" ""
    expect_playing_time "$name" out.wav
    expect_chunks "$name"
    expect_true "$name: sox reads $rate" test "$(sox --i -r out.wav)" = "$rate"
    # shellcheck disable=SC2086
    expect_settings "$name" out.wav $settings
    grep -v -e '^Note: plays ' -e '^Note: chunk ' "$WORK/stdout" >"$WORK/lines"
    replay_note="Note: to write a chunk again once the writer is done, type $replay at the monitor and play the recording from that chunk's start.\n"
    expect_output "$name: stdout" "$WORK/lines" "$cast_banner${stdout/REPLAY/$replay_note}File out.wav written\n"
    rm -f out.wav
done <<TABLE
a random .dsk|-i random.dsk|44100|96 1 254 0|File random.dsk: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note)REPLAY
at 48000|-s FAST -f 48000 -i random.dsk|48000|96 1 254 0|File random.dsk: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note)REPLAY
a formatted DOS 3.3 .do, -s load|-s load -i formatted.do|44100|96 1 17 0|File formatted.do: 143360 bytes\nOn the Apple II: LOAD\n$(disk_note)REPLAY$(sectors_note formatted.do)
.DSK, slot 5, drive 2|-u 5,2 -i formatted.DSK|44100|80 2 17 0|File formatted.DSK: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note "drive 2 of slot 5")REPLAY$(sectors_note formatted.do)
a ProDOS .dsk in ProDOS order, drive 2|-u 6,2 -f 48000 -i prodos.dsk|48000|96 2 254 1|File prodos.dsk: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note "drive 2 of slot 6")REPLAY$dsk_note$(sectors_note prodos.dsk)
a .po, slot 7|-u 7,1 -i prodos.Po|44100|112 1 254 1|File prodos.Po: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note "drive 1 of slot 7")REPLAY$po_note$(sectors_note prodos.dsk)
a .do of a ProDOS volume stays DOS order, slot 1|-u 1,1 -i prodos.do|44100|16 1 254 0|File prodos.do: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note "drive 1 of slot 1")REPLAY$(sectors_note prodos.dsk)
a ProDOS volume that shows in DOS order too stays DOS order|-u 6,1 -i prodos-in-dos-order.dsk|44100|96 1 254 0|File prodos-in-dos-order.dsk: 143360 bytes\nOn the Apple II: 814.A0ER 814G\n$(disk_note)REPLAY$(sectors_note prodos-in-dos-order.dsk)
TABLE

# The playing times' goals, from the WAVs: a random image in at most 4
# minutes, a freshly formatted DOS 3.3 disk in at most 70 s, at either rate.
for rate in 44100 48000; do
    "$TAPECAST" -t disk -f "$rate" -i random.dsk -o random.wav >/dev/null
    "$TAPECAST" -t disk -f "$rate" -i formatted.do -o formatted.wav >/dev/null
    expect_true "random at $rate: $(soxi -D random.wav) s, 240 at most" \
        awk -v s="$(soxi -D random.wav)" 'BEGIN { exit !(s <= 240) }'
    expect_true "formatted at $rate: $(soxi -D formatted.wav) s, 70 at most" \
        awk -v s="$(soxi -D formatted.wav)" 'BEGIN { exit !(s <= 70) }'
done

# A WAV on standard output keeps it to itself: the report goes to stderr.
"$TAPECAST" -t disk -i formatted.do -o /dev/stdout >stdout.wav 2>report.txt
expect_true "-o /dev/stdout: the WAV on stdout" cmp -s stdout.wav <("$TAPECAST" -t disk -i formatted.do -o /dev/stdout 2>/dev/null)
expect_true "-o /dev/stdout: sox reads it" test "$(sox --i -r stdout.wav)" = 44100
expect_true "-o /dev/stdout: the report on stderr" grep -q '^Note: chunk 4 of 4' report.txt

finish
