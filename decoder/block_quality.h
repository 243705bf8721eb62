// How well a block was recorded, measured on the signal itself rather than on
// the decoder's thresholds: the leader's length and speed, and how far each
// bit cell lies from the length its bit should have.
#pragma once

#include <cstdint>

struct BlockQuality {
    double leaderSeconds = 0;  // leader_s
    // speed_pct: the leader's frequency against the Apple II's own (652
    // cycles a half-cycle at 1.0205 MHz, 782.6 Hz); tapecast's 773.7 Hz
    // leader shows -1.1 %.
    double speedPercent = 0;
    double marginPercent = 0;   // margin_pct: the 1st percentile of the cells' margins
    int32_t nearCells = 0;      // near: cells whose margin is under 10 %
    double qualityPercent = 0;  // quality_pct: marginPercent clipped to 0-100
};

// The figures of one block from the samples the scan read (signed values
// about `dc`, at `rate` samples per second): `leaderStart` is the first
// sample of its leader, `dataStart` the sync cycle's first half, `end` the
// sample after its end cycle.
BlockQuality measureBlockQuality(const int8_t* samples, int32_t count, float dc, double rate,
                                 int32_t leaderStart, int32_t dataStart, int32_t end);
