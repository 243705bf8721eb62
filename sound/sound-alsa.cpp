// The sound layer on Linux, through ALSA: the queued samples are played by a
// worker thread of the open device, which marks them done once ALSA has
// drained them. From its start until it is joined, the worker is the only
// thread that calls ALSA on the device; it publishes the position for the
// others. Devices are what a user can play on, from ALSA's name hints,
// numbered in order; the default output is ALSA's "default".
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "sound/playback_position.h"
#include "sound/sound.h"

namespace {

// Every device is opened for these: ALSA's plugins convert them exactly, and
// a sound server takes them without padding (some pad 8-bit streams).
constexpr snd_pcm_format_t kDeviceFormat = SND_PCM_FORMAT_S16;

// About 20 ms at 44100 samples per second: the position follows the device
// closely while a write waits for room.
constexpr snd_pcm_uframes_t kChunkFrames = 1024;
constexpr unsigned kLatencyMicroseconds = 100000;

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own complaints on standard error by default; our error
// line is to be the only one.
void silenceAlsa() {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(ignoreAlsaError); });
}

struct HintsFree {
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};

struct TextFree {
    void operator()(char* text) const { std::free(text); }
};

using HintText = std::unique_ptr<char, TextFree>;

struct OutputDevice {
    std::string name;   // what snd_pcm_open takes
    std::string label;  // name and the first line of the description
};

// Converters and shims that ALSA's plugin packages define with hints: they
// play on another device, or nowhere, and are no output of their own.
constexpr std::string_view kPluginEntries[] = {
    "lavrate",    "samplerate", "speexrate", "speex", "upmix", "vdownmix", "a52",
    "usb_stream", "usbstream",  "arcam_av",  "jack",  "oss",   "null",
};

// The sound servers' entries, the one to use first where both are installed
// (PipeWire also answers PulseAudio's clients).
constexpr std::string_view kServerEntries[] = {"pipewire", "pulse"};

// The card in a card's hint such as "plughw:CARD=PCH,DEV=0", else empty.
std::string_view cardOf(std::string_view name) {
    const size_t at = name.find(":CARD=");
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view card = name.substr(at + 6);
    return card.substr(0, card.find(','));
}

std::string_view entryOf(std::string_view name) {
    return name.substr(0, name.find(':'));
}

struct Hint {
    std::string name;
    std::string firstLine;  // of the description
};

// ALSA hints several names for each card device: raw, converting, per
// channel layout, mixing. Each device gets one line, its plughw name, which
// converts formats and rates; a card whose devices ALSA hints no such name
// for (its extended hints are off) gets its sysdefault. "default" is the wave
// mapper's and gets no line, nor the cards' variants of it, which a server's
// configuration hook takes away while the server runs.
bool isListed(const Hint& hint, const std::vector<Hint>& hints) {
    const std::string_view entry = entryOf(hint.name);
    if (entry == "default" || std::find(std::begin(kPluginEntries), std::end(kPluginEntries),
                                        entry) != std::end(kPluginEntries)) {
        return false;
    }
    const std::string_view card = cardOf(hint.name);
    if (card.empty() || entry == "plughw") {
        return true;
    }
    return entry == "sysdefault" &&
           std::none_of(hints.begin(), hints.end(), [&](const Hint& other) {
               return entryOf(other.name) == "plughw" && cardOf(other.name) == card;
           });
}

// The hinted PCMs that can play, in ALSA's order. An entry without a name
// cannot be opened, so it is skipped.
std::vector<Hint> playbackHints() {
    silenceAlsa();
    std::vector<Hint> found;
    void** list = nullptr;
    if (snd_device_name_hint(-1, "pcm", &list) < 0) {
        return found;
    }
    const std::unique_ptr<void*, HintsFree> hints(list);
    for (void** hint = list; *hint != nullptr; ++hint) {
        const HintText name(snd_device_name_get_hint(*hint, "NAME"));
        const HintText direction(snd_device_name_get_hint(*hint, "IOID"));
        if (!name || (direction && std::strcmp(direction.get(), "Output") != 0)) {
            continue;
        }
        Hint entry{name.get(), ""};
        if (const HintText description{snd_device_name_get_hint(*hint, "DESC")}) {
            const char* text = description.get();
            entry.firstLine.assign(text, std::strcspn(text, "\n"));
        }
        found.push_back(std::move(entry));
    }
    return found;
}

