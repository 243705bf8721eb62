// deck_model: plays a tape that tapecast wrote, or one in the Apple II ROM's
// own WRITE timing, through a model of a faulty cassette deck into a 16-bit
// capture (see deck_model.h for the chain and usageText for each fault).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "deck_model.h"

namespace {

// Printed to stdout for --help and to stderr after an error message. It repeats the defaults of
// DeckFaults, the lead-in and lead-out times and the 0.3 peak, so a change to those has to be made
// here too.
const char* const usageText = R"(Usage: deck_model [OPTION...] IN.wav OUT.wav
       deck_model [OPTION...] --rom DATA OUT.wav
Plays IN.wav (8-bit unsigned mono, as tapecast writes it), or DATA written
in the Apple II ROM's WRITE timing (its 10.5 s leader of 652-cycle halves,
a 195/250-cycle sync, 500-cycle halves for 1, 250 for 0, the checksum, then
the output held high), through a cassette deck into OUT.wav, 16-bit PCM, the
signal's peak at 0.3 of full scale. 0.1 s of silence comes before the tape's
signal and 0.25 s after it, for the deck to decay into.

The chain: tape speed, the head, the playback filters (low-pass, asymmetry,
coupling, all-pass) giving the signal S0; the tape's level faults; hiss and
hum; the sound card's clipping, DC step and glitches. Levels are measured on
S0 over the span from the leader's start to the signal's end.

  --seed N              seeds every random choice (default 1)
  --rate HZ             the capture's rate (default 44100)
  --channels 1|2        mono or stereo (default 1)
  --speed PCT           the tape runs at 1 + PCT/100 of its written speed
  --wow PCT[:HZ]        sinusoidal speed deviation of PCT % peak (default 1 Hz)
  --flutter PCT[:HZ]    the same, default 10 Hz
  --azimuth US          a second track read US microseconds later: mono gets
                        the mean of the two (a comb, first null at 1/(2 US)),
                        stereo a track on each channel
  --lowpass HZ[:ORDER]  Butterworth low-pass (high-frequency loss; order 2)
  --asymmetry PCT       the low-pass's positive excursions change by PCT %:
                        -60 scales them by 0.4, before the coupling
  --highpass HZ[:N]     AC coupling: N first-order high-pass stages (default
                        2), each with its corner at HZ; a level left at the
                        end decays through zero and back
  --phase DEG           first-order all-pass sections that shift 1 kHz by DEG
                        degrees, by at most 90 each, with one corner (1 kHz
                        for 90 each)
  --fade DB             the tape's level falls linearly in dB from 0 at the
                        leader's start to -DB at the signal's end
  --dropout MS:DB@AT    MS milliseconds of tape from AT at DB (negative) lower
  --hiss SNR[:pink]     Gaussian white (or pink) hiss through the linear
                        playback filters, its RMS SNR dB below S0's
  --hum DB[:HZ]         mains hum (default 50 Hz) with harmonics 2 to 5, the
                        k-th of amplitude 1/k: its RMS DB relative to S0's
  --dead-channel DB     stereo: channel 1 carries only hum, DB relative to the
                        signal's RMS on channel 2
  --clip F              clipping at F (0 to 1) of the largest magnitude
  --dc-step X@AT        X times S0's peak added from AT on
  --glitch N[:D]@AT     N samples in the middle of the half-cycle that holds
                        AT, set across the slicing level 0 to D (default 1)
                        times S0's peak of the other polarity
AT is leader (a seeded place 30 % to 90 % into the leader), data (10 % to
90 % into the span from the first bit cell to the signal's end) or a time
in seconds of tape.
)";

// Exits with 2, which sets a wrong command line apart from the 1 used for files that can't be read
// or written. It does not return, so callers need no branch after it.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "deck_model: %s\n%s", message.c_str(), usageText);
    std::exit(2);
}

// The whole text must be a number: "5%" leaves `end` on the percent sign and is refused, as is an
// empty text.
double number(const std::string& text, const char* option) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise be taken for one of this number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0) {
        usageError(std::string("not a number for ") + option + ": " + text);
    }
    return value;
}

int32_t whole(const std::string& text, const char* option) {
    const double value = number(text, option);
    // Going through number() allows forms such as 3e2 for 300, while 2.5 becomes 2 in the cast,
    // differs from the original and is refused.
    if (value != static_cast<double>(static_cast<int32_t>(value))) {
        usageError(std::string("not a whole number for ") + option + ": " + text);
    }
    return static_cast<int32_t>(value);
}

// VALUE[:SECOND][@AT]: the parts, each empty when absent.
struct Parts {
    std::string value;
    std::string second;
    std::string at;
};

Parts split(const std::string& text) {
    Parts parts;
    std::string rest = text;
    // The @ part is cut off first, so that a colon is looked for only in what stands before it.
    // "40:-20@data" gives value 40, second -20 and at "data". A trailing colon with nothing after
    // it reads the same as no colon.
    if (const size_t at = rest.find('@'); at != std::string::npos) {
        parts.at = rest.substr(at + 1);
        rest.resize(at);
    }
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        parts.second = rest.substr(colon + 1);
        rest.resize(colon);
    }
    parts.value = rest;
    return parts;
}

