// Recordings that the WAV reader of wave_header.h does not read (FLAC, AIFF,
// Ogg, MP3, A-law, mu-law and ADPCM WAV files, and whatever else the library
// takes), decoded through libsndfile where the build has it
// (sound_file-sndfile.cpp) and by none where it has not
// (sound_file-none.cpp). The samples come out as a 16-bit PCM data chunk, so
// that the capture path of wave_convert.h converts them as it converts a WAV
// file's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave_header.h"

struct SoundFile {
    // 16-bit little-endian frames, each sample the top 16 bits of the
    // library's 32-bit one: what sample_formats.h reads of a 16-bit, 24-bit or
    // 32-bit WAV file, so that a lossless copy of it converts to the same samples.
    std::vector<uint8_t> data;
    // 16-bit PCM, the recording's channels and rate, its data at offset 0.
    WaveFormat format;
    // The container and the coding, for instance "FLAC 16-bit".
    std::string coding;
    // Coded by a lossy codec (Vorbis, Opus, MPEG, GSM), which changes a
    // cassette signal's edges.
    bool lossy = false;
    // Why the library stopped before the end, in its words, with the frames
    // decoded up to there in `data`; empty when it read the whole file.
    std::string damage;
};

enum class SoundFileResult {
    Read,
    // Not a recording that the library reads, or not one at a rate that is
    // converted: the bytes are left to the raw reader, and `failure` says
    // why the library refused them, when it did.
    NotRead,
    // The library took the container but decoded not one frame of it;
    // `failure` says why.
    Failed,
    OutOfMemory,
};

// Decodes the `length` bytes of a recording, viewed from its first. A file
// that starts with an MPEG frame's sync but not with a chain of MPEG frames
// is NotRead: raw samples at full level start that way too.
SoundFileResult readSoundFile(const uint8_t* bytes, int64_t length, SoundFile& file,
                              std::string& failure);
