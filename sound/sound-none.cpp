// The sound layer for systems we have no audio layer for: nothing to list,
// and every open says what to do instead.
#include "sound/sound.h"

std::vector<std::string> soundOutputs() {
    return {};
}

SoundResult openSoundOutput(int32_t, uint32_t, std::unique_ptr<SoundDevice>&) {
    return {SoundStep::Open,
            "No sound output is available: this build has no audio support. Use -o FILE to save "
            "a WAV file instead."};
}
