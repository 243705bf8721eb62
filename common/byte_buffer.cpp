#include "byte_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/huge_pages.h"

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      length(std::exchange(other.length, 0)),
      storage(std::exchange(other.storage, 0)),
      zeroedUpTo(std::exchange(other.zeroedUpTo, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        length = std::exchange(other.length, 0);
        storage = std::exchange(other.storage, 0);
        zeroedUpTo = std::exchange(other.zeroedUpTo, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    std::free(data);
}

namespace {

// The storage behind a capacity: the next power of two, at least one growth
// step. The capacity itself still grows in 1024-byte steps; reserving ahead
// keeps long runs of growth to a few reallocations instead of one system call
// per step, and realloc (not a copy into fresh storage) keeps them linear.
int64_t storageFor(int64_t capacity) {
    int64_t storage = kByteBufferGrowth;
    while (storage < capacity) {
        storage *= 2;
    }
    return storage;
}

// The capacity `needed` bytes take: whole 1024-byte steps, no more than the
// largest capacity.
int64_t capacityFor(int64_t needed) {
    const int64_t capacity =
        (needed + kByteBufferGrowth - 1) / kByteBufferGrowth * kByteBufferGrowth;
    if (capacity > kByteBufferLargestCapacity) {
        throw std::bad_alloc();
    }
    return capacity;
}

// Gives the buffer `storage` bytes of storage, keeping its contents. Fresh
// storage comes zeroed from calloc, which takes large blocks straight from
// the system's zero pages without writing them.
void resizeStorage(ByteBuffer& buffer, int64_t storage) {
    const auto bytes = static_cast<size_t>(storage);
    if (buffer.data == nullptr) {
        void* fresh = std::calloc(bytes, 1);
        if (fresh == nullptr) {
            throw std::bad_alloc();
        }
        buffer.data = static_cast<uint8_t*>(fresh);
        buffer.zeroedUpTo = storage;
    } else {
        void* grown = std::realloc(buffer.data, bytes);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        buffer.data = static_cast<uint8_t*>(grown);
    }
    buffer.storage = storage;
    adviseHugePages(buffer.data, storage);
}

// Grows the capacity in whole 1024-byte steps until `needed` bytes fit, with
// zeros in the new bytes.
void reserveFor(ByteBuffer& buffer, int64_t needed) {
    if (needed <= buffer.capacity) {
        return;
    }
    const int64_t newCapacity = capacityFor(needed);
    if (newCapacity > buffer.storage) {
        resizeStorage(buffer, storageFor(newCapacity));
    }
    // Bytes past the capacity are never written, so those of zeroed storage
    // are still zero; only the rest is cleared.
    if (newCapacity > buffer.zeroedUpTo) {
        const int64_t from = std::max<int64_t>(buffer.capacity, buffer.zeroedUpTo);
        std::memset(buffer.data + from, 0, static_cast<size_t>(newCapacity - from));
        buffer.zeroedUpTo = newCapacity;
    }
    buffer.capacity = static_cast<int32_t>(newCapacity);
}

}  // namespace

void appendByteToBuffer(ByteBuffer& buffer, uint8_t value) {
    if (buffer.length == buffer.capacity) {
        reserveFor(buffer, int64_t{buffer.length} + 1);
    }
    buffer.data[buffer.length++] = value;
}

void appendRepeatedToBuffer(ByteBuffer& buffer, uint8_t value, int32_t count) {
    if (count <= 0) {
        return;
    }
    reserveFor(buffer, int64_t{buffer.length} + count);
    std::memset(buffer.data + buffer.length, value, static_cast<size_t>(count));
    buffer.length += count;
}

void appendBytesToBuffer(ByteBuffer& buffer, const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return;
    }
    reserveFor(buffer, int64_t{buffer.length} + count);
    std::memcpy(buffer.data + buffer.length, bytes, static_cast<size_t>(count));
    buffer.length += count;
}

uint8_t* extendBuffer(ByteBuffer& buffer, int64_t count) {
    const int64_t start = buffer.length;
    const int64_t end = start + count;
    // Bytes below the capacity may hold dropped ones; those above it are zero.
    const int64_t written = std::min<int64_t>(buffer.capacity, end);
    reserveFor(buffer, end);
    if (written > start) {
        std::memset(buffer.data + start, 0, static_cast<size_t>(written - start));
    }
    buffer.length = static_cast<int32_t>(end);
    return buffer.data + start;
}

void reserveBufferStorage(ByteBuffer& buffer, int64_t count) {
    if (count <= 0) {
        return;
    }
    const int64_t storage = capacityFor(int64_t{buffer.length} + count);
    if (storage > buffer.storage) {
        resizeStorage(buffer, storage);
    }
}

void dropLastByte(ByteBuffer& buffer) {
    if (buffer.length > 0) {
        --buffer.length;
    }
}
