// A sound service with no output devices, for systems we have no audio layer
// for: the list is empty and every open is refused with a text that says why.
#include <chrono>
#include <cstdio>
#include <thread>

#include "waveout_service.h"

namespace {

constexpr MMRESULT kNoDevice = 2;

}  // namespace

UINT waveOutGetNumDevs() {
    return 0;
}

MMRESULT waveOutGetDevCapsA(UINT_PTR, WAVEOUTCAPSA* caps, UINT) {
    caps->szPname[0] = '\0';
    return kNoDevice;
}

MMRESULT waveOutOpen(HWAVEOUT*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) {
    return kNoDevice;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return kNoDevice;
}
MMRESULT waveOutWrite(HWAVEOUT, WAVEHDR*, UINT) {
    return kNoDevice;
}
MMRESULT waveOutGetPosition(HWAVEOUT, MMTIME*, UINT) {
    return kNoDevice;
}
MMRESULT waveOutReset(HWAVEOUT) {
    return kNoDevice;
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) {
    return kNoDevice;
}
MMRESULT waveOutClose(HWAVEOUT) {
    return kNoDevice;
}

MMRESULT waveOutGetErrorTextA(MMRESULT, char* text, UINT size) {
    std::snprintf(text, size,
                  "No sound output is available: this build has no audio support. Use -o FILE "
                  "to save a WAV file instead.");
    return MMSYSERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
