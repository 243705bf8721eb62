# Every command of README.md and docs/*.md works as pasted: in a copy of the
# source tree, with this build's programs at build/tapecast and
# build/tapescan, each ```sh block exits 0 (or as its <!-- expect exit N -->
# says), and each ```console command prints exactly the lines shown after it.
# Blocks marked <!-- not tested: WHY --> (a sound card, root, a package
# install, a build of their own) are left out; see tools/markdown_commands.py.
# Each file's commands run in order in a copy of their own, as a reader
# would type them. The links of these files must lead somewhere too.
. "$TESTS_DIR/tools/lib.sh"

root=$(cd "$TESTS_DIR/.." && pwd)
documents=("$root/README.md" "$root"/docs/*.md)

mkdir "$WORK/blocks" "$WORK/home"
run python3 "$TESTS_DIR/tools/markdown_commands.py" "$WORK/blocks" "${documents[@]}"
checks=$((checks + 1))
[ "$code" -eq 0 ] && [ ! -s "$WORK/stderr" ] ||
    fail "the blocks' marks and the links, exit code $code:
$(cat "$WORK/stderr")"

# A fresh copy of the tree as a clone has it, without builds or outputs.
fresh_tree() {
    rm -rf "$WORK/tree" && mkdir "$WORK/tree"
    tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . |
        tar -C "$WORK/tree" -xf -
    mkdir -p "$WORK/tree/build"
    ln -s "$TAPECAST" "$WORK/tree/build/tapecast"
    ln -s "$TAPESCAN" "$WORK/tree/build/tapescan"
}

# How many commands each file has run: a file whose blocks all went
# unnoticed (a mark or a fence the parser no longer reads) is a fault.
declare -A ran
document=""
while IFS=$'\t' read -r number file line expected kind; do
    if [ "$file" != "$document" ]; then
        document=$file
        fresh_tree
    fi
    ran[$file]=$((${ran[$file]:-0} + 1))
    where="${file#"$root"/}:$line"
    (cd "$WORK/tree" && HOME="$WORK/home" bash -e -o pipefail "$WORK/blocks/$number.sh") \
        >"$WORK/stdout" 2>"$WORK/stderr" </dev/null
    code=$?
    if [ "$code" -ne "$expected" ]; then
        fail "$where: exit code $code, expected $expected, from: $(head -c 300 "$WORK/blocks/$number.sh")"
        head -c 2000 "$WORK/stderr" >&2
    fi
    checks=$((checks + 1))
    if [ "$kind" = console ]; then
        checks=$((checks + 1))
        cmp -s "$WORK/stdout" "$WORK/blocks/$number.out" ||
            fail "$where: $(cat "$WORK/blocks/$number.sh") prints otherwise than shown:
$(diff "$WORK/blocks/$number.out" "$WORK/stdout" | head -20)"
    fi
done <"$WORK/blocks/manifest"

for file in "$root/README.md" "$root/docs/guide.md"; do
    expect_true "${file#"$root"/} has commands that run" test "${ran[$file]:-0}" -gt 0
done

finish
