// TAP images: opening, creating and the block decoder, on tapes written by
// the test's own encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/disk/cbmimage.h"
#include "storage/tape/tap.h"
#include "support/test_support.h"
#include "tape_encoder.h"

namespace {

using tape_test::TapWriter;

// Owns a tape for one scope: the constructor writes the contents to a file and opens it, the
// destructor closes it. tap stays null when tap_open refuses, so a test checks it before use. Do
// not copy an OpenTap: both destructors would close the same tap.
struct OpenTap {
    tap_t *tap = nullptr;
    explicit OpenTap(const std::string &contents, int read_only = 1)
    {
        path = okra_test::make_temp_dir("tap") + "/t.tap";
        okra_test::write_file(path, contents);
        int ro = read_only;
        tap = tap_open(path.c_str(), &ro);
    }
    ~OpenTap()
    {
        if (tap != nullptr) {
            tap_close(tap);
        }
    }
    std::string path;
};

std::vector<uint8_t> sample(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back((uint8_t)(seed + i * 13));
    }
    return v;
}

TEST(TapImage, RefusesFilesThatAreNoTap)
{
    TapWriter w;
    w.pilot(10);
    std::string good = w.file();
    struct Case {
        const char *what;
        std::string contents;
    } cases[] = {
        {"wrong magic", "C64-TAPE-RAX" + good.substr(12)},
        {"header only", good.substr(0, 20)},
        {"22 bytes", good.substr(0, 22)},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        OpenTap t(c.contents);
        EXPECT_EQ(t.tap, nullptr) << c.what;
    }
    // The smallest file that opens: the 20-byte header and 3 bytes of data, one more than the 22
    // bytes refused above.
    OpenTap ok(good.substr(0, 23));
    EXPECT_NE(ok.tap, nullptr);
    OpenTap c16(TapWriter().file("C16-TAPE-RAW", 2) + std::string(10, '\x30'));
    EXPECT_NE(c16.tap, nullptr);
}

TEST(TapImage, CreatesAnEmptyVersionOneTap)
{
    std::string path = okra_test::make_temp_dir("tapnew") + "/new.tap";
    ASSERT_EQ(tap_create(path.c_str()), 0);
    std::string f = okra_test::read_file(path);
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(f.substr(0, 12), "C64-TAPE-RAW");
    EXPECT_EQ(f[12], 1);
    // Bytes 16 to 19 hold the data size, low byte first: 4, for the four zero bytes that end the
    // file. The length 8 is needed because a string built from the literal alone would stop at its
    // first zero.
    EXPECT_EQ(f.substr(16, 8), std::string("\x04\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(tap_create("/nonexistent-dir/x.tap"), -1);
}

TEST(TapImage, TheImageCreatorMakesATapForItsTapeType)
{
    std::string dir = okra_test::make_temp_dir("tapcbm");
    std::string made = dir + "/made.tap", plain = dir + "/plain.tap";
    ASSERT_EQ(cbmimage_create_image(made.c_str(), CBMIMAGE_TYPE_TAP), 0);
    ASSERT_EQ(tap_create(plain.c_str()), 0);
    EXPECT_EQ(okra_test::read_file(made), okra_test::read_file(plain));
    int ro = 1;
    tap_t *tap = tap_open(made.c_str(), &ro);
    ASSERT_NE(tap, nullptr);
    tap_close(tap);
    // Over an existing file the new tape replaces it whole.
    okra_test::write_file(made, "an older, longer file of some other kind");
    ASSERT_EQ(cbmimage_create_image(made.c_str(), CBMIMAGE_TYPE_TAP), 0);
    // The old text was longer than the 24 bytes of a new tape, so a tail left from it would make
    // the files differ.
    EXPECT_EQ(okra_test::read_file(made), okra_test::read_file(plain));
    EXPECT_EQ(cbmimage_create_image((dir + "/missing/x.tap").c_str(), CBMIMAGE_TYPE_TAP), -1);
}

TEST(TapImage, DecodesTheFilesOfATape)
{
    TapWriter w(1);
    w.cycles(50000);
    auto one = sample(300, 1), two = sample(40, 9);
    w.program("FIRST", 0x0801, one, 1);
    w.program("SECOND", 0xc000, two, 3);
    OpenTap t(w.file());
    ASSERT_NE(t.tap, nullptr);
    // The tap seeks return 0 for success, not an index: the seek to the second file below gives 0
    // too, where t64_seek_to_next_file gives 1.
    ASSERT_EQ(tap_seek_to_file(t.tap, 0), 0);
    tape_file_record_t *rec = tap_get_current_file_record(t.tap);
    EXPECT_EQ(std::string((const char *)rec->name), "FIRST           ");
    EXPECT_EQ(rec->type, 1);
    EXPECT_EQ(rec->encoding, TAPE_ENCODING_CBM);
    EXPECT_EQ(rec->start_addr, 0x0801);
    // The end address is one past the last byte: 0x0801 + 300 is 0x092d.
    EXPECT_EQ(rec->end_addr, 0x0801 + 300);
    std::vector<uint8_t> buf(1000);
    EXPECT_EQ(tap_read(t.tap, buf.data(), 100), 100);
    // A read goes on where the last one stopped: 200 of the 900 asked are left. At the end it
    // gives 0 and must leave buf alone, as the comparison below needs all 300 bytes.
    EXPECT_EQ(tap_read(t.tap, buf.data() + 100, 900), 200);
    EXPECT_EQ(tap_read(t.tap, buf.data(), 10), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 300), one);

    ASSERT_EQ(tap_seek_to_next_file(t.tap, 0), 0);
    rec = tap_get_current_file_record(t.tap);
    EXPECT_EQ(std::string((const char *)rec->name, 6), "SECOND");
    EXPECT_EQ(rec->start_addr, 0xc000);
    EXPECT_EQ(tap_read(t.tap, buf.data(), 1000), 40);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 40), two);

    EXPECT_EQ(tap_seek_to_next_file(t.tap, 0), -1);
    ASSERT_EQ(tap_seek_to_next_file(t.tap, 1), 0);  // wraps to the first
    EXPECT_EQ(std::string((const char *)tap_get_current_file_record(t.tap)->name, 5), "FIRST");
    EXPECT_EQ(tap_seek_to_file(t.tap, 1), 0);
    EXPECT_EQ(tap_seek_to_file(t.tap, 2), -1);
}

