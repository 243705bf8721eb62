// A growable byte array shared by both programs: the encoder keeps its samples
// in one, the decoder its decoded bytes.
#pragma once

#include <cstdint>

// Starts empty with no storage. Whenever an append finds it full, the capacity
// grows by exactly 1024 zero-filled bytes; it never shrinks. The buffer owns its
// storage and frees it when destroyed, also while an exception unwinds.
struct ByteBuffer {
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    // The allocation behind `data` (at least the capacity), and the end of
    // the bytes past the capacity known to be zero already: fresh zeroed
    // storage is not filled again when the capacity reaches it.
    int64_t storage = 0;
    int64_t zeroedUpTo = 0;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();
};

constexpr int32_t kByteBufferGrowth = 1024;
// The capacity grows in whole steps and stays a signed 32-bit count, so this
// is the most a buffer can ever hold: 2^31 - 1024 bytes.
constexpr int32_t kByteBufferLargestCapacity = INT32_MAX / kByteBufferGrowth * kByteBufferGrowth;

// Appends one byte. Throws std::bad_alloc when the storage cannot grow: when
// memory runs out, or beyond the largest capacity.
void appendByteToBuffer(ByteBuffer& buffer, uint8_t value);

// Appends `count` copies of `value`. The contents and the capacity afterwards
// are exactly those of `count` single appends; the storage is resized once.
void appendRepeatedToBuffer(ByteBuffer& buffer, uint8_t value, int32_t count);

// Appends `count` bytes from `bytes`, with the same result as single appends.
void appendBytesToBuffer(ByteBuffer& buffer, const uint8_t* bytes, int32_t count);

// Appends `count` bytes (0 or more) for the caller to fill in place, and
// returns where they start; the capacity grows as with single appends, and
// the bytes hold zeros until filled. Throws as the appends would, also when
// the count is beyond the largest capacity.
uint8_t* extendBuffer(ByteBuffer& buffer, int64_t count);

// Makes the storage room for `count` more bytes at once, so that appends up to
// that many reallocate nothing; the capacity and the contents stay as they
// are, and appends still grow the capacity in 1024-byte steps. Throws as the
// appends themselves would.
void reserveBufferStorage(ByteBuffer& buffer, int64_t count);

// Drops the last byte; an empty buffer stays empty.
void dropLastByte(ByteBuffer& buffer);
