// The fast loader as assembled from 6502/fast_loader.s: tapecast records it,
// tapescan recognises its block by these bytes.
#pragma once

#include <array>
#include <cstdint>

// Where it runs, for both starts: the monitor's typed line reads it there,
// and Applesoft's LOAD puts it there behind the program's end link.
constexpr uint16_t kFastLoaderAddress = 0x0814;
constexpr uint16_t kFastLoaderLength = 507;

extern const std::array<uint8_t, kFastLoaderLength> kFastLoaderBytes;
