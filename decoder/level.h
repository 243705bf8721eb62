// The channel of a capture that is converted, and its level: the channel
// with the most energy about its own mean, taken off it, and a gain that
// sets its 99.9th percentile to the amplitude tapecast writes, so that a
// click above it does not set the gain.
#pragma once

#include "sample_formats.h"

// The scaled values carry this many fraction bits: the percentile becomes
// 100 << kLevelBits, 100 around 128 once they are samples.
constexpr int kLevelBits = 7;

// The loudest channel, the first of equals, and how it is scaled. The
// energies come from plain sums, so that a header with thousands of
// channels costs one pass over the data, and only the chosen channel's
// values are counted for its percentile.
ChannelScale chooseChannel(const SampleAccess& access, const Layout& layout);
