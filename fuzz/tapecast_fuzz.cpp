// The fuzzing harness for tapecast: the first three lines of the fuzz input
// are the texts of -f, -p and -d (as many of them as there are lines), the
// rest is the input file. tapecast's real run encodes it and writes the WAV
// file to /dev/null. Built with TAPE_FUZZ_PROGRAM_TYPE, the harness for BASIC
// programs takes the text of -t from a line before those three; built with
// TAPE_FUZZ_SEGMENTS, the harness for files at their own addresses reads the
// texts of -s, -g and two -a, each -a after an -i of the input file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "encoder/tapecast_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ-INPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::vector<std::pair<std::string, std::string>> typed;
    size_t fileStart = 0;
#if defined(TAPE_FUZZ_PROGRAM_TYPE)
    const auto options = {"-t", "-f", "-p", "-d"};
#elif defined(TAPE_FUZZ_SEGMENTS)
    const auto options = {"-s", "-g", "-a", "-a"};
#else
    const auto options = {"-f", "-p", "-d"};
#endif
    for (const char* option : options) {
        const size_t lineEnd = input.find('\n', fileStart);
        if (lineEnd == std::string::npos) {
            break;
        }
        typed.emplace_back(option, input.substr(fileStart, lineEnd - fileStart));
        fileStart = lineEnd + 1;
    }

    // The input file lives in memory only: nothing is left behind, whichever
    // way the run ends, and parallel fuzzers never share it.
    const int file = memfd_create("tapecast-input", 0);
    const size_t fileSize = input.size() - fileStart;
    if (file < 0 ||
        write(file, input.data() + fileStart, fileSize) != static_cast<ssize_t>(fileSize)) {
        std::perror("memfd");
        return 2;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    std::vector<std::string> words{"tapecast"};
    bool inputGiven = false;
    for (const auto& [option, value] : typed) {
        if (option == "-a") {
            words.insert(words.end(), {"-i", path});
            inputGiven = true;
        }
        words.insert(words.end(), {option, value});
    }
    if (!inputGiven) {
        words.insert(words.end(), {"-i", path});
    }
    words.insert(words.end(), {"-o", "/dev/null"});

    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    return runTapecast(static_cast<int>(words.size()), arguments.data());
}
