// The ZMBV encoder (raw, so the frame data can be read back) and the AVI
// writer's layout.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "video/output/avi.h"
#include "video/output/zmbv.h"

namespace {

// Wraps one codec and its output buffer, and frame() takes a picture through the required order:
// prepare, add the lines, finish. The codec remembers the previous picture, so the order of
// frame() calls decides what a delta frame holds. The struct owns the codec and must not be
// copied, or it would be destroyed twice.
struct Encoder {
    zmbv_codec_t *codec;
    int width, height;
    std::vector<uint8_t> out;
    Encoder(int w, int h, int compression_off = 1) : codec(zmbv_create(compression_off, 4)), width(w), height(h)
    {
        EXPECT_EQ(zmbv_setup(codec, w, h), 0);
        // Sized once for the worst case, so each frame of this size fits.
        out.resize((size_t)zmbv_needed_size(w, h, ZMBV_FORMAT_8BPP));
    }
    ~Encoder() { zmbv_destroy(codec); }
    std::vector<uint8_t> frame(const std::vector<uint8_t> &pixels, bool key, const uint8_t *palette = nullptr)
    {
        EXPECT_EQ(zmbv_prepare_frame(codec, key, ZMBV_FORMAT_8BPP, palette, out.data(), (int)out.size()), 0);
        std::vector<const uint8_t *> lines;
        for (int y = 0; y < height; ++y) {
            lines.push_back(&pixels[(size_t)y * (size_t)width]);
        }
        EXPECT_EQ(zmbv_add_lines(codec, height, lines.data()), 0);
        int size = zmbv_finish_frame(codec);
        EXPECT_GT(size, 0);
        // Returns a copy of the used part, because the next frame overwrites the buffer.
        return {out.begin(), out.begin() + size};
    }
};

// Builds a pattern that moves right by shift pixels. With shift 3, pixel (10, 2) uses sx = 7 and
// gets (259 ^ 22 ^ 14) >> 2 = 70, the value pixel (7, 2) has without a shift.
std::vector<uint8_t> picture(int w, int h, int shift)
{
    std::vector<uint8_t> p((size_t)w * (size_t)h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sx = x - shift;
            p[(size_t)y * (size_t)w + (size_t)x] = (uint8_t)(((sx * 37) ^ (y * 11) ^ (sx * y)) >> 2);
        }
    }
    return p;
}

TEST(Zmbv, KeyFrameLayoutAndSizes)
{
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        palette[i] = (uint8_t)(i * 7);
    }
    Encoder e(384, 272);
    std::vector<uint8_t> pic = picture(384, 272, 0);
    std::vector<uint8_t> f = e.frame(pic, false, palette);  // the first frame is a key frame
    ASSERT_EQ(f.size(), 7u + 768 + 384 * 272);
    // The bytes are the key flag, version 0.1, compression off, the pixel format and the block
    // size of 16 by 16.
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 7), (std::vector<uint8_t>{1, 0, 1, 0, 4, 16, 16}));
    EXPECT_EQ(memcmp(&f[7], palette, 768), 0);
    EXPECT_EQ(memcmp(&f[7 + 768], pic.data(), pic.size()), 0);

    EXPECT_EQ(zmbv_needed_size(384, 272, ZMBV_FORMAT_8BPP), 384 * 272 + 35 * 98 + 1024);
    EXPECT_EQ(zmbv_needed_size(0, 272, ZMBV_FORMAT_8BPP), -1);
    EXPECT_EQ(zmbv_needed_size(16385, 1, ZMBV_FORMAT_8BPP), -1);
    EXPECT_EQ(zmbv_needed_size(16, 16, 7), -1);
    EXPECT_EQ(zmbv_format_from_bpp(15), ZMBV_FORMAT_15BPP);
    EXPECT_EQ(zmbv_format_from_bpp(24), 0);
    zmbv_codec_t *c = zmbv_create(0, 4);
    EXPECT_EQ(zmbv_setup(c, 16385, 10), -1);
    EXPECT_EQ(zmbv_get_width(nullptr), -1);
    // A codec whose set-up was refused still has to be destroyed.
    zmbv_destroy(c);
}

