// tapecast's run from its command line to its exit code: everything that the
// program does, for its main and for the fuzzing harness.
#pragma once

// Prints all that the run prints and returns the exit code; a failure ends
// the process with exit code 1.
int runTapecast(int argc, char** argv);
