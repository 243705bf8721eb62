// tapecast's command line and run: the options into a record, then the
// input loaded, encoded and saved or played. Every message of the program
// is printed here, each line flushed, and every failure ends here.
#include "tapecast_run.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "6502/disk_writer_bytes.h"
#include "basic/basic_program.h"
#include "basic_messages.h"
#include "cassette.h"
#include "common/failure_reasons.h"
#include "common/file_identity.h"
#include "common/file_loader.h"
#include "common/output_file.h"
#include "common/signals.h"
#include "disk/disk_image.h"
#include "disk_recording.h"
#include "fast_recording.h"
#include "segments.h"
#include "sound/playback.h"
#include "wav_file.h"

namespace {

// An -i, and every -a given after it before the next -i.
struct InputOption {
    std::string path;
    std::vector<std::string> typedAddresses;
};

// The run's settings as the options leave them.
struct Options {
    // The last -i; each -i, in order, with its -a.
    std::string inputPath;
    std::vector<InputOption> inputs;
    // An -a before any -i.
    std::optional<std::string> addressWithoutInput;
    std::optional<std::string> typedGo;
    std::optional<std::string> typedSpeed;
    // -u SLOT,DRIVE as typed.
    std::optional<std::string> typedUnit;
    // Set by every -o, even one with an empty path: a WAV file, not playback.
    std::optional<std::string> outputPath;
    int32_t sampleRate = 44100;
    int32_t device = -1;
    // The leader length handed to the synthesis.
    int32_t leaderMilliseconds = 3000;
    // The last -f, -p and -d as typed, for the warnings on them.
    std::optional<std::string> typedSampleRate;
    std::optional<std::string> typedLeader;
    std::optional<std::string> typedDevice;
    std::string programType = "binary";
    bool runOnLoad = false;
    // -l: list the output devices; the options after it are not read.
    bool listDevices = false;
    // -h: the usage and every option, and nothing else.
    bool help = false;
};

constexpr const char* kRevision = "$Rev: 30 $";

// The one way the program fails: the message on standard error, exit code 1.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(1);
}

// The usage text's lines, up to its trailing blank line.
std::string usageText(const std::string& program) {
    std::string usage = "Save as WAV: \n";
    usage += "\t" + program + " -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]\n";
    usage += "Enumerate sound devices: \n";
    usage += "\t" + program + " -l\n";
    usage += "Output sound: \n";
    usage += "\t" + program + " -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]\n";
    return usage + "\n";
}

// A file failure's line, then the reason line (`reason`, or else the one
// that `failure` gives, when it gives one).
[[noreturn]] void failWithReason(const std::string& message, const FileFailure& failure,
                                 const std::string& reason = {}) {
    const std::string because = reason.empty() ? failureReason(failure) : reason;
    fail(because.empty() ? message : message + "\n" + because);
}

// "Can't write file", and the reason line.
void failUnlessWritten(const std::string& path, const WavResult& wav) {
    if (wav.status == WavStatus::Written) {
        return;
    }
    if (wav.status == WavStatus::IsInput) {
        fail("Can't write file " + path + ": it is the input file!");
    }
    failWithReason("Can't write file " + path + "!", wav.failure);
}

[[noreturn]] void failWithUsage(const std::string& program) {
    fail(usageText(program) + "Run tapecast --help for every option.");
}

// The options that the usage text leaves out, each with what it does and an
// example; every new option gets its entry here.
struct HelpEntry {
    const char* option;
    const char* meaning;
    const char* example;
};

constexpr HelpEntry kHelpEntries[] = {
    {"-t type",
     "binary (the default), applesoft or integer: a BASIC program, tokenized or as a text "
     "listing, as the two blocks of BASIC's LOAD; disk: a 140 KB disk image (.dsk, .do or .po) "
     "that a writer of its own puts onto a disk in the Apple II's drive",
     "tapecast -t applesoft -i hello.bas -o hello.wav"},
    {"-r", "with -t applesoft: the program runs as soon as LOAD has it",
     "tapecast -t applesoft -r -i hello.bas -o hello.wav"},
    {"-a ADDR",
     "the address at which the -i before it loads, in hex ('$800', 0x800 or 800); several -i "
     "FILE -a ADDR pairs make one recording",
     "tapecast -i prog.bin -a 2000 -i pic.bin -a 4000 -o both.wav"},
    {"-g ADDR", "with -a: runs the code at ADDR once every file is loaded",
     "tapecast -i prog.bin -a 6000 -i pic.bin -a 2000 -g 6000 -o game.wav"},
    {"-s speed",
     "rom (the default: the monitor's R reads each block), fast (a loader read at ROM speed, "
     "then about 8000 bits a second, started from the monitor) or load (the same, started by "
     "Applesoft's LOAD); fast and load need -a, and -f 44100 or 48000; -t disk takes fast "
     "(its default) or load",
     "tapecast -s fast -i pic.bin -a 2000 -o pic.wav"},
    {"-u SLOT,DRIVE",
     "with -t disk: the slot of the disk card (1 to 7) and the drive (1 or 2) that the disk is "
     "written in; 6,1 by default",
     "tapecast -t disk -u 5,2 -i game.dsk -o game.wav"},
    {"-h, --help", "this text", "tapecast --help"},
    {"--version", "the version and the revision, on one line", "tapecast --version"},
};

