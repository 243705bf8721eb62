// The block decoder for converted captures, which come from real decks: the
// same events as BlockDecoder (block_decoder.h), from a leader test and a
// sync that an offset level, a glitch or a dropout does not fool, and an end
// that AC coupling does not turn into an error. The front end scans for it
// with EdgeRule::NewClass.
#pragma once

#include <cstdint>

#include "block_decoder.h"
#include "common/byte_buffer.h"

class RobustDecoder {
  public:
    // As BlockDecoder's. DataStart comes once per block, for the sync that
    // held, when the block's first byte is complete: its position is the
    // sync's.
    BlockEvent onHalfCycle(int32_t period, int32_t position);
    // As BlockDecoder's, at the end of a block; a "sync" whose first byte did
    // not complete was false, and the search for the sync goes on (None).
    BlockEvent onBlockEnd(int32_t position);
    void abandonBlock();

    int32_t endTimeout() const { return endTimeout_; }
    bool insideBlock() const { return state_ == State::Data || state_ == State::EndPending; }
    const ByteBuffer& decodedBytes() const { return bytes_.decoded; }
    int32_t blockBytes() const { return bytes_.blockBytes; }
    int32_t endedBlocks() const { return bytes_.ended; }
    int32_t failedBlocks() const { return bytes_.failed; }
    float rateEstimate() const { return rateEstimate_; }
    TimeText timeTextAt(int32_t position) const { return ::timeTextAt(position, rateEstimate_); }
    // Where the block being read began, for a measure of its signal: the
    // first sample of the leader's run of passes that locked, and the first
    // sample of the sync that held.
    int32_t leaderStart() const { return leaderStart_; }
    int32_t syncStart() const { return syncPosition_ - syncFirstHalf_; }

  private:
    // SyncSecond: after the sync's first half. EndPending: after a half-cycle
    // too long for a bit where the block could end, which ends it unless bit
    // cells follow within the end timeout.
    enum class State : int32_t { Idle, LeaderSearch, SyncWait, SyncSecond, Data, EndPending };

    static constexpr int32_t kEndTimeoutCells = 5;
    static constexpr int32_t kSecondHalfCells = 2;

    BlockEvent startBlock(int32_t period, int32_t position);
    BlockEvent testLeader(int32_t period, int32_t position);
    BlockEvent lock(int32_t period, int32_t position);
    void searchSync();
    BlockEvent testSync(int32_t period, int32_t position);
    BlockEvent stepBitCell(int32_t period, int32_t position);
    BlockEvent awaitEnd(int32_t position);
    BlockEvent testEnd(int32_t period, int32_t position);

    State state_ = State::Idle;
    // The two half-cycles before this one: the leader test compares each
    // half-cycle with the one of its own polarity, two before.
    int32_t lastPeriod_ = 0;
    int32_t periodBefore_ = 0;
    int32_t leaderCount_ = 0;
    int32_t leaderStart_ = 0;
    // The leader's full cycle at the lock, below 2^29 (as in BlockDecoder).
    int32_t leaderCycle_ = 0;
    // The last leader cycle before the sync, within a fifth of that.
    int32_t recentCycle_ = 0;
    int32_t syncFirstHalf_ = 0;
    int32_t syncPosition_ = 0;
    int32_t endPosition_ = 0;
    int32_t bitCellsAfterEnd_ = 0;
    bool dataStarted_ = false;
    bool secondHalf_ = false;
    int32_t firstHalf_ = 0;
    int32_t bitThreshold_ = 0;
    int32_t endTimeout_ = 0;
    float rateEstimate_ = 0.0f;
    BlockBytes bytes_;
};
