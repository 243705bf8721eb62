// The signals that can end a run (on Windows, the console's control events),
// handled in one place. A closed pipe and the file-size limit only make
// writes fail, so that they take the programs' normal error paths. An
// interrupt, a termination or a hangup removes the temporary output file, if
// one is being written, and the process then ends by that same signal.
#pragma once

// Called once at the start of a run.
void setUpSignals();

// Holds back SIGINT, SIGTERM and SIGHUP (on Windows, the console's control
// events) while it lives, so that a step on the temporary file and the mark
// that has it removed when the process ends happen as one; a signal that
// came meanwhile acts when the outermost block ends. Blocks nest.
struct SignalBlock {
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// The temporary file that a signal removes; null for none. The text must
// stay in place until it is replaced.
void removeOnSignal(const char* path);

// While playback is held, a signal is only noted: the player stops the sound
// and then ends the process by it with endBySignal.
void holdSignals(bool held);

// The signal noted while held, else 0.
int heldSignal();

// Ends the process by `signal`, as its default action would have.
[[noreturn]] void endBySignal(int signal);
