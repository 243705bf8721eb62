#include "sound/playback_position.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(PlaybackPosition, PlayedIsWrittenLessDelayWithinZeroAndWritten) {
    struct Case {
        uint32_t written;
        int64_t delay;
        uint32_t played;
    };
    const Case cases[] = {
        {0, 0, 0},
        {4096, 0, 4096},
        {4096, 1, 4095},
        {4096, 4096, 0},
        // More held than written, as a device's delay may report early on:
        // nothing played yet, never "all played".
        {4096, 4097, 0},
        {100, 65536, 0},
        {UINT32_MAX, int64_t{UINT32_MAX} + 1, 0},
        {1, INT64_MAX, 0},
        // A negative delay, after an underrun: all played, no more.
        {4096, -1, 4096},
        {4096, INT64_MIN, 4096},
        {UINT32_MAX, 1, UINT32_MAX - 1},
        {UINT32_MAX, -5, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(samplesPlayed(c.written, c.delay), c.played)
            << "written " << c.written << ", delay " << c.delay;
    }
}
