/*
 * Turns sector bytes into the bit cells of a track and back. On the way out imageTracks picks each
 * sector's bytes from the image, sectorCells wraps them in address and data fields between runs of
 * sync, and trackOfCells closes the result into a circle. On the way back decodeImage has
 * decodeTrack cut each track's cells into nibbles, find the fields and check them, and gathers the
 * faults as reports. Both ways share the nibble code and imageOffset, so a change to either must
 * suit encoder and decoder alike.
 */
#include "tests/model/dos33_track.h"

#include <algorithm>
#include <cstdio>

namespace model {

namespace {

constexpr uint8_t kAddressPrologue[] = {0xD5, 0xAA, 0x96};
constexpr uint8_t kDataPrologue[] = {0xD5, 0xAA, 0xAD};
constexpr uint8_t kEpilogue[] = {0xDE, 0xAA, 0xEB};
constexpr size_t kValues = 342;  // 6-and-2: 86 of low bit pairs, 256 of top six bits
constexpr size_t kLowValues = 86;
constexpr size_t kAddressNibbles = 3 + 8 + 2;  // readers check DE AA, not the last EB
constexpr size_t kDataNibbles = 3 + kValues + 1 + 2;
// How far past the address field a reader looks for the data field.
constexpr size_t kDataSearch = 48;

// A nibble qualifies with two adjacent 1s somewhere in bits 0 to 6 and at most one pair of
// adjacent 0s: $96 (1001 0110) passes, $98 (1001 1000) has three such pairs and fails. $AA and $D5
// stay out, so a prologue cannot turn up among data nibbles. 64 values pass, in rising order, and
// the index of each is the six-bit value it stands for.
constexpr std::array<uint8_t, 64> makeNibbleTable() {
    std::array<uint8_t, 64> table{};
    size_t count = 0;
    for (int byte = 0x96; byte <= 0xFF; ++byte) {
        bool adjacentOnes = false;
        int adjacentZeros = 0;
        for (int bit = 0; bit < 7; ++bit) {
            const int pair = (byte >> bit) & 3;
            adjacentOnes = adjacentOnes || (pair == 3 && bit < 6);
            adjacentZeros += pair == 0;
        }
        if (adjacentOnes && adjacentZeros <= 1 && byte != 0xAA && byte != 0xD5) {
            table[count++] = static_cast<uint8_t>(byte);
        }
    }
    return table;
}
constexpr std::array<uint8_t, 64> kNibbleTable = makeNibbleTable();

// The inverse table: 0 to 63 for a nibble in use and -1 for the rest, which is how readDataField
// spots an illegal one.
constexpr std::array<int, 256> makeNibbleValues() {
    std::array<int, 256> values{};
    values.fill(-1);
    for (size_t i = 0; i < kNibbleTable.size(); ++i) {
        values[kNibbleTable[i]] = static_cast<int>(i);
    }
    return values;
}
constexpr std::array<int, 256> kNibbleValues = makeNibbleValues();

// Indexed by physical sector, giving the sector's place in the image: physical sector 1 is image
// sector 7 here and 8 in the ProDOS order.
constexpr int kDosOrder[kSectorsPerTrack] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
constexpr int kProDosOrder[kSectorsPerTrack] = {0, 8,  1, 9,  2, 10, 3, 11,
                                                4, 12, 5, 13, 6, 14, 7, 15};

// A byte's low two bits, swapped: 6-and-2 stores them so.
uint8_t swappedLowBits(uint8_t byte) {
    return static_cast<uint8_t>((byte & 1) << 1 | (byte >> 1 & 1));
}

// The odd bits go first and the even bits second, with 1s filling the gaps. $11 becomes $AA $BB,
// and decode44 takes it back as $155 & $BB = $11.
void append44(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(static_cast<uint8_t>(value >> 1 | 0xAA));
    out.push_back(static_cast<uint8_t>(value | 0xAA));
}

uint8_t decode44(uint8_t first, uint8_t second) {
    return static_cast<uint8_t>((first << 1 | 1) & second);
}

bool matches(std::span<const Nibble> nibbles, size_t at, std::span<const uint8_t> expected) {
    if (at + expected.size() > nibbles.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (nibbles[at + i].value != expected[i]) {
            return false;
        }
    }
    return true;
}

bool anyNoisy(std::span<const Nibble> nibbles, size_t at, size_t count) {
    return std::any_of(nibbles.begin() + static_cast<ptrdiff_t>(at),
                       nibbles.begin() + static_cast<ptrdiff_t>(at + count),
                       [](const Nibble& nibble) { return nibble.noisy; });
}

std::string hexByte(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The data field's 256 bytes, or the reason it is bad.
struct DataRead {
    SectorBytes bytes{};
    std::string why;  // empty: good
};

DataRead readDataField(std::span<const Nibble> nibbles, size_t at) {
    DataRead read;
    if (anyNoisy(nibbles, at, kDataNibbles)) {
        read.why = "noise in the data field";
        return read;
    }
    std::array<uint8_t, kValues> values{};
    uint8_t last = 0;
    // Each nibble holds its value XORed with the one before, so the values 5 and 3 are stored as 5
    // and 6, and the decoder gets 6 ^ 5 = 3 back. The extra pass reads the checksum nibble, which
    // repeats the last value and so must come out as 0.
    for (size_t i = 0; i <= kValues; ++i) {
        const uint8_t nibble = nibbles[at + 3 + i].value;
        const int value = kNibbleValues[nibble];
        if (value < 0) {
            read.why = "data nibble " + std::to_string(i) + " is $" + hexByte(nibble);
            return read;
        }
        const auto current = static_cast<uint8_t>(value ^ last);
        if (i == kValues) {
            if (current != 0) {
                read.why = "data checksum";
                return read;
            }
            break;
        }
        values[i] = current;
        last = current;
    }
    if (!matches(nibbles, at + 3 + kValues + 1, std::span(kEpilogue, 2))) {
        read.why = "data field does not end DE AA";
        return read;
    }
    // Byte 200 takes its low bits from value 200 % 86 = 28, shifted right by 2 * (200 / 86) = 4,
    // and its top six from value 286.
    for (size_t i = 0; i < kSectorBytes; ++i) {
        const uint8_t pairs = values[i % kLowValues];
        const auto pair = static_cast<uint8_t>(pairs >> (2 * (i / kLowValues)) & 3);
        read.bytes[i] = static_cast<uint8_t>(values[kLowValues + i] << 2 | swappedLowBits(pair));
    }
    return read;
}

}  // namespace

const std::array<uint8_t, 64>& nibbleTable() {
    return kNibbleTable;
}

int imageSector(SectorOrder order, int physicalSector) {
    return (order == SectorOrder::Dos33 ? kDosOrder : kProDosOrder)[physicalSector];
}

// In DOS order, track 17 and physical sector 1 give (17 * 16 + 7) * 256 = 71,424. The physical
// sector must lie in 0 to 15.
size_t imageOffset(SectorOrder order, int track, int physicalSector) {
    return (static_cast<size_t>(track) * kSectorsPerTrack +
            static_cast<size_t>(imageSector(order, physicalSector))) *
           kSectorBytes;
}

std::vector<uint8_t> addressField(uint8_t volume, uint8_t track, uint8_t sector) {
    std::vector<uint8_t> field(std::begin(kAddressPrologue), std::end(kAddressPrologue));
    for (const uint8_t value : {volume, track, sector, uint8_t(volume ^ track ^ sector)}) {
        append44(field, value);
    }
    field.insert(field.end(), std::begin(kEpilogue), std::end(kEpilogue));
    return field;
}

std::vector<uint8_t> dataField(const SectorBytes& bytes) {
    std::array<uint8_t, kValues> values{};
    // Each low value packs the bits of three bytes 86 apart. For j = 84 and 85 the third index,
    // 256 and 257, wraps to bytes 0 and 1; readDataField never looks at those spare pairs, as byte
    // 255 has its pair in value 83.
    for (size_t j = 0; j < kLowValues; ++j) {
        values[j] = static_cast<uint8_t>(swappedLowBits(bytes[j]) |
                                         swappedLowBits(bytes[j + kLowValues]) << 2 |
                                         swappedLowBits(bytes[(j + 2 * kLowValues) % 256]) << 4);
    }
    for (size_t i = 0; i < kSectorBytes; ++i) {
        values[kLowValues + i] = static_cast<uint8_t>(bytes[i] >> 2);
    }
    std::vector<uint8_t> field(std::begin(kDataPrologue), std::end(kDataPrologue));
    uint8_t last = 0;
    for (const uint8_t value : values) {
        field.push_back(kNibbleTable[value ^ last]);
        last = value;
    }
    field.push_back(kNibbleTable[last]);
    field.insert(field.end(), std::begin(kEpilogue), std::end(kEpilogue));
    return field;
}

void appendNibbles(std::vector<uint8_t>& cells, std::span<const uint8_t> nibbles) {
    for (const uint8_t nibble : nibbles) {
        for (int bit = 7; bit >= 0; --bit) {
            cells.push_back(static_cast<uint8_t>(nibble >> bit & 1));
        }
    }
}

// Ten cells a sync nibble: the two 0s are dropped between nibbles, so a reader that started in the
// middle of one slips until it is in step.
void appendSync(std::vector<uint8_t>& cells, int count) {
    for (int i = 0; i < count; ++i) {
        cells.insert(cells.end(), 8, 1);
        cells.insert(cells.end(), 2, 0);
    }
}

// The sectors are indexed by physical number and laid down in that order. Their fields take 14 and
// 349 nibbles, so sixteen sectors fill 46,464 cells; a turn of 51,024 leaves 4,560, or 456 sync
// nibbles, for all the gaps before the pass runs into its own start.
std::vector<uint8_t> sectorCells(uint8_t volume, uint8_t track,
                                 const std::array<SectorBytes, kSectorsPerTrack>& sectors,
                                 const TrackLayout& layout) {
    std::vector<uint8_t> cells;
    appendSync(cells, layout.gap1);
    for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
        appendNibbles(cells, addressField(volume, track, static_cast<uint8_t>(sector)));
        appendSync(cells, layout.gap2);
        appendNibbles(cells, dataField(sectors[static_cast<size_t>(sector)]));
        appendSync(cells, layout.gap3);
    }
    return cells;
}

std::vector<uint8_t> trackOfCells(std::span<const uint8_t> pass, uint32_t cellsPerTurn) {
    std::vector<uint8_t> cells;
    cells.reserve(cellsPerTurn + 10);
    // One sync nibble more than the quotient covers any remainder: 51,024 gives 5,103 nibbles, or
    // 51,030 cells, which resize cuts to length.
    appendSync(cells, static_cast<int>(cellsPerTurn / 10 + 1));
    cells.resize(cellsPerTurn);
    for (size_t i = 0; i < pass.size(); ++i) {
        cells[i % cellsPerTurn] = pass[i];
    }
    return cells;
}

// Frames nibbles as the controller model does: the first 1 opens one, the eighth bit closes it,
// and 0s in between are skipped. No cells give no nibbles, and one left incomplete at the end is
// dropped.
std::vector<Nibble> trackNibbles(std::span<const uint8_t> cells, int turns) {
    std::vector<Nibble> nibbles;
    const size_t turn = cells.size();
    unsigned shift = 0;
    uint32_t first = 0;
    int zeros = 0;
    bool noisy = false;
    for (size_t i = 0; i < static_cast<size_t>(turns) * turn; ++i) {
        const unsigned bit = cells[i % turn] != 0;
        zeros = bit != 0 ? 0 : zeros + 1;
        // A third 0 in a row may read as 1, so it marks the nibble under way, or the next one if
        // it falls in a gap. The count is not reset when a nibble ends, so a run across the
        // boundary counts too.
        noisy = noisy || zeros > 2;
        if (shift == 0) {
            if (bit == 0) {
                continue;  // before a nibble's first 1
            }
            first = static_cast<uint32_t>(i % turn);
        }
        shift = shift << 1 | bit;
        if ((shift & 0x80) != 0) {
            nibbles.push_back({static_cast<uint8_t>(shift), first, noisy});
            shift = 0;
            noisy = false;
        }
    }
    return nibbles;
}

DecodedTrack decodeTrack(std::span<const uint8_t> cells, uint8_t volume, uint8_t track) {
    DecodedTrack decoded;
    // Two turns let a field that crosses cell 0 be read whole; the repeats are then dropped by
    // their start cell.
    const std::vector<Nibble> nibbles = trackNibbles(cells, 2);
    std::vector<uint32_t> seen;  // the address fields' cells, read once
    std::array<bool, kSectorsPerTrack> named{};
    const auto bad = [&](int sector, uint32_t cell, std::string why) {
        decoded.reports.push_back({SectorFault::Bad, sector, cell, std::move(why)});
    };
    for (size_t at = 0; at + kAddressNibbles <= nibbles.size(); ++at) {
        if (!matches(nibbles, at, kAddressPrologue)) {
            continue;
        }
        const uint32_t cell = nibbles[at].cell;
        if (std::find(seen.begin(), seen.end(), cell) != seen.end()) {
            continue;  // the second time round
        }
        // The data field's prologue, before the next address field.
        size_t data = at + kAddressNibbles;
        // Stopping at an address prologue keeps a sector that lost its data field from taking the
        // next sector's.
        while (data < at + kAddressNibbles + kDataSearch && data + 3 <= nibbles.size() &&
               !matches(nibbles, data, kDataPrologue) &&
               !matches(nibbles, data, kAddressPrologue)) {
            ++data;
        }
        const bool hasData = matches(nibbles, data, kDataPrologue);
        if (data + 3 > nibbles.size() || (hasData && data + kDataNibbles > nibbles.size())) {
            break;  // the second turn ends inside it: it was read the first time
        }
        seen.push_back(cell);
        const uint8_t v = decode44(nibbles[at + 3].value, nibbles[at + 4].value);
        const uint8_t t = decode44(nibbles[at + 5].value, nibbles[at + 6].value);
        const uint8_t s = decode44(nibbles[at + 7].value, nibbles[at + 8].value);
        const uint8_t sum = decode44(nibbles[at + 9].value, nibbles[at + 10].value);
        // With the field itself in doubt the sector is given as -1. Its entry in named is left
        // alone, so unless another field names that sector it is reported missing as well.
        if (anyNoisy(nibbles, at, kAddressNibbles)) {
            bad(-1, cell, "noise in the address field");
            continue;
        }
        if ((v ^ t ^ s) != sum) {
            bad(-1, cell, "address checksum");
            continue;
        }
        if (s >= kSectorsPerTrack) {
            bad(-1, cell, "sector number " + std::to_string(s));
            continue;
        }
        const int sector = s;
        // The first field to name a sector counts, even if it proves bad; a later copy is reported
        // but its data are not read.
        if (named[static_cast<size_t>(sector)]) {
            decoded.reports.push_back({SectorFault::Duplicated, sector, cell, "a second copy"});
            continue;
        }
        named[static_cast<size_t>(sector)] = true;
        if (!matches(nibbles, at + 11, std::span(kEpilogue, 2))) {
            bad(sector, cell, "address field does not end DE AA");
        } else if (t != track) {
            bad(sector, cell, "address field names track " + std::to_string(t));
        } else if (v != volume) {
            bad(sector, cell, "address field names volume " + std::to_string(v));
        } else if (!hasData) {
            bad(sector, cell, "no data field");
        } else {
            const DataRead read = readDataField(nibbles, data);
            if (!read.why.empty()) {
                bad(sector, cell, read.why);
            } else {
                decoded.sectors[static_cast<size_t>(sector)] = read.bytes;
                decoded.found[static_cast<size_t>(sector)] = true;
            }
        }
    }
    for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
        if (!named[static_cast<size_t>(sector)]) {
            decoded.reports.push_back({SectorFault::Missing, sector, 0, "no address field"});
        }
    }
    return decoded;
}

