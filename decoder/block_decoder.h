// The block decoder of tapescan: locks on each block's leader, estimates the
// sample rate from it, turns the bit cells after the sync cycle into bytes and
// checks the block's checksum. The front end feeds it half-cycles counted in
// samples; each call returns what it brought about, for the caller to report.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"

enum class BlockEventKind : uint8_t {
    None,
    // Locked on a leader: `period` is the locking half-cycle's, and
    // rateEstimate() the rate estimated from it.
    Lock,
    // The first short half-cycle of the sync cycle.
    DataStart,
    // The block ended: `bytes` data bytes, checked by `checksumMatches`.
    BlockEnd,
    // The signal broke the rules: a long half-cycle after the sync's first
    // half, or a bit cell's second half longer than twice the bit threshold.
    DecodingError,
};

// What a half-cycle or a block end brought about, at sample `position`. Most
// half-cycles bring None; the record is small enough to come back in
// registers.
struct BlockEvent {
    BlockEventKind kind = BlockEventKind::None;
    bool checksumMatches = false;
    int32_t position = 0;
    int32_t period = 0;
    int32_t bytes = 0;
};

// A position in seconds at the estimated rate, as every report begins:
// "12.34 secs".
struct TimeText {
    char text[64];
};

// What every decoder of the ROM's format shares: a run of kLeaderPasses
// passes of the leader test, plus one, locks; two leader half-cycles last
// kLeaderCycleSeconds (single precision, as the rate estimate has always been
// made); the bit threshold is half of a 0 bit cell plus half of the
// difference to a 1 bit cell.
inline constexpr int32_t kLeaderPasses = 100;
inline constexpr float kLeaderCycleSeconds = 0.0013f;
inline constexpr double kBitThresholdSeconds = 0.000375;

inline BlockEvent blockEventAt(BlockEventKind kind, int32_t position) {
    BlockEvent event;
    event.kind = kind;
    event.position = position;
    return event;
}

// `position` in seconds at `rate` samples per second.
TimeText timeTextAt(int32_t position, float rate);

// The bytes of the blocks as their bit cells come, shared by both decoders:
// each block's bits made into bytes, its running checksum, and the tally of
// blocks ended and failed.
struct BlockBytes {
    // The data bytes of every block so far, in order.
    ByteBuffer decoded;
    // The bytes of the current or last block at the end of `decoded`.
    int32_t blockBytes = 0;
    int32_t bitCount = 0;
    uint32_t shiftRegister = 0;
    uint32_t checksum = 0;
    // The last completed byte, which is the checksum byte at a block's end.
    uint32_t lastByte = 0;
    int32_t ended = 0;
    int32_t failed = 0;

    // A block's bits begin: none of its byte yet, the checksum's seed.
    void startBits() {
        bitCount = 0;
        shiftRegister = 0;
        checksum = 0xFF;
    }

    // One bit cell, most significant bit first. Throws std::bad_alloc when
    // `decoded` cannot grow.
    void addBit(bool one) {
        shiftRegister = 2 * shiftRegister + (one ? 1 : 0);
        ++bitCount;
        if (bitCount == 8) {
            appendByteToBuffer(decoded, static_cast<uint8_t>(shiftRegister));
            ++blockBytes;
            checksum ^= shiftRegister;
            lastByte = shiftRegister;
            shiftRegister = 0;
            bitCount = 0;
        }
    }

    // The block ended: its last completed byte is the checksum byte, taken
    // back out of `decoded`. A block that completed no byte has none, keeps
    // the earlier blocks' bytes and cannot match. Counts the block; true when
    // the checksum matched.
    bool endBlock() {
        bool matches = false;
        if (blockBytes > 0) {
            checksum ^= lastByte;
            --blockBytes;
            dropLastByte(decoded);
            matches = checksum == lastByte;
        }
        ++ended;
        if (!matches) {
            ++failed;
        }
        return matches;
    }
};

class BlockDecoder {
  public:
    // One half-cycle of `period` samples (greater than 0) between the previous
    // confirmed edge and the one confirmed at sample `position`. After a
    // DecodingError the caller stops, or calls abandonBlock() before the next
    // half-cycle. Throws std::bad_alloc when decodedBytes cannot grow.
    BlockEvent onHalfCycle(int32_t period, int32_t position);

