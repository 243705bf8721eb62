#!/usr/bin/env bash
# Builds tapecast and tapescan with their tests and runs the whole suite.
# BUILD_DIR (default build) and TAPE_CMAKE_ARGS (extra configure arguments,
# e.g. "-DTAPE_SANITIZE=ON") choose the build.
. "$(dirname "$0")/deps.sh"
install_missing_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
dir=${BUILD_DIR:-$TAPE_ROOT/build}
# shellcheck disable=SC2086
build_project "$dir" -DBUILD_TESTING=ON ${TAPE_CMAKE_ARGS:-}
cd "$dir"
ctest --output-on-failure -j"$(nproc)"
