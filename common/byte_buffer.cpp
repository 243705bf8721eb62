#include "byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      length(std::exchange(other.length, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        length = std::exchange(other.length, 0);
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
size_t storageFor(int64_t capacity) {
    size_t storage = kByteBufferGrowth;
    while (storage < static_cast<uint64_t>(capacity)) {
        storage *= 2;
    }
    return storage;
}

// Grows the capacity in whole 1024-byte steps until `needed` bytes fit, filling
// the new bytes with zeros.
void reserveFor(ByteBuffer& buffer, int64_t needed) {
    if (needed <= buffer.capacity) {
        return;
    }
    const int64_t steps = (needed - buffer.capacity + kByteBufferGrowth - 1) / kByteBufferGrowth;
    const int64_t newCapacity = buffer.capacity + steps * kByteBufferGrowth;
    if (newCapacity > kByteBufferLargestCapacity) {
        throw std::bad_alloc();
    }
    const size_t storage = storageFor(newCapacity);
    if (buffer.data == nullptr || storage != storageFor(buffer.capacity)) {
        void* grown = std::realloc(buffer.data, storage);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        buffer.data = static_cast<uint8_t*>(grown);
    }
    std::memset(buffer.data + buffer.capacity, 0,
                static_cast<size_t>(newCapacity - buffer.capacity));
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

void dropLastByte(ByteBuffer& buffer) {
    if (buffer.length > 0) {
        --buffer.length;
    }
}
