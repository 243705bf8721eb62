// The playback loop against a scripted device: what it shows, when it stops
// the device, and which step it names when something fails.
#include "sound/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Plays by a script: each poll takes the next position (the last one
// stays), and the samples are done after `pollsUntilDone` polls.
class ScriptedDevice final : public SoundDevice {
  public:
    std::vector<uint32_t> positions{0};
    int pollsUntilDone = 0;
    // Reported from this poll on.
    std::optional<uint32_t> underrun;
    int underrunFromPoll = 0;
    SoundResult queueResult;
    SoundResult closeResult;
    std::vector<std::string> calls;

    SoundResult queue(const uint8_t*, uint32_t count) override {
        calls.push_back("queue " + std::to_string(count));
        return queueResult;
    }
    bool done() override { return stopped_ || polls_ >= pollsUntilDone; }
    uint32_t position() override {
        const size_t at = std::min<size_t>(polls_, positions.size() - 1);
        ++polls_;
        return positions[at];
    }
    std::optional<uint32_t> underrunAt() override {
        return polls_ >= underrunFromPoll ? underrun : std::nullopt;
    }
    void stop() override {
        calls.push_back("stop");
        stopped_ = true;
    }
    SoundResult close() override {
        calls.push_back("close");
        return closeResult;
    }

  private:
    int polls_ = 0;
    bool stopped_ = false;
};

// The events as text: "3%" for a progress update, "played", "cut".
struct Shown {
    std::vector<std::string> events;

    PlaybackCallback callback() {
        return [this](PlaybackEvent event, uint32_t percent) {
            switch (event) {
                case PlaybackEvent::Progress:
                    events.push_back(std::to_string(percent) + "%");
                    break;
                case PlaybackEvent::Played:
                    events.push_back("played");
                    break;
                case PlaybackEvent::Cut:
                    events.push_back("cut");
                    break;
            }
        };
    }
};

const uint8_t kSamples[1] = {228};

TEST(Playback, ShowsEachPollsShareThenPlayedAndCloses) {
    struct Case {
        const char* what;
        uint32_t count;
        std::vector<uint32_t> positions;
        int polls;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"done before the first poll", 200, {0}, 0, {"played"}},
        {"whole percent, rounded down",
         200,
         {0, 1, 199, 200},
         4,
         {"0%", "0%", "99%", "100%", "played"}},
        // p * 100 needs more than 32 bits from a count of 42949673 up.
        {"the largest count", INT32_MAX, {INT32_MAX - 1, INT32_MAX}, 2, {"99%", "100%", "played"}},
        {"past 2^32 / 100", 50000000, {42949673, 49999999}, 2, {"85%", "99%", "played"}},
    };
    for (const Case& c : cases) {
        ScriptedDevice device;
        device.positions = c.positions;
        device.pollsUntilDone = c.polls;
        Shown shown;
        const SoundResult result = playOn(device, kSamples, c.count, shown.callback());
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.text;
        EXPECT_EQ(shown.events, c.shown) << c.what;
        EXPECT_EQ(device.calls,
                  (std::vector<std::string>{"queue " + std::to_string(c.count), "close"}))
            << c.what;
    }
}

TEST(Playback, AFailedStepIsReturnedAsItCame) {
    // Refused when queued: nothing is shown, and the caller's destruction
    // of the device releases it.
    for (const SoundStep step : {SoundStep::Prepare, SoundStep::Queue}) {
        ScriptedDevice device;
        device.queueResult = {step, "refused"};
        Shown shown;
        const SoundResult result = playOn(device, kSamples, 2, shown.callback());
        EXPECT_EQ(result.step, step);
        EXPECT_EQ(result.text, "refused");
        EXPECT_TRUE(shown.events.empty());
        EXPECT_EQ(device.calls, std::vector<std::string>{"queue 2"});
    }
    // Played out but failed at the close: the line is blanked first.
    ScriptedDevice device;
    device.pollsUntilDone = 1;
    device.closeResult = {SoundStep::Queue, "Playback stopped before the end: gone."};
    Shown shown;
    const SoundResult result = playOn(device, kSamples, 2, shown.callback());
    EXPECT_EQ(result.step, SoundStep::Queue);
    EXPECT_EQ(result.text, "Playback stopped before the end: gone.");
    EXPECT_EQ(shown.events, (std::vector<std::string>{"0%", "played"}));
}

// 5 s of polls each: the stall check runs on the steady clock.
TEST(Playback, APositionThatStandsBeforeTheEndIsAStall) {
    ScriptedDevice device;
    device.positions = {0, 1};
    device.pollsUntilDone = 1000;
    Shown shown;
    const SoundResult result = playOn(device, kSamples, 2, shown.callback());
    EXPECT_EQ(result.step, SoundStep::Queue);
    EXPECT_EQ(result.text, "The sound output stopped playing.");
    ASSERT_GE(shown.events.size(), 3u);
    EXPECT_EQ(shown.events.front(), "0%");
    EXPECT_EQ(shown.events[shown.events.size() - 2], "50%");
    EXPECT_EQ(shown.events.back(), "cut");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"queue 2", "stop"}));
}

TEST(Playback, APositionThatStandsAtTheEndIsNoStall) {
    // A device that counts all as played while it still drains.
    ScriptedDevice device;
    device.positions = {2};
    device.pollsUntilDone = 120;
    Shown shown;
    const SoundResult result = playOn(device, kSamples, 2, shown.callback());
    EXPECT_TRUE(result.ok()) << result.text;
    EXPECT_EQ(shown.events.back(), "played");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"queue 2", "close"}));
}

// The device ran out of samples: the sound stops there, the progress line
// is ended, and the share named is where the underrun was, wherever the
// position stood at the last poll.
TEST(Playback, AnUnderrunStopsThePlaybackAndNamesItsShare) {
    struct Case {
        const char* what;
        uint32_t count;
        uint32_t at;
        int fromPoll;
        int polls;
        std::vector<std::string> shown;
        const char* share;
    };
    const Case cases[] = {
        {"while playing", 200, 101, 2, 1000, {"0%", "50%", "cut"}, "50%"},
        {"as the worker ended", 200, 150, 2, 2, {"0%", "50%", "cut"}, "75%"},
        {"before the first poll", 3, 2, 0, 1000, {"cut"}, "66%"},
        {"past 2^32 / 100", 50000000, 49999999, 1, 1000, {"0%", "cut"}, "99%"},
    };
    for (const Case& c : cases) {
        ScriptedDevice device;
        device.positions = {0, c.count / 2};
        device.pollsUntilDone = c.polls;
        device.underrun = c.at;
        device.underrunFromPoll = c.fromPoll;
        Shown shown;
        const SoundResult result = playOn(device, kSamples, c.count, shown.callback());
        EXPECT_EQ(result.step, SoundStep::Queue) << c.what;
        EXPECT_EQ(result.text, std::string("Playback was interrupted at ") + c.share +
                                   " (the sound output ran out of samples); play it again.")
            << c.what;
        EXPECT_EQ(shown.events, c.shown) << c.what;
        EXPECT_EQ(device.calls,
                  (std::vector<std::string>{"queue " + std::to_string(c.count), "stop"}))
            << c.what;
    }
}

}  // namespace
