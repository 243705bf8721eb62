#include "byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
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

ByteBuffer::~ByteBuffer() { std::free(data); }

namespace {

// Grows the capacity in whole 1024-byte steps until `needed` bytes fit, with one
// reallocation. realloc keeps repeated growth of a large buffer linear on glibc,
// where a copy into fresh storage each time would be quadratic.
void reserveFor(ByteBuffer& buffer, int64_t needed) {
    if (needed <= buffer.capacity) {
        return;
    }
    const int64_t steps = (needed - buffer.capacity + kByteBufferGrowth - 1) / kByteBufferGrowth;
    const int64_t newCapacity = buffer.capacity + steps * kByteBufferGrowth;
    if (newCapacity > INT32_MAX) {
        throw std::length_error("byte buffer beyond 2147483647 bytes");
    }
    void* grown = std::realloc(buffer.data, static_cast<size_t>(newCapacity));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    buffer.data = static_cast<uint8_t*>(grown);
    std::memset(buffer.data + buffer.capacity, 0, static_cast<size_t>(newCapacity - buffer.capacity));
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

void dropLastByte(ByteBuffer& buffer) {
    if (buffer.length > 0) {
        --buffer.length;
    }
}
