// The disk writer as assembled from 6502/disk_writer.s: tapecast sends it as
// the fast loader's segment, with its settings filled in; tapescan
// recognises it by these bytes.
#pragma once

#include <array>
#include <cstdint>

// Where it runs; typing its address and G at the monitor starts it again.
constexpr uint16_t kDiskWriterAddress = 0x0B00;
constexpr uint16_t kDiskWriterLength = 2130;

// Its settings, bytes at these offsets from its start.
constexpr uint16_t kDiskWriterSlot16Offset = 9;  // the slot times 16
constexpr uint16_t kDiskWriterDriveOffset = 10;  // 1 or 2
constexpr uint16_t kDiskWriterVolumeOffset = 11;
constexpr uint16_t kDiskWriterOrderOffset = 12;  // 0 DOS 3.3, 1 ProDOS

extern const std::array<uint8_t, kDiskWriterLength> kDiskWriterBytes;
