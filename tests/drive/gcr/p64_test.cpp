/*
 * Exercises the P64 disk image code at three levels: the pulse list of one half track, the memory
 * stream, and the whole file format. Tests build pulses in an image, then check them either by
 * walking the linked list or by sending the image through a memory stream and reading it into a
 * fresh one. Files for the refusal cases are assembled by hand with matching CRCs, so that a
 * checksum does not reject them before the check under test is reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "drive/gcr/p64.h"
#include "framework/core/crc32.h"
#include "framework/core/lib.h"

namespace {

// Keeps the image on the heap and pairs init with destroy. The destructor body runs before the
// unique_ptr member releases the storage, so destroy still sees a live image.
struct image_holder {
    std::unique_ptr<p64_image_t> image = std::make_unique<p64_image_t>();
    image_holder() { p64_image_init(image.get()); }
    ~image_holder() { p64_image_destroy(image.get()); }
    p64_image_t *operator->() { return image.get(); }
    p64_image_t *get() { return image.get(); }
};

struct stream_holder {
    p64_memory_stream_t s;
    stream_holder() { p64_memory_stream_init(&s); }
    explicit stream_holder(const std::vector<uint8_t> &bytes)
    {
        p64_memory_stream_init(&s);
        p64_memory_stream_write(&s, bytes.data(), (uint32_t)bytes.size());
        // Rewinds after the write, so that a reader starts at the first byte rather than behind
        // the last one.
        p64_memory_stream_seek(&s, 0);
    }
    ~stream_holder() { p64_memory_stream_destroy(&s); }
    // Copies the whole content up to size, wherever the stream position stands.
    std::vector<uint8_t> bytes() const { return {s.data, s.data + s.size}; }
};

std::vector<std::pair<uint32_t, uint32_t>> pulses_of(const p64_pulse_stream_t &ps)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Links are indices into the pulses array and a negative index ends the list. The result is in
    // list order, so comparing it also checks that insertion keeps positions sorted.
    for (int32_t at = ps.first; at >= 0; at = ps.pulses[at].next) {
        out.emplace_back(ps.pulses[at].position, ps.pulses[at].strength);
    }
    return out;
}

std::vector<uint8_t> serialise(p64_image_t *image)
{
    stream_holder out;
    EXPECT_EQ(p64_image_write_to_stream(image, &out.s), 1);
    return out.bytes();
}

bool parse(p64_image_t *image, const std::vector<uint8_t> &bytes)
{
    stream_holder in(bytes);
    return p64_image_read_from_stream(image, &in.s) == 1;
}

// Appends the low byte first: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; i++) {
        v.push_back((uint8_t)(x >> (8 * i)));
    }
}

void set_u32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) {
        v[at + i] = (uint8_t)(x >> (8 * i));
    }
}

// A file around a body of chunks, with correct CRCs.
std::vector<uint8_t> file_of(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &chunks,
                             size_t tail = 0)
{
    // The body is built before the header because the header carries its size and CRC.
    std::vector<uint8_t> body;
    for (const auto &[sig, data] : chunks) {
        body.insert(body.end(), sig.begin(), sig.end());
        put_u32(body, (uint32_t)data.size());
        put_u32(body, data.empty() ? 0 : crc32_buf(data.data(), data.size()));
        body.insert(body.end(), data.begin(), data.end());
    }
    // The tail bytes count towards the body size and CRC, so a reader gets past both checks and
    // meets them as leftover bytes after the last chunk.
    body.insert(body.end(), tail, 0);
    // Eight magic bytes and four 32-bit words make a 24-byte header: the version is at offset 8,
    // the body size at 16 and the body CRC at 20. Other helpers and tests rely on these offsets.
    std::vector<uint8_t> f = {'P', '6', '4', '-', '1', '5', '4', '1'};
    put_u32(f, 0);
    put_u32(f, 0);
    put_u32(f, (uint32_t)body.size());
    put_u32(f, crc32_buf(body.data(), body.size()));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// The data of the "HTP" chunk of a half track, as the writer codes it.
std::vector<uint8_t> chunk_data_of(p64_image_t *image, unsigned int half_track)
{
    std::vector<uint8_t> f = serialise(image);
    size_t at = 24;
    // A chunk header takes 12 bytes: a four-byte signature, the data size and the data CRC. The
    // fourth signature byte is the half track number, which is what the match below compares.
    while (at + 12 <= f.size()) {
        uint32_t size = f[at + 4] | (f[at + 5] << 8) | (f[at + 6] << 16) | ((uint32_t)f[at + 7] << 24);
        if (f[at] == 'H' && f[at + 3] == half_track) {
            return {f.begin() + (long)at + 12, f.begin() + (long)(at + 12 + size)};
        }
        at += 12 + size;
    }
    // No match gives an empty vector, so callers assert a minimum size before they index into it.
    return {};
}

// A rotation has 3200000 positions and larger ones wrap: 3200000 lands on 0 and 2 * 3200000 + 5 on
// 5. Five calls leave four pulses, since the second one at 1000 only replaces the strength.
TEST(P64PulseStream, SetPulseNormalisesAndMerges)
{
    image_holder img;
    p64_pulse_stream_t &ps = img->pulse_streams[0][2];
    p64_pulse_stream_set_pulse(&ps, 3200000, 7);
    p64_pulse_stream_set_pulse(&ps, 2 * 3200000 + 5, 8);
    p64_pulse_stream_set_pulse(&ps, 1000, 9);
    p64_pulse_stream_set_pulse(&ps, 500, 10);
    p64_pulse_stream_set_pulse(&ps, 1000, 11);  // same position: strength only
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(pulses_of(ps), (std::vector<P>{{0, 7}, {5, 8}, {500, 10}, {1000, 11}}));
    EXPECT_EQ(ps.used, 4u);
    // Freeing the pulse under the cursor moves it on; the slot is reused next.
    int32_t at500 = ps.pulses[ps.pulses[ps.first].next].next;
    ps.current = at500;
    p64_pulse_stream_free_pulse(&ps, at500);
    EXPECT_EQ(ps.current, ps.last);
    // The slot is allocated but not linked into the list, which is why the final walk shows only
    // the pulses at 0 and 5.
    EXPECT_EQ(p64_pulse_stream_alloc_pulse(&ps), at500);
    ps.current = ps.last;
    p64_pulse_stream_free_pulse(&ps, ps.last);
    // The last pulse has no successor, so the cursor becomes -1 instead of moving on.
    EXPECT_EQ(ps.current, -1);
    EXPECT_EQ(pulses_of(ps), (std::vector<P>{{0, 7}, {5, 8}}));
}

TEST(P64PulseStream, GcrConversions)
{
    image_holder img;
    p64_pulse_stream_t &ps = img->pulse_streams[0][2];
    const uint8_t one = 0x80;
    // Eight bits spread over 3200000 positions give cells of 400000, and a 1 bit puts its pulse in
    // the middle of its cell, here at 200000.
    p64_pulse_stream_convert_from_gcr(&ps, &one, 8);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(pulses_of(ps), (std::vector<P>{{200000, 0xFFFFFFFF}}));

    uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // A length of zero bits leaves the buffer untouched, while an empty stream with a real length,
    // tested next, still clears it and returns 0.
    EXPECT_EQ(p64_pulse_stream_convert_to_gcr(&ps, buf, 0, 3), 0u);
    EXPECT_EQ(buf[0], 0xAA);
    p64_pulse_stream_clear(&ps);
    EXPECT_EQ(p64_pulse_stream_convert_to_gcr(&ps, buf, 32, 3), 0u);
    EXPECT_EQ(buf[0], 0);

    // A track of GCR codes comes back bit for bit at every speed zone (the
    // read circuit inserts a 1 after three 0 bits, which GCR never has).
    static const int codes[16] = {10, 11, 18, 19, 14, 15, 22, 23, 9, 25, 26, 27, 13, 29, 30, 21};
    for (uint32_t zone = 0; zone < 4; zone++) {
        // A bit cell lasts 4 * (16 - zone) positions. Zone 0 has 64, giving 50000 bits or 6250
        // bytes; zone 3 has 52, giving 7692 whole bytes.
        const uint32_t bytes = 3200000 / (4 * (16 - zone)) / 8;
        std::vector<uint8_t> gcr(bytes, 0);
        uint32_t bit = 0;
        // Only whole five-bit codes are placed, so up to four bits at the end of the track stay 0.
        for (uint32_t i = 0; bit + 5 <= bytes * 8; i++) {
            int code = codes[(i * 7 + i / 3) & 15];
            for (int k = 4; k >= 0; k--, bit++) {
                if ((code >> k) & 1) {
                    gcr[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
                }
            }
        }
        p64_pulse_stream_convert_from_gcr(&ps, gcr.data(), bytes * 8);
        std::vector<uint8_t> back(65536);
        uint32_t bits = p64_pulse_stream_convert_to_gcr(&ps, back.data(), 65536 * 8, zone);
        ASSERT_GE(bits, bytes * 8 - 16) << zone;
        // The first pulse lies within the first 40 ticks, so the circuit
        // reads the stream one bit late from there on.
        auto bit_of = [](const std::vector<uint8_t> &v, uint32_t i) {
            return (v[i >> 3] >> (7 - (i & 7))) & 1;
        };
        // The first 16 bits and the last 64 are left out, so the comparison covers only the steady
        // part of the track.
        for (uint32_t i = 16; i + 64 < bits; i++) {
            ASSERT_EQ(bit_of(gcr, i), bit_of(back, i + 1)) << "zone " << zone << " bit " << i;
        }
    }
}

TEST(P64MemoryStream, SeekAndShortReads)
{
    stream_holder s;
    EXPECT_EQ(p64_memory_stream_seek(&s.s, 0), 0u);
    EXPECT_EQ(p64_memory_stream_write(&s.s, "abc", 0), 0u);
    EXPECT_EQ(p64_memory_stream_write(&s.s, "abcdefg", 7), 7u);
    EXPECT_GE(s.s.capacity, 16u);
    EXPECT_EQ(p64_memory_stream_seek(&s.s, 7), 7u);  // the size: unchanged
    EXPECT_EQ(p64_memory_stream_seek(&s.s, 4), 4u);
    uint32_t v = 0;
    // Only three bytes remain from position 4, so the read reports 0, yet it still uses them up
    // and leaves the position at the end.
    EXPECT_EQ(p64_memory_stream_read_u32(&s.s, &v), 0u);
    EXPECT_EQ(s.s.position, 7u);
    p64_memory_stream_seek(&s.s, 0);
    EXPECT_EQ(p64_memory_stream_read_u32(&s.s, &v), 1u);
    EXPECT_EQ(v, 0x64636261u);
}

TEST(P64File, EmptyImageLayout)
{
    image_holder img;
    std::vector<uint8_t> f = serialise(img.get());
    // The least size is the header, 84 half track chunks of 12 header bytes plus 8 bytes for count
    // and coded size, and the 12-byte DONE chunk: 1716 bytes.
    ASSERT_GE(f.size(), 24u + 84 * 20 + 12);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "P64-1541");
    EXPECT_EQ(std::string(f.end() - 12, f.end() - 8), "DONE");
    size_t chunks = 0;
    for (size_t at = 24; at + 12 <= f.size(); chunks++) {
        // Two size bytes are enough here because chunks of empty tracks are small.
        at += 12 + (f[at + 4] | (f[at + 5] << 8));
    }
    EXPECT_EQ(chunks, 85u);
    img->sides = 2;
    EXPECT_GT(serialise(img.get()).size(), f.size());
    image_holder back;
    ASSERT_TRUE(parse(back.get(), f));
    for (unsigned int ht = 0; ht < P64_HALF_TRACK_SLOTS; ht++) {
        EXPECT_EQ(back->pulse_streams[0][ht].first, -1);
    }
}

TEST(P64File, EveryPulseSurvivesWriteAndRead)
{
    image_holder img;
    img->sides = 2;
    img->write_protected = 1;
    lib_rand_seed(64);
    for (unsigned int side = 0; side < 2; side++) {
        for (unsigned int ht = 0; ht < P64_HALF_TRACK_SLOTS; ht++) {
            p64_pulse_stream_t &ps = img->pulse_streams[side][ht];
            // The pulse count varies from track to track and can be 0, as on half track 0 of side
            // 0, so empty streams are covered as well.
            const unsigned int n = (ht * 37 + side * 11) % 300;
            uint32_t pos = ht == 4 ? 0 : lib_unsigned_rand(0, 1000);  // one first pulse at 0
            for (unsigned int i = 0; i < n && pos < 3200000; i++) {
                // Four strengths in five are equal and the fifth is random, mixing repeated values
                // with changes.
                uint32_t strength = (i % 5 == 0) ? lib_rand() : 0xFFFFFFFF;
                p64_pulse_stream_set_pulse(&ps, pos, strength);
                pos += (i % 3 == 0) ? 52 : lib_unsigned_rand(1, 40000);
            }
        }
    }
    image_holder back;
    ASSERT_TRUE(parse(back.get(), serialise(img.get())));
    EXPECT_EQ(back->write_protected, 1u);
    EXPECT_EQ(back->sides, 2u);
    for (unsigned int side = 0; side < 2; side++) {
        for (unsigned int ht = 0; ht < P64_HALF_TRACK_SLOTS; ht++) {
            // Only half tracks 2 to 85 go into the file. The other slots are filled too, to show
            // that their pulses do not come back.
            bool stored = ht >= 2 && ht <= 85;
            auto want = stored ? pulses_of(img->pulse_streams[side][ht])
                               : std::vector<std::pair<uint32_t, uint32_t>>{};
            EXPECT_EQ(pulses_of(back->pulse_streams[side][ht]), want) << side << "/" << ht;
        }
    }
}

TEST(P64File, EqualDistancesAndStrengthsCodeCompactly)
{
    image_holder img;
    // The last pulse is at 100 + 19999 * 150 = 2999950, short of a rotation, so none wraps onto
    // another.
    for (uint32_t i = 0; i < 20000; i++) {
        p64_pulse_stream_set_pulse(&img->pulse_streams[0][2], 100 + i * 150, 0xFFFFFFFF);
    }
    std::vector<uint8_t> data = chunk_data_of(img.get(), 2);
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data[0] | (data[1] << 8), 20000 & 0xFFFF);
    // Fewer than 1000 bytes for 20000 pulses is under 0.4 bits a pulse, reachable only if repeated
    // distances and strengths cost almost nothing.
    EXPECT_LT(data.size(), 1000u);
}

TEST(P64File, DamagedFilesAreRefused)
{
    image_holder img;
    for (uint32_t i = 0; i < 50; i++) {
        p64_pulse_stream_set_pulse(&img->pulse_streams[0][10], 1000 + i * 999, 0xFFFFFFFF);
    }
    const std::vector<uint8_t> good = serialise(img.get());
    std::vector<uint8_t> track = chunk_data_of(img.get(), 10);
    ASSERT_GT(track.size(), 12u);

    // Changes one byte of a copy and leaves the CRCs as they were.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> f = good;
        f[at] = value;
        return f;
    };
    // A pulse count no rotation can hold.
    std::vector<uint8_t> huge = track;
    // One more than the positions in a rotation; two pulses cannot share a position.
    set_u32(huge, 0, 3200001);
    // A decoder that runs past its coded bytes: cut the coded bytes short.
    std::vector<uint8_t> cut = track;
    const uint32_t coded = (uint32_t)cut.size() - 8;
    cut.resize(8 + coded / 2);
    // The coded size is lowered to match the shortened data, so the size check passes and the
    // decoder itself has to notice that it runs out.
    set_u32(cut, 4, coded / 2);
    // A terminator before the count: ask for more pulses than were coded.
    std::vector<uint8_t> early = track;
    set_u32(early, 0, 51);
    // A coded size larger than the chunk.
    std::vector<uint8_t> oversize = track;
    set_u32(oversize, 4, coded + 1);
    std::vector<uint8_t> zero_size = {5, 0, 0, 0, 0, 0, 0, 0};

    // The skipped chunks carry the oversized count on purpose: the file is accepted only if their
    // data is never decoded. The 11-byte tail is one byte short of a chunk header.
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"the writer's own file", good, true},
        {"magic alone", {good.begin(), good.begin() + 8}, false},
        {"header cut short", {good.begin(), good.begin() + 20}, false},
        {"version 1", with(8, 1), false},
        {"body byte flipped", with(100, good[100] ^ 1), false},
        {"body size beyond the file", with(16, 0xFF), false},
        {"count above a rotation", file_of({{"HTP\x0a", huge}}), false},
        {"decoder past its bytes", file_of({{"HTP\x0a", cut}}), false},
        {"terminator before the count", file_of({{"HTP\x0a", early}}), false},
        {"coded size beyond the chunk", file_of({{"HTP\x0a", oversize}}), false},
        {"count without coded bytes", file_of({{"HTP\x0a", zero_size}}), false},
        {"chunk shorter than its header", file_of({{"HTP\x0a", {1, 2, 3}}}), false},
        {"partial chunk header at the end", file_of({{"HTP\x0a", track}}, 11), true},
        {"half tracks 1 and 86 and others skipped",
         file_of({{"HTP\x01", huge}, {std::string("HTP\x56", 4), huge}, {"XXXX", huge}}), true},
        {"empty body", file_of({}), true},
    };
    for (const auto &c : cases) {
        image_holder back;
        EXPECT_EQ(parse(back.get(), c.bytes), c.accepted) << c.what;
    }

    // A chunk whose data CRC is wrong fails even with a good body CRC.
    std::vector<uint8_t> f = file_of({{"HTP\x0a", track}});
    // Offset 24 + 8 is the CRC field of the first chunk. The body CRC is then recomputed over the
    // change, leaving the chunk's own CRC as the only mismatch.
    f[24 + 8] ^= 1;
    std::vector<uint8_t> body(f.begin() + 24, f.end());
    set_u32(f, 20, crc32_buf(body.data(), body.size()));
    image_holder back;
    EXPECT_FALSE(parse(back.get(), f));
}

}  // namespace
