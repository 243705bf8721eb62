// tapescan's archive of a recording (-x DIR): each block its own file, the
// BASIC programs that LOAD reads as pairs of blocks listed beside them, and
// an index of every block with its place in the recording and the figures of
// its signal. This module decides what goes into each file and report line;
// tapescan writes and prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block_quality.h"

// How a block ended: its checksum matched or failed, a decoding error broke
// it off, or the recording ended inside it.
enum class BlockVerdict : uint8_t { Ok, Fail, Error, Cut };

// What a block holds, as the index names it. A fast loader and its segments
// come from the fast format's decoder, and so do a disk writer and the
// chunks of the image it writes.
enum class BlockKind : uint8_t {
    Binary,
    ApplesoftHeader,
    Applesoft,
    IntegerHeader,
    Integer,
    FastLoader,
    FastSegment,
    DiskWriter,
    DiskChunk,
};

struct ArchivedBlock {
    BlockVerdict verdict = BlockVerdict::Ok;
    BlockKind kind = BlockKind::Binary;
    // Its data bytes without the checksum byte; a damaged block's (Error,
    // Cut) are every byte read.
    std::vector<uint8_t> bytes;
    // From the leader's start to the sample after the block's end cycle, or
    // to its fault, in seconds from the data chunk's first sample.
    double startSeconds = 0;
    double endSeconds = 0;
    // The time stamp of a decoding error, as the report gave it.
    std::string faultTime;
    // For a ROM-speed block; none for a fast segment.
    std::optional<BlockQuality> quality;
    // The capture's peak level over the block, for captures that were
    // converted.
    std::optional<double> peakDbfs;
    // Where a fast segment or the disk writer loads.
    std::optional<uint16_t> loadAddress;
};

// A file of the archive: its name in the folder and its bytes.
struct ArchiveFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// What one block adds: its files, and its report lines, "Block NNN: ..."
// followed by its "Note: ..." lines.
struct BlockArchiving {
    std::vector<ArchiveFile> files;
    std::vector<std::string> reportLines;
};

// Adds the next block of the recording to `blocks`. A block that a header
// block announced (an Applesoft or Integer BASIC pair, see archive.cpp)
// makes that header's kind known too, and gets its listing and program.
BlockArchiving archiveBlock(std::vector<ArchivedBlock>& blocks, ArchivedBlock block);

// The name that a block's number takes in the folder: 001 to 999, then 1000
// and on.
std::string blockName(size_t number);

// The file of a disk image that the chunks from block `firstChunk` on give:
// NNN-disk.dsk, .po for ProDOS order, NNN-disk-damaged.dsk when tracks are
// missing.
std::string diskImageFileName(size_t firstChunk, bool whole, bool prodosOrder);

// index.tsv: a header row, then a row for each block.
std::string archiveIndex(std::span<const ArchivedBlock> blocks);
