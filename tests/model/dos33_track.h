// DOS 3.3's track format, 16 sectors a track, as DOS 3.3 and ProDOS read
// it: a decoder of our own for the Disk II model's tracks, which finds every
// sector and reports each missing, bad or duplicated one, and the encoding
// direction, which tests use to lay tracks on the model's disks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace model {

inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kTracksPerDisk = 35;
inline constexpr size_t kSectorBytes = 256;
inline constexpr size_t kImageBytes = kTracksPerDisk * kSectorsPerTrack * kSectorBytes;
inline constexpr uint8_t kDefaultVolume = 254;

using SectorBytes = std::array<uint8_t, kSectorBytes>;

// The 64 nibbles that carry 6-bit values, in ascending order.
const std::array<uint8_t, 64>& nibbleTable();

// Which of the image's 256-byte sectors a physical sector holds.
enum class SectorOrder { Dos33, ProDos };
int imageSector(SectorOrder order, int physicalSector);
size_t imageOffset(SectorOrder order, int track, int physicalSector);

// The address field: D5 AA 96, volume, track, sector and their XOR in
// 4-and-4, DE AA EB.
std::vector<uint8_t> addressField(uint8_t volume, uint8_t track, uint8_t sector);
// The data field: D5 AA AD, the 342 values of 6-and-2 and the checksum,
// each through the nibble table, DE AA EB.
std::vector<uint8_t> dataField(const SectorBytes& bytes);

// Bit cells: a nibble is its 8 bits, a sync byte $FF and two 0 bits.
void appendNibbles(std::vector<uint8_t>& cells, std::span<const uint8_t> nibbles);
void appendSync(std::vector<uint8_t>& cells, int count);

struct TrackLayout {
    int gap1 = 40;  // sync bytes before the first sector
    int gap2 = 6;   // between a sector's address and data fields
    int gap3 = 12;  // after each data field
};
// The cells of one written pass: gap 1, then each physical sector's
// address field, gap 2, data field and gap 3.
std::vector<uint8_t> sectorCells(uint8_t volume, uint8_t track,
                                 const std::array<SectorBytes, kSectorsPerTrack>& sectors,
                                 const TrackLayout& layout = {});
// That pass written onto a turn of `cellsPerTurn` cells from angle 0: a
// longer pass runs on over its own start; a shorter one leaves sync bytes.
std::vector<uint8_t> trackOfCells(std::span<const uint8_t> pass, uint32_t cellsPerTurn);

// The nibbles a reader finds, framed as the controller frames them: zeros
// before a nibble's first 1 are dropped. `noisy` marks a nibble after more
// than two cells without a transition, which the drive would read as noise.
struct Nibble {
    uint8_t value;
    uint32_t cell;  // its first cell's angle
    bool noisy;
};
std::vector<Nibble> trackNibbles(std::span<const uint8_t> cells, int turns);

enum class SectorFault { Missing, Bad, Duplicated };
struct SectorReport {
    SectorFault fault;
    int sector;     // the physical sector; -1 where the address field is unreadable
    uint32_t cell;  // where its address field starts (0 for a missing one)
    std::string why;
};

struct DecodedTrack {
    std::array<SectorBytes, kSectorsPerTrack> sectors{};  // by physical sector
    std::array<bool, kSectorsPerTrack> found{};
    std::vector<SectorReport> reports;  // empty: all 16 sectors read once, right
};
// Reads every sector of a track from its cells, twice round so that a
// sector across angle 0 is found whole; the address fields must name
// `volume` and `track`.
DecodedTrack decodeTrack(std::span<const uint8_t> cells, uint8_t volume, uint8_t track);

// A whole disk: each track's cells (track t at the model's quarter track
// 4t), read into an image in `order`, its missing and bad sectors zero.
struct TrackReport {
    int track;
    SectorReport report;
};
struct DecodedImage {
    std::vector<uint8_t> image;
    std::vector<TrackReport> reports;  // empty: every sector of every track read once, right
};
DecodedImage decodeImage(std::span<const std::vector<uint8_t>> tracks, uint8_t volume,
                         SectorOrder order);
// An image laid out as 35 tracks of cells, each pass written from angle 0.
std::vector<std::vector<uint8_t>> imageTracks(std::span<const uint8_t> image, uint8_t volume,
                                              SectorOrder order, uint32_t cellsPerTurn,
                                              const TrackLayout& layout = {});

const char* faultName(SectorFault fault);

}  // namespace model
