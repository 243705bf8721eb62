// The block decoder of tapescan: locks on each block's leader, estimates the
// sample rate from it, turns the bit cells after the sync cycle into bytes and
// checks the block's checksum. Every event is reported on standard output
// behind a time stamp; the front end feeds it half-cycles counted in samples.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"

// Samples without an edge after which the front end ends the block; armed
// (greater than 0) only while bit cells are being decoded, 0 otherwise.
extern int32_t endTimeout;

// The data bytes of every block of the run, in order.
extern ByteBuffer decodedBytes;

// The recording's name, for the decoding error's line on standard error.
extern const char* recordingPath;

// Blocks closed so far, and those of them whose checksum failed.
extern int32_t endedBlocks;
extern int32_t failedBlocks;

// True while bit cells are being decoded: a recording that ends now ends
// inside a block, whose last byte is unchecked.
bool insideBlock();

// One half-cycle of `period` samples (greater than 0) between the previous
// confirmed edge and the one confirmed at sample `position`. A decoding error
// prints its report and ends the process with exit code 1. Throws
// std::bad_alloc when decodedBytes cannot grow.
void onHalfCycle(int32_t period, int32_t position);

// The armed end timeout ran out at sample `position`: takes the block's
// checksum byte back out of decodedBytes, reports the block and disarms the
// timeout.
void onBlockEnd(int32_t position);

// Back to the state at program start, with decodedBytes emptied (for tests,
// which drive several runs in one process).
void resetBlockDecoder();
