# Outputs that must not betray whoever owns them or what they are. A name as
# long as the system allows is written, its temporary name shortened; a loop
# of symbolic links is refused, not replaced. Replacing a file keeps its
# owner and group and its permission bits, never setuid, setgid or sticky; a
# file whose owner the process cannot give to the new one is refused. Each
# row checks the exit code, the lines, the file left, and that no temporary
# file remains. The owners' rows run as root and as nobody (setpriv).
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/seams.sh"

head -c 100 /dev/urandom >"$WORK/small.bin"
"$TAPECAST" -i "$WORK/small.bin" -o "$WORK/small.wav" >/dev/null
printf 'the old output\n' >"$WORK/old"

# 1. Names up to the longest the folder takes (the lengths below are the
# output's name without its .wav or .bin), new and existing: the
# temporary name ".NAME.XXXXXX" is shortened to fit, at the start of a
# character (é is two bytes in UTF-8). At seam.2 (tapecast) and seam.3
# (tapescan) the temporary file exists: its name is checked there.
longest=$(getconf NAME_MAX "$WORK")
while read -r length what; do
    dir=$WORK/names
    rm -rf "$dir" && mkdir "$dir"
    name=$(head -c "$length" /dev/zero | tr '\0' a)
    # Cut inside the fifth é, one byte short of the longest name.
    [ "$what" = accented ] && name=$(head -c $((longest - 17)) /dev/zero | tr '\0' a)éééééé
    for old in new existing; do
        [ "$old" = existing ] && cp "$WORK/old" "$dir/$name.wav" && cp "$WORK/old" "$dir/$name.bin"
        for program in tapecast tapescan; do
            if [ "$program" = tapecast ]; then
                out=$name.wav made=$WORK/small.wav seam=2
                start "$dir" "$TAPECAST_SEAMS" -i "$WORK/small.bin" -o "$out"
            else
                out=$name.bin made=$WORK/small.bin seam=3
                start "$dir" "$TAPESCAN_SEAMS" "$WORK/small.wav" "$out"
            fi
            for ((n = 1; n < seam; n++)); do pass_seam "$dir" "$n"; done
            if at_seam "$dir" "$seam"; then
                temporary=$(cd "$dir" && ls -A | grep -v "^seam\.\|^$name\.\(wav\|bin\)\$")
                stem=${temporary#.}
                stem=${stem%.??????}
                expect_true "$what name, $old, $program: temporary name $temporary fits" \
                    test "${#temporary}" -le "$longest"
                expect_true "$what name, $old, $program: its name begins with the output's" \
                    test -n "$stem" -a "${out#"$stem"}" != "$out"
                expect_true "$what name, $old, $program: whole characters" \
                    iconv -f UTF-8 -t UTF-8 <<<"$temporary" >/dev/null
            fi
            release "$dir"
            expect_code "$what name, $old, $program" 0
            expect_true "$what name, $old, $program: written" cmp -s "$dir/$out" "$made"
            no_temporary "$out" "$dir"
        done
    done
done <<TABLE
$((longest - 12)) longest-unshortened
$((longest - 11)) once-shortened
$((longest - 4)) longest
0 accented
TABLE

# 2. A loop of symbolic links is refused with the failure's line, and stays.
dir=$WORK/loop
mkdir "$dir"
ln -s l2 "$dir/l1"
ln -s l1 "$dir/l2"
run "$TAPECAST" -i "$WORK/small.bin" -o "$dir/l1"
expect_stderr "link loop, tapecast" "Can't write file $dir/l1!\n"
expect_code "link loop, tapecast" 1
run "$TAPESCAN" "$WORK/small.wav" "$dir/l1"
expect_stderr "link loop, tapescan" "can't open file for writing: $dir/l1\n"
expect_code "link loop, tapescan" 1
expect_true "link loop: the links stay" test -L "$dir/l1" -a -L "$dir/l2"
expect_true "link loop: nothing else" test "$(ls -A "$dir" | wc -l)" -eq 2

# 3. Owners and modes, as root and as nobody.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "SKIP: owners and modes: needs root and setpriv"
    finish
    exit
fi
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
chmod 755 "$WORK"
owner_line='(it belongs to another user; replacing it would change its owner)\n'

# In a sticky folder open to all, one user makes a file
# that another user writes over: who, what the old file is (owner:group and
# mode), and then what is left: the new file's owner:group and mode, or
# "refused" with the old file kept.
while read -r writer old_owner mode expected what; do
    dir=$WORK/sticky
    rm -rf "$dir" && mkdir -m 1777 "$dir"
    for name in out.wav out.bin; do
        cp "$WORK/old" "$dir/$name"
        chown "$old_owner" "$dir/$name"
        chmod "$mode" "$dir/$name"
    done
    launch=()
    [ "$writer" = nobody ] && launch=(as_nobody)
    for program in tapecast tapescan; do
        if [ "$program" = tapecast ]; then
            name=out.wav
            run "${launch[@]}" "$TAPECAST" -i "$WORK/small.bin" -o "$dir/$name"
            failure="Can't write file $dir/$name!\n"
            made=$WORK/small.wav
        else
            name=out.bin
            run "${launch[@]}" "$TAPESCAN" "$WORK/small.wav" "$dir/$name"
            failure="can't open file for writing: $dir/$name\n"
            made=$WORK/small.bin
        fi
        if [ "$expected" = refused ]; then
            expect_code "$what, $program" 1
            expect_output "$what, $program: stderr" "$WORK/stderr" "$failure$owner_line"
            expect_true "$what, $program: the old file stays" cmp -s "$dir/$name" "$WORK/old"
            left=$(stat -c %u:%g:%a "$dir/$name")
            expect_true "$what, $program: its owner and mode stay ($left)" \
                test "$left" = "$old_owner:$mode"
        else
            expect_code "$what, $program" 0
            expect_true "$what, $program: the new file" cmp -s "$dir/$name" "$made"
            left=$(stat -c %u:%g:%a "$dir/$name")
            expect_true "$what, $program: owner and mode $left, expected $expected" \
                test "$left" = "$expected"
        fi
        no_temporary "$name" "$dir"
    done
done <<'TABLE'
root 65534:65534 4755 65534:65534:755 root over another user's setuid file
root 65534:65534 2775 65534:65534:775 root over another user's setgid file
root 65534:0 6711 65534:0:711 root over a setuid and setgid file of another user and group
nobody 65534:65534 4755 65534:65534:755 a user over its own setuid file
nobody 0:0 666 refused a user over another user's writable file
nobody 65534:0 666 refused a user over its own file in a group it is not in
TABLE

finish
