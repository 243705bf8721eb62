// The encoder's WAV file: the finished samples behind a 44-byte header. The
// caller owns the path and the samples.
#pragma once

#include <cstdint>

#include "common/file_identity.h"

enum class WavResult {
    Written,
    IsInput,    // `path` names the input file, which stays as it was
    CantWrite,  // the file cannot be opened, or a write or its commit failed
};

// Writes a 44-byte RIFF/WAVE header (PCM, mono, 8-bit, `rate` as its 32-bit
// pattern) and the samples, whole or not at all (see output_file.h).
WavResult writeWav(const char* path, int32_t rate, const uint8_t* samples, int32_t count,
                   const FileIdentity& input);
