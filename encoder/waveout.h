// The encoder's two outputs for a finished sample stream, a WAV file and a live
// sound device, and the device list. The caller owns the path and the samples.
#pragma once

#include <cstdint>

#include "common/file_identity.h"

// Writes a 44-byte RIFF/WAVE header (PCM, mono, 8-bit, `rate` as its 32-bit
// pattern) and the samples, whole or not at all (see output_file.h). Prints
// "Can't write file <path>!" and returns false when the file cannot be
// opened or a write fails, and another line when `path` names `input`.
bool writeWav(const char* path, int32_t rate, const uint8_t* samples, int32_t count,
              const FileIdentity& input);

// Prints "<id>: <name>" for every output device, and returns how many
// there are.
int32_t listDevices();

// Plays `count` (at least 1) samples on `device` (negative: the default output)
// with a progress line; ends the process when the sound service refuses a step
// or the playback stops before the end.
void playSamples(int32_t device, const uint8_t* samples, int32_t rate, int32_t count);

// Prints ".\waveout:<line>: <service text>" on standard error and exits with 1.
[[noreturn]] void reportWaveError(uint32_t code, int32_t line);
