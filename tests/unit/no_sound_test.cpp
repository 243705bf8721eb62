// The sound layer for systems we have no audio layer for: nothing to list,
// and playing says what to do instead.
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "encoder/waveout.h"

namespace {

TEST(NoSound, ListsNothing) {
    EXPECT_EQ(stdoutOf([] { listDevices(); }), "");
}

TEST(NoSound, PlayingPointsToAWavFile) {
    const uint8_t samples[] = {228, 28};
    EXPECT_EXIT(playSamples(-1, samples, 44100, 2), testing::ExitedWithCode(1),
                "^\\.\\\\waveout:48: No sound output is available: this build has no audio "
                "support\\. Use -o FILE to save a WAV file instead\\.\n$");
}

}  // namespace
