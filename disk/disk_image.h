// A 140 KB disk image as tapecast takes it: its kind from its name, the
// order of its sectors, and the volume its address fields carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// How an image lays out each track's 16 sectors: DOS 3.3's logical sectors,
// or ProDOS's blocks, two 256-byte halves each.
enum class DiskOrder : uint8_t { Dos, Prodos };

// What a name's extension says, in any case: .dsk and .do are DOS order
// (a .dsk may turn out to be ProDOS order), .po ProDOS order.
enum class DiskImageKind : uint8_t { Dsk, Do, Po };
std::optional<DiskImageKind> diskImageKindOf(std::string_view path);

// The image (kDiskImageBytes long) shows a DOS 3.3 catalog: its VTOC at
// track 17, sector 0, read in DOS order, with a DOS 3.3 disk's fields.
bool showsDosCatalog(std::span<const uint8_t> image);

// The image shows a ProDOS volume directory at block 2, read in `order`.
bool showsProdosDirectory(std::span<const uint8_t> image, DiskOrder order);

// How tapecast reads an image of a kind.
struct DiskImageReading {
    DiskOrder order = DiskOrder::Dos;
    // A .dsk that shows a ProDOS volume directory in ProDOS order only, and
    // neither a DOS catalog nor that directory in DOS order.
    bool dskInProdosOrder = false;
    // The VTOC's volume for a DOS 3.3 image, 254 otherwise.
    uint8_t volume = 254;
};
DiskImageReading readDiskImage(std::span<const uint8_t> image, DiskImageKind kind);