    // The armed end timeout ran out at sample `position`: takes the block's
    // checksum byte back out of decodedBytes and disarms the timeout. A
    // BlockEnd.
    BlockEvent onBlockEnd(int32_t position);

    // Gives up the block being read, as after a decoding error, and looks for
    // the next leader: back to Idle with the timeout disarmed. The block's
    // bytes so far stay in decodedBytes, the last blockBytes() of them; it
    // counts neither as ended nor as failed.
    void abandonBlock();

    // Samples without an edge after which the front end ends the block; armed
    // (greater than 0) only while bit cells are being decoded, 0 otherwise.
    int32_t endTimeout() const { return endTimeout_; }

    // True while bit cells are being decoded: a recording that ends now ends
    // inside a block, whose last byte is unchecked.
    bool insideBlock() const { return state_ == State::Data; }

    // The data bytes of every block so far, in order.
    const ByteBuffer& decodedBytes() const { return bytes_.decoded; }

    // The bytes of the current or last block at the end of decodedBytes: its
    // data bytes once it ended, every byte completed while it is read.
    int32_t blockBytes() const { return bytes_.blockBytes; }

    // Blocks ended so far, and those of them whose checksum failed.
    int32_t endedBlocks() const { return bytes_.ended; }
    int32_t failedBlocks() const { return bytes_.failed; }

    // The samples per second estimated at the last lock.
    float rateEstimate() const { return rateEstimate_; }

    // The time stamp of `position` at that rate; every event comes after a
    // lock, so the rate is set for each of them.
    TimeText timeTextAt(int32_t position) const { return ::timeTextAt(position, rateEstimate_); }

  private:
    enum class State : int32_t { Idle, LeaderSearch, SyncWait, Data };

    // Multiples of bitThreshold: the end timeout, and the longest second half.
    static constexpr int32_t kEndTimeoutCells = 5;
    static constexpr int32_t kSecondHalfCells = 2;

    // The half-cycles outside the bit cells, by state.
    BlockEvent searchBlock(int32_t period, int32_t position);
    BlockEvent startBlock(int32_t period, int32_t position);
    BlockEvent testLeader(int32_t period, int32_t position);
    BlockEvent lock(int32_t period, int32_t position);
    BlockEvent testSync(int32_t period, int32_t position);
    BlockEvent stepBitCell(int32_t period, int32_t position);

    // The locking half-cycle and the 101 before it, each more than 0.9 times
    // the next, lie inside one recording of fewer than 2^31 samples: the
    // locking period is below 2^28, so bitThreshold, lastPeriod and their
    // multiples stay far inside 32 bits.
    State state_ = State::Idle;
    int32_t lastPeriod_ = 0;
    int32_t leaderCount_ = 0;
    int32_t syncCount_ = 0;
    bool secondHalf_ = false;
    int32_t bitThreshold_ = 0;
    int32_t endTimeout_ = 0;
    float rateEstimate_ = 0.0f;
    BlockBytes bytes_;
};

// Bit cells are most of a recording's half-cycles: their step is inline in
// the scan, and the other states are dispatched out of line.
inline BlockEvent BlockDecoder::onHalfCycle(int32_t period, int32_t position) {
    if (state_ == State::Data) {
        return stepBitCell(period, position);
    }
    return searchBlock(period, position);
}

// A bit cell's first half decides the bit; its second half is only checked.
// A byte is complete at the first half of its eighth cell.
inline BlockEvent BlockDecoder::stepBitCell(int32_t period, int32_t position) {
    endTimeout_ = kEndTimeoutCells * bitThreshold_;
    if (secondHalf_) {
        if (period > kSecondHalfCells * bitThreshold_) {
            BlockEvent error;
            error.kind = BlockEventKind::DecodingError;
            error.position = position;
            return error;
        }
        secondHalf_ = false;
        return {};
    }
    bytes_.addBit(period > bitThreshold_);
    secondHalf_ = true;
    return {};
}
