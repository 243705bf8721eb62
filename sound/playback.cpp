#include "sound/playback.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/signals.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// A device whose position stands this long while samples remain has
// stopped playing; no device waits that long between two of its periods.
constexpr auto kLongestStall = std::chrono::seconds(5);

// Drops what is queued and waits a moment for the layer to be done; a
// device that takes nothing more is left to the end of the process.
void stopPlaying(SoundDevice& device) {
    device.stop();
    for (int waited = 0; waited < 20 && !device.done(); ++waited) {
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Ends the hold; a signal noted meanwhile ends the process now.
void releaseSignals() {
    holdSignals(false);
    if (const int signal = heldSignal(); signal != 0) {
        endBySignal(signal);
    }
}

// Stops the sound before its end: the progress line is ended, not blanked,
// and `why` goes back.
SoundResult cutShort(SoundDevice& device, const PlaybackCallback& show, SoundResult why) {
    stopPlaying(device);
    show(PlaybackEvent::Cut, 0);
    releaseSignals();
    return why;
}

// The device ran out of samples at `at`: the listener got a gap there, and
// a tape recorded through it is spoilt.
SoundResult interrupted(uint32_t at, uint32_t count) {
    const uint64_t percent = uint64_t{at} * 100 / count;
    return {SoundStep::Queue, "Playback was interrupted at " + std::to_string(percent) +
                                  "% (the sound output ran out of samples); play it again."};
}

}  // namespace

SoundResult playOn(SoundDevice& device, const uint8_t* samples, uint32_t count,
                   const PlaybackCallback& show) {
    if (SoundResult queued = device.queue(samples, count); !queued.ok()) {
        return queued;
    }

    // A signal meanwhile is only noted, so that the sound stops before the
    // process ends by it.
    holdSignals(true);
    uint32_t lastPosition = 0;
    auto lastMove = std::chrono::steady_clock::now();
    while (!device.done()) {
        if (const int signal = heldSignal(); signal != 0) {
            stopPlaying(device);
            endBySignal(signal);
        }
        if (device.underrunAt()) {
            break;
        }
        const uint32_t position = device.position();
        const auto now = std::chrono::steady_clock::now();
        if (position != lastPosition) {
            lastPosition = position;
            lastMove = now;
        } else if (position < count && now - lastMove >= kLongestStall) {
            return cutShort(device, show, {SoundStep::Queue, "The sound output stopped playing."});
        }
        // 64 bits: p * 100 overflows 32 for any count above 42949672.
        show(PlaybackEvent::Progress, static_cast<uint32_t>(uint64_t{position} * 100 / count));
        std::this_thread::sleep_for(kPollInterval);
    }
    if (const std::optional<uint32_t> at = device.underrunAt()) {
        return cutShort(device, show, interrupted(*at, count));
    }
    show(PlaybackEvent::Played, 100);
    releaseSignals();
    // A playback that stopped early must not pass for played: the close
    // says so.
    return device.close();
}

SoundResult playSamples(int32_t number, uint32_t rate, const uint8_t* samples, uint32_t count,
                        const PlaybackCallback& show) {
    std::unique_ptr<SoundDevice> device;
    if (SoundResult opened = openSoundOutput(number, rate, device); !opened.ok()) {
        return opened;
    }
    return playOn(*device, samples, count, show);
}
