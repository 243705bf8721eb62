#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "signals.h"

namespace {

std::atomic<const char*> temporaryPath{nullptr};
std::atomic<bool> held{false};
std::atomic<int> noted{0};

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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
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
