// An ALSA PCM type that plays as a sound card does, on the machine's clock:
// once started it takes `rate` samples a second out of its buffer. When the
// buffer runs dry it reports an underrun as a card does, EPIPE on the next
// write; with `hide_underruns true` it plays silence through the gap and
// goes on, as PipeWire's ALSA plugin does. It keeps the samples it is given
// raw, in `file` until its buffer first runs dry and in `file`.late after.
// A configuration names the built module in `pcm_type.clock { lib "..." }`
// and uses `type clock file "..."`.
#include <alsa/asoundlib.h>
// Its declarations are C's, and the header does not say so.
extern "C" {
#include <alsa/pcm_ioplug.h>
}
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Card {
    snd_pcm_ioplug_t io{};
    // Fires every few milliseconds, so that a write waiting for room looks
    // again; the room itself comes from the clock.
    int timer = -1;
    FILE* kept = nullptr;
    FILE* late = nullptr;
    bool hideUnderruns = false;
    bool ranDry = false;
    bool running = false;
    // Samples played when the clock last (re)started, and when that was.
    snd_pcm_uframes_t playedBefore = 0;
    Clock::time_point since;
};

Card& cardOf(snd_pcm_ioplug_t* io) {
    return *static_cast<Card*>(io->private_data);
}

// Samples played by now, or -EPIPE when the buffer ran dry meanwhile. The
// end of a drain is no underrun: the card stops there.
snd_pcm_sframes_t playedNow(Card& card) {
    snd_pcm_ioplug_t* io = &card.io;
    if (!card.running) {
        return static_cast<snd_pcm_sframes_t>(card.playedBefore);
    }
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - card.since).count();
    const auto played = card.playedBefore + static_cast<snd_pcm_uframes_t>(seconds * io->rate);
    const snd_pcm_uframes_t written = io->appl_ptr;
    if (played <= written || io->state == SND_PCM_STATE_DRAINING) {
        return static_cast<snd_pcm_sframes_t>(std::min(played, written));
    }
    card.ranDry = true;
    if (!card.hideUnderruns) {
        return -EPIPE;
    }
    // Silence until more samples come: the clock starts again from here.
    card.playedBefore = written;
    card.since = now;
    return static_cast<snd_pcm_sframes_t>(written);
}

int start(snd_pcm_ioplug_t* io) {
    Card& card = cardOf(io);
    card.running = true;
    card.since = Clock::now();
    return 0;
}

int stop(snd_pcm_ioplug_t* io) {
    cardOf(io).running = false;
    return 0;
}

int prepare(snd_pcm_ioplug_t* io) {
    Card& card = cardOf(io);
    card.running = false;
    card.playedBefore = 0;
    return 0;
}

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    const snd_pcm_sframes_t played = playedNow(cardOf(io));
    return played < 0 ? played : played % static_cast<snd_pcm_sframes_t>(io->buffer_size);
}

snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    const auto* first =
        static_cast<const char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    Card& card = cardOf(io);
    std::fwrite(first, 2, size, card.ranDry ? card.late : card.kept);
    return static_cast<snd_pcm_sframes_t>(size);
}

int pollRevents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
    // Clears the timer; EAGAIN when it has not fired since.
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t taken = read(cardOf(io).timer, &expirations, sizeof expirations);
    *revents = POLLOUT;
    return 0;
}

int closeCard(snd_pcm_ioplug_t* io) {
    const std::unique_ptr<Card> card(&cardOf(io));
    std::fclose(card->kept);
    std::fclose(card->late);
    close(card->timer);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = start;
    callbacks.stop = stop;
    callbacks.prepare = prepare;
    callbacks.pointer = pointer;
    callbacks.transfer = transfer;
    callbacks.poll_revents = pollRevents;
    callbacks.close = closeCard;
    return callbacks;
}();

// 16-bit mono, as tapecast plays, at any rate it may ask for.
int constrain(snd_pcm_ioplug_t* io) {
    const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16};
    int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses);
    if (error == 0) {
        error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    }
    const struct {
        int param;
        unsigned least, most;
    } ranges[] = {
        {SND_PCM_IOPLUG_HW_CHANNELS, 1, 1},
        {SND_PCM_IOPLUG_HW_RATE, 4000, 192000},
        {SND_PCM_IOPLUG_HW_PERIOD_BYTES, 128, 65536},
        {SND_PCM_IOPLUG_HW_BUFFER_BYTES, 1024, 1 << 20},
        {SND_PCM_IOPLUG_HW_PERIODS, 2, 1024},
    };
    for (const auto& range : ranges) {
        if (error == 0) {
            error = snd_pcm_ioplug_set_param_minmax(io, range.param, range.least, range.most);
        }
    }
    return error;
}

}  // namespace

extern "C" {

int _snd_pcm_clock_open(snd_pcm_t** pcm, const char* name, snd_config_t*, snd_config_t* conf,
                        snd_pcm_stream_t stream, int mode) {
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        return -EINVAL;
    }
    const char* path = nullptr;
    bool hide = false;
    snd_config_iterator_t at, next;
    snd_config_for_each(at, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(at);
        const char* id = nullptr;
        snd_config_get_id(entry, &id);
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
            std::strcmp(id, "hint") == 0) {
            continue;
        }
        if (std::strcmp(id, "file") == 0 && snd_config_get_string(entry, &path) == 0) {
            continue;
        }
        if (std::strcmp(id, "hide_underruns") == 0) {
            const int value = snd_config_get_bool(entry);
            if (value >= 0) {
                hide = value != 0;
                continue;
            }
        }
        return -EINVAL;
    }
    if (path == nullptr) {
        return -EINVAL;
    }
    auto card = std::make_unique<Card>();
    card->hideUnderruns = hide;
    const auto release = [&card] {
        for (FILE* file : {card->kept, card->late}) {
            if (file != nullptr) {
                std::fclose(file);
            }
        }
        if (card->timer >= 0) {
            close(card->timer);
        }
    };
    card->kept = std::fopen(path, "wb");
    card->late = std::fopen((std::string(path) + ".late").c_str(), "wb");
    card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const itimerspec every{{0, 5000000}, {0, 5000000}};
    if (card->kept == nullptr || card->late == nullptr || card->timer < 0 ||
        timerfd_settime(card->timer, 0, &every, nullptr) < 0) {
        const int error = errno;
        release();
        return -error;
    }
    snd_pcm_ioplug_t* io = &card->io;
    io->version = SND_PCM_IOPLUG_VERSION;
    io->name = "Sound card on the machine's clock";
    io->poll_fd = card->timer;
    io->poll_events = POLLIN;
    io->callback = &kCallbacks;
    io->private_data = card.get();
    int error = snd_pcm_ioplug_create(io, name, stream, mode);
    if (error < 0) {
        release();
        return error;
    }
    // From here the PCM owns the card: its close frees it.
    Card* owned = card.release();
    error = constrain(&owned->io);
    if (error < 0) {
        snd_pcm_ioplug_delete(&owned->io);
        return error;
    }
    *pcm = owned->io.pcm;
    return 0;
}

SND_DLSYM_BUILD_VERSION(_snd_pcm_clock_open, SND_PCM_DLSYM_VERSION);
}
