# The C++ sources follow the project's .clang-format.
. "$TESTS_DIR/tools/lib.sh"
cd "$TESTS_DIR/.."
for file in {common,basic,sound,encoder,decoder,disk,fuzz,bench}/*.{h,cpp} tests/*/*.{h,cpp}; do
    [ -e "$file" ] || continue
    expect_true "$file is formatted" clang-format --dry-run -Werror "$file"
done
finish
