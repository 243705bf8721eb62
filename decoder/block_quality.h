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
//
// The samples are read as the scan reads them, each byte less 128, and
// their crossings of `dc` are interpolated between samples. The positions
// may be the decoder's, a few samples late: the leader is measured back from
// the sync, so a `leaderStart` before it (silence, the block before) does no
// harm; the sync is the first short half-cycle ending at most half a leader
// half-cycle before `dataStart`; the cells end at the end cycle or at `end`,
// whichever comes first, so `end` lies no more than a leader cycle past the
// end cycle. A cell's margin is its distance from the cut between a 0 and a
// 1 (750 us) in shares of 250 us, both at the leader's speed: 100 % at its
// bit's ideal length, 0 % at the cut, and beyond the ideal lengths it falls
// again, so that a cell split by a glitch never looks better than a clean one. Without a leader and
// a sync the figures are 0; without a cell, the margin and the quality are.
BlockQuality measureBlockQuality(const int8_t* samples, int32_t count, float dc, double rate,
                                 int32_t leaderStart, int32_t dataStart, int32_t end);
