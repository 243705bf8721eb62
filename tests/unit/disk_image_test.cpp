#include "disk/disk_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "disk/disk_chunks.h"

namespace {

TEST(DiskImage, KindFromTheNameInAnyCase) {
    const struct {
        const char* path;
        std::optional<DiskImageKind> kind;
    } cases[] = {
        {"game.dsk", DiskImageKind::Dsk}, {"GAME.DSK", DiskImageKind::Dsk},
        {"a.b.Do", DiskImageKind::Do},    {"dir/vol.pO", DiskImageKind::Po},
        {".dsk", DiskImageKind::Dsk},     {"game.dsk.bak", std::nullopt},
        {"game.img", std::nullopt},       {"game.d", std::nullopt},
        {"game.dskx", std::nullopt},      {"dsk", std::nullopt},
        {"game.", std::nullopt},          {"images.po/game", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diskImageKindOf(c.path), c.kind) << c.path;
    }
}

// Where the fields land, worked out by hand from the sector maps: a block's
// halves are 256 bytes each; in a ProDOS-order image block 2 is at 2 x 512;
// in a DOS-order one its first half sits in physical sector 8, which holds
// the logical sector 11 (and the second half in 10, logical sector 10).
constexpr size_t kBlock2InProdosOrder = 2 * 512;
constexpr size_t kBlock2InDosOrder = 11 * 256;
constexpr size_t kVtoc = 17 * 4096;

std::vector<uint8_t> blankImage() {
    return std::vector<uint8_t>(kDiskImageBytes, 0);
}

void putVolumeDirectory(std::vector<uint8_t>& image, size_t at) {
    image[at + 2] = 3;  // the next block, which the test ignores
    image[at + 4] = 0xF5;
    image[at + 0x23] = 0x27;
    image[at + 0x24] = 13;
}

void putVtoc(std::vector<uint8_t>& image, uint8_t volume) {
    image[kVtoc + 6] = volume;
    image[kVtoc + 0x27] = 122;
    image[kVtoc + 0x34] = 35;
    image[kVtoc + 0x35] = 16;
    image[kVtoc + 0x36] = 0x00;
    image[kVtoc + 0x37] = 0x01;
}

// Each field of each test one off its value, on a .dsk that shows a
// ProDOS directory in ProDOS order: a spoilt VTOC no longer keeps it in DOS
// order; a spoilt directory (placed in DOS order) no longer does either.
TEST(DiskImage, EachFieldOfTheTestsAtItsValue) {
    {
        std::vector<uint8_t> image = blankImage();
        putVolumeDirectory(image, kBlock2InProdosOrder);
        putVtoc(image, 17);
        EXPECT_TRUE(showsDosCatalog(image));
        EXPECT_EQ(readDiskImage(image, DiskImageKind::Dsk).order, DiskOrder::Dos);
        const struct {
            size_t offset;
            uint8_t value;
        } spoilt[] = {{0x27, 121}, {0x27, 123}, {0x34, 34}, {0x35, 13}, {0x36, 1}, {0x37, 0}};
        for (const auto& s : spoilt) {
            std::vector<uint8_t> other = image;
            other[kVtoc + s.offset] = s.value;
            EXPECT_FALSE(showsDosCatalog(other)) << s.offset;
            EXPECT_EQ(readDiskImage(other, DiskImageKind::Dsk).order, DiskOrder::Prodos)
                << s.offset;
        }
    }
    std::vector<uint8_t> image = blankImage();
    putVolumeDirectory(image, kBlock2InDosOrder);
    putVolumeDirectory(image, kBlock2InProdosOrder);
    EXPECT_TRUE(showsProdosDirectory(image, DiskOrder::Dos));
    EXPECT_EQ(readDiskImage(image, DiskImageKind::Dsk).order, DiskOrder::Dos);
    const struct {
        size_t offset;
        uint8_t value;
    } spoilt[] = {{0, 1}, {1, 1}, {4, 0xE5}, {4, 0x0F}, {0x23, 0x26}, {0x24, 12}, {0x24, 14}};
    for (const auto& s : spoilt) {
        std::vector<uint8_t> other = image;
        other[kBlock2InDosOrder + s.offset] = s.value;
        EXPECT_FALSE(showsProdosDirectory(other, DiskOrder::Dos)) << s.offset;
        EXPECT_TRUE(readDiskImage(other, DiskImageKind::Dsk).dskInProdosOrder) << s.offset;
    }
    // Any name length in the low nibble.
    image[kBlock2InDosOrder + 4] = 0xFF;
    EXPECT_TRUE(showsProdosDirectory(image, DiskOrder::Dos));
}

TEST(DiskImage, OrderAndVolumeByKindAndContents) {
    enum Contents { Nothing, DirectoryInProdosOrder, DirectoryInDosOrder, DosCatalog, Both };
    const struct {
        const char* name;
        Contents contents;
        DiskImageKind kind;
        DiskOrder order;
        bool dskInProdosOrder;
        uint8_t volume;
    } cases[] = {
        {"an empty .dsk", Nothing, DiskImageKind::Dsk, DiskOrder::Dos, false, 254},
        {"an empty .po", Nothing, DiskImageKind::Po, DiskOrder::Prodos, false, 254},
        {"a ProDOS volume in a .dsk in ProDOS order", DirectoryInProdosOrder, DiskImageKind::Dsk,
         DiskOrder::Prodos, true, 254},
        {"a ProDOS volume in a .dsk in DOS order", DirectoryInDosOrder, DiskImageKind::Dsk,
         DiskOrder::Dos, false, 254},
        {"a ProDOS volume in a .do in ProDOS order", DirectoryInProdosOrder, DiskImageKind::Do,
         DiskOrder::Dos, false, 254},
        {"a ProDOS volume in a .po", DirectoryInProdosOrder, DiskImageKind::Po, DiskOrder::Prodos,
         false, 254},
        {"a DOS 3.3 .dsk", DosCatalog, DiskImageKind::Dsk, DiskOrder::Dos, false, 17},
        {"a DOS 3.3 .dsk that shows a directory in ProDOS order", Both, DiskImageKind::Dsk,
         DiskOrder::Dos, false, 17},
        {"a DOS 3.3 .do", DosCatalog, DiskImageKind::Do, DiskOrder::Dos, false, 17},
        {"a DOS 3.3 disk in a .po", DosCatalog, DiskImageKind::Po, DiskOrder::Prodos, false, 17},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = blankImage();
        if (c.contents == DirectoryInProdosOrder || c.contents == Both) {
            putVolumeDirectory(image, kBlock2InProdosOrder);
        }
        if (c.contents == DirectoryInDosOrder) {
            putVolumeDirectory(image, kBlock2InDosOrder);
        }
        if (c.contents == DosCatalog || c.contents == Both) {
            putVtoc(image, 17);
        }
        const DiskImageReading reading = readDiskImage(image, c.kind);
        EXPECT_EQ(reading.order, c.order) << c.name;
        EXPECT_EQ(reading.dskInProdosOrder, c.dskInProdosOrder) << c.name;
        EXPECT_EQ(reading.volume, c.volume) << c.name;
    }
}

}  // namespace
