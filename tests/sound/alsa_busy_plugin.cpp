// An ALSA PCM type whose every open finds the device busy, as a card that a
// sound server holds does: a configuration names the built module in
// `pcm_type.busy { lib "..." }` and uses `type busy`.
#include <alsa/asoundlib.h>

#include <cerrno>

extern "C" {

int _snd_pcm_busy_open(snd_pcm_t**, const char*, snd_config_t*, snd_config_t*, snd_pcm_stream_t,
                       int) {
    return -EBUSY;
}

SND_DLSYM_BUILD_VERSION(_snd_pcm_busy_open, SND_PCM_DLSYM_VERSION);
}
