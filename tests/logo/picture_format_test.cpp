// The picture block: the flag-byte run-length decoder, the mode rules of
// decode_picture, the block's layout, and the encoder's round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "logo/logo_program.h"
#include "logo/picture_format.h"
#include "logo/title_art.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t untouched = 0xEE;  // never written by the cases below

// A plane buffer that also notes every write.
class BufferSink : public logo::PlaneSink {
public:
    // Sixteen guard bytes follow the plane, so a write just past its end shows up as a changed
    // byte.
    explicit BufferSink(std::size_t size) : bytes(size + 16, untouched) {}
    // at() throws for an offset beyond the guard bytes, so a wild write fails the test instead of
    // damaging memory.
    void write(uint16_t offset, uint8_t value) override {
        bytes.at(offset) = value;
        ++writes;
    }
    Bytes bytes;
    // Counts calls, not offsets: writing the same byte twice raises it while the buffer looks the
    // same.
    std::size_t writes = 0;
};

struct DecodeCase {
    std::string name;
    Bytes source;
    uint16_t plane_size;
    Bytes expected;        // the plane
    std::size_t consumed;  // source bytes read
};

TEST(DecodePlane, FlagBitsCountsAndEnds) {
    // Flag bits are used from the lowest up: a clear bit takes one byte as it is, a set bit takes
    // a count and a value. For 0x02, 9, 3, 7, 5 bit 0 copies 9, bit 1 writes 7 three times and bit
    // 2 copies 5, five source bytes in all. In the count 0 row the empty run uses up an item, so
    // the next flag byte comes after seven more singles. A run that is cut has still been read
    // whole, hence 3 bytes consumed for the run of 10 in a plane of 4.
    const std::vector<DecodeCase> cases = {
        {"flag 0x00: eight single bytes", {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 9},
        {"flag 0xFF: eight runs",
         {0xFF, 1, 0x11, 2, 0x22, 1, 0x33, 1, 0x44, 1, 0x55, 1, 0x66, 1, 0x77, 1, 0x88},
         9,
         {0x11, 0x22, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
         17},
        {"flag bit i governs item i", {0x02, 9, 3, 7, 5}, 5, {9, 7, 7, 7, 5}, 5},
        {"a count of 0 writes nothing and takes its item place",
         {0x01, 0, 0x99, 1, 2, 3, 4, 5, 6, 7, 0x00, 8},
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         12},
        {"a plane ending inside a group leaves the rest unread", {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 3, {1, 2, 3}, 4},
        {"a run passing the plane size is cut there", {0x01, 10, 0x55, 0x66}, 4, {0x55, 0x55, 0x55, 0x55}, 3},
        {"a new flag byte every eighth item",
         {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 3, 9},
         11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9},
         12},
        {"a source that ends early ends the plane", {0x00, 1, 2}, 5, {1, 2}, 3},
    };
    for (const DecodeCase& c : cases) {
        BufferSink sink(c.plane_size);
        const std::size_t consumed = logo::decode_plane(c.source, sink, c.plane_size);
        Bytes expected = c.expected;
        // Fills up to the sink's size, so the comparison also covers the guard bytes and whatever
        // a short source left unwritten.
        expected.resize(sink.bytes.size(), untouched);
        EXPECT_EQ(sink.bytes, expected) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
}

// Records plane selections and which plane each byte went to.
class RecordingTarget : public logo::PlaneTarget {
public:
    void select_planes(uint8_t map_mask) override {
        masks.push_back(map_mask);
        current = map_mask;
    }
    void write(uint16_t offset, uint8_t value) override { writes.push_back({current, offset, value}); }
    struct Write {
        uint8_t mask;
        uint16_t offset;
        uint8_t value;
        bool operator==(const Write&) const = default;
    };
    std::vector<uint8_t> masks;
    std::vector<Write> writes;
    // Zero marks writes made before a selection, which is how the cases without plane selection
    // are recognised.
    uint8_t current = 0;
};

// Four blocks of plane size 2, plane k's bytes 0xk0, 0xk1; block 0 carries two
// junk bytes after its end that its header size covers.
struct FourBlocks {
    logo::PictureHeader header;
    Bytes planes;
};

// plane_size goes into the header alone; the encoded blocks hold two plane bytes each whatever it
// says.
FourBlocks four_blocks(uint8_t mode, uint16_t plane_size = 2) {
    FourBlocks f;
    f.header.mode_byte = mode;
    f.header.plane_size = plane_size;
    for (uint8_t k = 0; k < 4; ++k) {
        const Bytes block = {0x00, static_cast<uint8_t>(k << 4), static_cast<uint8_t>((k << 4) | 1)};
        f.planes.insert(f.planes.end(), block.begin(), block.end());
        f.header.block_sizes[k] = 3;
        if (k == 0) {
            f.planes.insert(f.planes.end(), {0x01, 0xFF});  // would decode as a run of 0xFF
            // The decoder is done after 3 bytes of block 0, but block 1 starts at 5. Going on from
            // where the decoder stopped would read the junk as a flag byte and a count.
            f.header.block_sizes[k] = 5;
        }
    }
    return f;
}

TEST(DecodePicture, ModeRulesChooseTheBlocks) {
    using W = RecordingTarget::Write;
    auto plane = [](uint8_t mask, uint8_t k) {
        return std::vector<W>{{mask, 0, static_cast<uint8_t>(k << 4)}, {mask, 1, static_cast<uint8_t>((k << 4) | 1)}};
    };
    auto join = [](std::initializer_list<std::vector<W>> parts) {
        std::vector<W> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        std::string name;
        uint8_t mode;
        uint16_t plane_size;
        bool two_colours;
        std::vector<uint8_t> masks;
        std::vector<W> writes;
    };
    // Masks are bits, so 1, 2, 4 and 8 are planes 0 to 3, and mode 0x0F sends its second block to
    // plane 2 by mask 4. 0x90 is mode 0x10 with the top bit set, so that bit must not count when
    // the mode is chosen. The empty writes of the 64000 row are not compared.
    const std::vector<Case> cases = {
        {"mode 0x10: four planes, each from the header's block start",
         0x90,
         2,
         false,
         {1, 2, 4, 8},
         join({plane(1, 0), plane(2, 1), plane(4, 2), plane(8, 3)})},
        {"mode 0x0F: planes 0 and 2 from blocks 0 and 1", 0x0F, 2, false, {1, 4}, join({plane(1, 0), plane(4, 1)})},
        {"mode 0x11: one block, no plane selection", 0x11, 2, false, {}, plane(0, 0)},
        {"plane size 64000: one block, no plane selection", 0x10, 64000, false, {}, {}},
        {"a VGA mode of two colours: plane 0 only", 0x10, 2, true, {1}, plane(1, 0)},
    };
    for (const Case& c : cases) {
        FourBlocks f = four_blocks(c.mode, c.plane_size);
        RecordingTarget target;
        logo::decode_picture(f.header, f.planes, c.two_colours, target);
        EXPECT_EQ(target.masks, c.masks) << c.name;
        // The 14 source bytes run out far short of 64000, so the test looks at the start of the
        // plane alone.
        if (c.plane_size == 64000) {
            // The whole stream goes into one block: its first bytes are plane 0's.
            ASSERT_GE(target.writes.size(), 2u) << c.name;
            EXPECT_EQ(target.writes[0], (W{0, 0, 0x00})) << c.name;
            EXPECT_EQ(target.writes[1], (W{0, 1, 0x01})) << c.name;
        } else {
            EXPECT_EQ(target.writes, c.writes) << c.name;
        }
    }
}

TEST(PictureBlock, OptionalPartsFollowTheModeBit) {
    logo::PictureHeader h;
    h.plane_size = 28000;
    h.block_sizes = {1, 2, 3, 4};
    for (const uint8_t mode : {uint8_t{0x10}, uint8_t{0x90}}) {
        h.mode_byte = mode;
        Bytes block(logo::mark_size, 'G');
        const auto header = logo::serialise_header(h);
        block.insert(block.end(), header.begin(), header.end());
        // The top bit of the mode byte announces 768 palette bytes and 33 register bytes ahead of
        // the planes: 48 + 768 + 33 is 849.
        const std::size_t planes_at = mode & 0x80 ? 849 : 48;
        block.resize(planes_at, 0x77);
        // One byte unlike the filler stands for the planes, so a split that is off by one shows.
        block.push_back(0xAB);
        const auto split = logo::split_picture_block(block);
        ASSERT_TRUE(split) << int(mode);
        EXPECT_EQ(split->header.block_sizes, h.block_sizes);
        EXPECT_EQ(split->dac_palette.size(), mode & 0x80 ? 768u : 0u);
        EXPECT_EQ(split->register_bytes.size(), mode & 0x80 ? 33u : 0u);
        ASSERT_EQ(split->planes.size(), 1u);
        EXPECT_EQ(split->planes[0], 0xAB);
    }
    // One byte short of the 48 that come before the planes in the smallest layout, so the split
    // gives nothing.
    EXPECT_FALSE(logo::split_picture_block(Bytes(47, 0)));
}

TEST(ShippedPicture, FourPlanesOf28000BytesEachEndingAtItsBlockEnd) {
    const auto split = logo::split_picture_block(logo::title_picture());
    ASSERT_TRUE(split);
    const logo::PictureHeader& h = split->header;
    EXPECT_EQ(h.mode_byte, 0x90);
    // Rows run from 0 to 349, so 350 lines of 80 bytes make 28000.
    EXPECT_EQ(h.plane_size, 28000);
    EXPECT_EQ(h.plane_count, 4);
    EXPECT_EQ(h.last_column, 639);
    EXPECT_EQ(h.last_row, 349);
    EXPECT_EQ(h.bytes_per_line, 80);
    EXPECT_EQ(h.register_set_flag, 1);
    EXPECT_EQ(logo::title_picture().subspan(0, 2)[0], 'G');
    EXPECT_EQ(logo::title_picture().subspan(0, 2)[1], 'R');

    const logo::TitleArt art = logo::draw_title_art();
    std::size_t start = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        BufferSink sink(h.plane_size);
        // The source span runs on through the later blocks, so the plane size has to stop the
        // decoder. The consumed count then shows that it stopped exactly at the block's end.
        const std::size_t consumed = logo::decode_plane(split->planes.subspan(start), sink, h.plane_size);
        EXPECT_EQ(consumed, h.block_sizes[p]) << "plane " << p;
        EXPECT_EQ(sink.writes, 28000u) << "plane " << p;
        EXPECT_TRUE(std::equal(art.planes[p].begin(), art.planes[p].end(), sink.bytes.begin())) << "plane " << p;
        start += h.block_sizes[p];
    }
    EXPECT_EQ(start, split->planes.size());
}

// The size is cast to 16 bits for the decoder, so a plane must stay below 65536 bytes; the callers
// pass at most 3000 and 28000.
Bytes round_trip(const Bytes& plane, std::size_t& consumed, std::size_t& encoded_size) {
    const Bytes packed = logo::encode_plane(plane);
    encoded_size = packed.size();
    BufferSink sink(plane.size());
    consumed = logo::decode_plane(packed, sink, static_cast<uint16_t>(plane.size()));
    // Drops the guard bytes, so the result can be compared with the plane directly.
    sink.bytes.resize(plane.size());
    return sink.bytes;
}

TEST(EncodePlane, RandomPlanesDecodeBackExactly) {
    // A fixed seed gives the same planes in each run, so a failing trial can be repeated.
    std::mt19937 random(12345);
    for (int trial = 0; trial < 200; ++trial) {
        // Runs of every length up to past the longest a count can hold, and noise.
        const std::size_t size = 1 + random() % 3000;
        Bytes plane;
        while (plane.size() < size) {
            const uint8_t value = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
            // About a third of the steps ask for a run of 1 to 600 bytes. One count byte holds at
            // most 255, so the encoder has to split the longer ones.
            const std::size_t run = random() % 3 == 0 ? 1 + random() % 600 : 1;
            plane.insert(plane.end(), std::min(run, size - plane.size()), value);
        }
        std::size_t consumed = 0, encoded = 0;
        ASSERT_EQ(round_trip(plane, consumed, encoded), plane) << "trial " << trial;
        // Equal sizes mean the encoder put nothing after the last item the decoder needs.
        EXPECT_EQ(consumed, encoded) << "trial " << trial;
    }
}

TEST(EncodePlane, ShippedPlanesDecodeBackExactly) {
    const logo::TitleArt art = logo::draw_title_art();
    for (std::size_t p = 0; p < 4; ++p) {
        std::size_t consumed = 0, encoded = 0;
        EXPECT_EQ(round_trip(art.planes[p], consumed, encoded), art.planes[p]) << "plane " << p;
        EXPECT_EQ(consumed, encoded) << "plane " << p;
        // A plane that grew would still pass the round trip, so the saving is checked on its own.
        EXPECT_LT(encoded, art.planes[p].size()) << "plane " << p;
    }
}

}  // namespace