// Pulse entries by version: a v0 zero byte is 256 units, a v1 zero starts a
// 24-bit count, a v2 pulse is two half waves.
TEST(TapImage, EveryVersionDecodesTheSameBlock)
{
    auto body = tape_test::header_block(3, 0x1000, 0x1010, "VERSIONS");
    for (int version : {0, 1, 2}) {
        TapWriter w(version);
        // 2048 cycles are 256 units of 8, the first length that no longer fits one byte; the seek
        // must step over this entry in each version's form to find the block.
        w.cycles(2048);  // a v0 zero byte, a v1/v2 record
        w.block(body, 1200);
        OpenTap t(w.file());
        ASSERT_NE(t.tap, nullptr);
        ASSERT_EQ(tap_seek_to_file(t.tap, 0), 0) << version;
        EXPECT_EQ(std::string((const char *)tap_get_current_file_record(t.tap)->name, 8), "VERSIONS");
    }
}

TEST(TapImage, BadBytesInTheFirstCopyAreMendedFromTheRepeat)
{
    auto h = tape_test::header_block(3, 0x2000, 0x2100, "MENDED");
    struct Case {
        int bad_first, bad_repeat, result;
    } cases[] = {{-1, -1, 0}, {7, -1, 0}, {7, 7, -6}, {-1, 7, 0}, {7, 8, 0}};
    for (const Case &c : cases) {
      for (bool dropout : {false, true}) {
        TapWriter w(1);
        w.bad_as_dropout(dropout);
        w.block(h, 100, c.bad_first, c.bad_repeat);
        OpenTap t(w.file());
        ASSERT_NE(t.tap, nullptr);
        std::vector<uint8_t> buf(255);
        size_t len = 0;
        // The block decoder is called directly so that its own code of -6 can be checked; a failed
        // seek gives -1.
        int rc = tap_cbm_read_block(t.tap, buf.data(), buf.size(), &len);
        EXPECT_EQ(rc, c.result) << c.bad_first << " " << c.bad_repeat << " " << dropout;
        if (rc == 0) {
            // The 192 bytes of the header and the checksum byte after them; only the 192 are
            // compared.
            ASSERT_EQ(len, 193u);
            EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 192), h);
        }
      }
    }
}