void printHelp(const std::string& program) {
    std::cout << usageText(program) << "More options:" << std::endl;
    for (const HelpEntry& entry : kHelpEntries) {
        std::cout << "\t" << entry.option << ": " << entry.meaning << std::endl
                  << "\t\tfor instance: " << entry.example << std::endl;
    }
}

// Where getopt would find --help or --version as an option of its own (not
// as the value of one such as -i, and not after -- or -l, where reading
// stops): its word, or null.
const char* longOption(int argc, char** argv) {
    for (int at = 1; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "--") {
            return nullptr;
        }
        if (word == "--help" || word == "--version") {
            return argv[at];
        }
        if (word.size() < 2 || word[0] != '-') {
            continue;
        }
        for (size_t letter = 1; letter < word.size(); ++letter) {
            if (word[letter] == 'l') {
                return nullptr;
            }
            if (std::string_view("fiodptagsu").find(word[letter]) != std::string_view::npos) {
                // The rest of the word is the value, or else the next word.
                at += letter + 1 == word.size() ? 1 : 0;
                break;
            }
        }
    }
    return nullptr;
}

// A number as typed, read by atoi's rules (leading blanks, a sign, digits up
// to the first other character, 0 without digits), saturating at the signed
// 32-bit range instead of overflowing; `whole` when the text is all read
// that way: digits that end it, a value in range.
struct TypedNumber {
    int32_t value = 0;
    bool whole = false;
};

TypedNumber parseDecimal(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    const char* digits = text;
    int64_t magnitude = 0;
    bool saturated = false;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > int64_t{INT32_MAX} + 1) {
            magnitude = int64_t{INT32_MAX} + 1;
            saturated = true;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    saturated = saturated || value > INT32_MAX;
    return {static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value),
            text != digits && *text == '\0' && !saturated};
}

// The options as getopt takes them.
constexpr const char* kOptionLetters = "f:i:o:d:p:lt:rha:g:s:u:";

// Whether the WAV file goes to standard output, known before anything is
// printed: the -o that the parse below would keep, found by a silent pass
// that acts on nothing and stops where that parse stops, at -l or at an
// option it refuses. A parse that ends at -h writes no WAV file. The parse
// then starts again from the first word.
bool writesToStandardOutput(int argc, char** argv) {
    const char* outputPath = nullptr;
    opterr = 0;
    optind = 0;
    int option;
    while ((option = getopt(argc, argv, kOptionLetters)) != -1 && option != 'l' && option != '?') {
        if (option == 'h') {
            outputPath = nullptr;
            break;
        }
        if (option == 'o') {
            outputPath = optarg;
        }
    }
    opterr = 1;
    optind = 0;
    return outputPath != nullptr && outputIsStandardOutput(outputPath);
}

// The options in getopt's order, each as it comes, up to -l or -h; what
// getopt refuses ends the run with the usage text after getopt's own message.
Options readOptions(int argc, char** argv) {
    Options options;
    int option;
    while ((option = getopt(argc, argv, kOptionLetters)) != -1) {
        switch (option) {
            case 'f':
                options.sampleRate = parseDecimal(optarg).value;
                options.typedSampleRate = optarg;
                break;
            case 'i':
                options.inputPath = optarg;
                options.inputs.push_back({optarg, {}});
                break;
            case 'a':
                if (options.inputs.empty()) {
                    options.addressWithoutInput = options.addressWithoutInput.value_or(optarg);
                } else {
                    options.inputs.back().typedAddresses.push_back(optarg);
                }
                break;
            case 'g':
                options.typedGo = optarg;
                break;
            case 's':
                options.typedSpeed = optarg;
                break;
            case 'u':
                options.typedUnit = optarg;
                break;
            case 'o':
                options.outputPath = optarg;
                break;
            case 'd':
                options.device = parseDecimal(optarg).value;
                options.typedDevice = optarg;
                break;
            case 'p':
                options.leaderMilliseconds = parseDecimal(optarg).value;
                options.typedLeader = optarg;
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
            case 'h':
                options.help = true;
                return options;
            default:
                failWithUsage(argv[0]);
        }
    }
    return options;
}

