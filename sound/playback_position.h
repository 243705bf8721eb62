// How far a sound device has played a buffer, from what was written to it and
// what it still holds, and whether it ran out between two writes. Kept apart
// from the sound layer that asks, so that it builds and is tested on every
// system, with or without that layer.
#pragma once

#include <chrono>
#include <cstdint>

// Samples played of the `written` ones when the device still holds `delay`
// of them: within 0 and `written`, as a device's delay may run ahead of the
// writes or fall negative after an underrun. The arithmetic is signed 64-bit
// whatever the width of the device's own count, so a delay larger than what
// was written never wraps into "all played".
uint32_t samplesPlayed(uint32_t written, int64_t delay);

// Whether a device playing `rate` samples per second ran out between two
// writes, for a route that recovers from an underrun without reporting it:
// it held `queued` samples as the first write ended, the second one brought
// `written` more, and `elapsed` passed from the end of one to the end of the
// other. Playing all of them takes less than that, plus a slack for the
// clocks' jitter. A device that holds nothing right after a write (ALSA's
// null device behind a file) gives the clock nothing to go by.
bool ranOutBetweenWrites(int64_t queued, uint32_t written, std::chrono::nanoseconds elapsed,
                         uint32_t rate);
