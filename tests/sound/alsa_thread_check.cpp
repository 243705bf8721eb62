// Preloaded into tapecast: checks that from a device's first write until its
// close, every streaming call on it comes from the thread that wrote first,
// and names each call that does not on standard error.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex guard;
std::map<const snd_pcm_t*, pthread_t> writers;

// A device's first write names its writing thread; from then on, every
// call on it must come from that thread.
void check(const snd_pcm_t* pcm, const char* call, bool write) {
    const std::lock_guard lock(guard);
    const auto writer = writers.find(pcm);
    if (writer == writers.end()) {
        if (write) {
            writers.emplace(pcm, pthread_self());
        }
    } else if (!pthread_equal(writer->second, pthread_self())) {
        std::fprintf(stderr, "%s from a second thread\n", call);
    }
}

template <typename Function>
Function real(Function, const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
    static const auto next = real(&snd_pcm_writei, "snd_pcm_writei");
    check(pcm, "snd_pcm_writei", true);
    return next(pcm, buffer, size);
}

int snd_pcm_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* delay) {
    static const auto next = real(&snd_pcm_delay, "snd_pcm_delay");
    check(pcm, "snd_pcm_delay", false);
    return next(pcm, delay);
}

int snd_pcm_drain(snd_pcm_t* pcm) {
    static const auto next = real(&snd_pcm_drain, "snd_pcm_drain");
    check(pcm, "snd_pcm_drain", false);
    return next(pcm);
}

int snd_pcm_recover(snd_pcm_t* pcm, int error, int silent) {
    static const auto next = real(&snd_pcm_recover, "snd_pcm_recover");
    check(pcm, "snd_pcm_recover", false);
    return next(pcm, error, silent);
}

int snd_pcm_close(snd_pcm_t* pcm) {
    static const auto next = real(&snd_pcm_close, "snd_pcm_close");
    {
        const std::lock_guard lock(guard);
        writers.erase(pcm);
    }
    return next(pcm);
}
}
