#include "tests/model/dos33_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/model/disk2.h"

using namespace model;

namespace {

constexpr uint8_t kTrack = 17;

std::vector<uint8_t> cellsOf(const std::vector<uint8_t>& nibbles) {
    std::vector<uint8_t> cells;
    appendNibbles(cells, nibbles);
    return cells;
}

// Sectors of every kind: zeros, $FF, each byte its index, and seeded bytes.
std::array<SectorBytes, kSectorsPerTrack> someSectors(uint32_t seed) {
    std::array<SectorBytes, kSectorsPerTrack> sectors{};
    std::mt19937 random(seed);
    for (size_t s = 0; s < sectors.size(); ++s) {
        for (size_t i = 0; i < kSectorBytes; ++i) {
            switch (s) {
                case 0:
                    sectors[s][i] = 0x00;
                    break;
                case 1:
                    sectors[s][i] = 0xFF;
                    break;
                case 2:
                    sectors[s][i] = static_cast<uint8_t>(i);
                    break;
                default:
                    sectors[s][i] = static_cast<uint8_t>(random());
            }
        }
    }
    return sectors;
}

std::string reportsText(const DecodedTrack& decoded) {
    std::string text;
    for (const SectorReport& report : decoded.reports) {
        text += std::string(faultName(report.fault)) + " " + std::to_string(report.sector) + " (" +
                report.why + "); ";
    }
    return text;
}

}  // namespace

TEST(Dos33Track, NibbleTable) {
    const std::array<uint8_t, 64>& table = nibbleTable();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(std::set<uint8_t>(table.begin(), table.end()).size(), 64u);
    EXPECT_EQ(table.front(), 0x96);
    EXPECT_EQ(table[2], 0x9A);
    EXPECT_EQ(table[32], 0xD6);
    EXPECT_EQ(table.back(), 0xFF);
    for (const uint8_t excluded : {0xAA, 0xD5, 0xA9, 0xB8, 0xE8}) {
        EXPECT_EQ(std::count(table.begin(), table.end(), excluded), 0) << int(excluded);
    }
}

