// What a recording's RIFF/WAVE header says of its samples. tapescan reads
// every recording as 8-bit unsigned mono, whatever its header says; the
// header only serves to explain a scan that found no block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct WaveFormat {
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
};

// Walks the chunks from the start of `file` to the "fmt " chunk. False when
// the file has no RIFF/WAVE header or no complete format chunk.
bool readWaveFormat(std::FILE* file, WaveFormat& format);

// Why a recording in this format yields no block, in words to add to the
// report in parentheses; empty when the format is one tapescan can read.
std::string explainWaveFormat(const WaveFormat& format);