// What the options ask for, once they agree with each other.
struct Plan {
    // None for binary.
    std::optional<BasicDialect> dialect;
    LoadSpeed speed = LoadSpeed::Rom;
    // With -a: each input's address, in order; without, one block as ever.
    std::vector<uint16_t> addresses;
    std::optional<uint16_t> go;
    // -t disk, and the drive it writes in.
    bool disk = false;
    uint8_t slot = 6;
    uint8_t drive = 1;
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The address typed after `option`, or the run ends.
uint16_t checkedAddress(const char* option, const std::string& typed) {
    const std::optional<uint16_t> address = parseAddress(typed);
    if (!address) {
        fail(std::string(option) + " \"" + typed +
             "\" is not an address: 1 to 4 hex digits, after an optional $ or 0x!");
    }
    return *address;
}

// Each -i's address, once every -i has exactly one -a; none without any -a.
std::vector<uint16_t> checkAddresses(const Options& options) {
    if (options.addressWithoutInput) {
        fail("-a " + *options.addressWithoutInput +
             " has no -i before it: each -a gives the address of the -i before it!");
    }
    const bool anyAddress =
        std::any_of(options.inputs.begin(), options.inputs.end(),
                    [](const InputOption& input) { return !input.typedAddresses.empty(); });
    std::vector<uint16_t> addresses;
    for (const InputOption& input : options.inputs) {
        if (!anyAddress) {
            break;
        }
        if (input.typedAddresses.empty()) {
            fail("-i " + input.path +
                 " has no -a: once one -i has an address, every -i needs its own!");
        }
        if (input.typedAddresses.size() > 1) {
            fail("-i " + input.path + " has two -a, " + input.typedAddresses[0] + " and " +
                 input.typedAddresses[1] + ": one address for each -i!");
        }
        addresses.push_back(checkedAddress("-a", input.typedAddresses.front()));
    }
    return addresses;
}

// The fast loader's signal is made at one of two rates; `what` is the
// option that asks for it.
void checkFastRate(const std::string& what, int32_t rate) {
    if (rate != 44100 && rate != 48000) {
        fail(what + " makes its signal at the run's rate: -f 44100 or -f 48000, not " +
             std::to_string(rate) + "!");
    }
}

// The speed of -s; -t disk means -s fast unless -s says otherwise, and its
// -s rom is refused once the image's playing time at ROM speed is known.
LoadSpeed checkedSpeed(const Options& options, bool segmented, bool disk) {
    if (!options.typedSpeed) {
        if (disk) {
            checkFastRate("-t disk", options.sampleRate);
            return LoadSpeed::Fast;
        }
        return LoadSpeed::Rom;
    }
    const std::string speed = lowerCase(*options.typedSpeed);
    if (speed == "rom") {
        return LoadSpeed::Rom;
    }
    if (speed != "fast" && speed != "load") {
        fail("Unknown -s speed \"" + *options.typedSpeed +
             "\": the speeds are rom, fast and load!");
    }
    if (!segmented && !disk) {
        fail("-s " + speed + " loads files at addresses of their own: give each -i its -a!");
    }
    checkFastRate("-s " + speed, options.sampleRate);
    return speed == "fast" ? LoadSpeed::Fast : LoadSpeed::Load;
}

// The slot (1 to 7) and the drive (1 or 2) of -u SLOT,DRIVE, or the run ends.
void checkUnit(const std::string& typed, Plan& plan) {
    const size_t comma = typed.find(',');
    const std::string slot = typed.substr(0, comma);
    const std::string drive = comma == std::string::npos ? "" : typed.substr(comma + 1);
    // Digits only, their value up to 100 (more is out of range anyway).
    const auto number = [](const std::string& digits) -> std::optional<int32_t> {
        if (digits.empty()) {
            return std::nullopt;
        }
        int32_t value = 0;
        for (const char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            value = std::min(value * 10 + (c - '0'), 100);
        }
        return value;
    };
    const std::optional<int32_t> slotNumber = number(slot);
    const std::optional<int32_t> driveNumber = number(drive);
    if (!slotNumber || !driveNumber) {
        fail("-u \"" + typed + "\" is not a slot and a drive: SLOT,DRIVE, such as -u 5,2!");
    }
    if (*slotNumber < 1 || *slotNumber > 7) {
        fail("-u " + typed + " names slot " + slot + ": a disk card sits in slot 1 to 7!");
    }
    if (*driveNumber < 1 || *driveNumber > 2) {
        fail("-u " + typed + " names drive " + drive + ": a disk card has drives 1 and 2!");
    }
    plan.slot = static_cast<uint8_t>(*slotNumber);
    plan.drive = static_cast<uint8_t>(*driveNumber);
}

// What -t disk takes: none of the options for files and BASIC programs.
void checkDiskOptions(const Options& options, Plan& plan) {
    const bool anyAddress =
        options.addressWithoutInput ||
        std::any_of(options.inputs.begin(), options.inputs.end(),
                    [](const InputOption& input) { return !input.typedAddresses.empty(); });
    if (anyAddress) {
        fail(
            "-t disk sends a disk image to a writer of its own, which puts it on the disk: it "
            "takes no -a!");
    }
    if (options.typedGo) {
        fail("-t disk runs its writer once the writer is loaded: it takes no -g!");
    }
    if (options.runOnLoad) {
        fail(
            "-r makes an Applesoft program run when LOAD has it, and -t disk sends a disk "
            "image: it takes no -r!");
    }
    if (options.typedUnit) {
        checkUnit(*options.typedUnit, plan);
    }
    plan.speed = checkedSpeed(options, false, true);
}

// What the options ask for, once they agree with each other and name an
// input; otherwise the run ends.
Plan checkOptions(const Options& options, const char* program) {
    Plan plan;
    const std::string type = lowerCase(options.programType);
    if (type == "applesoft") {
        plan.dialect = BasicDialect::Applesoft;
    } else if (type == "integer") {
        plan.dialect = BasicDialect::Integer;
    } else if (type == "disk") {
        plan.disk = true;
    } else if (type != "binary") {
        fail("Unknown -t type \"" + options.programType +
             "\": the types are binary, applesoft, integer and disk!");
    }
    if (plan.disk) {
        checkDiskOptions(options, plan);
        if (options.inputPath.empty()) {
            failWithUsage(program);
        }
        return plan;
    }
    if (options.typedUnit) {
        fail("-u " + *options.typedUnit +
             " names the drive that -t disk writes in: it needs -t disk!");
    }
    plan.addresses = checkAddresses(options);
    const bool segmented = !plan.addresses.empty();
    if (segmented && plan.dialect) {
        fail("-t " + type +
             " makes a program for BASIC's LOAD, which puts it where BASIC "
             "keeps it: it takes no -a!");
    }
    if (segmented && options.runOnLoad) {
        fail("-r makes an Applesoft program run when LOAD has it: it takes no -a!");
    }
    if (options.runOnLoad && plan.dialect != BasicDialect::Applesoft) {
        fail("-r makes an Applesoft program run when loaded: it needs -t applesoft!");
    }
    if (options.typedGo) {
        if (!segmented) {
            fail("-g " + *options.typedGo +
                 " runs code once the files are loaded: it needs -i FILE -a ADDR!");
        }
        plan.go = checkedAddress("-g", *options.typedGo);
    }
    plan.speed = checkedSpeed(options, segmented, false);
    if (plan.dialect &&
        !leaderIsLongEnoughForLoad(options.leaderMilliseconds, options.sampleRate)) {
        fail(shortLoadLeaderText(options.leaderMilliseconds, options.sampleRate));
    }
    if (options.inputPath.empty()) {
        failWithUsage(program);
    }
    return plan;
}

// The band of rates that the Apple II reads with a margin left inside the
// limits of READ's bit test (about 32 % slow to 35 % fast): 20 % slow to
// 15 % fast.
constexpr int32_t kSlowestTrustedRate = kSynthesisRate * 4 / 5;
constexpr int32_t kFastestTrustedRate = kSynthesisRate * 115 / 100;

// "-f 48k is read as 48", when the typed value is not all a number.
std::optional<std::string> readAsText(const char* option, const std::optional<std::string>& typed,
                                      int32_t value) {
    if (!typed || parseDecimal(typed->c_str()).whole) {
        return std::nullopt;
    }
    // Quoted when a blank, or nothing at all, would not show.
    const bool quoted = typed->empty() || std::any_of(typed->begin(), typed->end(), [](char c) {
                            return std::isspace(static_cast<unsigned char>(c));
                        });
    return std::string(option) + " " + (quoted ? "\"" + *typed + "\"" : *typed) + " is read as " +
           std::to_string(value);
}

// How far every tone is from its pitch at `rate`, to a tenth of a percent.
std::string pitchText(int32_t rate) {
    const int64_t difference = int64_t{rate} - kSynthesisRate;
    const int64_t tenths =
        ((difference < 0 ? -difference : difference) * 1000 + kSynthesisRate / 2) / kSynthesisRate;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " % " +
           (difference < 0 ? "low" : "high");
}

// The fast loader's signal is made at the run's rate, so only the typed
// value can be a slip there.
std::vector<std::string> sampleRateSlips(const Options& options, LoadSpeed speed) {
    std::vector<std::string> slips;
    const int32_t rate = options.sampleRate;
    if (auto readAs = readAsText("-f", options.typedSampleRate, rate)) {
        slips.push_back(*readAs);
    }
    if (speed != LoadSpeed::Rom) {
        return slips;
    }
    const std::string at = "at -f " + std::to_string(rate);
    if (rate <= 0) {
        slips.push_back(
            at + (options.outputPath ? " no player opens the WAV" : " no sound output plays it") +
            "; 44100 is the rate the signal is made for");
    } else if (rate >= kSlowestTrustedRate && rate <= kFastestTrustedRate) {
        if (rate != kSynthesisRate) {
            slips.push_back(at + " every tone plays " + pitchText(rate) +
                            "; the Apple II still reads it, but 44100 is the rate the signal "
                            "is made for");
        }
    } else {
        slips.push_back(at + " every tone plays " + pitchText(rate) + ", outside the " +
                        std::to_string(kSlowestTrustedRate) + " to " +
                        std::to_string(kFastestTrustedRate) +
                        " (20 % slow to 15 % fast) that the Apple II reads with a margin, so "
                        "the load may fail; 44100 is the rate the signal is made for");
    }
    return slips;
}

// A binary block is read with the monitor's R command, whose READ must get
// its leader; a BASIC program's leader was checked against LOAD already.
std::vector<std::string> leaderSlips(const Options& options, bool isBinary) {
    std::vector<std::string> slips;
    const int32_t leader = options.leaderMilliseconds;
    const int32_t rate = options.sampleRate;
    if (auto readAs = readAsText("-p", options.typedLeader, leader)) {
        slips.push_back(*readAs);
    }
    if (!isBinary) {
        return slips;
    }
    const int32_t least = leastReadLeaderMilliseconds(rate > 0 ? rate : kSynthesisRate);
    std::string use = least > 0 ? "; use -p " + std::to_string(least) + " or more"
                                : "; no -p gives that, so lower -f";
    // "Or more" alone would send a wrapped -p further past the wrap.
    if (least > 0 && leader > kLargestUnwrappedLeader) {
        use +=
            ", up to " + std::to_string(kLargestUnwrappedLeader) + ", above which -p wraps around";
    }
    if (leaderCycleCount(leader) <= 0) {
        slips.push_back(leaderText(leader, rate) + ", so the Apple II cannot read the block" + use);
    } else if (rate > 0 && !leaderIsLongEnoughForRead(leader, rate)) {
        slips.push_back(leaderText(leader, rate) + " at " + std::to_string(rate) +
                        " samples per second, too short for the monitor's R command (" +
                        std::to_string(kReadLeaderTenthsOfSeconds / 10) + "." +
                        std::to_string(kReadLeaderTenthsOfSeconds % 10) +
                        " s at least: READ's blind wait, and the moment to start playing)" + use);
    }
    return slips;
}

// One line on standard error for each option that is plainly a slip, naming
// all that applies, what was understood first. The run goes on as typed.
void warnOfSlips(const Options& options, const Plan& plan) {
    std::vector<std::string> deviceSlips;
    if (auto readAs = readAsText("-d", options.typedDevice, options.device)) {
        deviceSlips.push_back(*readAs);
    }
    for (const std::vector<std::string>& slips :
         {sampleRateSlips(options, plan.speed), leaderSlips(options, !plan.dialect), deviceSlips}) {
        if (slips.empty()) {
            continue;
        }
        std::string line = "Warning: " + slips.front();
        for (size_t i = 1; i < slips.size(); ++i) {
            line += "; " + slips[i];
        }
        std::cerr << line << "." << std::endl;
    }
}

// A number in hex as the monitor takes it; `prefix` "$" as the Apple II's
// manuals write it.
std::string hexText(int64_t value, const char* prefix = "") {
    char text[24];
    std::snprintf(text, sizeof text, "%s%llX", prefix, static_cast<unsigned long long>(value));
    return text;
}

// An address as the Apple II's manuals write it: "$0800"; past $FFFF, five
// digits.
std::string addressText(uint32_t address) {
    char text[12];
    std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(address));
    return text;
}

