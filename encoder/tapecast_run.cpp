// tapecast's command line and run: the options into a record, then the
// input loaded, encoded and saved or played. Every message of the program
// is printed here, each line flushed, and every failure ends here.
#include "tapecast_run.h"

#include <getopt.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "basic/basic_program.h"
#include "basic_messages.h"
#include "cassette.h"
#include "common/file_loader.h"
#include "common/output_file.h"
#include "common/signals.h"
#include "sound/playback.h"
#include "wav_file.h"

namespace {

// The run's settings as the options leave them.
struct Options {
    std::string inputPath;
    // Set by every -o, even one with an empty path: a WAV file, not playback.
    std::optional<std::string> outputPath;
    int32_t sampleRate = 44100;
    int32_t device = -1;
    // The leader length handed to the synthesis.
    int32_t leaderMilliseconds = 3000;
    std::string programType = "binary";
    bool runOnLoad = false;
    // -l: list the output devices; the options after it are not read.
    bool listDevices = false;
};

// The one way the program fails: the message on standard error, exit code 1.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(1);
}

[[noreturn]] void failWithUsage(const std::string& program) {
    std::string usage = "Save as WAV: \n";
    usage += "\t" + program + " -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]\n";
    usage += "Enumerate sound devices: \n";
    usage += "\t" + program + " -l\n";
    usage += "Output sound: \n";
    // The last line is empty: fail ends it.
    usage += "\t" + program + " -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]\n";
    fail(usage);
}

// "Can't write file", and for the failures that need one, a line on why.
void failUnlessWritten(const std::string& path, const WavResult& wav) {
    if (wav.status == WavStatus::Written) {
        return;
    }
    if (wav.status == WavStatus::IsInput) {
        fail("Can't write file " + path + ": it is the input file!");
    }
    std::string message = "Can't write file " + path + "!";
    if (wav.failure.cause == FailureCause::OtherOwner) {
        message += "\n(it belongs to another user; replacing it would change its owner)";
    } else if (wav.failure.cause == FailureCause::FolderKeepsOldFile) {
        message +=
            "\n(its folder cannot be written, so the file cannot be replaced safely; write to "
            "another folder)";
    }
    fail(message);
}

