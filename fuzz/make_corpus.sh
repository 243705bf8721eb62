#!/usr/bin/env bash
# Seed corpora made by the project's own encoder: small blocks (a short leader
# keeps them a few KiB), blocks cut short, perturbed, at another rate and
# several in one recording for tapescan; option texts and input files for
# tapecast's harness; BASIC programs and listings for its BASIC harness.
# Usage: fuzz/make_corpus.sh TAPECAST OUTDIR (makes OUTDIR/tapescan,
# OUTDIR/tapecast, OUTDIR/basic and OUTDIR/segments)
set -euo pipefail
tapecast=$1
out=$2
examples=$(dirname "$0")/../examples
rm -rf "$out/tapescan" "$out/tapecast" "$out/basic" "$out/segments"
mkdir -p "$out/tapescan" "$out/tapecast" "$out/basic" "$out/segments"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# encode NAME LEADER_MS BYTES: a WAV file of one block.
encode() {
    printf '%b' "$3" >"$work/$1.bin"
    "$tapecast" -i "$work/$1.bin" -o "$out/tapescan/$1.wav" -p "$2" >/dev/null
}
# set_byte FILE OFFSET VALUE: overwrites one byte in place.
set_byte() {
    printf '%b' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

scan=$out/tapescan
# 80 ms is the shortest default-rate leader that still locks after the
# 84 samples skipped behind the WAV header.
encode one 80 'A'
encode abc 80 'abc'
encode mixed 90 '\x00\xff\x55\xaa\x01\x80'
encode no-leader 0 'x'
# Cut inside the data, and just after the bytes (no end cycle, so no block end).
head -c 7000 "$scan/mixed.wav" >"$scan/cut-in-data.wav"
head -c $(($(stat -c %s "$scan/abc.wav") - 200)) "$scan/abc.wav" >"$scan/cut-before-end.wav"
# The first 1 bit of "abc" (a cell from offset 6014: 44 header bytes, 104
# leader cycles of 57 samples, a sync cycle of 20, a 0-bit cell of 22) made
# two 0 bits (checksum FAIL), a dropout in the data (decoding error), a
# glitch in the leader.
cp "$scan/abc.wav" "$scan/bad-bit.wav"
for offset in $(seq 6025 6035); do set_byte "$scan/bad-bit.wav" "$offset" '\x1c'; done
for offset in $(seq 6036 6046); do set_byte "$scan/bad-bit.wav" "$offset" '\xe4'; done
cp "$scan/abc.wav" "$scan/dropout.wav"
for offset in $(seq 5100 5160); do set_byte "$scan/dropout.wav" "$offset" '\x80'; done
cp "$scan/one.wav" "$scan/leader-glitch.wav"
set_byte "$scan/leader-glitch.wav" 1500 '\x1c'
# Two and three blocks in one recording; the second header is read as samples.
cat "$scan/one.wav" "$scan/abc.wav" >"$scan/two-blocks.wav"
cat "$scan/abc.wav" "$scan/no-leader.wav" "$scan/one.wav" >"$scan/three-blocks.wav"
# The same block at twice the rate: each sample twice.
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[:44] + bytes(b for b in d[44:] for _ in (0, 1)))' \
    "$scan/one.wav" >"$scan/double-rate.wav"
