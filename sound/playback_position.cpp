#include "sound/playback_position.h"

#include <algorithm>

uint32_t samplesPlayed(uint32_t written, int64_t delay) {
    // The delay is bounded first, so no delay, however far off, overflows.
    const int64_t held = std::clamp<int64_t>(delay, 0, written);
    return static_cast<uint32_t>(int64_t{written} - held);
}