// The input whole, or one line on what kept it from loading; an empty file
// is refused as a segment when it has an address.
LoadedBytes loadInput(const std::string& path, const std::optional<std::string>& outputPath,
                      std::optional<uint16_t> address = std::nullopt) {
    LoadedBytes input;
    const char* output = outputPath ? outputPath->c_str() : nullptr;
    switch (loadFile(path.c_str(), 0, output, input)) {
        case LoadResult::Loaded:
            break;
        case LoadResult::CantOpen:
            failWithReason("Can't open file " + path + "!", input.failure);
        case LoadResult::SameAsOutput:
            fail("Can't write file " + *outputPath + ": it is the input file!");
        case LoadResult::CantMeasure:
            failWithReason("Can't tell the length of file " + path + "!", input.failure);
        case LoadResult::TooLarge:
            fail("File " + path + " is too large: 2147483647 bytes at most!");
        case LoadResult::OutOfMemory:
            fail("Out of memory!");
        case LoadResult::IsDirectory:
            failWithReason("Can't read file " + path + "!", input.failure);
        // An empty file delivers nothing to read.
        case LoadResult::NothingToLoad:
            if (address) {
                fail("File " + path + " at " + addressText(*address) +
                     " is empty: a segment needs at least one byte!");
            }
            failWithReason("Can't read file " + path + "!", input.failure, "(it is empty)");
        // With no error number, the file ended before its length.
        case LoadResult::ShortRead:
            failWithReason("Can't read file " + path + "!", input.failure,
                           input.failure.error == 0 ? "(it gave fewer bytes than its length)" : "");
    }
    return input;
}

