// The sound service on Linux, through ALSA: a queued buffer is played by a
// worker thread of the open device, which sets WHDR_DONE once ALSA has drained
// it. From its start until it is joined, the worker is the only thread that
// calls ALSA on the device; it publishes the position for the others. Devices
// are what a user can play on, from ALSA's name hints, numbered in order;
// WAVE_MAPPER is ALSA's "default".
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

#include "playback_position.h"
#include "waveout_service.h"

namespace {

// A result code is one of these kinds in its low byte and a detail above it:
// where ALSA or the system gave a reason, that errno, so that the text can
// name the reason; for a busy device, the server's entry.
enum Failure : MMRESULT {
    kNoSuchDevice = 1,
    kOpenRefused = 2,
    kFormatRefused = 3,
    kCannotStart = 4,
    kPlaybackFailed = 5,
    kNoOutput = 6,
    kNoServer = 7,
    kDeviceBusy = 8,
    kUnknownCode = 9,
};

MMRESULT failure(Failure kind, int error) {
    // ALSA's and the system's errors are negative errnos, all below 2^24.
    return kind | static_cast<MMRESULT>(-error) << 8;
}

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

// The list as waveOutGetNumDevs last read it. The other calls number the
// devices by that one reading, so a listing reads ALSA's hints once, and its
// numbers hold for the whole run.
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

// Why an open failed, in the words a user can act on. A busy device is
// mostly a card that a sound server holds: the code then carries the
// server's entry, plus 1, 0 when none is listed.
MMRESULT openFailure(UINT deviceId, int error) {
    if (error == -EBUSY) {
        const std::vector<OutputDevice>& devices = outputDevices();
        for (const std::string_view server : kServerEntries) {
            const auto found =
                std::find_if(devices.begin(), devices.end(),
                             [&](const OutputDevice& d) { return d.name == server; });
            if (found != devices.end()) {
                return kDeviceBusy | static_cast<MMRESULT>(found - devices.begin() + 1) << 8;
            }
        }
        return kDeviceBusy;
    }
    if (deviceId == WAVE_MAPPER && !hasSoundCard()) {
        return failure(kNoOutput, error);
    }
    return failure(error == -ECONNREFUSED ? kNoServer : kOpenRefused, error);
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

}  // namespace

struct WaveOutDevice {
    std::unique_ptr<snd_pcm_t, PcmClose> pcm;
    // Samples played so far: written by the worker alone, read by anyone.
    std::atomic<uint32_t> played{0};
    // The worker's ALSA error when playback stopped early, else 0; read
    // only once the worker has been joined.
    int error = 0;
    // Set by waveOutReset: the worker drops what is queued and stops.
    std::atomic<bool> stopRequested{false};
    // Declared last: joined before the members it uses are destroyed.
    std::jthread worker;
};

namespace {

// Samples written less those ALSA still holds, kept within those written and
// never lower than before, as a device's delay may jump.
void publishPosition(WaveOutDevice& device, uint32_t written) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(device.pcm.get(), &delay) < 0) {
        return;
    }
    const uint32_t played = samplesPlayed(written, delay);
    if (played > device.played.load(std::memory_order_relaxed)) {
        device.played.store(played);
    }
}

// Writes the whole buffer, waits until the device has played it, then marks
// the header done. A write ALSA cannot recover from ends the playback early;
// the header is marked done all the same, so the poll loop always ends, and
// the close returns the failure.
void play(WaveOutDevice& device, WAVEHDR& header) {
    snd_pcm_t* pcm = device.pcm.get();
    const auto* samples = reinterpret_cast<const uint8_t*>(header.lpData);
    const uint32_t count = header.dwBufferLength;
    uint32_t written = 0;
    int error = 0;
    while (written < count && error == 0 && !device.stopRequested.load()) {
        const auto chunk = std::min<snd_pcm_uframes_t>(count - written, kChunkFrames);
        const snd_pcm_sframes_t result = writeWide(pcm, samples + written, chunk);
        if (result < 0) {
            error = snd_pcm_recover(pcm, static_cast<int>(result), 1);
            continue;
        }
        written += static_cast<uint32_t>(result);
        publishPosition(device, written);
    }
    if (device.stopRequested.load()) {
        snd_pcm_drop(pcm);
    } else if (error == 0) {
        error = snd_pcm_drain(pcm);
    }
    device.error = error;
    std::atomic_ref<DWORD>(header.dwFlags).fetch_or(WHDR_DONE);
}

}  // namespace

UINT waveOutGetNumDevs() {
    listed = readOutputDevices();
    return static_cast<UINT>(listed->size());
}

MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, WAVEOUTCAPSA* caps, UINT size) {
    const std::vector<OutputDevice>& devices = outputDevices();
    const bool known = deviceId < devices.size();
    std::snprintf(caps->szPname, std::min<size_t>(size, sizeof caps->szPname), "%s",
                  known ? devices[deviceId].label.c_str() : "");
    return known ? MMSYSERR_NOERROR : failure(kNoSuchDevice, 0);
}

// The format asked for is the module's one, 8-bit unsigned mono at the given
// rate; the device gets it as kDeviceFormat.
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR,
                     DWORD_PTR, DWORD) {
    std::string name = "default";
    if (deviceId != WAVE_MAPPER) {
        const std::vector<OutputDevice>& devices = outputDevices();
        if (deviceId >= devices.size()) {
            return failure(kNoSuchDevice, 0);
        }
        name = devices[deviceId].name;
    }
    silenceAlsa();
    // Not blocking, so that a card in use fails at once instead of waiting
    // until it is free; the writes then block again.
    snd_pcm_t* opened = nullptr;
    const int error =
        snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        return openFailure(deviceId, error);
    }
    auto device = std::make_unique<WaveOutDevice>();
    device->pcm.reset(opened);
    int refused = snd_pcm_nonblock(opened, 0);
    if (refused == 0) {
        refused = snd_pcm_set_params(opened, kDeviceFormat, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                     format->nSamplesPerSec, 1, kLatencyMicroseconds);
    }
    if (refused < 0) {
        return failure(kFormatRefused, refused);
    }
    *handle = device.release();
    return MMSYSERR_NOERROR;
}

// Nothing to prepare or release: the worker reads the samples in place.
MMRESULT waveOutPrepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT) {
    try {
        handle->worker = std::jthread(play, std::ref(*handle), std::ref(*header));
    } catch (const std::system_error& error) {
        return failure(kCannotStart, -error.code().value());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT) {
    time->wType = TIME_SAMPLES;
    time->u.sample = handle->played.load();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    handle->stopRequested.store(true);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return MMSYSERR_NOERROR;
}

// Joins the worker and closes the device. A playback that stopped early is
// the result: nothing may look played that was not.
MMRESULT waveOutClose(HWAVEOUT handle) {
    const std::unique_ptr<WaveOutDevice> device(handle);
    if (device->worker.joinable()) {
        device->worker.join();
    }
    return device->error == 0 ? MMSYSERR_NOERROR : failure(kPlaybackFailed, device->error);
}

MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, UINT size) {
    const int reason = -static_cast<int>(code >> 8);
    switch (code & 0xFF) {
        case kNoSuchDevice:
            std::snprintf(text, size,
                          "There is no sound output device of that number (-l lists them).");
            break;
        case kOpenRefused:
            std::snprintf(text, size,
                          "The sound output device cannot be opened: %s. Use -o FILE to save a "
                          "WAV file instead.",
                          snd_strerror(reason));
            break;
        case kNoOutput:
            std::snprintf(text, size,
                          "There is no sound output: no sound card, and no sound server running "
                          "(%s). Use -o FILE to save a WAV file instead.",
                          snd_strerror(reason));
            break;
        case kNoServer:
            std::snprintf(text, size,
                          "The sound output device cannot be opened: its sound server is not "
                          "running (%s). Use -o FILE to save a WAV file instead.",
                          snd_strerror(reason));
            break;
        case kDeviceBusy:
            if (const UINT server = code >> 8; server > 0 && server <= outputDevices().size()) {
                std::snprintf(text, size,
                              "The sound output device is busy: a sound server or another program "
                              "holds it. Play through the server with -d %u (%s), or use -o FILE "
                              "to save a WAV file instead.",
                              server - 1, outputDevices()[server - 1].name.c_str());
            } else {
                std::snprintf(text, size,
                              "The sound output device is busy: another program holds it. Use -o "
                              "FILE to save a WAV file instead.");
            }
            break;
        case kFormatRefused:
            std::snprintf(
                text, size,
                "The sound output device refuses 16-bit mono samples at this sample rate: %s.",
                snd_strerror(reason));
            break;
        case kCannotStart:
            std::snprintf(text, size, "Playback cannot start: %s.", snd_strerror(reason));
            break;
        case kPlaybackFailed:
            std::snprintf(text, size, "Playback stopped before the end: %s.", snd_strerror(reason));
            break;
        default:
            std::snprintf(text, size, "Unknown sound output error %u.", code);
            return kUnknownCode;
    }
    return MMSYSERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
