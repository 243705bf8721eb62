// The channel of a capture that is converted, and its level: the channel
// with the most energy in the cassette's band, 600 to 2500 Hz (a dead
// channel's hum may be as loud as the signal), its mean taken off it, and a gain that
// sets its 99.9th percentile to the amplitude tapecast writes, so that a
// click above it does not set the gain.
#pragma once

#include "sample_formats.h"

// The scaled values carry this many fraction bits: the percentile becomes
// 100 << kLevelBits, 100 around 128 once they are samples.
constexpr int kLevelBits = 7;

// The channel loudest in that band at `rate` frames a second, the first of
// equals, and how it is scaled. The means come from plain sums in one pass
// over the data; the band energy from spans spread through the whole capture
// (so that a loader's block at ROM speed counts wherever it lies), and only
// the chosen channel's values are counted for its percentile.
ChannelScale chooseChannel(const SampleAccess& access, const Layout& layout, uint32_t rate);