// A recording given to tapecast is most often meant for tapescan: refused
// when it would replace a file that is no recording, a warning otherwise.
void checkForRecording(const LoadedBytes& input, const std::string& inputPath,
                       const Options& options) {
    if (!startsAsRiffWave(input.bytes.get(), static_cast<size_t>(input.length))) {
        return;
    }
    const std::string why =
        "the input is a recording and the output is not; to read a recording, use tapescan";
    if (options.outputPath) {
        const char* path = options.outputPath->c_str();
        const FileIdentity output = identityOfPath(path);
        if (output.known && !output.isDevice && !isRiffWaveFile(path)) {
            fail("Can't write file " + *options.outputPath + " from file " + inputPath + "!\n(" +
                 why + ")");
        }
    }
    std::cerr << "Warning: file " << inputPath
              << " is a recording; to read a recording, use tapescan." << std::endl;
}

// Where the monitor's R command would put a binary block for the instance.
constexpr int64_t kInstanceAddress = 0x800;
constexpr int64_t kHighestAddress = 0xFFFF;
// Above this, a program loaded at $0800 runs into the ROM at $C000.
constexpr int64_t kLastFreeAddress = 0xBFFF;

// The numbers to type for a binary block: its length in hex and the
// monitor's R command; and a warning when it cannot fit in memory.
void printMonitorCommand(int32_t length, std::ostream& report) {
    const std::string count = hexText(length, "$") + (length == 1 ? " byte" : " bytes");
    const int64_t last = kInstanceAddress + length - 1;
    if (last > kHighestAddress) {
        report << "On the Apple II: " << count << "." << std::endl;
    } else {
        report << "On the Apple II: " << count << "; ADDR.ADDR+" << hexText(length - 1)
               << "R loads " << (length == 1 ? "it" : "them")
               << " at ADDR, the address the program was built for (for instance "
               << hexText(kInstanceAddress) << "." << hexText(last) << "R)." << std::endl;
    }
    if (last > kLastFreeAddress) {
        std::cerr << "Warning: " << count << " cannot fit between $0800 and $BFFF, the memory "
                  << "a program loads into on the Apple II: "
                  << kLastFreeAddress - kInstanceAddress + 1 << " bytes ("
                  << hexText(kLastFreeAddress - kInstanceAddress + 1, "$") << ") at most."
                  << std::endl;
    }
}

