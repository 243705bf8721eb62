// The sound service on Linux, through ALSA: a queued buffer is played by a
// worker thread of the open device, which sets WHDR_DONE once ALSA has drained
// it. Devices are ALSA's playback PCMs from its name hints, numbered in order;
// WAVE_MAPPER is ALSA's "default".
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "waveout.h"
#include "waveout_service.h"

namespace {

// A result code is one of these kinds in its low byte and, where ALSA or the
// system gave a reason, that errno above it, so its text can name the reason.
enum Failure : MMRESULT {
    kNoSuchDevice = 1,
    kOpenRefused = 2,
    kFormatRefused = 3,
    kCannotStart = 4,
    kPlaybackFailed = 5,
    kUnknownCode = 6,
};

MMRESULT failure(Failure kind, int error) {
    // ALSA's and the system's errors are negative errnos, all below 2^24.
    return kind | static_cast<MMRESULT>(-error) << 8;
}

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

// The hinted PCMs that can play, in ALSA's order. An entry without a name
// cannot be opened, so it gets no number.
std::vector<OutputDevice> outputDevices() {
    silenceAlsa();
    std::vector<OutputDevice> devices;
    void** list = nullptr;
    if (snd_device_name_hint(-1, "pcm", &list) < 0) {
        return devices;
    }
    const std::unique_ptr<void*, HintsFree> hints(list);
    for (void** hint = list; *hint != nullptr; ++hint) {
        const HintText name(snd_device_name_get_hint(*hint, "NAME"));
        const HintText direction(snd_device_name_get_hint(*hint, "IOID"));
        if (!name || (direction && std::strcmp(direction.get(), "Output") != 0)) {
            continue;
        }
        OutputDevice device{name.get(), name.get()};
        if (const HintText description{snd_device_name_get_hint(*hint, "DESC")}) {
            const char* text = description.get();
            if (const size_t firstLine = std::strcspn(text, "\n"); firstLine > 0) {
                device.label.append(" ").append(text, firstLine);
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

// 8-bit samples as 16-bit ones, for a device that refuses 8-bit.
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
    bool wide = false;
    // Samples handed to ALSA so far, counted by the worker.
    std::atomic<uint32_t> written{0};
    // The worker's ALSA error when playback stopped early, else 0; read
    // only once the worker has been joined.
    int error = 0;
    // The last position answered, so that it never goes backwards.
    uint32_t position = 0;
    uint32_t count = 0;
    // Declared last: joined before the members it uses are destroyed.
    std::jthread worker;
};

namespace {

// Writes the whole buffer, waits until the device has played it, then marks
// the header done. A write ALSA cannot recover from ends the playback early;
// the header is marked done all the same, so the poll loop always ends, and
// the close reports the failure.
void play(WaveOutDevice& device, WAVEHDR& header) {
    snd_pcm_t* pcm = device.pcm.get();
    const auto* samples = reinterpret_cast<const uint8_t*>(header.lpData);
    uint32_t done = 0;
    int error = 0;
    while (done < device.count && error == 0) {
        const auto chunk = std::min<snd_pcm_uframes_t>(device.count - done, kChunkFrames);
        snd_pcm_sframes_t result = device.wide ? writeWide(pcm, samples + done, chunk)
                                               : snd_pcm_writei(pcm, samples + done, chunk);
        if (result < 0) {
            error = snd_pcm_recover(pcm, static_cast<int>(result), 1);
            continue;
        }
        done += static_cast<uint32_t>(result);
        device.written.store(done);
    }
    if (error == 0) {
        error = snd_pcm_drain(pcm);
    }
    device.error = error;
    header.dwFlags.fetch_or(WHDR_DONE);
}

}  // namespace

UINT waveOutGetNumDevs() {
    return static_cast<UINT>(outputDevices().size());
}

MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, WAVEOUTCAPSA* caps, UINT size) {
    const std::vector<OutputDevice> devices = outputDevices();
    const bool known = deviceId < devices.size();
    std::snprintf(caps->szPname, std::min<size_t>(size, sizeof caps->szPname), "%s",
                  known ? devices[deviceId].label.c_str() : "");
    return known ? MMSYSERR_NOERROR : failure(kNoSuchDevice, 0);
}

// The format is the module's one: 8-bit unsigned mono at the given rate.
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR,
                     DWORD_PTR, DWORD) {
    std::string name = "default";
    if (deviceId != WAVE_MAPPER) {
        const std::vector<OutputDevice> devices = outputDevices();
        if (deviceId >= devices.size()) {
            return failure(kNoSuchDevice, 0);
        }
        name = devices[deviceId].name;
    }
    silenceAlsa();
    snd_pcm_t* opened = nullptr;
    const int error = snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        return failure(kOpenRefused, error);
    }
    auto device = std::make_unique<WaveOutDevice>();
    device->pcm.reset(opened);
    const auto setFormat = [&](snd_pcm_format_t sampleFormat) {
        return snd_pcm_set_params(opened, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                  format->nSamplesPerSec, 1, kLatencyMicroseconds);
    };
    if (setFormat(SND_PCM_FORMAT_U8) < 0) {
        const int wideError = setFormat(SND_PCM_FORMAT_S16);
        if (wideError < 0) {
            return failure(kFormatRefused, wideError);
        }
        device->wide = true;
    }
    *handle = device.release();
    return MMSYSERR_NOERROR;
}

// Nothing to prepare or release: the worker reads the samples in place.
MMRESULT waveOutPrepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT) {
    handle->count = header->dwBufferLength;
    try {
        handle->worker = std::jthread(play, std::ref(*handle), std::ref(*header));
    } catch (const std::system_error& error) {
        return failure(kCannotStart, -error.code().value());
    }
    return MMSYSERR_NOERROR;
}

// Samples written less those ALSA still holds; kept within the buffer and
// never lower than before, as a device's delay may jump. ALSA serialises its
// streaming calls on a PCM, so this may ask while the worker writes or drains.
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT) {
    // The count first: a write finishing in between only makes this lower.
    const int64_t written = handle->written.load();
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(handle->pcm.get(), &delay) == 0) {
        const int64_t played = std::clamp<int64_t>(written - delay, 0, handle->count);
        handle->position = std::max(handle->position, static_cast<uint32_t>(played));
    }
    time->wType = TIME_SAMPLES;
    time->u.sample = handle->position;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return MMSYSERR_NOERROR;
}

// Joins the worker and closes the device. A playback that stopped early ends
// the run here with the queue step's error line: nothing may look played
// that was not.
MMRESULT waveOutClose(HWAVEOUT handle) {
    std::unique_ptr<WaveOutDevice> device(handle);
    if (device->worker.joinable()) {
        device->worker.join();
    }
    const int error = device->error;
    device.reset();
    if (error != 0) {
        reportWaveError(failure(kPlaybackFailed, error), 60);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, UINT size) {
    const int reason = -static_cast<int>(code >> 8);
    switch (code & 0xFF) {
        case kNoSuchDevice:
            std::snprintf(text, size,
                          "There is no sound output device of that number (-l lists them).");
            break;
        case kOpenRefused:
            std::snprintf(text, size, "The sound output device cannot be opened: %s.",
                          snd_strerror(reason));
            break;
        case kFormatRefused:
            std::snprintf(
                text, size,
                "The sound output device refuses 8-bit mono samples at this sample rate: %s.",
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
