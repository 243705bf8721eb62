// The wave output module: the WAV file writer, and playback and the device
// list on the waveform-audio service (see waveout_service.h).
#include "waveout.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "common/file_handle.h"
#include "waveout_service.h"

namespace {

constexpr int kWavHeaderSize = 44;

void putLittleEndian(uint8_t* at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void putTag(uint8_t* at, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(tag[i]);
    }
}

bool reportWriteFailure(const char* path) {
    std::cerr << "Can't write file " << path << "!" << std::endl;
    return false;
}

// Sizes are unsigned 32-bit fields: the count is 0 or more, so count + 36 fits.
void fillWavHeader(uint8_t (&header)[kWavHeaderSize], int32_t rate, int32_t count) {
    const auto rateBits = static_cast<uint32_t>(rate);
    const auto dataSize = static_cast<uint32_t>(count);
    putTag(header + 0, "RIFF");
    putLittleEndian(header + 4, dataSize + 36, 4);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    putLittleEndian(header + 16, 16, 4);
    putLittleEndian(header + 20, WAVE_FORMAT_PCM, 2);
    putLittleEndian(header + 22, 1, 2);
    putLittleEndian(header + 24, rateBits, 4);
    putLittleEndian(header + 28, rateBits, 4);
    putLittleEndian(header + 32, 1, 2);
    putLittleEndian(header + 34, 8, 2);
    putTag(header + 36, "data");
    putLittleEndian(header + 40, dataSize, 4);
}

}  // namespace

bool writeWav(const char* path, int32_t rate, const uint8_t* samples, int32_t count) {
    std::FILE* opened = std::fopen(path, "wb");
    if (opened == nullptr) {
        return reportWriteFailure(path);
    }
    FileHandle file(opened);
    uint8_t header[kWavHeaderSize];
    fillWavHeader(header, rate, count);
    bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    // Straight from the caller's buffer, a mebibyte a call: the system takes
    // a gigabyte several times faster in such pieces than in one write.
    constexpr size_t kPiece = size_t{1} << 20;
    const auto sampleBytes = static_cast<size_t>(count);
    for (size_t done = 0; written && done < sampleBytes; done += kPiece) {
        const size_t piece = std::min(kPiece, sampleBytes - done);
        written = std::fwrite(samples + done, 1, piece, file.get()) == piece;
    }
    // A full disk often shows only when the buffered tail is flushed at the close.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        return reportWriteFailure(path);
    }
    return true;
}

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
    std::cerr << ".\\waveout:" << line << ": " << text << std::endl;
    std::exit(1);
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
        reportWaveError(result, 48);
    }

    // The service reads the samples in place and never writes them.
    WAVEHDR header{};
    header.lpData = const_cast<char*>(reinterpret_cast<const char*>(samples));
    header.dwBufferLength = static_cast<DWORD>(count);
    header.dwFlags = 0;
    result = waveOutPrepareHeader(handle, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, 57);
    }
    result = waveOutWrite(handle, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, 60);
    }

    // The service sets WHDR_DONE from its own thread, so the flag is read
    // through an atomic view, afresh on every pass.
    while ((std::atomic_ref<DWORD>(header.dwFlags).load() & WHDR_DONE) == 0) {
        MMTIME position{};
        position.wType = TIME_SAMPLES;
        waveOutGetPosition(handle, &position, sizeof position);
        const uint64_t percent = uint64_t{position.u.sample} * 100 / static_cast<uint64_t>(count);
        std::cout << "\rPlayback: " << percent << "%" << std::flush;
        Sleep(50);
    }
    std::cout << "\r                                " << std::flush;

    waveOutUnprepareHeader(handle, &header, sizeof header);
    // The close joins the playback; a playback that stopped early must not
    // pass for played, and is reported as the queued buffer's failure.
    result = waveOutClose(handle);
    if (result != MMSYSERR_NOERROR) {
        reportWaveError(result, 60);
    }
}