// Fields worked out by hand from the format's rules.
TEST(Dos33Track, HandWorkedFields) {
    const std::vector<uint8_t> address = {0xD5, 0xAA, 0x96, 0xFF, 0xFE, 0xAA, 0xBB,
                                          0xAA, 0xAA, 0xFF, 0xEF, 0xDE, 0xAA, 0xEB};
    EXPECT_EQ(addressField(254, 17, 0), address);

    struct Case {
        const char* name;
        size_t byte;  // the one byte that is not 0
        uint8_t value;
        // The 343 nibbles after D5 AA AD: $96 but at these places.
        std::vector<std::pair<size_t, uint8_t>> nibbles;
    };
    const Case cases[] = {
        {"256 zero bytes: 343 x $96", 0, 0x00, {}},
        // Value 0 holds byte 0's low pair swapped, 2 ($9A), and so does
        // value 84's top pair (byte 172 + 84 wraps to 0); each value is
        // written as the XOR with the one before.
        {"byte 0 is $01", 0, 0x01, {{0, 0x9A}, {1, 0x9A}, {84, 0xD6}, {85, 0xD6}}},
        // Byte 86's pair is value 0's second pair: 2 << 2 is 8 ($A7).
        {"byte 86 is $01", 86, 0x01, {{0, 0xA7}, {1, 0xA7}}},
        // Byte 0's top six bits are value 86; the checksum is the last value.
        {"byte 0 is $04", 0, 0x04, {{86, 0x97}, {87, 0x97}}},
        {"byte 255 is $FC", 255, 0xFC, {{341, 0xFF}, {342, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectorBytes bytes{};
        bytes[c.byte] = c.value;
        std::vector<uint8_t> expected = {0xD5, 0xAA, 0xAD};
        expected.insert(expected.end(), 343, 0x96);
        for (const auto& [at, nibble] : c.nibbles) {
            expected[3 + at] = nibble;
        }
        expected.insert(expected.end(), {0xDE, 0xAA, 0xEB});
        EXPECT_EQ(dataField(bytes), expected);
    }
}

// Tracks of 16 sectors read back whole: at each drive speed's turn, with
// the pass started anywhere on the turn (across angle 0 too), and with a pass
// longer than the turn, whose end falls inside its own gap 1.
TEST(Dos33Track, DecodesEverySectorOfATrack) {
    struct Case {
        const char* name;
        double speed;
        TrackLayout layout;
        uint32_t rotation;  // cells the pass starts after angle 0
    };
    const Case cases[] = {
        {"nominal", 1.0, {}, 0},
        {"3 % slow", 0.97, {}, 0},
        {"3 % fast: the end runs over gap 1", 1.03, {}, 0},
        {"across angle 0 in a data field", 1.0, {}, 51'024 - 1'000},
        {"across angle 0 in an address field", 1.0, {}, 51'024 - 440},
        {"gap 1 of 320 sync bytes, 3 % slow", 0.97, {320, 6, 12}, 7},
        {"gap 1 of 320 sync bytes, 3 % fast", 1.03, {320, 6, 12}, 7},
    };
    const std::array<SectorBytes, kSectorsPerTrack> sectors = someSectors(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pass = sectorCells(kDefaultVolume, kTrack, sectors, c.layout);
        const uint32_t turn = cellsPerTurnAt(c.speed);
        const std::vector<uint8_t> written = trackOfCells(pass, turn);
        std::vector<uint8_t> cells(turn);
        for (uint32_t i = 0; i < turn; ++i) {
            cells[(i + c.rotation) % turn] = written[i];
        }
        const DecodedTrack decoded = decodeTrack(cells, kDefaultVolume, kTrack);
        EXPECT_EQ(reportsText(decoded), "");
        for (int s = 0; s < kSectorsPerTrack; ++s) {
            EXPECT_TRUE(decoded.found[static_cast<size_t>(s)]) << s;
            EXPECT_EQ(decoded.sectors[static_cast<size_t>(s)], sectors[static_cast<size_t>(s)])
                << s;
        }
    }
}

// Each fault in one sector, reported as what it is, the other sectors read.
TEST(Dos33Track, ReportsMissingBadAndDuplicatedSectors) {
    // Cells of one sector's address and data fields, to be damaged in place.
    using Damage = std::function<void(std::vector<uint8_t> & address, std::vector<uint8_t> & data)>;
    const auto nibbleAt = [](std::vector<uint8_t>& cells, size_t index, uint8_t value) {
        for (int bit = 0; bit < 8; ++bit) {
            cells[8 * index + static_cast<size_t>(bit)] =
                static_cast<uint8_t>(value >> (7 - bit) & 1);
        }
    };
    struct Case {
        const char* name;
        Damage damage;  // on physical sector 9
        std::vector<std::pair<SectorFault, int>> reports;
    };
    const auto address = [](uint8_t volume, uint8_t track, uint8_t sector) {
        return cellsOf(addressField(volume, track, sector));
    };
    const Case cases[] = {
        {"none", [](auto&, auto&) {}, {}},
        {"a short last EB of the address field is tolerated",
         [](auto& a, auto&) { a.resize(a.size() - 3); },
         {}},
        {"address checksum",
         [&](auto& a, auto&) { nibbleAt(a, 10, 0xEA); },
         {{SectorFault::Bad, -1}, {SectorFault::Missing, 9}}},
        {"address field ending DE AB",
         [&](auto& a, auto&) { nibbleAt(a, 12, 0xAB); },
         {{SectorFault::Bad, 9}}},
        {"another track's address field",
         [&](auto& a, auto&) { a = address(kDefaultVolume, 18, 9); },
         {{SectorFault::Bad, 9}}},
        {"another volume's address field",
         [&](auto& a, auto&) { a = address(1, kTrack, 9); },
         {{SectorFault::Bad, 9}}},
        {"no data field's prologue",
         [&](auto&, auto& d) { nibbleAt(d, 2, 0xAB); },
         {{SectorFault::Bad, 9}}},
        {"a data nibble changed to another in the table",
         [&](auto&, auto& d) { nibbleAt(d, 100, 0x97); },
         {{SectorFault::Bad, 9}}},
        {"a data nibble not in the table",
         [&](auto&, auto& d) { nibbleAt(d, 100, 0xAA); },
         {{SectorFault::Bad, 9}}},
        {"data field ending DF AA",
         [&](auto&, auto& d) { nibbleAt(d, 346, 0xDF); },
         {{SectorFault::Bad, 9}}},
        {"a stretch without a transition in the data field",
         [](auto&, auto& d) { std::fill(d.begin() + 800, d.begin() + 808, 0); },
         {{SectorFault::Bad, 9}}},
        {"sector 9's fields erased",
         [](auto& a, auto& d) {
             std::fill(a.begin(), a.end(), 0);
             std::fill(d.begin(), d.end(), 0);
         },
         {{SectorFault::Missing, 9}}},
        {"sector 9's address field names sector 3",
         [&](auto& a, auto&) { a = address(kDefaultVolume, kTrack, 3); },
         {{SectorFault::Duplicated, 3}, {SectorFault::Missing, 9}}},
    };
    const std::array<SectorBytes, kSectorsPerTrack> sectors = someSectors(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pass;
        appendSync(pass, 40);
        for (int s = 0; s < kSectorsPerTrack; ++s) {
            std::vector<uint8_t> a = address(kDefaultVolume, kTrack, static_cast<uint8_t>(s));
            std::vector<uint8_t> d = cellsOf(dataField(sectors[static_cast<size_t>(s)]));
            if (s == 9) {
                c.damage(a, d);
            }
            pass.insert(pass.end(), a.begin(), a.end());
            appendSync(pass, 6);
            pass.insert(pass.end(), d.begin(), d.end());
            appendSync(pass, 12);
        }
        const DecodedTrack decoded =
            decodeTrack(trackOfCells(pass, kCellsPerTurn), kDefaultVolume, kTrack);
        std::vector<std::pair<SectorFault, int>> reports;
        for (const SectorReport& report : decoded.reports) {
            reports.emplace_back(report.fault, report.sector);
        }
        EXPECT_EQ(reports, c.reports) << reportsText(decoded);
        for (int s = 0; s < kSectorsPerTrack; ++s) {
            const auto i = static_cast<size_t>(s);
            if (s != 9 && s != 3) {
                EXPECT_TRUE(decoded.found[i] && decoded.sectors[i] == sectors[i]) << s;
            }
        }
        EXPECT_EQ(decoded.found[9], c.reports.empty());
    }
}

// A pass too long for the turn runs over its own start: with a gap 1 of 10
// sync bytes, 200 cells over reach sector 0's address field.
TEST(Dos33Track, APassLongerThanGap1LosesSector0) {
    const std::array<SectorBytes, kSectorsPerTrack> sectors = someSectors(3);
    const std::vector<uint8_t> pass = sectorCells(kDefaultVolume, kTrack, sectors, {10, 6, 12});
    const auto turn = static_cast<uint32_t>(pass.size() - 200);
    const DecodedTrack decoded = decodeTrack(trackOfCells(pass, turn), kDefaultVolume, kTrack);
    ASSERT_EQ(decoded.reports.size(), 1u) << reportsText(decoded);
    EXPECT_EQ(decoded.reports[0].fault, SectorFault::Missing);
    EXPECT_EQ(decoded.reports[0].sector, 0);
}

// A reader that starts at any cell is in step within a few sync bytes.
TEST(Dos33Track, FramingFindsItsWayBackInAFewSyncBytes) {
    std::vector<uint8_t> cells;
    for (int junk = 0; junk < 64; ++junk) {
        cells.push_back(static_cast<uint8_t>(junk % 3 != 0));
    }
    appendSync(cells, 5);
    const std::vector<uint8_t> field = addressField(kDefaultVolume, kTrack, 4);
    appendNibbles(cells, field);
    for (size_t start = 0; start < 64; ++start) {
        const std::vector<uint8_t> tail(cells.begin() + static_cast<ptrdiff_t>(start), cells.end());
        const std::vector<Nibble> nibbles = trackNibbles(tail, 1);
        ASSERT_GE(nibbles.size(), field.size());
        std::vector<uint8_t> last;
        for (size_t i = nibbles.size() - field.size() - 1; i < nibbles.size(); ++i) {
            last.push_back(nibbles[i].value);
        }
        EXPECT_EQ(last.front(), 0xFF) << "from cell " << start;
        EXPECT_EQ(std::vector<uint8_t>(last.begin() + 1, last.end()), field)
            << "from cell " << start;
    }
}

// Which of the image's sectors each physical sector holds: every one once,
// and in ProDOS order a block's two halves in physical sectors two apart.
TEST(Dos33Track, BothSectorOrders) {
    struct Case {
        SectorOrder order;
        int physical;
        int imageSector;
    };
    const Case cases[] = {
        {SectorOrder::Dos33, 0, 0},    {SectorOrder::Dos33, 1, 7},   {SectorOrder::Dos33, 2, 14},
        {SectorOrder::Dos33, 13, 1},   {SectorOrder::Dos33, 15, 15}, {SectorOrder::ProDos, 0, 0},
        {SectorOrder::ProDos, 1, 8},   {SectorOrder::ProDos, 2, 1},  {SectorOrder::ProDos, 14, 7},
        {SectorOrder::ProDos, 15, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageSector(c.order, c.physical), c.imageSector) << c.physical;
        EXPECT_EQ(imageOffset(c.order, 3, c.physical), (48u + c.imageSector) * 256) << c.physical;
    }
    for (const SectorOrder order : {SectorOrder::Dos33, SectorOrder::ProDos}) {
        std::set<int> held;
        for (int p = 0; p < kSectorsPerTrack; ++p) {
            held.insert(imageSector(order, p));
        }
        EXPECT_EQ(held.size(), 16u);
    }
}

// A whole image laid on the model's drive 1, a track at every fourth quarter
// track, read back in each order; one sector damaged on the disk is zero in
// the image and named with its track.
TEST(Dos33Track, ReadsAWholeImageFromTheModelsDrive) {
    std::vector<uint8_t> image(kImageBytes);
    std::mt19937 random(35);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(random());
    }
    for (const SectorOrder order : {SectorOrder::Dos33, SectorOrder::ProDos}) {
        SCOPED_TRACE(order == SectorOrder::Dos33 ? "DOS 3.3" : "ProDOS");
        Disk2 disk;
        DiskDrive& drive = disk.drive(1);
        const std::vector<std::vector<uint8_t>> laid =
            imageTracks(image, kDefaultVolume, order, disk.cellsPerTurn());
        ASSERT_EQ(laid.size(), 35u);
        for (size_t track = 0; track < laid.size(); ++track) {
            drive.tracks[4 * track] = laid[track];
        }
        // Physical sector 0 of track 5: 200 cells into its data field, past
        // gap 1's 40 sync bytes, the address field and gap 2's 6.
        std::fill_n(drive.tracks[20].begin() + 400 + 14 * 8 + 60 + 200, 16, 0);
        std::vector<std::vector<uint8_t>> tracks;
        for (int track = 0; track < kTracksPerDisk; ++track) {
            tracks.push_back(disk.trackCells(1, 4 * track));
        }
        const DecodedImage decoded = decodeImage(tracks, kDefaultVolume, order);
        ASSERT_EQ(decoded.reports.size(), 1u);
        EXPECT_EQ(decoded.reports[0].track, 5);
        EXPECT_EQ(decoded.reports[0].report.fault, SectorFault::Bad);
        EXPECT_EQ(decoded.reports[0].report.sector, 0);
        std::vector<uint8_t> expected = image;
        std::fill_n(expected.begin() + static_cast<ptrdiff_t>(imageOffset(order, 5, 0)),
                    kSectorBytes, 0);
        EXPECT_TRUE(decoded.image == expected);
        // A blank disk: every sector missing.
        EXPECT_EQ(decodeImage({}, kDefaultVolume, order).reports.size(), 35u * 16);
    }
}
