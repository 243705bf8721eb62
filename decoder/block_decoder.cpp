#include "block_decoder.h"

#include <cstdio>
#include <cstdlib>

int32_t endTimeout = 0;
ByteBuffer decodedBytes;
int32_t endedBlocks = 0;
int32_t failedBlocks = 0;

namespace {

enum class DecoderState : int32_t { Idle, LeaderSearch, SyncWait, Data };
using enum DecoderState;

// A run of this many passes of the leader test, plus one, locks.
constexpr int32_t kLeaderPasses = 100;
// Two leader half-cycles last this long; the constant is single precision.
constexpr float kLeaderCycleSeconds = 0.0013f;
// Half of a 0 bit cell plus half of the difference to a 1 bit cell.
constexpr double kBitThresholdSeconds = 0.000375;
// Multiples of bitThreshold: the end timeout, and the longest second half.
constexpr int32_t kEndTimeoutCells = 5;
constexpr int32_t kSecondHalfCells = 2;

// The locking half-cycle and the 101 before it, each more than 0.9 times the
// next, lie inside one recording of fewer than 2^31 samples: the locking period
// is below 2^28, so bitThreshold, lastPeriod and their multiples here stay far
// inside 32 bits.
DecoderState decoderState = Idle;
int32_t lastPeriod = 0;
int32_t leaderCount = 0;
int32_t syncCount = 0;
bool secondHalf = false;
int32_t bitCount = 0;
uint32_t shiftRegister = 0;
uint32_t checksum = 0;
uint32_t lastByte = 0;
int32_t blockBytes = 0;
int32_t bitThreshold = 0;
float rateEstimate = 0.0f;
char timeText[64];

}  // namespace

const char* recordingPath = "";

namespace {

// Every report starts with the position in seconds at the estimated rate;
// a report always comes after a lock, so the rate is set.
void printTimestamp(int32_t position) {
    std::snprintf(timeText, sizeof timeText, "%.2f secs",
                  static_cast<double>(position) / static_cast<double>(rateEstimate));
    std::printf("%s\t: ", timeText);
}

// The report keeps its place among the others on standard output; standard
// error gets the failure's line, as every other failure has one there.
[[noreturn]] void decodingError(int32_t position) {
    printTimestamp(position);
    std::printf("decoding error\n");
    std::fflush(stdout);
    std::fprintf(stderr, "decoding error at %s: %s\n", timeText, recordingPath);
    std::exit(1);
}

// The rate at which two half-cycles of the locking length last 1.3 ms; the
// bit threshold is 375 us at that rate, to the nearest sample.
void lock(int32_t period, int32_t position) {
    rateEstimate = static_cast<float>(2.0 * period / static_cast<double>(kLeaderCycleSeconds));
    bitThreshold =
        static_cast<int32_t>(static_cast<double>(rateEstimate) * kBitThresholdSeconds + 0.5);
    printTimestamp(position);
    std::printf("sync found, period is %d, samplefreq is ~%.2f\n", period,
                static_cast<double>(rateEstimate));
    // lastPeriod keeps the half-cycle before the locking one: the sync reference.
    decoderState = SyncWait;
}

// Each half-cycle is compared with its neighbour only, within a tenth of its
// own length (truncated), so a leader that drifts slowly still passes.
void testLeader(int32_t period, int32_t position) {
    if (std::abs(lastPeriod - period) < period / 10) {
        ++leaderCount;
        if (leaderCount > kLeaderPasses) {
            lock(period, position);
            return;
        }
    } else {
        leaderCount = 0;
    }
    lastPeriod = period;
}

// What every block starts from; the rate, the thresholds, lastByte and
// decodedBytes carry on from block to block.
void clearBlockState() {
    lastPeriod = 0;
    leaderCount = 0;
    syncCount = 0;
    bitCount = 0;
    shiftRegister = 0;
    blockBytes = 0;
    secondHalf = false;
}

// The half-cycle that starts a block fails against a lastPeriod of 0 and only
// becomes the reference for the next one.
void startBlock(int32_t period, int32_t position) {
    decoderState = LeaderSearch;
    clearBlockState();
    checksum = 0xFF;
    testLeader(period, position);
}

// The sync cycle's two halves are shorter than two thirds of a leader
// half-cycle; long half-cycles before the first of them are the leader's rest.
void testSync(int32_t period, int32_t position) {
    if (period < 2 * lastPeriod / 3) {
        if (syncCount == 0) {
            printTimestamp(position);
            std::printf("data starts\n");
        }
        ++syncCount;
        if (syncCount == 2) {
            decoderState = Data;
        }
    } else if (syncCount == 1) {
        decodingError(position);
    }
}

// A bit cell's first half decides the bit; its second half is only checked.
// A byte is complete at the first half of its eighth cell.
void stepBitCell(int32_t period, int32_t position) {
    endTimeout = kEndTimeoutCells * bitThreshold;
    if (secondHalf) {
        if (period > kSecondHalfCells * bitThreshold) {
            decodingError(position);
        }
        secondHalf = false;
        return;
    }
    shiftRegister = 2 * shiftRegister + (period > bitThreshold ? 1 : 0);
    ++bitCount;
    if (bitCount == 8) {
        appendByteToBuffer(decodedBytes, static_cast<uint8_t>(shiftRegister));
        ++blockBytes;
        checksum ^= shiftRegister;
        lastByte = shiftRegister;
        shiftRegister = 0;
        bitCount = 0;
    }
    secondHalf = true;
}

}  // namespace

void onHalfCycle(int32_t period, int32_t position) {
    switch (decoderState) {
        case Idle:
            startBlock(period, position);
            break;
        case LeaderSearch:
            testLeader(period, position);
            break;
        case SyncWait:
            testSync(period, position);
            break;
        case Data:
            stepBitCell(period, position);
            break;
    }
}

void onBlockEnd(int32_t position) {
    // The last completed byte is the checksum byte; a block that completed no
    // byte has none, keeps the earlier blocks' bytes and cannot match.
    bool matches = false;
    if (blockBytes > 0) {
        checksum ^= lastByte;
        --blockBytes;
        dropLastByte(decodedBytes);
        matches = checksum == lastByte;
    }
    printTimestamp(position);
    std::printf("data ends: %d bytes, checksum %s\n\n", blockBytes, matches ? "OK" : "FAIL");
    ++endedBlocks;
    if (!matches) {
        ++failedBlocks;
    }
    decoderState = Idle;
    endTimeout = 0;
}

bool insideBlock() {
    return decoderState == Data;
}

void resetBlockDecoder() {
    decoderState = Idle;
    clearBlockState();
    checksum = 0;
    lastByte = 0;
    bitThreshold = 0;
    endTimeout = 0;
    rateEstimate = 0.0f;
    decodedBytes = ByteBuffer();
    endedBlocks = 0;
    failedBlocks = 0;
}