DecodedImage decodeImage(std::span<const std::vector<uint8_t>> tracks, uint8_t volume,
                         SectorOrder order) {
    DecodedImage decoded;
    decoded.image.assign(kImageBytes, 0);
    for (int track = 0; track < kTracksPerDisk; ++track) {
        const auto index = static_cast<size_t>(track);
        // The span has one entry a whole track, not a quarter track as DiskDrive::tracks has. A
        // track beyond its end is decoded as empty and yields a missing report for each sector.
        const DecodedTrack read = decodeTrack(
            index < tracks.size() ? std::span(tracks[index]) : std::span<const uint8_t>(), volume,
            static_cast<uint8_t>(track));
        for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
            const SectorBytes& bytes = read.sectors[static_cast<size_t>(sector)];
            std::copy(
                bytes.begin(), bytes.end(),
                decoded.image.begin() + static_cast<ptrdiff_t>(imageOffset(order, track, sector)));
        }
        for (const SectorReport& report : read.reports) {
            decoded.reports.push_back({track, report});
        }
    }
    return decoded;
}

// Going through the same imageOffset as decodeImage puts the image's bytes under their physical
// sectors, so the two undo each other when order and volume agree and the pass fits the turn. The
// image must hold all kTracksPerDisk tracks.
std::vector<std::vector<uint8_t>> imageTracks(std::span<const uint8_t> image, uint8_t volume,
                                              SectorOrder order, uint32_t cellsPerTurn,
                                              const TrackLayout& layout) {
    std::vector<std::vector<uint8_t>> tracks;
    for (int track = 0; track < kTracksPerDisk; ++track) {
        std::array<SectorBytes, kSectorsPerTrack> sectors{};
        for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
            const auto from = static_cast<ptrdiff_t>(imageOffset(order, track, sector));
            std::copy_n(image.begin() + from, kSectorBytes,
                        sectors[static_cast<size_t>(sector)].begin());
        }
        tracks.push_back(trackOfCells(
            sectorCells(volume, static_cast<uint8_t>(track), sectors, layout), cellsPerTurn));
    }
    return tracks;
}

const char* faultName(SectorFault fault) {
    switch (fault) {
        case SectorFault::Missing:
            return "missing";
        case SectorFault::Bad:
            return "bad";
        case SectorFault::Duplicated:
            return "duplicated";
    }
    return "";
}

}  // namespace model
