// Playback and the device list on the waveform-audio service (see
// waveout_service.h).
#include "waveout.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "common/signals.h"
#include "waveout_service.h"

namespace {

// The line numbers of the error report, each naming the step the service
// refused; tapecast(1) lists them under DIAGNOSTICS.
constexpr int32_t kOpenStepLine = 48;
constexpr int32_t kPrepareStepLine = 57;
constexpr int32_t kPlayStepLine = 60;

// A device whose position stands this long while samples remain has
// stopped playing; no device waits that long between two of its periods.
constexpr auto kLongestStall = std::chrono::seconds(5);

[[noreturn]] void failAtStep(int32_t line, const char* text) {
    std::cerr << ".\\waveout:" << line << ": " << text << std::endl;
    std::exit(1);
}

bool isDone(WAVEHDR& header) {
    return (std::atomic_ref<DWORD>(header.dwFlags).load() & WHDR_DONE) != 0;
}

// Drops what is queued and waits a moment for the service to mark the
// buffer done; a device that takes nothing more is left to the end of the
// process, which closes it.
void stopPlaying(HWAVEOUT handle, WAVEHDR& header) {
    waveOutReset(handle);
    for (int waited = 0; waited < 20 && !isDone(header); ++waited) {
        Sleep(50);
    }
}

}  // namespace

void listDevices() {
    const UINT deviceCount = waveOutGetNumDevs();
    for (UINT id = 0; id < deviceCount; ++id) {
        WAVEOUTCAPSA caps{};
        waveOutGetDevCapsA(id, &caps, sizeof caps);
        std::cout << id << ": " << caps.szPname << std::endl;
    }
}

void reportWaveError(uint32_t code, int32_t line) {
    char text[256] = "";
    waveOutGetErrorTextA(code, text, sizeof text);
    failAtStep(line, text);
}

void playSamples(int32_t device, const uint8_t* samples, int32_t rate, int32_t count) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate);
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    format.cbSize = 0;
    const UINT deviceId = device < 0 ? WAVE_MAPPER : static_cast<UINT>(device);

    HWAVEOUT handle{};
    MMRESULT result = waveOutOpen(&handle, deviceId, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, kOpenStepLine);
    }

    // The service reads the samples in place and never writes them.
    WAVEHDR header{};
    header.lpData = const_cast<char*>(reinterpret_cast<const char*>(samples));
    header.dwBufferLength = static_cast<DWORD>(count);
    header.dwFlags = 0;
    result = waveOutPrepareHeader(handle, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, kPrepareStepLine);
    }
    result = waveOutWrite(handle, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, kPlayStepLine);
    }

    // The service sets WHDR_DONE from its own thread, so the flag is read
    // through an atomic view, afresh on every pass. A signal meanwhile is
    // held, so that the sound stops before the process ends by it.
    holdSignals(true);
    uint32_t lastPosition = 0;
    auto lastMove = std::chrono::steady_clock::now();
    while (!isDone(header)) {
        if (const int signal = heldSignal(); signal != 0) {
            stopPlaying(handle, header);
            endBySignal(signal);
        }
        MMTIME position{};
        position.wType = TIME_SAMPLES;
        waveOutGetPosition(handle, &position, sizeof position);
        const auto now = std::chrono::steady_clock::now();
        if (position.u.sample != lastPosition) {
            lastPosition = position.u.sample;
            lastMove = now;
        } else if (position.u.sample < static_cast<uint32_t>(count) &&
                   now - lastMove >= kLongestStall) {
            stopPlaying(handle, header);
            std::cout << std::endl;
            failAtStep(kPlayStepLine, "The sound output stopped playing.");
        }
        const uint64_t percent = uint64_t{position.u.sample} * 100 / static_cast<uint64_t>(count);
        std::cout << "\rPlayback: " << percent << "%" << std::flush;
        Sleep(50);
    }
    std::cout << "\r                                " << std::flush;
    holdSignals(false);
    if (const int signal = heldSignal(); signal != 0) {
        endBySignal(signal);
    }

    waveOutUnprepareHeader(handle, &header, sizeof header);
    // The close joins the playback; a playback that stopped early must not
    // pass for played, and is reported as the queued buffer's failure.
    result = waveOutClose(handle);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, kPlayStepLine);
    }
}