// A turbotape header: start and end address, a byte, the name, blanks.
std::vector<uint8_t> tt_header(uint16_t start, uint16_t end, const std::string &name)
{
    std::vector<uint8_t> h(193, 0x20);
    // The casts keep the low byte, so addresses go low byte first: 0x403f gives 3f 40.
    h[0] = (uint8_t)start;
    h[1] = (uint8_t)(start >> 8);
    h[2] = (uint8_t)end;
    h[3] = (uint8_t)(end >> 8);
    h[4] = 0;
    // The name takes bytes 5 to 20: a longer one is cut at 16, a shorter one filled with blanks.
    for (size_t i = 0; i < 16; ++i) {
        h[5 + i] = i < name.size() ? (uint8_t)name[i] : 0x20;
    }
    return h;
}

// A turbotape file holds end - start + 1 bytes; one whose header puts its end
// before its start cannot be read, and the files after it still can.
TEST(TapImage, TurbotapeFilesAndAHeaderWithItsEndBeforeItsStart)
{
    auto body = sample(64, 5);
    TapWriter w(1);
    w.cycles(50000);
    // The end address is the last byte itself here: 0x4000 to 0x403f are 64 bytes, the length of
    // body.
    w.tt_block(1, tt_header(0x4000, 0x4000 + 63, "TURBO"));
    w.tt_block(0, body);
    w.cycles(50000);
    // 0x4000 - 0x5000 + 1 is -4095, so there is no length to read, though a data block follows.
    w.tt_block(1, tt_header(0x5000, 0x4000, "BACKWARDS"));
    w.tt_block(0, body);
    w.cycles(50000);
    w.program("AFTER", 0x0801, body);
    OpenTap t(w.file());
    ASSERT_NE(t.tap, nullptr);
    std::vector<uint8_t> buf(100);

    ASSERT_EQ(tap_seek_to_file(t.tap, 0), 0);
    tape_file_record_t *rec = tap_get_current_file_record(t.tap);
    EXPECT_EQ(std::string((const char *)rec->name, 5), "TURBO");
    EXPECT_EQ(rec->encoding, TAPE_ENCODING_TURBOTAPE);
    EXPECT_EQ(tap_read(t.tap, buf.data(), buf.size()), 64);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 64), body);

    ASSERT_EQ(tap_seek_to_next_file(t.tap, 0), 0);
    rec = tap_get_current_file_record(t.tap);
    EXPECT_EQ(std::string((const char *)rec->name, 9), "BACKWARDS");
    EXPECT_EQ(tap_read(t.tap, buf.data(), buf.size()), -1);
    // The second read shows that the refusal lasts and does not run on into later data.
    EXPECT_EQ(tap_read(t.tap, buf.data(), buf.size()), -1);

    // The search must pass the unread turbotape block and then recognise the other encoding, which
    // program writes.
    ASSERT_EQ(tap_seek_to_next_file(t.tap, 0), 0);
    EXPECT_EQ(std::string((const char *)tap_get_current_file_record(t.tap)->name, 5), "AFTER");
    EXPECT_EQ(tap_read(t.tap, buf.data(), buf.size()), 64);
    EXPECT_EQ(tap_seek_to_next_file(t.tap, 0), -1);
}

TEST(TapImage, BrokenTapesEndCleanly)
{
    TapWriter w(1);
    w.program("CUT", 0x0801, sample(200, 3));
    std::string full = w.file();
    auto body = sample(200, 3);
    // cut in the header, in the data's first copy, in its repeat: the file
    // is either read whole or refused, never read wrong
    for (size_t keep : {(size_t)30, full.size() / 2, full.size() - 5000, full.size() - 300}) {
        OpenTap t(full.substr(0, keep));
        // Even the shortest cut, 30 bytes, is above the 23 that tap_open needs, so it is the
        // decoder that meets the cut.
        ASSERT_NE(t.tap, nullptr);
        if (tap_seek_to_file(t.tap, 0) == 0) {
            std::vector<uint8_t> buf(300);
            int n = tap_read(t.tap, buf.data(), buf.size());
            if (n >= 0) {
                // Comparing with the whole body makes a short read fail as well: n below 200 gives
                // a vector of another length.
                EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), body) << keep;
            } else {
                EXPECT_EQ(tap_read(t.tap, buf.data(), buf.size()), -1) << keep;
            }
        }
    }
    // a v1 zero record cut after its first byte
    std::string cut = TapWriter(1).file() + std::string("\x30\x30\0\x10", 4);
    // Two pulses, then the zero and one of its three count bytes: the decoder must stop at the end
    // of the data and find no file.
    OpenTap t(cut);
    ASSERT_NE(t.tap, nullptr);
    EXPECT_EQ(tap_seek_to_file(t.tap, 0), -1);
}

}  // namespace
