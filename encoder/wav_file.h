// The encoder's WAV file: the finished samples behind a 44-byte header. The
// caller owns the path and the samples.
#pragma once

#include <cstdint>

#include "common/file_failure.h"
#include "common/file_identity.h"

enum class WavStatus {
    Written,
    // `path` names the input.
    IsInput,
    // The file could not be opened, or a write or the commit failed.
    Failed,
};

struct WavResult {
    WavStatus status = WavStatus::Written;
    // Why it failed.
    FileFailure failure;
};

// Writes a 44-byte RIFF/WAVE header (PCM, mono, 8-bit, `rate` as its 32-bit
// pattern) and the samples, whole or not at all (see output_file.h).
WavResult writeWav(const char* path, int32_t rate, const uint8_t* samples, int32_t count,
                   const FileIdentity& input);
