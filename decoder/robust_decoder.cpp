#include "robust_decoder.h"

#include <algorithm>
#include <cstdlib>

BlockEvent RobustDecoder::onHalfCycle(int32_t period, int32_t position) {
    switch (state_) {
        case State::Idle:
            return startBlock(period, position);
        case State::LeaderSearch:
            return testLeader(period, position);
        case State::SyncWait:
        case State::SyncSecond:
            return testSync(period, position);
        case State::Data:
            break;
        case State::EndPending:
            return testEnd(period, position);
    }
    return stepBitCell(period, position);
}

BlockEvent RobustDecoder::startBlock(int32_t period, int32_t position) {
    state_ = State::LeaderSearch;
    lastPeriod_ = 0;
    periodBefore_ = 0;
    leaderCount_ = 0;
    bytes_.blockBytes = 0;
    return testLeader(period, position);
}

// An offset slicing level lengthens one polarity and shortens the other, so
// neighbours differ; halves of one polarity still match. The rate comes from
// the full cycle that the locking half ends, which the offset leaves alone.
BlockEvent RobustDecoder::testLeader(int32_t period, int32_t position) {
    if (std::abs(periodBefore_ - period) < period / 10) {
        // The run begins with the half-cycle that this one was compared with.
        if (leaderCount_ == 0) {
            leaderStart_ = std::max(position - period - lastPeriod_ - periodBefore_, 0);
        }
        ++leaderCount_;
        if (leaderCount_ > kLeaderPasses) {
            return lock(period, position);
        }
    } else {
        leaderCount_ = 0;
    }
    periodBefore_ = lastPeriod_;
    lastPeriod_ = period;
    return {};
}

BlockEvent RobustDecoder::lock(int32_t period, int32_t position) {
    leaderCycle_ = period + lastPeriod_;
    recentCycle_ = leaderCycle_;
    lastPeriod_ = period;
    rateEstimate_ = static_cast<float>(leaderCycle_ / static_cast<double>(kLeaderCycleSeconds));
    bitThreshold_ =
        static_cast<int32_t>(static_cast<double>(rateEstimate_) * kBitThresholdSeconds + 0.5);
    searchSync();
    BlockEvent event = blockEventAt(BlockEventKind::Lock, position);
    // Half the full cycle, rounded.
    event.period = (leaderCycle_ + 1) / 2;
    return event;
}

// Back to the sync search on the same lock, the block not begun.
void RobustDecoder::searchSync() {
    state_ = State::SyncWait;
    endTimeout_ = 0;
    dataStarted_ = false;
    secondHalf_ = false;
    bytes_.startBits();
    if (bytes_.blockBytes > 0) {
        dropLastByte(bytes_.decoded);
    }
    bytes_.blockBytes = 0;
}

// The sync's first half is shorter than two thirds of a leader half-cycle,
// and the whole sync cycle shorter than two thirds of a leader cycle; a
// first half followed by a long one was a dip in the leader.
BlockEvent RobustDecoder::testSync(int32_t period, int32_t position) {
    if (state_ == State::SyncSecond) {
        if (3 * (syncFirstHalf_ + period) < 2 * recentCycle_) {
            state_ = State::Data;
            return {};
        }
        state_ = State::SyncWait;
    }
    if (3 * period < recentCycle_) {
        syncFirstHalf_ = period;
        syncPosition_ = position;
        state_ = State::SyncSecond;
        return {};
    }
    // The leader's last cycles, for the tests of the sync and of the cells
    // after it, so that a speed that wanders after the lock moves them too.
    const int32_t cycle = lastPeriod_ + period;
    if (5 * std::abs(cycle - leaderCycle_) <= leaderCycle_) {
        recentCycle_ = cycle;
    }
    lastPeriod_ = period;
    return {};
}

