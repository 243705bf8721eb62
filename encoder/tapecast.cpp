// tapecast: turns any file into one Apple II cassette block, or a BASIC
// program (tokenized, or an Applesoft listing) into the two blocks of BASIC's
// LOAD, and saves the signal as a WAV file or plays it on a sound output
// device.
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

#include "basic_program.h"
#include "cassette.h"
#include "common/file_loader.h"
#include "common/signals.h"
#include "wav_file.h"
#include "waveout.h"

namespace {

// A module setting: the leader length handed to the synthesis.
int32_t leadingToneMilliseconds = 3000;

[[noreturn]] void failWith(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(1);
}

[[noreturn]] void failWithUsage(const char* program) {
    std::cerr << "Save as WAV: " << std::endl
              << "\t" << program
              << " -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]" << std::endl
              << "Enumerate sound devices: " << std::endl
              << "\t" << program << " -l" << std::endl
              << "Output sound: " << std::endl
              << "\t" << program << " -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]"
              << std::endl
              << std::endl;
    std::exit(1);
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

// The input whole, or one line on what kept it from loading.
LoadedBytes loadInput(const std::string& path, const char* outputPath) {
    LoadedBytes input;
    switch (loadFile(path.c_str(), 0, outputPath, input)) {
        case LoadResult::Loaded:
            break;
        case LoadResult::CantOpen:
            failWith("Can't open file " + path + "!");
        case LoadResult::SameAsOutput:
            failWith("Can't write file " + std::string(outputPath) + ": it is the input file!");
        case LoadResult::CantMeasure:
            failWith("Can't tell the length of file " + path + "!");
        case LoadResult::TooLarge:
            failWith("File " + path + " is too large: 2147483647 bytes at most!");
        case LoadResult::OutOfMemory:
            failWith("Out of memory!");
        // An empty file delivers nothing to read, just as a short read.
        case LoadResult::IsDirectory:
        case LoadResult::NothingToLoad:
        case LoadResult::ShortRead:
            failWith("Can't read file " + path + "!");
    }
    return input;
}

// The dialect that -t names, none for binary; an unknown name ends the run.
std::optional<BasicDialect> dialectNamed(const std::string& type) {
    if (type == "applesoft") {
        return BasicDialect::Applesoft;
    }
    if (type == "integer") {
        return BasicDialect::Integer;
    }
    if (type != "binary") {
        failWith("Unknown -t type \"" + type + "\": the types are binary, applesoft and integer!");
    }
    return std::nullopt;
}

// Ends the run when the leader is too short for LOAD's second block.
void checkLoadLeader(int32_t leaderMilliseconds, int32_t sampleRate) {
    if (leaderIsLongEnoughForLoad(leaderMilliseconds, sampleRate)) {
        return;
    }
    std::string message = "-p " + std::to_string(leaderMilliseconds);
    const int32_t cycles = leaderCycleCount(leaderMilliseconds);
    if (cycles > 0) {
        // A leader of some cycles is too short only at a positive rate. The
        // duration is truncated to hundredths: never rounded up to the least.
        const int64_t hundredths =
            int64_t{cycles} * cycleLength(kLeaderFrequency) * 100 / sampleRate;
        const std::string fraction = std::to_string(100 + hundredths % 100).substr(1);
        message += " gives a leader of " + std::to_string(hundredths / 100) + "." + fraction + " s";
    } else {
        message += " gives no leader";
    }
    message += ", too short for BASIC's LOAD (" + std::to_string(kLoadLeaderTenthsOfSeconds / 10) +
               "." + std::to_string(kLoadLeaderTenthsOfSeconds % 10) + " s at least): at " +
               std::to_string(sampleRate) + " samples per second";
    const int32_t least = leastLoadLeaderMilliseconds(sampleRate);
    message += least > 0 ? ", use -p " + std::to_string(least) + " or more!"
                         : " no -p gives that, so lower -f!";
    failWith(message);
}

// The line after "Can't write file" for the failures that need one.
void printWriteReason(const FileFailure& failure) {
    if (failure.cause == FailureCause::OtherOwner) {
        std::cerr << "(it belongs to another user; replacing it would change its owner)"
                  << std::endl;
    } else if (failure.cause == FailureCause::FolderKeepsOldFile) {
        std::cerr << "(its folder cannot be written, so the file cannot be replaced safely; "
                     "write to another folder)"
                  << std::endl;
    }
}

int run(int argc, char** argv) {
    setUpSignals();
    std::cout << "Tapecast" << std::endl << "$Rev: 30 $" << std::endl << std::endl;

    std::string inputPath;
    std::string outputPath;
    bool writeToFile = false;
    int32_t sampleRate = 44100;
    int32_t device = -1;
    leadingToneMilliseconds = 3000;
    std::string programType = "binary";
    bool runOnLoad = false;

    int option;
    while ((option = getopt(argc, argv, "f:i:o:d:p:lt:r")) != -1) {
        switch (option) {
            case 'f':
                sampleRate = parseDecimal(optarg);
                break;
            case 'i':
                inputPath = optarg;
                break;
            case 'o':
                outputPath = optarg;
                writeToFile = true;
                break;
            case 'd':
                device = parseDecimal(optarg);
                break;
            case 'p':
                leadingToneMilliseconds = parseDecimal(optarg);
                break;
            case 't':
                programType = optarg;
                break;
            case 'r':
                runOnLoad = true;
                break;
            case 'l':
                listDevices();
                return 0;
            default:
                failWithUsage(argv[0]);
        }
    }
    const std::optional<BasicDialect> dialect = dialectNamed(programType);
    if (runOnLoad && dialect != BasicDialect::Applesoft) {
        failWith("-r makes an Applesoft program run when loaded: it needs -t applesoft!");
    }
    if (dialect) {
        checkLoadLeader(leadingToneMilliseconds, sampleRate);
    }
    if (inputPath.empty()) {
        failWithUsage(argv[0]);
    }

    LoadedBytes input = loadInput(inputPath, writeToFile ? outputPath.c_str() : nullptr);
    std::cout << "File " << inputPath << ": " << input.length << " bytes" << std::endl;

    // A BASIC program goes as LOAD reads it: its header block, then its
    // program block; anything else as one block of the whole file.
    BasicBlocks basic;
    std::vector<CassetteBlock> blocks{{input.bytes.get(), input.length}};
    if (dialect) {
        basic = makeBasicBlocks(*dialect, input.bytes.get(), input.length, runOnLoad);
        if (!basic.made) {
            failWith("File " + inputPath + basic.refusal);
        }
        for (const std::string& line : basic.report) {
            std::cout << line << std::endl;
        }
        for (const std::string& note : basic.listingNotes) {
            std::cout << "File " << inputPath << note << std::endl;
        }
        blocks = {{basic.header.data(), static_cast<int32_t>(basic.header.size())},
                  {basic.program.data(), static_cast<int32_t>(basic.program.size())}};
    }

    // Refused before any sample is made: the buffer cannot hold a longer block.
    if (signalSampleCount(blocks, leadingToneMilliseconds) > kByteBufferLargestCapacity) {
        failWith("File " + inputPath + " is too large for one cassette block: " +
                 std::to_string(kByteBufferLargestCapacity) + " samples at most!");
    }
    ByteBuffer samples = encodeCassetteBlocks(blocks, leadingToneMilliseconds);
    input.bytes.reset();
    basic = BasicBlocks{};

    if (writeToFile) {
        if (const WavResult wav = writeWav(outputPath.c_str(), sampleRate, samples.data,
                                           samples.length, input.identity);
            wav.status != WavStatus::Written) {
            std::cerr << "Can't write file " << outputPath
                      << (wav.status == WavStatus::IsInput ? ": it is the input file!" : "!")
                      << std::endl;
            printWriteReason(wav.failure);
            return 1;
        }
        std::cout << "File " << outputPath << " written" << std::endl;
    } else {
        playSamples(device, samples.data, sampleRate, samples.length);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int code = run(argc, argv);
        // A closed pipe or a full disk behind standard output loses the lines
        // without a word: the work is done, but the run did not go as told.
        if (code == 0 && (!std::cout.flush() || std::fflush(stdout) != 0)) {
            failWith("Can't write to standard output!");
        }
        return code;
    } catch (const std::bad_alloc&) {
        failWith("Out of memory!");
    }
}
