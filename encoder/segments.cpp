/*
 * Checks where segments may lie in memory, and produces what loads them: the line to type and, at
 * ROM speed, the signal. Ends are inclusive and held in 32 bits throughout, so a segment running
 * past $FFFF shows up as such instead of wrapping to a low address. The range functions build on
 * segmentEnd and expect segments with at least one byte.
 */
#include "segments.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "cassette.h"

std::optional<uint16_t> parseAddress(std::string_view typed) {
    if (typed.starts_with("$")) {
        typed.remove_prefix(1);
    } else if (typed.starts_with("0x") || typed.starts_with("0X")) {
        typed.remove_prefix(2);
    }
    // A prefix with nothing after it is refused here, and the limit of four digits keeps the value
    // within 16 bits.
    if (typed.empty() || typed.size() > 4) {
        return std::nullopt;
    }
    uint16_t address = 0;
    for (const char c : typed) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        // Each digit shifts the earlier ones up by four bits: "300" goes through 3, $30 and $300.
        address = static_cast<uint16_t>(address * 16 + digit);
    }
    return address;
}

namespace {

// Free memory, less the vectors at $03D0-$03FF, between the input buffer
// and the I/O at $C000.
constexpr std::array<AddressArea, 2> kRomAreas{{{0x0300, 0x03CF}, {0x0400, 0xBFFF}}};

// A number as the monitor takes it: hex, no leading zeros.
std::string monitorHex(uint32_t value) {
    // Eight digits and the closing zero are the most a 32-bit value needs.
    char text[12];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// The monitor's R command for the bytes from `first` to `last`.
std::string readCommand(uint32_t first, uint32_t last) {
    std::string command = monitorHex(first);
    command += '.';
    command += monitorHex(last);
    command += 'R';
    return command;
}

}  // namespace

std::span<const AddressArea> segmentAreas(LoadSpeed speed) {
    switch (speed) {
        case LoadSpeed::Fast:
            return fastSegmentAreas(FastStart::Monitor);
        case LoadSpeed::Load:
            return fastSegmentAreas(FastStart::Load);
        case LoadSpeed::Rom:
            break;
    }
    // Only Rom gets here; the fast starts have areas of their own that leave room for the loader.
    return kRomAreas;
}

uint32_t segmentEnd(const FastSegment& segment) {
    return segment.address + static_cast<uint32_t>(segment.bytes.size()) - 1;
}

std::optional<uint16_t> firstByteOutside(const FastSegment& segment,
                                         std::span<const AddressArea> areas) {
    uint32_t byte = segment.address;
    const uint32_t end = segmentEnd(segment);
    // Step over each area that holds the next byte; the areas may come in
    // any order, so look again from the first after each step.
    for (bool stepped = true; stepped && byte <= end;) {
        stepped = false;
        for (const AddressArea& area : areas) {
            if (byte >= area.first && byte <= area.last) {
                byte = area.last + 1u;
                stepped = true;
            }
        }
    }
    if (byte > end) {
        return std::nullopt;
    }
    // Every area lies below $10000, so the first byte outside them does too.
    return static_cast<uint16_t>(byte);
}

uint32_t sharedBytes(const FastSegment& first, const FastSegment& second) {
    const uint32_t from = std::max<uint32_t>(first.address, second.address);
    const uint32_t to = std::min(segmentEnd(first), segmentEnd(second));
    // $2000-$2FFF and $2800-$37FF share $2800-$2FFF, $0800 bytes. Segments that merely touch give
    // from = to + 1, hence 0; without the test the unsigned difference could wrap.
    return from <= to ? to - from + 1 : 0;
}

std::string typedLine(LoadSpeed speed, std::span<const FastSegment> segments,
                      std::optional<uint16_t> go) {
    if (speed == LoadSpeed::Load) {
        return "LOAD";
    }
    std::string line;
    if (speed == LoadSpeed::Fast) {
        const LoaderBlock loader = monitorLoaderBlock();
        line = readCommand(loader.address, uint32_t{loader.address} + loader.length - 1);
        // The typed G has to start the loader, so the caller's `go` is replaced here; in a fast
        // recording it travels in the end record instead.
        go = loader.address;
    } else {
        for (const FastSegment& segment : segments) {
            if (!line.empty()) {
                line += ' ';
            }
            line += readCommand(segment.address, segmentEnd(segment));
        }
    }
    if (go) {
        line += ' ';
        line += monitorHex(*go);
        line += 'G';
    }
    return line;
}

ByteBuffer encodeRomSegments(std::span<const FastSegment> segments, int32_t firstLeader,
                             int32_t laterLeader) {
    std::vector<CassetteBlock> blocks;
    for (const FastSegment& segment : segments) {
        // The blocks only point at the segments' bytes, which must stay alive until the signal is
        // encoded.
        blocks.push_back({segment.bytes.data(), static_cast<int32_t>(segment.bytes.size())});
    }
    // Needs at least one segment: taking subspan(1) or first(1) of an empty span is undefined.
    const std::span<const CassetteBlock> later = std::span(blocks).subspan(1);
    ByteBuffer signal = encodeCassetteBlocks(std::span(blocks).first(1), firstLeader);
    if (!later.empty()) {
        // encodeCassetteBlocks gives all its blocks the same leader, so the later ones are encoded
        // apart and joined on right after the first block's end cycle.
        const ByteBuffer rest = encodeCassetteBlocks(later, laterLeader);
        appendBytesToBuffer(signal, rest.data, rest.length);
    }
    return signal;
}
