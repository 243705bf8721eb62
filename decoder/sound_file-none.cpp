// A build without libsndfile: every recording that is not WAV is read as raw
// samples, and a scan that finds nothing in it names its container.
#include "sound_file.h"

SoundFileResult readSoundFile(const uint8_t*, int64_t, SoundFile&, std::string&) {
    return SoundFileResult::NotRead;
}
