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
    apt_get_waiting "${sudo[@]}" update -qq
    apt_get_waiting "${sudo[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# apt_get_waiting [sudo] ARGS...: apt-get ARGS, waiting while another
# install or update holds apt's locks (on a fresh desktop unattended-upgrades
# often does), for up to $TAPE_APT_WAIT seconds (default 300).
apt_get_waiting() {
    local sudo=()
    [ "$1" = sudo ] && { sudo=(sudo); shift; }
    local limit=${TAPE_APT_WAIT:-300} errors said=""
    local deadline=$((SECONDS + limit))
    errors=$(mktemp)
    # DPkg::Lock::Timeout makes install wait for dpkg's lock; update gives up
    # on the lists lock at once whatever it says, so both are tried again here.
    until "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=10 "$@" </dev/null 2>"$errors"; do
        if ! grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg frontend lock' "$errors"; then
            cat "$errors" >&2
            rm -f "$errors"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "Gave up after $limit seconds: another program is still installing packages (apt, or unattended-upgrades); run this again once it is done." >&2
            rm -f "$errors"
            return 1
        fi
        [ -n "$said" ] || echo "Waiting for another program that is installing packages to finish..."
        said=1
        sleep 5
    done
    rm -f "$errors"
}

# What building needs, and what the test suite needs on top of it.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libasound2-dev libsndfile1-dev)
TEST_PACKAGES=(libgtest-dev sox pulseaudio pulseaudio-utils libasound2-plugins pipewire pipewire-bin wireplumber dbus python3 time mandoc xa65 clang-format valgrind opus-tools lame)

# What the Windows programs are built and run with, and what a cross build
# for ARCH (aarch64, armhf, s390x, i686: cmake/linux-ARCH.cmake) needs.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine wine64)
CROSS_ARCHES=(aarch64 armhf s390x i686)
cross_packages() {
    local triplet
    triplet=$(sed -n 's/^set(TAPE_CROSS_TRIPLET \(.*\))$/\1/p' "$TAPE_ROOT/cmake/linux-$1.cmake")
    echo "g++-$triplet" qemu-user-static googletest sox python3
}

# build_project DIR [CMAKE ARGS...]: configures and builds in DIR.
build_project() {
    local dir=$1
    shift
    cmake -S "$TAPE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -- -j"$(nproc)"
}

TAPE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
