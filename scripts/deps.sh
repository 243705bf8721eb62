# Sourced by the other scripts: installs the Debian packages named in
# $TAPE_PACKAGES that are missing, with apt-get as root or through sudo;
# otherwise prints the command to run and stops.
set -euo pipefail

install_missing_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install these packages, then run again: ${missing[*]}" >&2
        exit 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Missing packages. As root, run:" >&2
            echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
}

# What building needs, and what the test suite needs on top of it.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libasound2-dev)
TEST_PACKAGES=(libgtest-dev sox pulseaudio pulseaudio-utils libasound2-plugins pipewire pipewire-bin wireplumber dbus python3 time mandoc xa65 clang-format valgrind)

# build_project DIR [CMAKE ARGS...]: configures and builds in DIR.
build_project() {
    local dir=$1
    shift
    cmake -S "$TAPE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -- -j"$(nproc)"
}

TAPE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
