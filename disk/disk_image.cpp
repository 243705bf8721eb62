#include "disk_image.h"

#include <array>
#include <cctype>
#include <string>

#include "disk_chunks.h"

namespace {

// What physical sector p of a track holds: the image's logical sector in DOS
// order, and the image's 256-byte half of the track's blocks in ProDOS order.
constexpr std::array<int32_t, kSectorsPerTrack> kDosSectorAt = {0,  7, 14, 6, 13, 5, 12, 4,
                                                                11, 3, 10, 2, 9,  1, 8,  15};
constexpr std::array<int32_t, kSectorsPerTrack> kProdosHalfAt = {0, 8,  1, 9,  2, 10, 3, 11,
                                                                 4, 12, 5, 13, 6, 14, 7, 15};

constexpr int32_t kVtocTrack = 17;

// Half `half` (0 or 1) of ProDOS block `block`, with the image read in
// `order`: in a DOS-order image through the physical sector that holds it.
std::span<const uint8_t> blockHalf(std::span<const uint8_t> image, DiskOrder order, int32_t block,
                                   int32_t half) {
    const int32_t track = block / 8;
    const int32_t halfOfTrack = 2 * (block % 8) + half;
    int32_t sector = halfOfTrack;
    if (order == DiskOrder::Dos) {
        for (int32_t p = 0; p < kSectorsPerTrack; ++p) {
            if (kProdosHalfAt[p] == halfOfTrack) {
                sector = kDosSectorAt[p];
            }
        }
    }
    return image.subspan(static_cast<size_t>(track * kTrackBytes + sector * kSectorBytes),
                         kSectorBytes);
}

std::span<const uint8_t> vtoc(std::span<const uint8_t> image) {
    return image.subspan(static_cast<size_t>(kVtocTrack * kTrackBytes), kSectorBytes);
}

}  // namespace

std::optional<DiskImageKind> diskImageKindOf(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string extension;
    for (const char c : path.substr(dot + 1)) {
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "dsk") {
        return DiskImageKind::Dsk;
    }
    if (extension == "do") {
        return DiskImageKind::Do;
    }
    if (extension == "po") {
        return DiskImageKind::Po;
    }
    return std::nullopt;
}

bool showsDosCatalog(std::span<const uint8_t> image) {
    // The pairs a track/sector list holds, the tracks, the sectors a track
    // and the bytes a sector (low byte first).
    const std::span<const uint8_t> v = vtoc(image);
    return v[0x27] == 122 && v[0x34] == kDiskTracks && v[0x35] == kSectorsPerTrack &&
           v[0x36] == 0x00 && v[0x37] == 0x01;
}

bool showsProdosDirectory(std::span<const uint8_t> image, DiskOrder order) {
    // The key block: no previous block, the volume directory header's
    // storage type, and 13 entries of $27 bytes a block.
    const std::span<const uint8_t> key = blockHalf(image, order, 2, 0);
    return key[0] == 0 && key[1] == 0 && (key[4] >> 4) == 0xF && key[0x23] == 0x27 &&
           key[0x24] == 13;
}

DiskImageReading readDiskImage(std::span<const uint8_t> image, DiskImageKind kind) {
    DiskImageReading reading;
    const bool dos = showsDosCatalog(image);
    if (kind == DiskImageKind::Po) {
        reading.order = DiskOrder::Prodos;
    } else if (kind == DiskImageKind::Dsk && !dos && !showsProdosDirectory(image, DiskOrder::Dos) &&
               showsProdosDirectory(image, DiskOrder::Prodos)) {
        reading.order = DiskOrder::Prodos;
        reading.dskInProdosOrder = true;
    }
    if (dos) {
        reading.volume = vtoc(image)[6];
    }
    return reading;
}