# The same block in formats that tapescan converts: 16-bit stereo, 32-bit
# float mono, 24-bit extensible with a chunk of odd length before the data,
# and a streamed data size.
python3 - "$scan/one.wav" "$scan" <<'CONVERTED'
import struct, sys
samples = open(sys.argv[1], "rb").read()[44:]
def save(name, tag, channels, bits, frames, extra=b"", size=None):
    fmt = struct.pack("<HHIIHH", tag, channels, 44100, 44100 * channels * bits // 8,
                      channels * bits // 8, bits) + extra
    data = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if name == "extensible":
        data += b"LIST" + struct.pack("<I", 3) + b"abc\0"
    data += b"data" + struct.pack("<I", len(frames) if size is None else size) + frames
    open(f"{sys.argv[2]}/{name}.wav", "wb").write(b"RIFF" + struct.pack("<I", len(data) + 4) + b"WAVE" + data)
values = [(s - 128) * 256 for s in samples]
save("16-bit-stereo", 1, 2, 16, b"".join(struct.pack("<hh", v, -v // 3) for v in values))
save("float", 3, 1, 32, b"".join(struct.pack("<f", v / 32768) for v in values))
guid = struct.pack("<I", 1) + bytes.fromhex("000010008000" "00aa00389b71")
save("extensible", 0xFFFE, 1, 24, b"".join(struct.pack("<i", v * 256)[:3] for v in values),
     struct.pack("<HHI", 22, 20, 4) + guid)
save("streamed", 1, 1, 16, b"".join(struct.pack("<h", v) for v in values), size=0xFFFFFFFF)
CONVERTED
# A fast recording: the loader's block (its 491 bytes take 2.9 s at ROM
# speed), then a lead-in of 0.6 s and one short segment.
printf '\x00\xff\x55\xaa' >"$work/segment.bin"
"$tapecast" -s fast -i "$work/segment.bin" -a 2000 -p 80 -o "$scan/fast.wav" >/dev/null 2>&1
# Recordings with no block at all.
head -c 129 /dev/zero >"$scan/one-sample.raw"
head -c 600 /dev/zero | tr '\0' '\377' >"$scan/all-ff.raw"

# tapecast's harness: -f, -p and -d texts, one a line, then the input file.
cast=$out/tapecast
printf '44100\n80\n-1\nA' >"$cast/defaults"
printf '22050\n2s\n0\nabc' >"$cast/suffixes"
printf 'abc\n-5\n7\n\x00\xff\x55\xaa' >"$cast/no-digits"
printf ' -2147483648\n+1\n99999999999\nxy' >"$cast/extremes"
printf '0\n0\n\n\x01' >"$cast/zero"
printf '8000\nhello' >"$cast/one-line"
printf 'no options, only a file' >"$cast/file-only"
printf '1\n1\n1\n' >"$cast/empty-file"

# The BASIC harness: -t, -f, -p and -d texts, then the program: the examples
# in memory and DOS form, a listing with quirks, an Integer BASIC program.
basic=$out/basic
options='applesoft\n44100\n2700\n-1\n'
{ printf '%b' "$options"; cat "$examples/hello-applesoft.bin"; } >"$basic/applesoft"
{ printf '%b' "$options"; cat "$examples/hello.bas"; } >"$basic/listing"
{ printf '%b\x24\x00' "$options"; cat "$examples/hello-applesoft.bin"; printf '\0\0\0'; } >"$basic/dos-form"
{ printf '%b' "$options"; printf '10 IF A THEN 20\r\n20 ON ERR GO TO 9:REM a:b\r\n10\n30 DATA 1, "A:B" :X=1\n'; } >"$basic/quirks"
printf 'integer\n44100\n2700\n-1\n\x05\x0a\x00\x41\x01\x06\x14\x00\x42\x43\x01' >"$basic/integer"

# The segments harness: -s, -g and two -a texts, then the file, loaded at
# both addresses: apart, overlapping, at the edges of memory, every speed.
segments=$out/segments
{ printf 'rom\n800\n800\n900\n'; cat "$examples/hello.bin"; } >"$segments/rom"
{ printf 'FAST\n6000\n$6000\n0x7000\n'; cat "$examples/hello.bin"; } >"$segments/fast"
{ printf 'load\n3d0\n400\nBFDA\n'; cat "$examples/hello.bin"; } >"$segments/load"
{ printf 'rom\n300\n300\n310\n'; cat "$examples/hello.bin"; } >"$segments/overlap"
printf 'rom\n800\n2FF\nBFFF\nAB' >"$segments/outside"
printf 'fast\nzz\n' >"$segments/no-address"
