// Windows has no SIGPIPE or SIGXFSZ: a failed write already fails. Ctrl+C,
// Ctrl+Break and closing the console come to a control handler, on a thread
// of their own. A temporary output file is marked to be deleted when its
// handle closes (see output_file-win32.cpp), so ending the process removes
// it; the handler holds the event back while playback stops the sound, and
// waits out a signal block, so that no file is made or put in place without
// its mark while the process ends.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "signals.h"

namespace {

std::atomic<bool> held{false};
std::atomic<int> noted{0};

// Taken by every signal block and by the handler, which ends the process
// while it holds it: no block can begin after the handler has decided.
CRITICAL_SECTION& blockLock() {
    static struct Lock {
        CRITICAL_SECTION section;
        Lock() { InitializeCriticalSection(&section); }
    } lock;
    return lock.section;
}

BOOL WINAPI onControlEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    EnterCriticalSection(&blockLock());
    if (!held.load()) {
        endBySignal(signal);
    }
    noted.store(signal);
    LeaveCriticalSection(&blockLock());
    return TRUE;
}

}  // namespace

void setUpSignals() {
    blockLock();
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

SignalBlock::SignalBlock() {
    EnterCriticalSection(&blockLock());
}

SignalBlock::~SignalBlock() {
    LeaveCriticalSection(&blockLock());
}

void removeOnSignal(const char*) {}

void holdSignals(bool hold) {
    held.store(hold);
}

int heldSignal() {
    return noted.load();
}

// The exit status of a console process that Ctrl+C ends.
void endBySignal(int) {
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
