/*
 * Checks a byte buffer whose capacity grows in steps of 1024 bytes. Single appends are pinned down
 * first and then serve as the model: the bulk append and extension tests feed a second buffer byte
 * by byte and compare the whole capacity, spare bytes included. The other tests cover dropping
 * bytes, moving, and growth refused with std::bad_alloc.
 */
#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <utility>

TEST(ByteBuffer, StartsEmptyWithoutStorage) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.length, 0);
}

TEST(ByteBuffer, GrowsByExactly1024ZeroFilledBytesWhenFull) {
    ByteBuffer buffer;
    appendByteToBuffer(buffer, 7);
    EXPECT_EQ(buffer.capacity, 1024);
    EXPECT_EQ(buffer.length, 1);
    EXPECT_EQ(buffer.data[0], 7);
    for (int i = 1; i < 1024; ++i) {
        EXPECT_EQ(buffer.data[i], 0) << i;
    }
    // These 1023 appends bring the length to exactly 1024; a full buffer keeps its capacity until
    // byte 1025 arrives.
    for (int i = 1; i < 1024; ++i) {
        appendByteToBuffer(buffer, 9);
    }
    EXPECT_EQ(buffer.capacity, 1024);
    appendByteToBuffer(buffer, 5);
    EXPECT_EQ(buffer.capacity, 2048);
    EXPECT_EQ(buffer.length, 1025);
    EXPECT_EQ(buffer.data[1024], 5);
    EXPECT_EQ(buffer.data[1025], 0);
}

// Bulk appends must leave the buffer exactly as single appends would.
TEST(ByteBuffer, BulkAppendsMatchSingleAppends) {
    // Both buffers carry on from one count to the next, so later counts start in partly filled
    // storage: after 0, 1 and 28 the length is 58.
    const int counts[] = {0, 1, 28, 1023, 1024, 1025, 3000};
    ByteBuffer bulk;
    ByteBuffer single;
    uint8_t pattern[3000];
    for (int i = 0; i < 3000; ++i) {
        pattern[i] = static_cast<uint8_t>(i * 13);
    }
    for (int count : counts) {
        appendRepeatedToBuffer(bulk, static_cast<uint8_t>(count), count);
        appendBytesToBuffer(bulk, pattern, count);
        for (int i = 0; i < count; ++i) {
            appendByteToBuffer(single, static_cast<uint8_t>(count));
        }
        for (int i = 0; i < count; ++i) {
            appendByteToBuffer(single, pattern[i]);
        }
        ASSERT_EQ(bulk.length, single.length);
        ASSERT_EQ(bulk.capacity, single.capacity);
        for (int i = 0; i < bulk.capacity; ++i) {
            ASSERT_EQ(bulk.data[i], single.data[i]) << i;
        }
    }
}

// Room filled in place: the capacity of single appends of zeros, zeros in
// the room even where a dropped byte lay, and the pointer at its start.
TEST(ByteBuffer, ExtendMatchesSingleAppendsOfZeros) {
    const int counts[] = {0, 1, 1023, 1024, 1025, 5000};
    ByteBuffer extended;
    ByteBuffer single;
    for (int count : counts) {
        // The dropped 9 can force a growth by itself: with 1024 bytes held, it takes the capacity
        // to 2048 and leaves the length at 1024.
        appendByteToBuffer(extended, 9);
        appendByteToBuffer(single, 9);
        dropLastByte(extended);
        dropLastByte(single);
        uint8_t* room = extendBuffer(extended, count);
        ASSERT_EQ(room, extended.data + extended.length - count);
        for (int i = 0; i < count; ++i) {
            appendByteToBuffer(single, 0);
        }
        ASSERT_EQ(extended.length, single.length);
        ASSERT_EQ(extended.capacity, single.capacity);
        for (int i = 0; i < extended.capacity; ++i) {
            ASSERT_EQ(extended.data[i], single.data[i]) << count << " at " << i;
        }
        std::fill(room, room + count, static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) {
            single.data[single.length - count + i] = static_cast<uint8_t>(count);
        }
    }
    ByteBuffer full;
    // One byte over the limit, rounded up to whole steps, would need 2^31 bytes, outside the
    // signed 32-bit range.
    EXPECT_THROW(extendBuffer(full, int64_t{kByteBufferLargestCapacity} + 1), std::bad_alloc);
}

TEST(ByteBuffer, DropLastKeepsCapacityAndStopsAtEmpty) {
    ByteBuffer buffer;
    appendByteToBuffer(buffer, 1);
    appendByteToBuffer(buffer, 2);
    dropLastByte(buffer);
    EXPECT_EQ(buffer.length, 1);
    EXPECT_EQ(buffer.capacity, 1024);
    dropLastByte(buffer);
    // The third drop meets an empty buffer. The length has to stay 0, or the next append would
    // miss data[0].
    dropLastByte(buffer);
    EXPECT_EQ(buffer.length, 0);
    appendByteToBuffer(buffer, 3);
    EXPECT_EQ(buffer.data[0], 3);
}

TEST(ByteBuffer, MoveTransfersOwnership) {
    ByteBuffer source;
    appendByteToBuffer(source, 42);
    ByteBuffer target = std::move(source);
    // The source is read after the move on purpose: null data and zero capacity show that it no
    // longer owns the storage.
    EXPECT_EQ(source.data, nullptr);
    EXPECT_EQ(source.capacity, 0);
    EXPECT_EQ(target.length, 1);
    EXPECT_EQ(target.data[0], 42);
}

// The capacity grows in whole steps within the signed 32-bit range, so it
// stops at 2^31 - 1024: growth past that is refused, not wrapped. No storage
// is touched before the check.
TEST(ByteBuffer, RefusesToGrowBeyondTheLargestCapacity) {
    EXPECT_EQ(kByteBufferLargestCapacity, 2147482624);
    ByteBuffer buffer;
    buffer.capacity = kByteBufferLargestCapacity;
    buffer.length = buffer.capacity;
    EXPECT_THROW(appendByteToBuffer(buffer, 1), std::bad_alloc);
    // From one step below the limit 1024 more bytes would fit, but 1025 need two steps. The null
    // source is never read, as the refusal comes first.
    buffer.capacity = kByteBufferLargestCapacity - kByteBufferGrowth;
    buffer.length = buffer.capacity;
    EXPECT_THROW(appendRepeatedToBuffer(buffer, 1, kByteBufferGrowth + 1), std::bad_alloc);
    EXPECT_THROW(appendBytesToBuffer(buffer, nullptr, kByteBufferGrowth + 1), std::bad_alloc);
    // Makes the fields agree with the null data again before the buffer is destroyed.
    buffer.capacity = 0;
    buffer.length = 0;
}
