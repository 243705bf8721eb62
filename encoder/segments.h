// Segments: files that load at addresses of their own, several in one
// recording. The memory each may take, and at ROM speed the line the user
// types for them and the blocks that carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "fast_recording.h"

// How the Apple II reads the recording (-s): block by block with the
// monitor's R command, or through the fast loader started from the monitor
// or from Applesoft's LOAD.
enum class LoadSpeed : uint8_t { Rom, Fast, Load };

// An address as typed after -a or -g: 1 to 4 hex digits after an optional
// "$" or "0x"; none for anything else.
std::optional<uint16_t> parseAddress(std::string_view typed);

// The areas a segment may use at `speed`.
std::span<const AddressArea> segmentAreas(LoadSpeed speed);

// The segment's last byte; past $FFFF when it runs off the end of memory.
uint32_t segmentEnd(const FastSegment& segment);

// The first byte of a (non-empty) segment that lies in none of `areas`.
std::optional<uint16_t> firstByteOutside(const FastSegment& segment,
                                         std::span<const AddressArea> areas);

// How many bytes two segments both take.
uint32_t sharedBytes(const FastSegment& first, const FastSegment& second);

// DOS 3.3, once booted, takes $9600 and up.
constexpr uint16_t kDosStart = 0x9600;

// The monitor's input buffer takes this many typed characters.
constexpr size_t kLongestTypedLine = 255;

// The one line typed on the Apple II: at ROM speed an R command for each
// segment and a G for `go` ("2000.3FFFR 4000.5FFFR 4000G"); with the fast
// loader, the loader block's R and G, or LOAD.
std::string typedLine(LoadSpeed speed, std::span<const FastSegment> segments,
                      std::optional<uint16_t> go);

// Every segment as one ROM-speed block, the first after a leader of
// `firstLeader` milliseconds and each later one after `laterLeader`.
ByteBuffer encodeRomSegments(std::span<const FastSegment> segments, int32_t firstLeader,
                             int32_t laterLeader);
