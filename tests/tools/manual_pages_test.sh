# The manual pages format without a single complaint from mandoc and groff,
# whichever of them is installed.
. "$TESTS_DIR/tools/lib.sh"

for page in "$MAN_DIR"/tapecast.1 "$MAN_DIR"/tapescan.1; do
    name=$(basename "$page")
    expect_true "$name exists" test -s "$page"
    if command -v mandoc >/dev/null; then
        run mandoc -T lint -W all "$page"
        expect_stdout "mandoc lint of $name" ""
        expect_stderr "mandoc lint of $name" ""
        expect_code "mandoc lint of $name" 0
    fi
    if command -v groff >/dev/null; then
        run groff -ww -z -man "$page"
        expect_stderr "groff of $name" ""
        expect_code "groff of $name" 0
    fi
    # One version number: the one CMake's project() holds.
    expect_true "$name carries version $PROJECT_VERSION" grep -q "^\.TH .* \"tapecast $PROJECT_VERSION\"" "$page"
done

finish
