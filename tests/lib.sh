# Shared helpers for the end-to-end tests: run a program, capture what it
# prints and its exit code, and compare them exactly.
set -u

failures=0
checks=0
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# run PROGRAM ARGS...: sets $out, $err (exact bytes, via files) and $code.
run() {
    "$@" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null
    code=$?
}

fail() {
    failures=$((failures + 1))
    echo "FAIL: $*" >&2
}

# expect_file NAME FILE EXPECTED-TEXT: byte-exact comparison (printf %b escapes).
expect_output() {
    local what=$1 file=$2 expected=$3
    checks=$((checks + 1))
    if ! cmp -s "$file" <(printf '%b' "$expected"); then
        fail "$what differs"
        echo "--- expected" >&2; printf '%b' "$expected" | od -c | head -20 >&2
        echo "--- got" >&2; od -c "$file" | head -20 >&2
    fi
}

expect_stdout() { expect_output "$1: stdout" "$WORK/stdout" "$2"; }
expect_stderr() { expect_output "$1: stderr" "$WORK/stderr" "$2"; }

expect_code() {
    checks=$((checks + 1))
    [ "$code" -eq "$2" ] || fail "$1: exit code $code, expected $2"
}

expect_true() {
    local what=$1
    shift
    checks=$((checks + 1))
    "$@" || fail "$what"
}

finish() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
