// The signal front end of tapescan: turns the samples of a recording into
// signed values around their DC estimate and scans them once for confirmed
// edges, handing the half-cycles between them and the end of each block to
// the block decoder. Everything it passes on is counted in samples.
#pragma once

#include <cstdint>

// Bytes at the start of every recording that are never read as samples,
// whatever they hold: room for a WAV header, which is not parsed.
constexpr int64_t kSkippedBytes = 128;

// Replaces each sample, as read, by its signed value (byte - 128) and returns
// the DC estimate: the integer mean, truncated toward zero. `count` > 0.
float convertSamples(int8_t* samples, int32_t count);

// Scans the signed samples once, in order. An edge is confirmed at the sixth
// sample of a run of one class (high: sample - dc >= 0); each edge after the
// first goes to onHalfCycle. After every sample endTimeout is tested: armed,
// and more samples than it since the last edge, that sample goes to
// onBlockEnd, which must disarm it.
void scanSamples(const int8_t* samples, int32_t count, float dc);
