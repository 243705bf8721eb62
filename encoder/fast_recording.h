// The recording that loads in seconds: a small loader read at ROM speed,
// then the segments in the fast format, the whole signal at the run's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/byte_buffer.h"

// How the Apple II starts the loader: typed at the monitor (-s fast), or by
// Applesoft's LOAD, whose program CALLs it (-s load).
enum class FastStart : uint8_t { Monitor, Load };

// The fast format's nominal rate on random bytes, for the playing-time line.
constexpr int32_t kFastBitsPerSecond = 8000;

struct AddressArea {
    uint16_t first;
    uint16_t last;  // inclusive
};

// One segment: its bytes, loaded at `address`.
struct FastSegment {
    uint16_t address = 0;
    std::span<const uint8_t> bytes;
};

// The areas a segment may use with this start; the loader refuses a header
// outside them too.
std::span<const AddressArea> fastSegmentAreas(FastStart start);

// Where the monitor start's loader block loads, and its length, for the
// typed line ("300.3C7R 300G").
struct LoaderBlock {
    uint16_t address = 0;
    uint16_t length = 0;
};
LoaderBlock monitorLoaderBlock();

// A record read after the end record by the code the loader started (the
// disk writer's chunks), after a gap of `gapOnes` 1 bits: a pause in the
// recording while the Apple II is busy is a long gap.
struct TrailingRecord {
    int32_t gapOnes = 0;
    std::span<const uint8_t> bytes;
};

// A 1 bit of the fast part lasts 160 us: 6250 of them make a second.
constexpr int32_t kFastOnesPerSecond = 6250;
// The gap of 1 bits before every record but the first (time for the loader
// to check a header), and the tail after the last.
constexpr int32_t kFastRecordGapOnes = 100;
constexpr int32_t kFastTailOnes = 100;

struct FastRecording {
    ByteBuffer samples;  // 8-bit unsigned mono at the run's rate
    // The ROM-speed part (leaders and blocks), then the fast part from the
    // lead-in's start to the end: the lead-in is where a retry plays from.
    double romSeconds = 0;
    double fastSeconds = 0;
    // Where each trailing record's gap starts, in seconds from the start.
    std::vector<double> trailingStarts;
};

// The whole recording at `rate` (44100 or 48000). The first ROM-speed block
// gets a leader of `leaderMilliseconds`; without `go` the loader returns by
// RTS once every segment is in. The trailing records follow the end record,
// then a tail of `tailOnes` 1 bits. Throws std::bad_alloc when memory runs
// out.
FastRecording makeFastRecording(FastStart start, std::span<const FastSegment> segments,
                                std::optional<uint16_t> go, int32_t rate,
                                int32_t leaderMilliseconds,
                                std::span<const TrailingRecord> trailing = {},
                                int32_t tailOnes = kFastTailOnes);