// As BlockDecoder's bit cells, with more rules: in the first byte a cell of
// leader length (a full cycle within a tenth of the leader's) shows that the
// sync was false, and so does a decoding error; a cell too short for a bit
// is a decoding error; and a half-cycle too long for a bit where the block
// could end, after a byte's last first half, may be its end.
BlockEvent RobustDecoder::stepBitCell(int32_t period, int32_t position) {
    endTimeout_ = kEndTimeoutCells * bitThreshold_;
    const bool tooLong = period > kSecondHalfCells * bitThreshold_;
    const bool mayEnd = dataStarted_ && bytes_.bitCount == 0 && bytes_.blockBytes > 0;
    if (!secondHalf_) {
        if (tooLong && mayEnd) {
            return awaitEnd(position);
        }
        firstHalf_ = period;
        bytes_.addBit(period > bitThreshold_);
        secondHalf_ = true;
        return {};
    }
    secondHalf_ = false;
    // Shorter than half a 0 bit's cycle: no bit cell. Right after the sync it
    // is more of the sync, split by azimuth error or a glitch.
    const bool tooShort = firstHalf_ + period < bitThreshold_;
    if (!dataStarted_) {
        if (tooShort && bytes_.blockBytes == 0 && bytes_.bitCount == 1) {
            bytes_.bitCount = 0;
            bytes_.shiftRegister = 0;
            return {};
        }
        if (tooLong || tooShort ||
            10 * std::abs(firstHalf_ + period - recentCycle_) <= recentCycle_) {
            searchSync();
            return {};
        }
        if (bytes_.blockBytes == 1) {
            dataStarted_ = true;
            return blockEventAt(BlockEventKind::DataStart, syncPosition_);
        }
        return {};
    }
    if (tooLong && mayEnd) {
        return awaitEnd(position);
    }
    if (tooShort || tooLong) {
        return blockEventAt(BlockEventKind::DecodingError, position);
    }
    return {};
}

BlockEvent RobustDecoder::awaitEnd(int32_t position) {
    state_ = State::EndPending;
    endPosition_ = position;
    secondHalf_ = false;
    bitCellsAfterEnd_ = 0;
    return {};
}

// After a long half where the block could end, the end timeout decides: two
// bit cells in a row before it runs out make that half the decoding error it
// was (a dropout mid-block, which the XOR would pass 1 time in 256); what
// else comes, the level fading through AC coupling or hiss after the tape,
// lets the block end when the timeout runs out from that half.
BlockEvent RobustDecoder::testEnd(int32_t period, int32_t position) {
    if (position - endPosition_ > endTimeout_) {
        return onBlockEnd(endPosition_ + endTimeout_);
    }
    if (!secondHalf_) {
        firstHalf_ = period;
        secondHalf_ = true;
        return {};
    }
    secondHalf_ = false;
    // A bit cell's halves are alike: neither twice the other, both within
    // half and twice the bit threshold. Hiss and a fading level make others.
    const int32_t shorter = std::min(firstHalf_, period);
    const int32_t longer = std::max(firstHalf_, period);
    const bool bitCell = 2 * shorter >= bitThreshold_ &&
                         longer <= kSecondHalfCells * bitThreshold_ && longer <= 2 * shorter;
    bitCellsAfterEnd_ = bitCell ? bitCellsAfterEnd_ + 1 : 0;
    if (bitCellsAfterEnd_ == 2) {
        return blockEventAt(BlockEventKind::DecodingError, endPosition_);
    }
    return {};
}

BlockEvent RobustDecoder::onBlockEnd(int32_t position) {
    if (!dataStarted_) {
        searchSync();
        return {};
    }
    const bool matches = bytes_.endBlock();
    state_ = State::Idle;
    endTimeout_ = 0;
    BlockEvent event = blockEventAt(BlockEventKind::BlockEnd, position);
    event.bytes = bytes_.blockBytes;
    event.checksumMatches = matches;
    return event;
}

void RobustDecoder::abandonBlock() {
    state_ = State::Idle;
    endTimeout_ = 0;
}