// A BASIC program given without -t: only LOAD reads it as a program.
void noteBasicLookalike(const LoadedBytes& input, std::ostream& report) {
    switch (applesoftLookalike(input.bytes.get(), input.length)) {
        case ApplesoftLookalike::Listing:
            report << "Note: this looks like a BASIC listing; to load it with LOAD, use -t "
                      "applesoft, or -t integer for Integer BASIC."
                   << std::endl;
            break;
        case ApplesoftLookalike::TokenizedProgram:
            report << "Note: this looks like an Applesoft program; to load it with LOAD, use -t "
                      "applesoft."
                   << std::endl;
            break;
        case ApplesoftLookalike::None:
            break;
    }
}

// The two blocks of `dialect`'s LOAD for the input, and what was made of it
// on standard output; a refused program ends the run.
BasicBlocks loadBlocks(BasicDialect dialect, const LoadedBytes& input, const Options& options,
                       std::ostream& report) {
    BasicBlocks basic =
        makeBasicBlocks(dialect, input.bytes.get(), input.length, options.runOnLoad);
    if (!basic.made()) {
        std::string refusal;
        for (const std::string& line : basicRefusalLines(basic)) {
            refusal += (refusal.empty() ? "File " : "\nFile ") + options.inputPath + line;
        }
        fail(refusal);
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

// "PATH at $2000-$3FFF".
std::string placeText(const std::string& path, const FastSegment& segment) {
    return path + " at " + addressText(segment.address) + "-" + addressText(segmentEnd(segment));
}

// What the Apple II keeps at a byte where no segment may go at `speed`.
std::string keptAt(uint16_t byte, LoadSpeed speed) {
    if (byte < 0x200) {
        return "the zero page and the stack";
    }
    if (byte < 0x300) {
        return "the input buffer";
    }
    if (byte < 0x3D0) {
        return "the room fast loading keeps free";
    }
    if (byte < 0x400) {
        return "the vectors of DOS and the monitor";
    }
    if (byte >= 0xC000) {
        return "I/O and ROM";
    }
    return speed == LoadSpeed::Load ? "the LOAD program and its loader" : "the loader's memory";
}

std::string areasText(std::span<const AddressArea> areas) {
    std::string text;
    for (size_t at = 0; at < areas.size(); ++at) {
        text += at == 0 ? "" : at + 1 == areas.size() ? " and " : ", ";
        text += addressText(areas[at].first) + "-" + addressText(areas[at].last);
    }
    return text;
}

// Every segment outside the areas of `speed` and every two that overlap,
// one line each; the run ends on any.
void checkSegments(std::span<const FastSegment> segments, std::span<const InputOption> inputs,
                   LoadSpeed speed) {
    const std::span<const AddressArea> areas = segmentAreas(speed);
    std::string faults;
    const auto add = [&faults](const std::string& line) {
        faults += (faults.empty() ? "" : "\n") + line;
    };
    for (size_t at = 0; at < segments.size(); ++at) {
        if (const std::optional<uint16_t> byte = firstByteOutside(segments[at], areas)) {
            add("File " + placeText(inputs[at].path, segments[at]) + ": byte " +
                addressText(*byte) + " is in " + keptAt(*byte, speed) + "; segments may use " +
                areasText(areas) + "!");
        }
        for (size_t before = 0; before < at; ++before) {
            if (const uint32_t shared = sharedBytes(segments[before], segments[at])) {
                add("File " + placeText(inputs[at].path, segments[at]) + " overlaps file " +
                    placeText(inputs[before].path, segments[before]) + " by " +
                    std::to_string(shared) + (shared == 1 ? " byte!" : " bytes!"));
            }
        }
    }
    if (!faults.empty()) {
        fail(faults);
    }
}

// What the user should know of where the segments go.
void noteSegments(std::span<const FastSegment> segments, std::span<const InputOption> inputs,
                  const Plan& plan, std::ostream& report) {
    for (size_t at = 0; at < segments.size(); ++at) {
        if (segmentEnd(segments[at]) < kDosStart) {
            continue;
        }
        report << "Note: file " << placeText(inputs[at].path, segments[at])
               << " overwrites DOS 3.3, which takes $9600 and up; "
               << (plan.speed == LoadSpeed::Rom
                       ? "start the Apple II without DOS, or the monitor's beep after that "
                         "block goes through DOS's output hook and hangs."
                       : "DOS is gone until the Apple II starts it again.")
               << std::endl;
    }
    if (plan.go && std::none_of(segments.begin(), segments.end(), [&](const FastSegment& s) {
            return *plan.go >= s.address && *plan.go <= segmentEnd(s);
        })) {
        report << "Note: -g " << addressText(*plan.go)
               << " runs code outside every segment: it must be in the Apple II's memory "
                  "already."
               << std::endl;
    }
}

// Tenths of a second, rounded to the nearest.
int64_t tenthsOf(double seconds) {
    return static_cast<int64_t>(seconds * 10 + 0.5);
}

std::string secondsText(int64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// How long the samples play at `rate` (greater than 0).
int64_t playingTenths(const ByteBuffer& samples, int32_t rate) {
    return (int64_t{samples.length} * 10 + rate / 2) / rate;
}

void notePlayingTimeAtRomSpeed(const ByteBuffer& samples, int32_t rate, std::ostream& report) {
    if (rate > 0) {
        report << "Note: plays " << secondsText(playingTenths(samples, rate)) << " at ROM speed."
               << std::endl;
    }
}

// The segments in one signal at the plan's speed, with the lines on how to
// load them; the inputs are only read.
ByteBuffer encodeSegments(std::span<const FastSegment> segments, const Plan& plan,
                          const Options& options, std::ostream& report) {
    const int32_t rate = options.sampleRate;
    if (plan.speed == LoadSpeed::Rom) {
        // The monitor's R after the first block starts as LOAD's second READ does.
        const int32_t first = options.leaderMilliseconds;
        const int32_t least = leastLoadLeaderMilliseconds(rate > 0 ? rate : kSynthesisRate);
        const int32_t later = leaderIsLongEnoughForLoad(first, rate) || least == 0 ? first : least;
        ByteBuffer samples = encodeRomSegments(segments, first, later);
        notePlayingTimeAtRomSpeed(samples, rate, report);
        return samples;
    }
    const FastStart start = plan.speed == LoadSpeed::Fast ? FastStart::Monitor : FastStart::Load;
    FastRecording recording =
        makeFastRecording(start, segments, plan.go, rate, options.leaderMilliseconds);
    const int64_t total = playingTenths(recording.samples, rate);
    const int64_t rom = std::min(tenthsOf(recording.romSeconds), total);
    report << "Note: plays " << secondsText(total) << ": " << secondsText(rom)
           << " of loader at ROM speed, then " << secondsText(total - rom) << " at "
           << kFastBitsPerSecond << " bits a second." << std::endl;
    return std::move(recording.samples);
}

// Every input at its address, checked, and the line to type for them;
// `lastInput` is the last input's, which the output is checked against.
ByteBuffer loadSegments(const Options& options, const Plan& plan, FileIdentity& lastInput,
                        std::ostream& report) {
    std::vector<LoadedBytes> loaded;
    std::vector<FastSegment> segments;
    for (size_t at = 0; at < options.inputs.size(); ++at) {
        const std::string& path = options.inputs[at].path;
        loaded.push_back(loadInput(path, options.outputPath, plan.addresses[at]));
        checkForRecording(loaded.back(), path, options);
        report << "File " << path << ": " << loaded.back().length << " bytes" << std::endl;
        segments.push_back(
            {plan.addresses[at],
             {loaded.back().bytes.get(), static_cast<size_t>(loaded.back().length)}});
    }
    lastInput = loaded.back().identity;
    checkSegments(segments, options.inputs, plan.speed);
    const std::string line = typedLine(plan.speed, segments, plan.go);
    if (line.size() > kLongestTypedLine) {
        fail("The line to type on the Apple II would have " + std::to_string(line.size()) +
             " characters, more than the monitor's " + std::to_string(kLongestTypedLine) +
             ": load fewer files, or use -s fast!");
    }
    report << "On the Apple II: " << line << std::endl;
    noteSegments(segments, options.inputs, plan, report);
    return encodeSegments(segments, plan, options, report);
}

// What the user should know of the disk, its chunks and the image's order.
void noteDisk(const DiskRecording& disk, const DiskImageReading& reading, const Plan& plan,
              const Options& options, std::ostream& report) {
    const std::string drive =
        plan.slot == 6 && plan.drive == 1
            ? "the drive"
            : "drive " + std::to_string(plan.drive) + " of slot " + std::to_string(plan.slot);
    report << "Note: a blank or unneeded disk must be in " << drive
           << ", with its write-protect notch uncovered: every track of it is written over."
           << std::endl;
    const int32_t rate = options.sampleRate;
    const int64_t total = playingTenths(disk.recording.samples, rate);
    const int64_t rom = std::min(tenthsOf(disk.recording.romSeconds), total);
    report << "Note: plays " << secondsText(total) << ": " << secondsText(rom)
           << " of loader at ROM speed, then " << secondsText(total - rom) << " at "
           << kFastBitsPerSecond << " bits a second, " << secondsText(tenthsOf(disk.pauseSeconds))
           << " of it pauses for writing." << std::endl;
    int32_t sameValueSectors = 0;
    for (size_t k = 0; k < disk.chunks.size(); ++k) {
        const DiskChunkHeader& header = disk.chunks[k].header;
        report << "Note: chunk " << int{header.number} << " of " << int{header.chunkCount}
               << ", tracks " << int{header.firstTrack} << "-"
               << header.firstTrack + header.trackCount - 1 << ", starts at "
               << secondsText(tenthsOf(disk.chunkStarts[k])) << "." << std::endl;
        sameValueSectors += disk.chunks[k].sameValueSectors;
    }
    report << "Note: to write a chunk again once the writer is done, type "
           << hexText(kDiskWriterAddress)
           << "G at the monitor and play the recording from that chunk's start." << std::endl;
    if (reading.dskInProdosOrder) {
        report << "Note: file " << options.inputPath
               << " shows a ProDOS volume directory only when read in ProDOS order, so it is "
                  "written in ProDOS order, as a .po file is."
               << std::endl;
    } else if (reading.order == DiskOrder::Prodos) {
        report << "Note: file " << options.inputPath
               << " is in ProDOS order: each track's blocks go to the sectors ProDOS reads "
                  "them from."
               << std::endl;
    }
    if (sameValueSectors > 0) {
        report << "Note: " << sameValueSectors << " of " << kDiskTracks * kSectorsPerTrack
               << " sectors hold one value 256 times, each sent as that value alone." << std::endl;
    }
}

// The disk image of -t disk, checked, and the recording that writes it, with
// the lines on how to play it; `identity` is the image's, which the output
// is checked against.
ByteBuffer loadDisk(const Options& options, const Plan& plan, FileIdentity& identity,
                    std::ostream& report) {
    const std::string& path = options.inputPath;
    const std::optional<DiskImageKind> kind = diskImageKindOf(path);
    if (!kind) {
        fail("File " + path +
             " is not a disk image by its name: -t disk takes .dsk, .do and .po files, in any "
             "case!");
    }
    LoadedBytes image = loadInput(path, options.outputPath);
    checkForRecording(image, path, options);
    report << "File " << path << ": " << image.length << " bytes" << std::endl;
    if (image.length != kDiskImageBytes) {
        fail("File " + path + " is not a disk image: " + std::to_string(image.length) +
             " bytes, not " + std::to_string(kDiskImageBytes) +
             " (35 tracks of 16 sectors of 256 bytes)!");
    }
    if (plan.speed == LoadSpeed::Rom) {
        const int64_t samples =
            blockSampleCount(image.bytes.get(), image.length, options.leaderMilliseconds);
        const int64_t tenthsOfMinutes =
            (samples * 10 + kSynthesisRate * 30) / (kSynthesisRate * 60);
        fail("-s rom is too slow for a disk: at ROM speed file " + path + " alone would play " +
             std::to_string(tenthsOfMinutes / 10) + "." + std::to_string(tenthsOfMinutes % 10) +
             " minutes; -t disk takes -s fast, its default, or -s load!");
    }
    identity = image.identity;
    const std::span<const uint8_t> bytes(image.bytes.get(), static_cast<size_t>(image.length));
    const DiskImageReading reading = readDiskImage(bytes, *kind);
    const DiskWriterSettings settings{plan.slot, plan.drive, reading.volume,
                                      reading.order == DiskOrder::Prodos};
    report << "On the Apple II: " << typedLine(plan.speed, {}, std::nullopt) << std::endl;
    const FastStart start = plan.speed == LoadSpeed::Fast ? FastStart::Monitor : FastStart::Load;
    DiskRecording disk =
        makeDiskRecording(start, bytes, settings, options.sampleRate, options.leaderMilliseconds);
    noteDisk(disk, reading, plan, options, report);
    return std::move(disk.recording.samples);
}

// "<id>: <name>" for every sound output, or what to do without one.
void listSoundOutputs(std::ostream& report) {
    const std::vector<std::string> names = soundOutputs();
    for (size_t id = 0; id < names.size(); ++id) {
        report << id << ": " << names[id] << std::endl;
    }
    if (names.empty()) {
        report << "No sound outputs found." << std::endl
               << "Note: use -o FILE to save a WAV file and play it with another player."
               << std::endl;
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
    const char* longWord = longOption(argc, argv);
    if (longWord != nullptr && std::string(longWord) == "--version") {
        std::cout << "tapecast " << TAPE_VERSION << " (" << kRevision << ")" << std::endl;
        return 0;
    }
    // A WAV file on standard output keeps it to itself.
    std::ostream& report =
        longWord == nullptr && writesToStandardOutput(argc, argv) ? std::cerr : std::cout;
    report << "Tapecast" << std::endl << kRevision << std::endl << std::endl;
    if (longWord != nullptr) {
        printHelp(argv[0]);
        return 0;
    }

    const Options options = readOptions(argc, argv);
    if (options.help) {
        printHelp(argv[0]);
        return 0;
    }
    if (options.listDevices) {
        listSoundOutputs(report);
        return 0;
    }
    const Plan plan = checkOptions(options, argv[0]);
    warnOfSlips(options, plan);

    // The output is checked against the (last) input again as it is written.
    LoadedBytes input;
    ByteBuffer samples;
    if (plan.disk) {
        samples = loadDisk(options, plan, input.identity, report);
    } else if (plan.addresses.empty()) {
        input = loadInput(options.inputPath, options.outputPath);
        checkForRecording(input, options.inputPath, options);
        report << "File " << options.inputPath << ": " << input.length << " bytes" << std::endl;
        if (!plan.dialect) {
            printMonitorCommand(input.length, report);
            noteBasicLookalike(input, report);
        }
        samples = encodeInput(input, plan.dialect, options, report);
        if (options.typedSpeed) {
            notePlayingTimeAtRomSpeed(samples, options.sampleRate, report);
        }
    } else {
        samples = loadSegments(options, plan, input.identity, report);
    }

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