std::vector<OutputDevice> readOutputDevices() {
    const std::vector<Hint> hints = playbackHints();
    std::vector<OutputDevice> devices;
    for (const Hint& hint : hints) {
        if (isListed(hint, hints)) {
            OutputDevice device{hint.name, hint.name};
            if (!hint.firstLine.empty()) {
                device.label.append(" ").append(hint.firstLine);
            }
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

// The list as soundOutputs last read it. An open numbers the devices by that
// one reading, so a run reads ALSA's hints once, and its numbers hold for
// the whole run.
std::optional<std::vector<OutputDevice>> listed;

const std::vector<OutputDevice>& outputDevices() {
    if (!listed) {
        listed = readOutputDevices();
    }
    return *listed;
}

bool hasSoundCard() {
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

// ALSA's or the system's reason for a negative errno.
std::string reason(int error) {
    return snd_strerror(error);
}

constexpr const char* kUseAFile = "Use -o FILE to save a WAV file instead.";

// Why an open failed, in the words a user can act on. A busy device is
// mostly a card that a sound server holds: the text then names the server's
// entry, where one is listed.
SoundResult openFailure(int32_t number, int error) {
    std::string text;
    if (error == -EBUSY) {
        const std::vector<OutputDevice>& devices = outputDevices();
        for (const std::string_view server : kServerEntries) {
            const auto found =
                std::find_if(devices.begin(), devices.end(),
                             [&](const OutputDevice& d) { return d.name == server; });
            if (found != devices.end()) {
                return {SoundStep::Open,
                        "The sound output device is busy: a sound server or another program "
                        "holds it. Play through the server with -d " +
                            std::to_string(found - devices.begin()) + " (" + found->name +
                            "), or use -o FILE to save a WAV file instead."};
            }
        }
        text = "The sound output device is busy: another program holds it. ";
    } else if (number < 0 && !hasSoundCard()) {
        text = "There is no sound output: no sound card, and no sound server running (" +
               reason(error) + "). ";
    } else if (error == -ECONNREFUSED) {
        text = "The sound output device cannot be opened: its sound server is not running (" +
               reason(error) + "). ";
    } else {
        text = "The sound output device cannot be opened: " + reason(error) + ". ";
    }
    return {SoundStep::Open, text + kUseAFile};
}

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

// The 8-bit samples as 16-bit ones, exactly: (sample - 128) * 256.
snd_pcm_sframes_t writeWide(snd_pcm_t* pcm, const uint8_t* samples, snd_pcm_uframes_t count) {
    int16_t wide[kChunkFrames];
    for (snd_pcm_uframes_t i = 0; i < count; ++i) {
        wide[i] = static_cast<int16_t>((samples[i] - 128) * 256);
    }
    return snd_pcm_writei(pcm, wide, count);
}

// What the device and its worker share. A worker that never comes back, on
// a device that takes nothing more, keeps it alive on its own.
struct Stream {
    std::unique_ptr<snd_pcm_t, PcmClose> pcm;
    const uint8_t* samples = nullptr;
    uint32_t count = 0;
    uint32_t rate = 0;
    // Samples played so far: written by the worker alone, read by anyone.
    std::atomic<uint32_t> played{0};
    // The position of the first underrun, -1 while there was none.
    std::atomic<int64_t> underrunAt{-1};
    // Set by stop(): the worker drops what is queued and ends.
    std::atomic<bool> stopRequested{false};
    // Set by the worker as it ends, after `error`.
    std::atomic<bool> done{false};
    // The worker's ALSA error when playback stopped early, else 0.
    int error = 0;
};

// Samples written less those ALSA still holds, kept within those written and
// never lower than before, as a device's delay may jump.
void publishPosition(Stream& stream, uint32_t written, snd_pcm_sframes_t delay) {
    const uint32_t played = samplesPlayed(written, delay);
    if (played > stream.played.load(std::memory_order_relaxed)) {
        stream.played.store(played);
    }
}

// The device's clock as the last write left it: it held `queued` samples.
struct LastWrite {
    std::chrono::steady_clock::time_point end;
    snd_pcm_sframes_t queued = 0;
};

// Writes all the samples, waits until the device has played them, then
// marks them done. An underrun stops the playback at once: the samples after
// it would reach the listener late. EPIPE is how a card and the pulse plugin
// report one; PipeWire's plugin plays silence through it instead, which shows
// on the clock. A write ALSA cannot recover from ends the playback early; it
// is marked done all the same, so the poll loop always ends, and the close
// returns the failure.
void play(Stream& stream) {
    snd_pcm_t* pcm = stream.pcm.get();
    uint32_t written = 0;
    int error = 0;
    std::optional<LastWrite> last;
    while (written < stream.count && error == 0 && !stream.stopRequested.load()) {
        const auto chunk = std::min<snd_pcm_uframes_t>(stream.count - written, kChunkFrames);
        const snd_pcm_sframes_t result = writeWide(pcm, stream.samples + written, chunk);
        if (result == -EPIPE) {
            // The device played all that was written and found nothing more.
            stream.underrunAt.store(written);
            break;
        }
        if (result < 0) {
            error = snd_pcm_recover(pcm, static_cast<int>(result), 1);
            continue;
        }
        const auto end = std::chrono::steady_clock::now();
        if (last && ranOutBetweenWrites(last->queued, static_cast<uint32_t>(result),
                                        end - last->end, stream.rate)) {
            stream.underrunAt.store(written);
            break;
        }
        written += static_cast<uint32_t>(result);
        // A device that cannot tell its delay (one that has just recovered)
        // gives the next write no clock to go by, nor one that has not
        // started: it plays nothing yet, so a wait before its start leaves no
        // gap.
        snd_pcm_sframes_t delay = 0;
        const bool timed = snd_pcm_delay(pcm, &delay) == 0;
        if (timed) {
            publishPosition(stream, written, delay);
        }
        if (timed && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
            last = LastWrite{end, delay};
        } else {
            last.reset();
        }
    }
    if (stream.stopRequested.load() || stream.underrunAt.load() >= 0) {
        snd_pcm_drop(pcm);
    } else if (error == 0) {
        error = snd_pcm_drain(pcm);
    }
    stream.error = error;
    stream.done.store(true);
}

class AlsaDevice final : public SoundDevice {
  public:
    AlsaDevice(snd_pcm_t* pcm, uint32_t rate) : stream_(std::make_shared<Stream>()) {
        stream_->pcm.reset(pcm);
        stream_->rate = rate;
    }

    ~AlsaDevice() override { endWorker(); }

    SoundResult queue(const uint8_t* samples, uint32_t count) override {
        stream_->samples = samples;
        stream_->count = count;
        try {
            worker_ = std::thread([stream = stream_] { play(*stream); });
        } catch (const std::system_error& error) {
            return {SoundStep::Queue,
                    "Playback cannot start: " + reason(-error.code().value()) + "."};
        }
        return {};
    }

    bool done() override { return stream_->done.load(); }

    uint32_t position() override { return stream_->played.load(); }

    std::optional<uint32_t> underrunAt() override {
        const int64_t at = stream_->underrunAt.load();
        return at < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(at));
    }

    void stop() override { stream_->stopRequested.store(true); }

    // A playback that stopped early is the result: nothing may look played
    // that was not.
    SoundResult close() override {
        endWorker();
        // The worker sets `error` before `done`, and neither after.
        const int error = stream_->done.load() ? stream_->error : 0;
        stream_.reset();
        if (error != 0) {
            return {SoundStep::Queue, "Playback stopped before the end: " + reason(error) + "."};
        }
        return {};
    }

  private:
    // Joins a worker that is done. One that is not is told to stop and left
    // to itself: it may wait in a write for ever.
    void endWorker() {
        if (!worker_.joinable()) {
            return;
        }
        if (stream_->done.load()) {
            worker_.join();
        } else {
            stream_->stopRequested.store(true);
            worker_.detach();
        }
    }

    std::shared_ptr<Stream> stream_;
    std::thread worker_;
};

}  // namespace

std::vector<std::string> soundOutputs() {
    listed = readOutputDevices();
    std::vector<std::string> labels;
    for (const OutputDevice& device : *listed) {
        labels.push_back(device.label);
    }
    return labels;
}

// The device gets the samples as kDeviceFormat.
SoundResult openSoundOutput(int32_t number, uint32_t rate, std::unique_ptr<SoundDevice>& opened) {
    std::string name = "default";
    if (number >= 0) {
        const std::vector<OutputDevice>& devices = outputDevices();
        if (static_cast<size_t>(number) >= devices.size()) {
            return {SoundStep::Open,
                    "There is no sound output device of that number (-l lists them)."};
        }
        name = devices[static_cast<size_t>(number)].name;
    }
    silenceAlsa();
    // Not blocking, so that a card in use fails at once instead of waiting
    // until it is free; the writes then block again.
    snd_pcm_t* pcm = nullptr;
    const int error = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        return openFailure(number, error);
    }
    auto device = std::make_unique<AlsaDevice>(pcm, rate);
    int refused = snd_pcm_nonblock(pcm, 0);
    if (refused == 0) {
        refused = snd_pcm_set_params(pcm, kDeviceFormat, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                                     kLatencyMicroseconds);
    }
    if (refused < 0) {
        return {SoundStep::Open,
                "The sound output device refuses 16-bit mono samples at this sample rate: " +
                    reason(refused) + "."};
    }
    opened = std::move(device);
    return {};
}