Place place(const std::string& text, const char* option) {
    if (text == "leader") {
        return {Place::Kind::Leader, 0};
    }
    if (text == "data") {
        return {Place::Kind::Data, 0};
    }
    // Dropout, DC step and glitch have no default place, so leaving out @AT is an error and not
    // time 0.
    if (text.empty()) {
        usageError(std::string(option) + " needs @leader, @data or @SECONDS");
    }
    return {Place::Kind::Seconds, number(text, option)};
}

std::vector<uint8_t> readFile(const char* path) {
    FileHandle file(std::fopen(path, "rb"));
    if (!file) {
        std::fprintf(stderr, "deck_model: can't open %s\n", path);
        std::exit(1);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    // fread may return less than a full buffer before the end, so the loop adds what it got and
    // stops at 0. The whole file is kept in memory because the WAV reader moves around in it by
    // offset.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

uint32_t little(const std::vector<uint8_t>& bytes, size_t at, int32_t size) {
    // Goes from the highest byte down, so the bytes 44 AC 00 00 give 0xAC44, which is 44100. The
    // caller has to make sure that at + size lies within `bytes`, and size may be at most 4.
    uint32_t value = 0;
    for (int32_t i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<size_t>(i)];
    }
    return value;
}

// The samples of an 8-bit unsigned mono PCM WAV file, and its rate.
Tape readTapecastWave(const char* path) {
    const std::vector<uint8_t> bytes = readFile(path);
    auto refuse = [path]() {
        std::fprintf(stderr, "deck_model: not an 8-bit unsigned mono WAV file: %s\n", path);
        std::exit(1);
    };
    // The length test comes first, as the comparisons read up to byte 12.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        refuse();
    }
    uint32_t rate = 0;
    // Walks the chunks, each a 4-byte name, a 4-byte size and a body; names it does not know are
    // skipped. The condition guarantees that the 8 header bytes can be read.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = little(bytes, at + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 &&
            body + 16 <= bytes.size()) {
            // Within the body, offset 0 is the format (1 is PCM), 2 the channel count, 4 the rate
            // and 14 the bits per sample. The test above has made sure that these 16 bytes exist.
            if (little(bytes, body, 2) != 1 || little(bytes, body + 2, 2) != 1 ||
                little(bytes, body + 14, 2) != 8) {
                refuse();
            }
            rate = little(bytes, body + 4, 4);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && rate > 0) {
            // A file cut short may announce more data than it holds, so the length is limited to
            // what is left. `body` is never past the end here, because the loop asked for a whole
            // header.
            const size_t length = std::min<size_t>(size, bytes.size() - body);
            return tapeFromSamples({bytes.data() + body, length}, static_cast<int32_t>(rate));
        }
        // A body of odd size is followed by a pad byte that its size leaves out: 3 bytes of body
        // advance `at` by 8 + 3 + 1 = 12.
        at = body + size + (size & 1);
    }
    refuse();
    // refuse() has already ended the program, but the compiler can't tell that from the lambda,
    // and the function would otherwise seem to end without returning a Tape.
    std::exit(1);
}