TEST(Zmbv, DeltaFramesCarryVectorsAndXorData)
{
    // 390 pixels: 25 block columns, the last 6 wide; 17 rows of blocks
    const int w = 390, h = 272, blocks = 25 * 17;
    Encoder e(w, h);
    std::vector<uint8_t> pic = picture(w, h, 0);
    e.frame(pic, true);
    std::vector<uint8_t> still = e.frame(pic, false);
    // Each block has a two-byte vector, and the table is padded to a multiple of four: 425 blocks
    // take 850 bytes, padded to 852, plus the flag byte. An unchanged picture adds no XOR data.
    ASSERT_EQ(still.size(), 1u + ((blocks * 2 + 3) & ~3));
    EXPECT_EQ(still[0], 0);
    for (size_t i = 1; i < still.size(); ++i) {
        ASSERT_EQ(still[i], 0) << i;
    }

    // the picture moved right by 3 pixels: inner blocks find vector (-3, 0)
    std::vector<uint8_t> moved = picture(w, h, 3);
    std::vector<uint8_t> d = e.frame(moved, false);
    // Block 212 is column 12 of row 8, far from the edges, where the shift brings in new pixels.
    int block = 17 * 25 / 2;
    // The vector is stored shifted left by one, and the low bit says whether XOR data follows. The
    // value -6 therefore means 3 pixels to the left and an exact match.
    EXPECT_EQ((int8_t)d[1 + block * 2], -3 << 1);
    EXPECT_EQ(d[2 + block * 2], 0);

    // a palette change sets bit 1 and leads the data with 768 XOR bytes
    uint8_t palette[768] = {};
    palette[5] = 0x40;
    std::vector<uint8_t> p = e.frame(moved, false, palette);
    EXPECT_EQ(p[0], 2);
    // The palette so far was all zero, so the XOR with it gives the new value itself.
    EXPECT_EQ(p[1 + 5], 0x40);
    EXPECT_EQ(p.size(), 1u + 768 + ((blocks * 2 + 3) & ~3));
}

TEST(Zmbv, CompressedFramesInflateBackToTheRawData)
{
    Encoder raw(384, 272, 1), packed(384, 272, 0);
    z_stream z{};
    // One inflate stream serves all three frames, because the delta frames continue the compressed
    // stream of the key frame. They can only be unpacked in order.
    ASSERT_EQ(inflateInit(&z), Z_OK);
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> pic = picture(384, 272, n * 2);
        std::vector<uint8_t> r = raw.frame(pic, n == 0), c = packed.frame(pic, n == 0);
        // The header stays uncompressed: seven bytes for a key frame, the flag byte alone for a
        // delta frame.
        size_t header = n == 0 ? 7 : 1;
        EXPECT_EQ(c[0], r[0]);
        if (n == 0) {
            EXPECT_EQ(c[3], 1);  // zlib
            EXPECT_EQ(r[3], 0);
        }
        std::vector<uint8_t> data(r.size());
        z.next_in = &c[header];
        z.avail_in = (uInt)(c.size() - header);
        z.next_out = data.data();
        z.avail_out = (uInt)data.size();
        // The frames end in a flush and not in the end of the stream, so the result is Z_OK and
        // never Z_STREAM_END.
        ASSERT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
        EXPECT_EQ(data.size() - z.avail_out, r.size() - header);
        EXPECT_EQ(memcmp(data.data(), &r[header], r.size() - header), 0) << n;
    }
    inflateEnd(&z);
}

uint32_t u32_at(const std::string &f, size_t at)
{
    // Reads little-endian. The inner cast stops a char of 0x80 or more from being sign-extended:
    // 44 AC 00 00 has to give 44100.
    return (uint32_t)(uint8_t)f[at] | (uint32_t)(uint8_t)f[at + 1] << 8 | (uint32_t)(uint8_t)f[at + 2] << 16
           | (uint32_t)(uint8_t)f[at + 3] << 24;
}

