#include "sound/playback_position.h"

#include <gtest/gtest.h>

#include <chrono>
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

// At 1000 samples a second: 100 held after one write and 50 more from the
// next are 150 ms of sound, and the clock's slack is 20 ms.
TEST(PlaybackPosition, RanOutWhenTheGapOutlastsWhatWasQueued) {
    using std::chrono::milliseconds;
    struct Case {
        int64_t queued;
        uint32_t written;
        std::chrono::nanoseconds elapsed;
        bool ranOut;
    };
    const Case cases[] = {
        {100, 50, milliseconds(150), false},
        {100, 50, milliseconds(170), false},
        {100, 50, milliseconds(171), true},
        {100, 50, std::chrono::seconds(3), true},
        // A write that waited long for room held the device busy throughout.
        {1000, 50, milliseconds(1000), false},
        // Nothing held, or a delay the device could not tell: no clock.
        {0, 50, std::chrono::seconds(3), false},
        {-1, 50, std::chrono::seconds(3), false},
        // Far more held than an hour plays, in no overflow.
        {INT64_MAX, UINT32_MAX, std::chrono::hours(1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ranOutBetweenWrites(c.queued, c.written, c.elapsed, 1000), c.ranOut)
            << "queued " << c.queued << ", written " << c.written << ", after " << c.elapsed.count()
            << " ns";
    }
    EXPECT_FALSE(ranOutBetweenWrites(100, 50, std::chrono::seconds(3), 0)) << "no rate";
}
