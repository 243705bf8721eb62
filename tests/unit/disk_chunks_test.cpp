/*
 * Checks that a disk image cut into chunks comes back unchanged, and that chunks or headers which
 * do not add up are refused. The first test cuts an image with makeDiskChunks, checks the header
 * and one-value sector count of each chunk, and joins the expanded payloads to compare them with
 * the source. The second alters the length of otherwise good payloads, and the third sends header
 * rows through diskChunkHeaderBytes into parseDiskChunkHeader. Refusal shows as an empty optional
 * throughout.
 */
#include "disk/disk_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_files.h"

namespace {

// The chunks' tracks back to back.
std::vector<uint8_t> expandAll(const std::vector<DiskChunk>& chunks) {
    std::vector<uint8_t> image;
    // The join goes by position in the vector and ignores firstTrack, so chunks out of track order
    // give a different image. A refused chunk adds nothing, which leaves the result short and
    // fails the caller's comparison too.
    for (const DiskChunk& chunk : chunks) {
        const auto tracks = expandDiskChunk(chunk.header.trackCount, chunk.payload);
        EXPECT_TRUE(tracks.has_value());
        if (tracks) {
            image.insert(image.end(), tracks->begin(), tracks->end());
        }
    }
    return image;
}

// A mixed image: random sectors, zero ones, ones of another single value,
// and ones of a single value but for their first or last byte.
std::vector<uint8_t> mixedImage() {
    std::vector<uint8_t> image = randomBytes(kDiskImageBytes, 7);
    for (int32_t sector = 0; sector < kDiskTracks * kSectorsPerTrack; ++sector) {
        const auto at = image.begin() + sector * kSectorBytes;
        switch (sector % 5) {
            case 0:
                std::fill(at, at + kSectorBytes, 0);
                break;
            case 1:
                // The cast wraps, so sector 256 is filled with 0 and sector 261 with 5; each still
                // holds a single value and counts as such.
                std::fill(at, at + kSectorBytes, static_cast<uint8_t>(sector));
                break;
            case 2:
                std::fill(at, at + kSectorBytes, 0xFF);
                // Sectors of this case are 5 apart and so alternate even and odd: sector 2 differs
                // in its first byte, sector 7 in its last. A scan that skips either end would take
                // some of them for one value and raise the count above 224.
                at[sector % 2 == 0 ? 0 : kSectorBytes - 1] = 0xFE;
                break;
            default:
                break;
        }
    }
    return image;
}

TEST(DiskChunks, ExpandedChunksAreTheImage) {
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        // Summed over all the chunks: 35 tracks of 16 sectors make 560, and the mixed image has
        // two such sectors in every five, 224.
        int32_t sameValueSectors;
    } cases[] = {
        {"random", randomBytes(kDiskImageBytes, 1), 0},
        {"zero", std::vector<uint8_t>(kDiskImageBytes, 0), 560},
        {"mixed", mixedImage(), 224},
    };
    for (const auto& c : cases) {
        const std::vector<DiskChunk> chunks = makeDiskChunks(c.image);
        ASSERT_EQ(chunks.size(), 4u) << c.name;
        int32_t same = 0;
        for (size_t k = 0; k < chunks.size(); ++k) {
            const DiskChunkHeader& h = chunks[k].header;
            EXPECT_EQ(h.number, k + 1) << c.name;
            EXPECT_EQ(h.chunkCount, 4) << c.name;
            EXPECT_EQ(h.firstTrack, 9 * k) << c.name;
            // Three chunks of 9 tracks leave 8 of the 35 for the last.
            EXPECT_EQ(h.trackCount, k < 3 ? 9 : 8) << c.name;
            EXPECT_EQ(h.payloadLength, chunks[k].payload.size()) << c.name;
            EXPECT_EQ(parseDiskChunkHeader(diskChunkHeaderBytes(h))
                          .value_or(DiskChunkHeader{})
                          .payloadLength,
                      h.payloadLength)
                << c.name;
            same += chunks[k].sameValueSectors;
        }
        EXPECT_EQ(same, c.sameValueSectors) << c.name;
        EXPECT_EQ(expandAll(chunks), c.image) << c.name;
    }
    // A zero image sends each track's table and 16 one-byte sectors.
    EXPECT_EQ(makeDiskChunks(cases[1].image)[0].payload.size(), 9u * (2 + 16));
}

// A payload one byte short or one byte long is refused, with a table that
// sends sectors whole or as one value.
TEST(DiskChunks, APayloadOfAnotherLengthIsRefused) {
    for (const std::vector<uint8_t>& image :
         {randomBytes(kDiskImageBytes, 2), std::vector<uint8_t>(kDiskImageBytes, 0),
          mixedImage()}) {
        for (const DiskChunk& chunk : makeDiskChunks(image)) {
            std::vector<uint8_t> payload = chunk.payload;
            payload.push_back(0);
            EXPECT_FALSE(expandDiskChunk(chunk.header.trackCount, payload).has_value());
            // Cuts from the lengthened copy, dropping the added byte and the last real one.
            payload.resize(chunk.payload.size() - 1);
            EXPECT_FALSE(expandDiskChunk(chunk.header.trackCount, payload).has_value());
            // The untouched payload must pass, so the two refusals come from the length alone.
            EXPECT_TRUE(expandDiskChunk(chunk.header.trackCount, chunk.payload).has_value());
        }
    }
    // Shorter than its table.
    EXPECT_FALSE(expandDiskChunk(2, std::vector<uint8_t>(3, 0xFF)).has_value());
}

// The header's checks at their edges: 18 to 4098 bytes a track, 1 to 9
// tracks within the disk's 35, chunk 1 to the count.
TEST(DiskChunks, HeadersAtTheirEdges) {
    const struct {
        DiskChunkHeader header;
        bool fits;
    } cases[] = {
        {{1, 4, 0, 9, 9 * 18}, true},    {{1, 4, 0, 9, 9 * 18 - 1}, false},
        {{1, 4, 0, 9, 9 * 4098}, true},  {{1, 4, 0, 9, 9 * 4098 + 1}, false},
        {{4, 4, 27, 8, 8 * 18}, true},   {{4, 4, 28, 8, 8 * 18}, false},
        {{1, 4, 0, 10, 10 * 18}, false}, {{1, 4, 0, 0, 0}, false},
        {{0, 4, 0, 1, 18}, false},       {{5, 4, 0, 1, 18}, false},
    };
    for (const auto& c : cases) {
        const std::optional<DiskChunkHeader> parsed =
            parseDiskChunkHeader(diskChunkHeaderBytes(c.header));
        EXPECT_EQ(parsed.has_value(), c.fits)
            << int{c.header.number} << " " << int{c.header.firstTrack} << " "
            << int{c.header.trackCount} << " " << c.header.payloadLength;
    }
    // Five bytes leave one for the length, which can reach 9 * 4098 = 36882 and so needs two.
    EXPECT_FALSE(parseDiskChunkHeader(std::vector<uint8_t>{1, 4, 0, 1, 18}).has_value());
}

}  // namespace
