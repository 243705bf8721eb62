// A stand-in for the fast recording, so that tapecast's options for it can be
// built and tested: the real loader and its signal replace this file. It
// makes silence as long as the real recording would roughly play.
#include "fast_recording.h"

#include <array>

namespace {

constexpr LoaderBlock kMonitorLoader{0x300, 0xC8};
// The LOAD start's program block: the BASIC line and its end link from $0801,
// then the loader from $0814.
constexpr uint16_t kLoadLoaderAddress = 0x814;
constexpr uint16_t kLoadProgramEnd = kLoadLoaderAddress + kMonitorLoader.length;

constexpr std::array<AddressArea, 1> kMonitorAreas{{{0x0400, 0xBFFF}}};
constexpr std::array<AddressArea, 2> kLoadAreas{{{0x0400, 0x07FF}, {kLoadProgramEnd, 0xBFFF}}};

// Seconds of ROM-speed data: about 750 us a bit, the mean of 0s and 1s.
double romDataSeconds(int64_t bytes) {
    return static_cast<double>(bytes) * 8 * 750e-6;
}

}  // namespace

std::span<const AddressArea> fastSegmentAreas(FastStart start) {
    if (start == FastStart::Monitor) {
        return kMonitorAreas;
    }
    return kLoadAreas;
}

LoaderBlock monitorLoaderBlock() {
    return kMonitorLoader;
}

FastRecording makeFastRecording(FastStart start, std::span<const FastSegment> segments,
                                std::optional<uint16_t> go, int32_t rate,
                                int32_t leaderMilliseconds) {
    (void)go;
    FastRecording recording;
    recording.romSeconds = leaderMilliseconds / 1000.0 + romDataSeconds(kMonitorLoader.length);
    if (start == FastStart::Load) {
        recording.romSeconds += 4.5 + romDataSeconds(2);
    }
    int64_t bytes = 0;
    for (const FastSegment& segment : segments) {
        bytes += static_cast<int64_t>(segment.bytes.size()) + 12;
    }
    recording.fastSeconds = 0.6 + static_cast<double>(bytes) * 8 / kFastBitsPerSecond;
    const double seconds = recording.romSeconds + recording.fastSeconds;
    appendRepeatedToBuffer(recording.samples, 128, static_cast<int32_t>(seconds * rate));
    return recording;
}
