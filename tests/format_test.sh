# The C++ sources follow the project's .clang-format.
. "$TESTS_DIR/lib.sh"
cd "$TESTS_DIR/.."
for file in common/*.h common/*.cpp encoder/*.h encoder/*.cpp decoder/*.h decoder/*.cpp \
    tests/*.cpp tests/model/*.h tests/model/*.cpp tests/unit/*.cpp bench/*.cpp fuzz/*.cpp; do
    [ -e "$file" ] || continue
    expect_true "$file is formatted" clang-format --dry-run -Werror "$file"
done
finish
