// How far a sound device has played a buffer, from what was written to it and
// what it still holds. Kept apart from the sound layer that asks, so that it
// builds and is tested on every system, with or without that layer.
#pragma once

#include <cstdint>

// Samples played of the `written` ones when the device still holds `delay`
// of them: within 0 and `written`, as a device's delay may run ahead of the
// writes or fall negative after an underrun. The arithmetic is signed 64-bit
// whatever the width of the device's own count, so a delay larger than what
// was written never wraps into "all played".
uint32_t samplesPlayed(uint32_t written, int64_t delay);
