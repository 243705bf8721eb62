// Windows has no SIGPIPE or SIGXFSZ: a failed write already fails. Ctrl+C,
// Ctrl+Break and closing the console come to a control handler, on a thread
// of their own. A temporary output file is marked to be deleted when its
// handle closes (see output_file-win32.cpp), so ending the process removes
// it; the handler only holds the event back while playback stops the sound.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "signals.h"

namespace {

std::atomic<bool> held{false};
std::atomic<int> noted{0};

BOOL WINAPI onControlEvent(DWORD event) {
    if (!held.load()) {
        return FALSE;
    }
    noted.store(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

void setUpSignals() {
    SetConsoleCtrlHandler(onControlEvent, TRUE);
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
