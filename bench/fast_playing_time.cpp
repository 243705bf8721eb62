// Writes the fast recording of one file loaded at $1000 (-s fast from the
// monitor) as a WAV, for bench/fast_playing_time.sh.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoder/fast_recording.h"
#include "tests/model/wav_pcm.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fast_playing_time INPUT OUTPUT.wav\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<FastSegment> segments = {{0x1000, bytes}};
    const FastRecording r = makeFastRecording(FastStart::Monitor, segments, {}, 44100, 1000);
    std::vector<float> wave(static_cast<size_t>(r.samples.length));
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = (r.samples.data[i] - 128.0f) / 128.0f;
    }
    return model::writeFile(argv[2], model::wavBytes(wave, {44100, 8, 1})) ? 0 : 1;
}
