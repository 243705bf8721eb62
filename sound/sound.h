// The sound seam: what playback needs from a system's sound output, in the
// shape of the Windows waveform-audio service, which takes the whole signal
// as one queued buffer and plays it on its own. One platform file provides
// it (sound-alsa.cpp, sound-win32.cpp, sound-none.cpp); playback.h drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The step of playback that failed. Its number is the line of the error
// report that names it, ".\waveout:48: ...", which tapecast(1) lists.
enum class SoundStep : int32_t {
    None = 0,
    Open = 48,
    Prepare = 57,
    Queue = 60,
};

// How a step went: None, or the failed step and the layer's words on why,
// with the sound library's own reason where it gave one.
struct SoundResult {
    SoundStep step = SoundStep::None;
    std::string text;

    bool ok() const { return step == SoundStep::None; }
};

// An open output device. The samples that queue() is given are read in
// place, so they stay unchanged until the device is closed or destroyed.
// done(), position() and underrunAt() may be asked from any one thread while
// the layer plays on its own.
class SoundDevice {
  public:
    SoundDevice() = default;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    // Stops whatever still plays; a device that takes nothing more is left
    // to the end of the process.
    virtual ~SoundDevice() = default;

    // Starts playing all `count` samples (8-bit unsigned mono). Fails at
    // the Prepare or the Queue step.
    virtual SoundResult queue(const uint8_t* samples, uint32_t count) = 0;
    // Whether the queued samples are over: all played, stopped, or failed.
    virtual bool done() = 0;
    // Samples played so far, never more than were queued.
    virtual uint32_t position() = 0;
    // Where the first underrun that the layer saw left the playback, in
    // samples played: the device ran out of samples there, and what came
    // after it would reach the listener late, so the layer stops playing.
    // None while there was none.
    virtual std::optional<uint32_t> underrunAt() = 0;
    // Drops what is queued; done() soon follows.
    virtual void stop() = 0;
    // Ends the playback and releases the device: a playback that stopped
    // before the end fails here, at the Queue step.
    virtual SoundResult close() = 0;
};

// The names of the output devices, numbered by their place from 0.
std::vector<std::string> soundOutputs();

// Opens output `number` (negative: the system's default output) for 8-bit
// unsigned mono samples at `rate` per second. Fails at the Open step.
SoundResult openSoundOutput(int32_t number, uint32_t rate, std::unique_ptr<SoundDevice>& opened);
