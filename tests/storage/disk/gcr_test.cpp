#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/disk/gcr.h"

namespace {

constexpr unsigned int kPitch = 9 + 8 + 10 + 335;

std::vector<uint8_t> data_of(unsigned int sector)
{
    std::vector<uint8_t> d(256);
    for (unsigned int i = 0; i < 256; i++) {
        d[i] = (uint8_t)(i * 3 + sector);
    }
    return d;
}

// A 1541 track of 21 sectors, each encoded with its error code.
std::vector<uint8_t> make_track(const std::vector<unsigned int> &codes, unsigned int size = 7692)
{
    std::vector<uint8_t> t(size, 0x55);
    for (unsigned int s = 0; s < codes.size(); s++) {
        const uint8_t header[4] = {(uint8_t)s, 1, 0x41, 0x42};
        gcr_encode_sector(data_of(s).data(), t.data() + s * kPitch, header, 9, 5, codes[s]);
    }
    return t;
}

TEST(GcrCodec, ReadsBackEveryErrorCode)
{
    const struct {
        unsigned int code;
        int result;
        bool data;
    } cases[] = {
        {1, 1, true}, {2, 2, false},
        {3, 2, false},  // without its syncs the header is not found among the others
        {4, 4, true}, {5, 5, true},
        {9, 1, true},  // the header checksum is the caller's business
        {11, 1, true}, // as is the disk ID
        {6, 1, true},  // no defect of its own: a good sector
    };
    for (const auto &c : cases) {
        // The defective sector alone on its track, between two good ones.
        std::vector<uint8_t> track(7692, 0x55);
        const uint8_t h0[4] = {0, 1, 0x41, 0x42}, h1[4] = {1, 1, 0x41, 0x42},
                      h2[4] = {2, 1, 0x41, 0x42};
        gcr_encode_sector(data_of(0).data(), track.data(), h0, 9, 5, 1);
        gcr_encode_sector(data_of(1).data(), track.data() + kPitch, h1, 9, 5, c.code);
        gcr_encode_sector(data_of(2).data(), track.data() + 2 * kPitch, h2, 9, 5, 1);
        gcr_track_t t = {track.data(), 7692};
        std::vector<uint8_t> out(256, 0xEE);
        EXPECT_EQ(gcr_read_sector(&t, out.data(), 1), c.result) << "code " << c.code;
        EXPECT_EQ(out == data_of(1), c.data) << "code " << c.code;
        EXPECT_EQ(gcr_read_sector(&t, out.data(), 2), 1) << "code " << c.code;
    }
}

TEST(GcrCodec, HeaderBytesAsWritten)
{
    std::vector<uint8_t> track = make_track({1});
    gcr_track_t t = {track.data(), 7692};
    int pos = gcr_find_sector_header(&t, 0);
    ASSERT_EQ(pos, 5 * 8);
    uint8_t header[8];
    gcr_decode_groups(&t, (unsigned int)pos, header, 2);
    const uint8_t want[8] = {0x08, 0 ^ 1 ^ 0x41 ^ 0x42, 0, 1, 0x41, 0x42, 0x0F, 0x0F};
    EXPECT_EQ(0, std::memcmp(header, want, 8));
    // An ID error flips ID1 and the checksum follows it.
    track = make_track({11});
    t.data = track.data();
    gcr_decode_groups(&t, (unsigned int)pos, header, 2);
    EXPECT_EQ(header[5], 0x42 ^ 0xFF);
    EXPECT_EQ(header[1], 0 ^ 1 ^ 0x41 ^ (0x42 ^ 0xFF));
}

TEST(GcrCodec, TracksWithoutTheSector)
{
    std::vector<uint8_t> all55(7692, 0x55), allff(7692, 0xFF);
    std::vector<uint8_t> some = make_track({1, 1, 1});
    const struct {
        uint8_t *data;
        unsigned int size;
        unsigned int sector;
        int result;
    } cases[] = {
        {nullptr, 0, 0, 3},
        {all55.data(), 0, 0, 3},
        {all55.data(), 7692, 0, 3},
        {allff.data(), 7692, 0, 3},
        {some.data(), 7692, 5, 2},
    };
    for (const auto &c : cases) {
        gcr_track_t t = {c.data, c.size};
        uint8_t buf[256] = {};
        EXPECT_EQ(gcr_read_sector(&t, buf, c.sector), c.result);
        EXPECT_EQ(gcr_write_sector(&t, buf, c.sector), c.result);
    }
}

TEST(GcrCodec, SectorAcrossTheEndOfTheTrackWraps)
{
    // Rotate a track so that sector 0's data block straddles the end.
    std::vector<uint8_t> straight = make_track({1, 1});
    const unsigned int size = 7692, shift = 7692 - 200;
    std::vector<uint8_t> track(size);
    for (unsigned int i = 0; i < size; i++) {
        track[(i + shift) % size] = straight[i];
    }
    gcr_track_t t = {track.data(), size};
    uint8_t buf[256];
    ASSERT_EQ(gcr_read_sector(&t, buf, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), data_of(0));
    std::vector<uint8_t> fresh(256, 0x99);
    ASSERT_EQ(gcr_write_sector(&t, fresh.data(), 0), 1);
    ASSERT_EQ(gcr_read_sector(&t, buf, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), fresh);
    ASSERT_EQ(gcr_read_sector(&t, buf, 1), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), data_of(1));
}

TEST(GcrCodec, UnalignedWriteKeepsTheBitsAround)
{
    // Shift a whole track by 3 bits so that every block is unaligned.
    std::vector<uint8_t> straight = make_track({1, 1}, 1000);
    std::vector<uint8_t> track(1000, 0);
    for (unsigned int bit = 0; bit < 8000; bit++) {
        unsigned int v = (straight[bit / 8] >> (7 - bit % 8)) & 1;
        unsigned int to = (bit + 3) % 8000;
        track[to / 8] |= (uint8_t)(v << (7 - to % 8));
    }
    gcr_track_t t = {track.data(), 1000};
    const std::vector<uint8_t> before = track;
    std::vector<uint8_t> fresh(256, 0x3C);
    ASSERT_EQ(gcr_write_sector(&t, fresh.data(), 0), 1);
    // The data block starts after 5 sync bytes, the header, the gap and 5 sync bytes.
    const unsigned int start = (5 + 10 + 9 + 5) * 8 + 3;
    const unsigned int end = start + 325 * 8;
    for (unsigned int bit = 0; bit < 8000; bit++) {
        if (bit >= start && bit < end) {
            continue;
        }
        unsigned int a = (before[bit / 8] >> (7 - bit % 8)) & 1;
        unsigned int b = (track[bit / 8] >> (7 - bit % 8)) & 1;
        ASSERT_EQ(a, b) << "bit " << bit;
    }
    uint8_t buf[256];
    ASSERT_EQ(gcr_read_sector(&t, buf, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 256), fresh);
}

}  // namespace