TEST(Avi, HeadersChunksAndIndex)
{
    std::string dir = okra_test::make_temp_dir("avi");
    for (bool sound : {false, true}) {
        std::string name = dir + (sound ? "/s.avi" : "/v.avi");
        avi_writer_t *a = avi_open(name.c_str(), 384, 272, 48000, 50.124542);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(okra_test::file_exists(name));  // a temporary name until it is complete
        const uint8_t key[3] = {1, 2, 3}, delta[2] = {0, 0};
        ASSERT_EQ(avi_add_video_frame(a, key, 3), 0);
        ASSERT_EQ(avi_add_video_frame(a, delta, 2), 0);
        EXPECT_EQ(avi_add_video_frame(a, delta, 1), -1);
        const uint8_t samples[8] = {};
        // Without any samples the file gets no audio stream, which shortens the headers by 100
        // bytes.
        ASSERT_EQ(avi_add_audio(a, samples, sound ? 8 : 0), 0);
        avi_set_audio_rate(a, 44100);
        ASSERT_EQ(avi_close(a), 0);
        std::string f = okra_test::read_file(name);
        size_t header_end = sound ? 312 : 212;
        // A chunk is eight bytes of header plus data padded to an even length, so the three-byte
        // frame takes 12 bytes and the two-byte one 10.
        size_t movie = (8 + 4) + (8 + 2) + (sound ? 16 : 0);
        EXPECT_EQ(f.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own first eight bytes. Without sound that is 492 + 22 + 8 +
        // 32 = 554 for a file of 562 bytes.
        EXPECT_EQ(u32_at(f, 4), 492 + movie + 8 + 16 * (sound ? 3 : 2));
        EXPECT_EQ(u32_at(f, 16), header_end - 20);
        EXPECT_EQ(u32_at(f, 32), 19950u);  // microseconds per frame
        // The refused one-byte frame is not counted.
        EXPECT_EQ(u32_at(f, 48), 2u);
        EXPECT_EQ(u32_at(f, 132), 50124542u);
        EXPECT_EQ(f.substr(header_end, 4), "JUNK");
        // The filler makes up for the varying header length, so the movie list starts at 488 with
        // or without sound.
        EXPECT_EQ(u32_at(f, header_end + 4), 480 - header_end);
        EXPECT_EQ(f.substr(488, 4), "LIST");
        EXPECT_EQ(f.substr(496, 4), "movi");
        EXPECT_EQ(f.substr(500, 4), "00dc");
        EXPECT_EQ(f[500 + 8 + 3], 0);  // the pad byte of an odd chunk
        size_t idx = 500 + movie;
        EXPECT_EQ(f.substr(idx, 4), "idx1");
        EXPECT_EQ(u32_at(f, idx + 8 + 4), 0x10u);     // the key frame
        EXPECT_EQ(u32_at(f, idx + 8 + 8), 4u);        // offset from "movi"
        EXPECT_EQ(u32_at(f, idx + 24 + 4), 0u);
        // The second frame lies 12 bytes after the first, the pad byte included.
        EXPECT_EQ(u32_at(f, idx + 24 + 8), 4u + 12);
        if (sound) {
            EXPECT_EQ(f.substr(232, 4), "auds");
            EXPECT_EQ(u32_at(f, 300), 44100u);  // the rate reported after the start
            // The length counts sample frames: eight bytes at four bytes each make 2.
            EXPECT_EQ(u32_at(f, 264), 2u);
        } else {
            EXPECT_EQ(f.size(), idx + 8 + 32);
        }
    }
    // Frame rates of 0 and 100.5, an empty name and a missing directory are all refused with null,
    // so there is no writer to close.
    EXPECT_EQ(avi_open((dir + "/x.avi").c_str(), 384, 272, 48000, 0), nullptr);
    EXPECT_EQ(avi_open((dir + "/x.avi").c_str(), 384, 272, 48000, 100.5), nullptr);
    EXPECT_EQ(avi_open("", 384, 272, 48000, 50), nullptr);
    EXPECT_EQ(avi_open((dir + "/no/such/x.avi").c_str(), 384, 272, 48000, 50), nullptr);
}

}  // namespace
