#!/usr/bin/env bash
# The Debian package as a user gets it: build it with cpack, install it with
# apt-get, run the installed programs and read the manual page, then remove it
# and check that nothing is left. Installs system packages, so it runs as root
# and is not part of ctest. TAPE_CMAKE_ARGS adds configure arguments.
TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$TESTS_DIR/tools/lib.sh"
ROOT=$(cd "$TESTS_DIR/.." && pwd)
export DEBIAN_FRONTEND=noninteractive
exec </dev/null

abort() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || abort "package_test.sh installs a package and must run as root"
if dpkg-query -W -f='${Status}' tapecast 2>/dev/null | grep -q ' installed$'; then
    abort "a tapecast package is installed already; remove it first"
fi

installed=false
cleanup() {
    if $installed; then
        apt-get remove -y -qq tapecast >/dev/null 2>&1
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
# apt's download user reads the package file from here.
chmod 755 "$WORK"

build=$WORK/build
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$build" "${generator[@]}" -DBUILD_TESTING=OFF ${TAPE_CMAKE_ARGS:-} >"$WORK/configure.log" 2>&1 ||
    { cat "$WORK/configure.log" >&2; abort "configure"; }
cmake --build "$build" --parallel >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log" >&2; abort "build"; }
(cd "$build" && cpack -G DEB) >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log" >&2; abort "cpack"; }
shopt -s nullglob
debs=("$build"/tapecast_*.deb)
[ ${#debs[@]} -eq 1 ] || abort "cpack made ${#debs[@]} packages, expected one"
deb=${debs[0]}
echo "package: $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
has_tapescan=false
[ -x "$build/tapescan" ] && has_tapescan=true
for file in /usr/bin/tapecast /usr/share/man/man1/tapecast.1; do
    expect_true "package holds $file" grep -q " \.$file\$" <<<"$contents"
done
if $has_tapescan; then
    for file in /usr/bin/tapescan /usr/share/man/man1/tapescan.1; do
        expect_true "package holds $file" grep -q " \.$file\$" <<<"$contents"
    done
fi
if grep -q '^TAPE_SOUND_SERVICE:STRING=alsa$' "$build/CMakeCache.txt"; then
    expect_true "Depends names libasound2" grep -q 'libasound2' <<<"$depends"
fi
# Where libsndfile's headers are installed, the package's tapescan reads
# recordings through it: it links the library, and Depends names it.
with_sndfile=false
if $has_tapescan && dpkg-query -W -f='${Status}' libsndfile1-dev 2>/dev/null | grep -q ' installed$'; then
    with_sndfile=true
    expect_true "Depends names libsndfile1" grep -qw 'libsndfile1' <<<"$depends"
    expect_true "tapescan links libsndfile" bash -c "readelf -d '$build/tapescan' | grep -q 'libsndfile'"
fi

apt-get install -y -qq "$deb" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; abort "apt-get install"; }
installed=true
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' tapecast)"

programs=(/usr/bin/tapecast)
$has_tapescan && programs+=(/usr/bin/tapescan)
# Depends must name the package of every library the programs link (each
# library's own dependencies are its package's to name).
for program in "${programs[@]}"; do
    expect_true "$program is installed" test -x "$program"
    linked=$(ldd "$program")
    while read -r needed; do
        library=$(awk -v name="$needed" '$1 == name && $2 == "=>" { print $3 }' <<<"$linked")
        expect_true "$program finds $needed" test -n "$library"
        # The package database may know the library by its path behind /lib.
        owner=$(dpkg-query -S "$library" 2>/dev/null || dpkg-query -S "$(readlink -f "$library")" 2>/dev/null)
        owner=${owner%%:*}
        expect_true "$library belongs to a package" test -n "$owner"
        [ -n "$owner" ] && expect_true "Depends names $owner, owner of $library" grep -qw -- "$owner" <<<"$depends"
    done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    expect_true "$program finds its libraries" bash -c "! ldd '$program' | grep -q 'not found'"
done

run /usr/bin/tapecast -i "$ROOT/examples/hello.bin" -o "$WORK/hello.wav"
length=$(stat -c %s "$ROOT/examples/hello.bin")
expect_stdout "installed tapecast" \
    "${cast_banner}File $ROOT/examples/hello.bin: $length bytes\nOn the Apple II: \$26 bytes; ADDR.ADDR+25R loads them at ADDR, the address the program was built for (for instance 800.825R).\nFile $WORK/hello.wav written\n"
expect_stderr "installed tapecast" ""
expect_code "installed tapecast" 0
expect_true "installed tapecast writes a WAV file" test "$(head -c 4 "$WORK/hello.wav")" = RIFF

if $has_tapescan; then
    run /usr/bin/tapescan "$WORK/hello.wav" "$WORK/hello.out"
    expect_code "installed tapescan" 0
    expect_stderr "installed tapescan" ""
    expect_true "installed tapescan reports the block" grep -q "data ends: $length bytes, checksum OK" "$WORK/stdout"
    expect_true "installed tapescan decodes the example back" cmp "$WORK/hello.out" "$ROOT/examples/hello.bin"
    if $with_sndfile; then
        sox -D -V1 "$WORK/hello.wav" "$WORK/hello.flac"
        run /usr/bin/tapescan "$WORK/hello.flac" "$WORK/flac.out"
        expect_code "installed tapescan, a FLAC file" 0
        expect_true "installed tapescan, a FLAC file: converted" grep -q '^Converted: FLAC 8-bit mono at 44100' "$WORK/stdout"
        expect_true "installed tapescan, a FLAC file: the bytes" cmp "$WORK/flac.out" "$ROOT/examples/hello.bin"
    fi
else
    echo "note: this build has no tapescan; the decoder checks are skipped"
fi

if ! command -v man >/dev/null; then
    apt-get install -y -qq man-db >/dev/null 2>&1 || abort "apt-get install man-db"
fi
# Some images drop /usr/share/man from every package (dpkg path-exclude).
expect_true "the manual page is on disk" test -s /usr/share/man/man1/tapecast.1
pages=(tapecast)
$has_tapescan && pages+=(tapescan)
for page in "${pages[@]}"; do
    run env MANWIDTH=80 man -P cat "$page"
    expect_code "man $page" 0
    expect_stderr "man $page" ""
    upper=$(tr a-z A-Z <<<"$page")
    expect_true "man $page renders its heading" grep -q "^$upper(1) " "$WORK/stdout"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
        expect_true "man $page has $section" grep -q "^$section\$" "$WORK/stdout"
    done
done

apt-get remove -y -qq tapecast >"$WORK/remove.log" 2>&1 || { cat "$WORK/remove.log" >&2; abort "apt-get remove"; }
installed=false
echo "removed: tapecast"
expect_true "the package is removed" \
    bash -c "! dpkg-query -W -f='\${Status}' tapecast 2>/dev/null | grep -q ' installed\$'"
for file in /usr/bin/tapecast /usr/bin/tapescan /usr/share/man/man1/tapecast.1 /usr/share/man/man1/tapescan.1; do
    expect_true "$file is gone" test ! -e "$file"
done
expect_true "tapecast is no longer on the PATH" bash -c '! command -v tapecast'

finish
