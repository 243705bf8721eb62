// The sound layer on Windows: the system's waveform-audio service, which
// plays a queued buffer on its own and sets WHDR_DONE in its header from
// another thread when it is over. Its error texts are the system's own.
// windows.h first: mmsystem.h builds on its types.
#include <windows.h>

#include <mmsystem.h>

#include <atomic>

#include "sound/sound.h"

namespace {

SoundResult failure(SoundStep step, MMRESULT code) {
    char text[256] = "";
    waveOutGetErrorTextA(code, text, sizeof text);
    return {step, text};
}

class WaveOutDevice final : public SoundDevice {
  public:
    explicit WaveOutDevice(HWAVEOUT handle) : handle_(handle) {}

    ~WaveOutDevice() override {
        if (handle_ != nullptr) {
            waveOutReset(handle_);
            close();
        }
    }

    SoundResult queue(const uint8_t* samples, uint32_t count) override {
        // The service reads the samples in place and never writes them.
        header_.lpData = const_cast<char*>(reinterpret_cast<const char*>(samples));
        header_.dwBufferLength = count;
        header_.dwFlags = 0;
        MMRESULT result = waveOutPrepareHeader(handle_, &header_, sizeof header_);
        if (result != MMSYSERR_NOERROR) {
            return failure(SoundStep::Prepare, result);
        }
        prepared_ = true;
        result = waveOutWrite(handle_, &header_, sizeof header_);
        if (result != MMSYSERR_NOERROR) {
            return failure(SoundStep::Queue, result);
        }
        return {};
    }

    // Read through an atomic view, afresh on every call, as the service
    // sets the flag from its own thread.
    bool done() override {
        return (std::atomic_ref<DWORD>(header_.dwFlags).load() & WHDR_DONE) != 0;
    }

    uint32_t position() override {
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        waveOutGetPosition(handle_, &time, sizeof time);
        return time.u.sample;
    }

    // The service keeps playing its one buffer while the process waits.
    std::optional<uint32_t> underrunAt() override { return std::nullopt; }

    void stop() override { waveOutReset(handle_); }

    SoundResult close() override {
        if (prepared_) {
            waveOutUnprepareHeader(handle_, &header_, sizeof header_);
            prepared_ = false;
        }
        const MMRESULT result = waveOutClose(handle_);
        handle_ = nullptr;
        return result == MMSYSERR_NOERROR ? SoundResult{} : failure(SoundStep::Queue, result);
    }

  private:
    HWAVEOUT handle_;
    WAVEHDR header_{};
    bool prepared_ = false;
};

}  // namespace

std::vector<std::string> soundOutputs() {
    std::vector<std::string> names;
    const UINT count = waveOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEOUTCAPSA caps{};
        waveOutGetDevCapsA(id, &caps, sizeof caps);
        names.emplace_back(caps.szPname);
    }
    return names;
}

SoundResult openSoundOutput(int32_t number, uint32_t rate, std::unique_ptr<SoundDevice>& opened) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = rate;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    format.cbSize = 0;
    const UINT id = number < 0 ? WAVE_MAPPER : static_cast<UINT>(number);
    HWAVEOUT handle{};
    const MMRESULT result = waveOutOpen(&handle, id, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        return failure(SoundStep::Open, result);
    }
    opened = std::make_unique<WaveOutDevice>(handle);
    return {};
}
