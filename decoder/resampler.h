// The converted channel as 8-bit samples at the scanning rate: frames at
// kScanningRate or above keep their rate, one sample each; slower ones are
// interpolated up to it by a windowed sinc (Lanczos, a = 4). All in integer
// arithmetic, with an SSE2 form and a plain one that give the same bytes, so
// that every processor and compiler makes the same samples.
#pragma once

#include <cstdint>

#include "sample_formats.h"

// The frames as they are, one sample each: `layout.frames` of them.
void keepRate(const SampleAccess& access, const Layout& layout, const ChannelScale& scale,
              uint8_t* out);

// `length` samples at kScanningRate from frames at `rate`, below it: sample j
// lies at frame j * rate / kScanningRate, the first on the first frame.
void resample(const SampleAccess& access, const Layout& layout, const ChannelScale& scale,
              uint32_t rate, uint8_t* out, int32_t length);
