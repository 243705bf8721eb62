// Signals on POSIX systems. The handler does only what is safe in a
// handler: it notes the signal, or unlinks the temporary file and ends the
// process by the signal's default action.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "signals.h"

namespace {

std::atomic<const char*> temporaryPath{nullptr};
std::atomic<bool> held{false};
std::atomic<int> noted{0};

// The blocks open, and the mask before the outermost: blocks are made by
// the main thread only.
int blockDepth = 0;
sigset_t maskBeforeBlock;

void onEndingSignal(int signal) {
    if (held.load()) {
        noted.store(signal);
        return;
    }
    if (const char* path = temporaryPath.load(); path != nullptr) {
        unlink(path);
    }
    endBySignal(signal);
}

}  // namespace

void setUpSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);
    // A signal ignored from the start (nohup, a background job) stays so.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

SignalBlock::SignalBlock() {
    if (blockDepth++ == 0) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&ending, signal);
        }
        sigprocmask(SIG_BLOCK, &ending, &maskBeforeBlock);
    }
}

SignalBlock::~SignalBlock() {
    if (--blockDepth == 0) {
        sigprocmask(SIG_SETMASK, &maskBeforeBlock, nullptr);
    }
}

void removeOnSignal(const char* path) {
    temporaryPath.store(path);
}

void holdSignals(bool hold) {
    held.store(hold);
}

int heldSignal() {
    return noted.load();
}

void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
