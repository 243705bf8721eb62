// The sound layer for systems we have no audio layer for: nothing to list,
// and playing points to a WAV file instead.
#include <gtest/gtest.h>

#include "sound/playback.h"

namespace {

TEST(NoSound, ListsNothing) {
    EXPECT_TRUE(soundOutputs().empty());
}

TEST(NoSound, PlayingFailsAtTheOpenAndPointsToAWavFile) {
    const uint8_t samples[] = {228, 28};
    int shown = 0;
    const SoundResult result =
        playSamples(-1, 44100, samples, 2, [&](PlaybackEvent, uint32_t) { ++shown; });
    EXPECT_EQ(result.step, SoundStep::Open);
    EXPECT_EQ(result.text,
              "No sound output is available: this build has no audio support. Use -o FILE to "
              "save a WAV file instead.");
    EXPECT_EQ(shown, 0);
}

}  // namespace
