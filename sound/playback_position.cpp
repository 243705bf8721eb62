#include "sound/playback_position.h"

#include <algorithm>

namespace {

// More than a poll of the sound servers' clocks and a scheduler's tick, far
// less than the 100 ms that a device holds.
constexpr std::chrono::milliseconds kClockSlack{20};

}  // namespace

uint32_t samplesPlayed(uint32_t written, int64_t delay) {
    // The delay is bounded first, so no delay, however far off, overflows.
    const int64_t held = std::clamp<int64_t>(delay, 0, written);
    return static_cast<uint32_t>(int64_t{written} - held);
}

bool ranOutBetweenWrites(int64_t queued, uint32_t written, std::chrono::nanoseconds elapsed,
                         uint32_t rate) {
    if (queued <= 0 || rate == 0) {
        return false;
    }
    // No device holds more than 2^32 samples; so bounded, the samples in
    // nanoseconds stay below 2^63, in integers alike on every processor.
    const int64_t held = std::min<int64_t>(queued, UINT32_MAX) + written;
    const std::chrono::nanoseconds playable{held * 1000000000 / rate};
    return elapsed - kClockSlack > playable;
}
