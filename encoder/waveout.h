// The encoder's live output for a finished sample stream, a sound device, and
// the device list (the WAV file is in wav_file.h). The caller owns the samples.
#pragma once

#include <cstdint>

// Prints "<id>: <name>" for every output device.
void listDevices();

// Plays `count` (at least 1) samples on `device` (negative: the default output)
// with a progress line; ends the process when the sound service refuses a step
// or the playback stops before the end.
void playSamples(int32_t device, const uint8_t* samples, int32_t rate, int32_t count);

// Prints ".\waveout:<line>: <service text>" on standard error and exits with 1.
[[noreturn]] void reportWaveError(uint32_t code, int32_t line);