// atoi's rules (leading blanks, a sign, digits up to the first other
// character, 0 without digits), saturating at the signed 32-bit range instead
// of overflowing.
int32_t parseDecimal(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    int64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > int64_t{INT32_MAX} + 1) {
            magnitude = int64_t{INT32_MAX} + 1;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Whether the WAV file goes to standard output, known before anything is
// printed: the -o that the parse below would keep, found by a silent pass
// that acts on nothing and stops where that parse stops, at -l or at an
// option it refuses. The parse then starts again from the first word.
bool writesToStandardOutput(int argc, char** argv) {
    const char* outputPath = nullptr;
    opterr = 0;
    optind = 0;
    int option;
    while ((option = getopt(argc, argv, "f:i:o:d:p:lt:r")) != -1 && option != 'l' &&
           option != '?') {
        if (option == 'o') {
            outputPath = optarg;
        }
    }
    opterr = 1;
    optind = 0;
    return outputPath != nullptr && outputIsStandardOutput(outputPath);
}

// The options in getopt's order, each as it comes, up to -l; what getopt
// refuses ends the run with the usage text after getopt's own message.
Options readOptions(int argc, char** argv) {
    Options options;
    int option;
    while ((option = getopt(argc, argv, "f:i:o:d:p:lt:r")) != -1) {
        switch (option) {
            case 'f':
                options.sampleRate = parseDecimal(optarg);
                break;
            case 'i':
                options.inputPath = optarg;
                break;
            case 'o':
                options.outputPath = optarg;
                break;
            case 'd':
                options.device = parseDecimal(optarg);
                break;
            case 'p':
                options.leaderMilliseconds = parseDecimal(optarg);
                break;
            case 't':
                options.programType = optarg;
                break;
            case 'r':
                options.runOnLoad = true;
                break;
            case 'l':
                options.listDevices = true;
                return options;
            default:
                failWithUsage(argv[0]);
        }
    }
    return options;
}

// The dialect that -t names, none for binary, once the options agree with
// each other and name an input; otherwise the run ends.
std::optional<BasicDialect> checkOptions(const Options& options, const char* program) {
    std::optional<BasicDialect> dialect;
    if (options.programType == "applesoft") {
        dialect = BasicDialect::Applesoft;
    } else if (options.programType == "integer") {
        dialect = BasicDialect::Integer;
    } else if (options.programType != "binary") {
        fail("Unknown -t type \"" + options.programType +
             "\": the types are binary, applesoft and integer!");
    }
    if (options.runOnLoad && dialect != BasicDialect::Applesoft) {
        fail("-r makes an Applesoft program run when loaded: it needs -t applesoft!");
    }
    if (dialect && !leaderIsLongEnoughForLoad(options.leaderMilliseconds, options.sampleRate)) {
        fail(shortLoadLeaderText(options.leaderMilliseconds, options.sampleRate));
    }
    if (options.inputPath.empty()) {
        failWithUsage(program);
    }
    return dialect;
}

// The input whole, or one line on what kept it from loading.
LoadedBytes loadInput(const std::string& path, const std::optional<std::string>& outputPath) {
    LoadedBytes input;
    const char* output = outputPath ? outputPath->c_str() : nullptr;
    switch (loadFile(path.c_str(), 0, output, input)) {
        case LoadResult::Loaded:
            break;
        case LoadResult::CantOpen:
            fail("Can't open file " + path + "!");
        case LoadResult::SameAsOutput:
            fail("Can't write file " + *outputPath + ": it is the input file!");
        case LoadResult::CantMeasure:
            fail("Can't tell the length of file " + path + "!");
        case LoadResult::TooLarge:
            fail("File " + path + " is too large: 2147483647 bytes at most!");
        case LoadResult::OutOfMemory:
            fail("Out of memory!");
        // An empty file delivers nothing to read, just as a short read.
        case LoadResult::IsDirectory:
        case LoadResult::NothingToLoad:
        case LoadResult::ShortRead:
            fail("Can't read file " + path + "!");
    }
    return input;
}

// The two blocks of `dialect`'s LOAD for the input, and what was made of it
// on standard output; a refused program ends the run.
BasicBlocks loadBlocks(BasicDialect dialect, const LoadedBytes& input, const Options& options,
                       std::ostream& report) {
    BasicBlocks basic =
        makeBasicBlocks(dialect, input.bytes.get(), input.length, options.runOnLoad);
    if (!basic.made()) {
        fail("File " + options.inputPath + basicRefusalText(basic));
    }
    for (const std::string& line : basicReportLines(basic)) {
        report << line << std::endl;
    }
    for (const ListingNote& note : basic.listingNotes) {
        report << "File " << options.inputPath << ", " << listingNoteText(note) << std::endl;
    }
    if (basic.moreListingNotes > 0) {
        report << "File " << options.inputPath << ": and " << basic.moreListingNotes
               << " more notes." << std::endl;
    }
    return basic;
}

// The signal of the input, which is freed once the samples are made: a
// BASIC program as LOAD reads it, its header block, then its program block;
// anything else as one block of the whole file.
ByteBuffer encodeInput(LoadedBytes& input, std::optional<BasicDialect> dialect,
                       const Options& options, std::ostream& report) {
    BasicBlocks basic;
    std::vector<CassetteBlock> blocks{{input.bytes.get(), input.length}};
    if (dialect) {
        basic = loadBlocks(*dialect, input, options, report);
        blocks = {{basic.header.data(), static_cast<int32_t>(basic.header.size())},
                  {basic.program.data(), static_cast<int32_t>(basic.program.size())}};
    }
    // Refused before any sample is made: the buffer cannot hold a longer block.
    if (signalSampleCount(blocks, options.leaderMilliseconds) > kByteBufferLargestCapacity) {
        fail("File " + options.inputPath + " is too large for one cassette block: " +
             std::to_string(kByteBufferLargestCapacity) + " samples at most!");
    }
    ByteBuffer samples = encodeCassetteBlocks(blocks, options.leaderMilliseconds);
    input.bytes.reset();
    return samples;
}

// "<id>: <name>" for every sound output.
void listSoundOutputs(std::ostream& report) {
    const std::vector<std::string> names = soundOutputs();
    for (size_t id = 0; id < names.size(); ++id) {
        report << id << ": " << names[id] << std::endl;
    }
}

// Plays the samples with a progress line; a failed step ends the run with
// ".\waveout:<line>: <text>".
void playLive(int32_t device, int32_t rate, const ByteBuffer& samples) {
    const auto show = [](PlaybackEvent event, uint32_t percent) {
        switch (event) {
            case PlaybackEvent::Progress:
                std::cout << "\rPlayback: " << percent << "%" << std::flush;
                break;
            case PlaybackEvent::Played:
                std::cout << "\r                                " << std::flush;
                break;
            case PlaybackEvent::Cut:
                std::cout << std::endl;
                break;
        }
    };
    const SoundResult result = playSamples(device, static_cast<uint32_t>(rate), samples.data,
                                           static_cast<uint32_t>(samples.length), show);
    if (!result.ok()) {
        fail(".\\waveout:" + std::to_string(static_cast<int32_t>(result.step)) + ": " +
             result.text);
    }
}

int run(int argc, char** argv) {
    setUpSignals();
    // A WAV file on standard output keeps it to itself.
    std::ostream& report = writesToStandardOutput(argc, argv) ? std::cerr : std::cout;
    report << "Tapecast" << std::endl << "$Rev: 30 $" << std::endl << std::endl;

    const Options options = readOptions(argc, argv);
    if (options.listDevices) {
        listSoundOutputs(report);
        return 0;
    }
    const std::optional<BasicDialect> dialect = checkOptions(options, argv[0]);

    LoadedBytes input = loadInput(options.inputPath, options.outputPath);
    report << "File " << options.inputPath << ": " << input.length << " bytes" << std::endl;
    const ByteBuffer samples = encodeInput(input, dialect, options, report);

    if (options.outputPath) {
        const char* path = options.outputPath->c_str();
        failUnlessWritten(
            path, writeWav(path, options.sampleRate, samples.data, samples.length, input.identity));
        report << "File " << path << " written" << std::endl;
    } else {
        playLive(options.device, options.sampleRate, samples);
    }
    return 0;
}

}  // namespace

int runTapecast(int argc, char** argv) {
    try {
        const int code = run(argc, argv);
        // A closed pipe or a full disk behind standard output loses the lines
        // without a word: the work is done, but the run did not go as told.
        if (code == 0 && (!std::cout.flush() || std::fflush(stdout) != 0)) {
            fail("Can't write to standard output!");
        }
        return code;
    } catch (const std::bad_alloc&) {
        fail("Out of memory!");
    }
}