void putLittle(std::vector<uint8_t>& out, uint32_t value, int32_t size) {
    // The low byte goes first, and bits above `size` bytes are dropped.
    for (int32_t i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

bool writeCapture(const char* path, const Capture& capture) {
    const auto channels = static_cast<uint32_t>(capture.channels.size());
    // Needs at least one channel, and all channels of one length, which is how playTape builds
    // them.
    const size_t frames = capture.channels[0].size();
    const auto dataBytes = static_cast<uint32_t>(frames * channels * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes of name and size, so it is the 44-byte header less
    // 8, plus the data.
    putLittle(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittle(out, 16, 4);
    putLittle(out, 1, 2);
    putLittle(out, channels, 2);
    putLittle(out, static_cast<uint32_t>(capture.rate), 4);
    // Bytes a second, then bytes a frame: 44100 in stereo gives 176400 and 4.
    putLittle(out, static_cast<uint32_t>(capture.rate) * channels * 2, 4);
    putLittle(out, channels * 2, 2);
    putLittle(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLittle(out, dataBytes, 4);
    // Frames on the outside and channels on the inside give the interleaved order that WAV
    // expects.
    for (size_t n = 0; n < frames; ++n) {
        for (const std::vector<float>& channel : capture.channels) {
            // The sound card's own limit is full scale.
            const double level = std::min(1.0, std::max(-1.0, static_cast<double>(channel[n])));
            // Scaling by 32767 on both sides keeps the wave symmetric, so -32768 does not occur.
            // The signal's peak of 0.3 becomes 9830.
            const auto sample = static_cast<int16_t>(std::lround(level * 32767.0));
            putLittle(out, static_cast<uint16_t>(sample), 2);
        }
    }
    FileHandle file(std::fopen(path, "wb"));
    // Buffered bytes may reach the disk only on closing, so a full disk can show up first in
    // fclose, and its result counts. release() gives up the handle's ownership so that the file is
    // not closed a second time.
    return file && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size() &&
           std::fclose(file.release()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    DeckFaults faults;
    const char* romData = nullptr;
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Looks for "--" at position 0 only, so the text elsewhere in a file name does not make it
        // an option.
        if (option.rfind("--", 0) != 0) {
            operands.push_back(argv[i]);
            continue;
        }
        if (option == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usageError(option + " needs a value");
        }
        // The next argument is taken whatever it looks like, which lets negative values such as
        // -20 through.
        const std::string value = argv[++i];
        const Parts parts = split(value);
        const char* name = option.c_str();
        if (option == "--rom") {
            // Takes the argument itself and not `value`, which is gone after this pass, and not
            // the parts, so a path may contain : or @.
            romData = argv[i];
        } else if (option == "--seed") {
            // A negative seed wraps modulo 2^64, so it is still a seed of its own.
            faults.seed = static_cast<uint64_t>(whole(value, name));
        } else if (option == "--rate") {
            faults.rate = whole(value, name);
        } else if (option == "--channels") {
            faults.channels = whole(value, name);
        } else if (option == "--speed") {
            faults.speedPercent = number(value, name);
        } else if (option == "--wow" || option == "--flutter") {
            const bool wow = option == "--wow";
            (wow ? faults.wowPercent : faults.flutterPercent) = number(parts.value, name);
            if (!parts.second.empty()) {
                (wow ? faults.wowHz : faults.flutterHz) = number(parts.second, name);
            }
        } else if (option == "--azimuth") {
            faults.azimuthMicroseconds = number(value, name);
        } else if (option == "--lowpass") {
            faults.lowpassHz = number(parts.value, name);
            if (!parts.second.empty()) {
                faults.lowpassOrder = whole(parts.second, name);
            }
        } else if (option == "--asymmetry") {
            faults.asymmetryPercent = number(value, name);
        } else if (option == "--highpass") {
            faults.highpassHz = number(parts.value, name);
            if (!parts.second.empty()) {
                faults.highpassStages = whole(parts.second, name);
            }
        } else if (option == "--phase") {
            faults.phaseDegrees = number(value, name);
        } else if (option == "--fade") {
            faults.fadeDb = number(value, name);
        } else if (option == "--dropout") {
            // The depth has no useful default, so it must be given; place() then asks for the @AT
            // part.
            if (parts.second.empty()) {
                usageError("--dropout needs MS:DB@AT");
            }
            faults.dropoutMilliseconds = number(parts.value, name);
            faults.dropoutDb = number(parts.second, name);
            faults.dropoutAt = place(parts.at, name);
        } else if (option == "--hiss") {
            faults.hissSnrDb = number(parts.value, name);
            if (parts.second == "pink") {
                faults.hissColour = NoiseColour::Pink;
            } else if (!parts.second.empty() && parts.second != "white") {
                usageError("--hiss takes SNR, SNR:white or SNR:pink");
            }
        } else if (option == "--hum") {
            faults.humDb = number(parts.value, name);
            if (!parts.second.empty()) {
                faults.humHz = number(parts.second, name);
            }
        } else if (option == "--dead-channel") {
            faults.deadChannelDb = number(value, name);
            // Saves the user from also giving --channels 2. If --channels 1 follows, faultsProblem
            // refuses the combination.
            faults.channels = 2;
        } else if (option == "--clip") {
            faults.clipFraction = number(value, name);
        } else if (option == "--dc-step") {
            faults.dcStep = number(parts.value, name);
            faults.dcStepAt = place(parts.at, name);
        } else if (option == "--glitch") {
            faults.glitchSamples = whole(parts.value, name);
            if (!parts.second.empty()) {
                faults.glitchDepth = number(parts.second, name);
            }
            faults.glitchAt = place(parts.at, name);
        } else {
            usageError("unknown option " + option);
        }
    }
    // With --rom the input is the option's value, so one operand is left; otherwise there are two.
    // In both cases the last one is the output.
    if (operands.size() != (romData != nullptr ? 1u : 2u)) {
        usageError("give IN.wav OUT.wav, or --rom DATA OUT.wav");
    }
    // Must come before playTape, which relies on these checks, and it reports bad settings before
    // any file is opened.
    if (const char* problem = faultsProblem(faults)) {
        usageError(problem);
    }
    // Both readers end the program themselves on a bad input file, so a Tape is there to play once
    // this line is done.
    const Tape tape =
        romData != nullptr ? romWriteTape(readFile(romData)) : readTapecastWave(operands[0]);
    const char* outPath = operands.back();
    if (!writeCapture(outPath, playTape(tape, faults))) {
        std::fprintf(stderr, "deck_model: can't write %s\n", outPath);
        return 1;
    }
    return 0;
}
