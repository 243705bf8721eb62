# Outputs that must not betray whoever owns them. Replacing a file keeps its
# owner and group and its permission bits, never setuid, setgid or sticky; a
# file whose owner the process cannot give to the new one is refused. Each
# row checks the exit code, the lines, the file left, and that no temporary
# file remains. The rows run as root and as nobody (setpriv), so they need
# root.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/seams.sh"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "SKIP: owners and modes: needs root and setpriv"
    finish
    exit
fi
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
chmod 755 "$WORK"
head -c 100 /dev/urandom >"$WORK/small.bin"
"$TAPECAST" -i "$WORK/small.bin" -o "$WORK/small.wav" >/dev/null
printf 'the old output\n' >"$WORK/old"
owner_line='(it belongs to another user; replacing it would change its owner)\n'

# 1. Owners and modes. In a sticky folder open to all, one user makes a file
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
