# The example Apple II program: its bytes are what its source assembles to, and
# the length and monitor commands in the source's heading match those bytes.
. "$TESTS_DIR/tools/lib.sh"

source=$EXAMPLES_DIR/hello.s
binary=$EXAMPLES_DIR/hello.bin

run "$XA" -o "$WORK/hello.bin" "$source"
expect_code "xa assembles hello.s" 0
expect_stderr "xa assembles hello.s" ""
expect_true "hello.bin is what hello.s assembles to" cmp "$WORK/hello.bin" "$binary"

length=$(stat -c %s "$binary")
end=$(printf '%04X' $((0x0300 + length - 1)))
expect_true "heading gives the length $length" grep -q "^; Length $length bytes" "$source"
expect_true "heading gives the end address $end" grep -q "^; .*ends at \$$end\." "$source"
expect_true "heading gives the load command 0300.${end}R" grep -q "^;   0300\.${end}R " "$source"
expect_true "heading gives the run command 300G" grep -q "^;   300G " "$source"
expect_true "assembled at \$0300" grep -q '^        \* = \$0300$' "$source"

finish
