// Live playback of a finished signal on any sound layer: the one queued
// buffer, polled every 50 ms for the position until it is over. The caller
// shows the progress and words nothing else: a failure comes back as its
// step and the layer's text.
#pragma once

#include <cstdint>
#include <functional>

#include "sound/sound.h"

// What a playback shows, in order: Progress with the share played, in
// percent, at every poll; then once, when the sound has ended, Played (the
// whole buffer went out) or Cut (it stopped before the end). Nothing is
// shown for a device refused before playing.
enum class PlaybackEvent { Progress, Played, Cut };
using PlaybackCallback = std::function<void(PlaybackEvent event, uint32_t percent)>;

// Plays `count` samples (at least 1) on the open `device` and closes it.
// While it plays, SIGINT, SIGTERM and SIGHUP are held (see common/signals.h):
// one stops the sound, and the process then ends by that signal. A position
// that stands for 5 s with samples left fails at the Queue step.
SoundResult playOn(SoundDevice& device, const uint8_t* samples, uint32_t count,
                   const PlaybackCallback& show);

// Opens output `number` (negative: the default) at `rate` and plays on it.
SoundResult playSamples(int32_t number, uint32_t rate, const uint8_t* samples, uint32_t count,
                        const PlaybackCallback& show);
