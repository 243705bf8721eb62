#include "block_decoder.h"

#include <cstdio>
#include <cstdlib>

TimeText timeTextAt(int32_t position, float rate) {
    TimeText time;
    std::snprintf(time.text, sizeof time.text, "%.2f secs",
                  static_cast<double>(position) / static_cast<double>(rate));
    return time;
}

// The rate at which two half-cycles of the locking length last 1.3 ms; the
// bit threshold is 375 us at that rate, to the nearest sample.
BlockEvent BlockDecoder::lock(int32_t period, int32_t position) {
    rateEstimate_ = static_cast<float>(2.0 * period / static_cast<double>(kLeaderCycleSeconds));
    bitThreshold_ =
        static_cast<int32_t>(static_cast<double>(rateEstimate_) * kBitThresholdSeconds + 0.5);
    // lastPeriod keeps the half-cycle before the locking one: the sync reference.
    state_ = State::SyncWait;
    BlockEvent event = blockEventAt(BlockEventKind::Lock, position);
    event.period = period;
    return event;
}

// Each half-cycle is compared with its neighbour only, within a tenth of its
// own length (truncated), so a leader that drifts slowly still passes.
BlockEvent BlockDecoder::testLeader(int32_t period, int32_t position) {
    if (std::abs(lastPeriod_ - period) < period / 10) {
        ++leaderCount_;
        if (leaderCount_ > kLeaderPasses) {
            return lock(period, position);
        }
    } else {
        leaderCount_ = 0;
    }
    lastPeriod_ = period;
    return {};
}

// What every block starts from; the rate, the thresholds, lastByte and
// decodedBytes carry on from block to block. The half-cycle that starts a
// block fails against a lastPeriod of 0 and only becomes the reference for
// the next one.
BlockEvent BlockDecoder::startBlock(int32_t period, int32_t position) {
    state_ = State::LeaderSearch;
    lastPeriod_ = 0;
    leaderCount_ = 0;
    syncCount_ = 0;
    bytes_.startBits();
    bytes_.blockBytes = 0;
    secondHalf_ = false;
    return testLeader(period, position);
}

// The sync cycle's two halves are shorter than two thirds of a leader
// half-cycle; long half-cycles before the first of them are the leader's rest.
BlockEvent BlockDecoder::testSync(int32_t period, int32_t position) {
    if (period < 2 * lastPeriod_ / 3) {
        ++syncCount_;
        if (syncCount_ == 1) {
            return blockEventAt(BlockEventKind::DataStart, position);
        }
        state_ = State::Data;
    } else if (syncCount_ == 1) {
        return blockEventAt(BlockEventKind::DecodingError, position);
    }
    return {};
}

BlockEvent BlockDecoder::searchBlock(int32_t period, int32_t position) {
    switch (state_) {
        case State::Idle:
            return startBlock(period, position);
        case State::LeaderSearch:
            return testLeader(period, position);
        case State::SyncWait:
            return testSync(period, position);
        case State::Data:
            break;
    }
    return stepBitCell(period, position);
}

BlockEvent BlockDecoder::onBlockEnd(int32_t position) {
    const bool matches = bytes_.endBlock();
    state_ = State::Idle;
    endTimeout_ = 0;
    BlockEvent event = blockEventAt(BlockEventKind::BlockEnd, position);
    event.bytes = bytes_.blockBytes;
    event.checksumMatches = matches;
    return event;
}

void BlockDecoder::abandonBlock() {
    state_ = State::Idle;
    endTimeout_ = 0;
}
