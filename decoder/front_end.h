// The signal front end of tapescan: turns the samples of a recording into
// signed values around their DC estimate and scans them once for confirmed
// edges, handing the half-cycles between them and the end of each block to
// the block decoder. Everything it passes on is counted in samples.
#pragma once

#include <cstdint>

// Bytes at the start of every recording that are never read as samples,
// whatever they hold: room for a WAV header, which is not parsed.
constexpr int64_t kSkippedBytes = 128;

// The DC estimate of the samples as read: the integer mean, truncated toward
// zero, of their signed values (byte - 128). `count` > 0. The samples are
// left as they are; the scan reads them the same way.
float dcEstimate(const int8_t* samples, int32_t count);

// Scans the samples as read once, in order. An edge is confirmed at the sixth
// sample of a run of one class (high: byte - 128 - dc >= 0); each edge after
// the first goes to onHalfCycle. After every sample endTimeout is tested:
// armed, and more samples than it since the last edge, that sample goes to
// onBlockEnd, which must disarm it.
void scanSamples(const int8_t* samples, int32_t count, float dc);
