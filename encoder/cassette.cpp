#include "cassette.h"

#include <bit>

int32_t leaderCycleCount(int32_t milliseconds) {
    // The product wraps modulo 2^32: form it unsigned, then read the pattern
    // back as a signed value (a modular conversion in C++20).
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(milliseconds) * 1000u);
    return product / 769;
}

namespace {

int64_t byteSampleCount(uint8_t value) {
    const int ones = std::popcount(value);
    return int64_t{ones} * cycleLength(kOneBitFrequency) +
           int64_t{8 - ones} * cycleLength(kZeroBitFrequency);
}

}  // namespace

int64_t blockSampleCount(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds) {
    const int32_t leaderCycles = leaderCycleCount(leaderMilliseconds);
    int64_t total = leaderCycles > 0 ? int64_t{leaderCycles} * cycleLength(kLeaderFrequency) : 0;
    total += cycleLength(kSyncFrequency);
    uint8_t checksum = 0xFF;
    for (int32_t i = 0; i < count; ++i) {
        checksum ^= bytes[i];
        total += byteSampleCount(bytes[i]);
    }
    total += byteSampleCount(checksum);
    total += cycleLength(kEndFrequency);
    return total;
}

void appendCycle(ByteBuffer& buffer, int32_t frequency) {
    const int32_t length = cycleLength(frequency);
    const int32_t highHalf = length / 2;
    appendRepeatedToBuffer(buffer, kHighLevel, highHalf);
    appendRepeatedToBuffer(buffer, kLowLevel, length - highHalf);
}

void appendByte(ByteBuffer& buffer, uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
        appendCycle(buffer, (value >> bit) & 1 ? kOneBitFrequency : kZeroBitFrequency);
    }
}

ByteBuffer encodeCassette(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds) {
    ByteBuffer buffer;
    const int32_t leaderCycles = leaderCycleCount(leaderMilliseconds);
    for (int32_t i = 0; i < leaderCycles; ++i) {
        appendCycle(buffer, kLeaderFrequency);
    }
    appendCycle(buffer, kSyncFrequency);
    uint8_t checksum = 0xFF;
    for (int32_t i = 0; i < count; ++i) {
        checksum ^= bytes[i];
        appendByte(buffer, bytes[i]);
    }
    appendByte(buffer, checksum);
    appendCycle(buffer, kEndFrequency);
    return buffer;
}
