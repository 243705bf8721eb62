// The waveform-audio output operations that playback and the device list use.
// On Windows they are the system's own. Elsewhere this declares the small subset
// we rely on, and one platform file provides it: a service that plays a queued
// buffer on its own, sets WHDR_DONE when it is over, and counts samples played.
// As with the system's own, the flag is set from another thread: both sides
// access dwFlags through std::atomic_ref while the buffer plays.
#pragma once

#ifdef _WIN32

// windows.h first: mmsystem.h builds on its types.
#include <windows.h>

#include <mmsystem.h>

#else

#include <cstdint>

using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using MMRESULT = uint32_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD CALLBACK_NULL = 0;
constexpr DWORD WHDR_DONE = 1;
constexpr UINT TIME_SAMPLES = 2;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};

// Long enough for a device's full name and description on one line.
constexpr int kDeviceNameLength = 256;

struct WAVEOUTCAPSA {
    char szPname[kDeviceNameLength];
};

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, WAVEOUTCAPSA* caps, UINT size);
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size);
// Stops playback at once, dropping what is queued; the buffer is marked done.
MMRESULT waveOutReset(HWAVEOUT handle);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutClose(HWAVEOUT handle);
MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, UINT size);
void Sleep(DWORD milliseconds);

#endif
