// GNU-style getopt for the Windows build, so that the command line behaves as
// it does on Linux: options are found after operands too (the operands are
// skipped, which is what permuting them to the end amounts to for a caller
// that never reads them), unless POSIXLY_CORRECT is set, and the messages are
// GNU's. The Windows C library's own getopt stops at the first operand and
// words its messages differently. Short options only, as tapecast uses them.
// Setting optind to 0 starts a new parse, as with GNU's.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char* optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = '?';

namespace {

// Position inside a group of options such as "-lp5"; null between elements.
const char* nextChar = nullptr;

bool isOption(const char* word) {
    return word[0] == '-' && word[1] != '\0';
}

}  // namespace

int getopt(int argc, char* const* argv, const char* options) {
    optarg = nullptr;
    // As GNU's: optind set to 0 starts the parse again at the first word.
    if (optind == 0) {
        optind = 1;
        nextChar = nullptr;
    }
    if (nextChar == nullptr || *nextChar == '\0') {
        if (std::getenv("POSIXLY_CORRECT") == nullptr) {
            while (optind < argc && !isOption(argv[optind])) {
                ++optind;
            }
        }
        if (optind >= argc || !isOption(argv[optind])) {
            return -1;
        }
        if (std::strcmp(argv[optind], "--") == 0) {
            ++optind;
            return -1;
        }
        nextChar = argv[optind] + 1;
    }

    const char option = *nextChar++;
    const char* declared = std::strchr(options, option);
    if (*nextChar == '\0') {
        ++optind;
    }
    if (declared == nullptr || option == ':') {
        optopt = option;
        if (opterr) {
            std::fprintf(stderr, "%s: invalid option -- '%c'\n", argv[0], option);
        }
        return '?';
    }
    if (declared[1] == ':') {
        if (*nextChar != '\0') {
            optarg = const_cast<char*>(nextChar);
            ++optind;
        } else if (optind < argc) {
            optarg = argv[optind++];
        } else {
            optopt = option;
            if (opterr) {
                std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv[0], option);
            }
            nextChar = nullptr;
            return '?';
        }
        nextChar = nullptr;
    }
    return option;
}
