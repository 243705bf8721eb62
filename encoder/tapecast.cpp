// tapecast: turns any file into one Apple II cassette block, or a BASIC
// program (tokenized, or a text listing) into the two blocks of BASIC's
// LOAD, and saves the signal as a WAV file or plays it on a sound output
// device.
#include "tapecast_run.h"

int main(int argc, char** argv) {
    return runTapecast(argc, argv);
}
