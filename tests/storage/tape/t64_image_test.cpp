// T64 archives: directory repairs, stepping, reading; Debian's cbmconvert
// reads the test's archives as the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/log_capture.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/t64.h"
#include "storage/tape/tape_contents.h"
#include "support/test_support.h"
#include "tape_encoder.h"

namespace {

using tape_test::T64Entry;

// Steps by 7 from the seed and wraps at 256: sample(3, 1) is 1, 8, 15. As 7 is odd, 256 bytes in a
// row all differ, so a read shifted by a few bytes shows.
std::vector<uint8_t> sample(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back((uint8_t)(seed + i * 7));
    }
    return v;
}

t64_t *open_t64(const std::string &contents, std::string *path_out = nullptr)
{
    std::string path = okra_test::make_temp_dir("t64") + "/t.t64";
    okra_test::write_file(path, contents);
    if (path_out != nullptr) {
        *path_out = path;
    }
    int ro = 0;
    t64_t *t = t64_open(path.c_str(), &ro);
    // The archive is asked for as writable (ro is 0) and must come back read-only; ro is looked at
    // only after a successful open.
    if (t != nullptr) {
        EXPECT_EQ(ro, 1);
    }
    return t;
}

std::string read_all(t64_t *t)
{
    // 70000 is more than a 16-bit address range can span, so the buffer does not limit the read.
    // An error gets a text of its own, distinct from an empty read.
    std::vector<uint8_t> buf(70000);
    int n = t64_read(t, buf.data(), buf.size());
    return n < 0 ? "<error>" : std::string(buf.begin(), buf.begin() + n);
}

TEST(T64Image, StepsAndReadsTheEntriesAsCbmconvertExtractsThem)
{
    auto a = sample(254, 1), b = sample(1000, 5);
    std::string path;
    t64_t *t = open_t64(tape_test::t64_file({{"ALPHA", 0x0801, a}, {"BETA", 0xc000, b}}), &path);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t64_seek_to_next_file(t, 0), 0);
    t64_file_record_t *r = t64_get_current_file_record(t);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string((const char *)r->cbm_name, 5), "ALPHA");
    EXPECT_EQ(r->start_addr, 0x0801);
    std::vector<uint8_t> buf(1000);
    // The read is cut to what the entry holds; the next one, at its end, gives -1, where tap_read
    // gives 0.
    EXPECT_EQ(t64_read(t, buf.data(), 1000), 254);  // 1000 asked of 254
    EXPECT_EQ(t64_read(t, buf.data(), 1000), -1);
    // The seek returns the index it lands on, so 1 means BETA. Past the last entry it gives -1, or
    // goes back to 0 when the second argument is 1.
    ASSERT_EQ(t64_seek_to_next_file(t, 0), 1);
    std::string beta = read_all(t);
    EXPECT_EQ(t64_seek_to_next_file(t, 0), -1);
    EXPECT_EQ(t64_seek_to_next_file(t, 1), 0);  // wraps
    EXPECT_EQ(t64_seek_to_file(t, 2), -1);
    t64_close(t);

    std::string out = okra_test::make_temp_dir("cbmconvert");
    // cbmconvert writes into the directory it runs in, hence the cd, so the archive's path must be
    // absolute. Without the tool on the PATH the test fails here.
    std::string cmd = "cd '" + out + "' && cbmconvert -N -t '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // An extracted file starts with its load address, low byte first (0x0801 gives 01 08), while
    // t64_read delivers the body alone.
    auto prg = [](uint16_t start, const std::vector<uint8_t> &body) {
        return std::string{(char)(start & 0xff), (char)(start >> 8)} + std::string(body.begin(), body.end());
    };
    EXPECT_EQ(okra_test::read_file(out + "/alpha.prg"), prg(0x0801, a));
    EXPECT_EQ(okra_test::read_file(out + "/beta.prg"), prg(0xc000, b));
    EXPECT_EQ(beta, std::string(b.begin(), b.end()));
}

TEST(T64Image, InconsistentDirectoriesAreRepairedInMemory)
{
    auto body = sample(254, 3);
    // Set up before the first open and read after the last, so that it holds the messages of all
    // three repairs.
    okra_test::LogCapture log;
    // 0 used entries: adjusted to 1, the file shows
    t64_t *t = open_t64(tape_test::t64_file({{"ONLY", 0x0801, body}}, 0));
    ASSERT_NE(t, nullptr);
    // The count is mended before any seek: t64_open does the repair.
    EXPECT_EQ(t->header.num_used, 1);
    ASSERT_EQ(t64_seek_to_next_file(t, 0), 0);
    EXPECT_EQ(read_all(t), std::string(body.begin(), body.end()));
    t64_close(t);
    // an end address of $0000: start + what the file holds
    t = open_t64(tape_test::t64_file({{"ZERO", 0x0801, body, 0x0000}}));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t64_seek_to_next_file(t, 0), 0);
    EXPECT_EQ(t64_get_current_file_record(t)->end_addr, 0x0801 + 254);
    t64_close(t);
    // a first entry claiming more than lies before the second
    t = open_t64(tape_test::t64_file({{"LONG", 0x1000, sample(10, 1), 0x2000}, {"NEXT", 0x3000, sample(5, 2)}}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->file_records[0].end_addr, 0x1000 + 10);
    t64_close(t);
    std::string text = log.text();
    EXPECT_NE(text.find("t64 image reports 0 used entries, adjusting to 1"), std::string::npos) << text;
    // The sizes are end minus start in 16 bits: $0000 - $0801 wraps to $f7ff, and the 254 bytes
    // present are $00fe.
    EXPECT_NE(text.find("invalid file size for record 0 in t64 image: $f7ff, should be $00fe, fixing"),
              std::string::npos)
        << text;
    // $2000 - $1000 claims $1000 bytes, but NEXT's data begins 10 bytes ($000a) after LONG's.
    EXPECT_NE(text.find("invalid file size for record 0 in t64 image: $1000, should be $000a, fixing"),
              std::string::npos)
        << text;
}

TEST(T64Image, RefusesBrokenArchives)
{
    // The header is 64 bytes and each directory record 32, so the cuts at 50 and 64 + 40 fall
    // inside the header and the second record. The replaced magic is 19 bytes long, which leaves
    // the rest in place.
    std::string good = tape_test::t64_file({{"A", 0x0801, sample(20, 1)}, {"B", 0x0801, sample(20, 2)}});
    struct Case {
        const char *what;
        std::string contents;
    } cases[] = {
        {"no magic", "C65 tape image file" + good.substr(19)},
        {"short header", good.substr(0, 50)},
        {"directory cut", good.substr(0, 64 + 40)},
        {"more used than entries", tape_test::t64_file({{"A", 0x0801, sample(20, 1)}}, 3)},
    };
    for (const Case &c : cases) {
        t64_t *t = open_t64(c.contents);
        EXPECT_EQ(t, nullptr) << c.what;
        if (t != nullptr) {
            t64_close(t);
        }
    }
    // a data offset beyond the file: the entry shrinks to nothing and reads -1
    std::string far = good;
    // Byte 9 of the second record belongs to its data offset, which becomes at least 0x7f00, far
    // past the two 20-byte files. The archive still opens and the entry can be chosen; only its
    // read fails.
    far[64 + 32 + 9] = 0x7f;
    t64_t *t = open_t64(far);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t64_seek_to_file(t, 1), 0);
    EXPECT_EQ(read_all(t), "<error>");
    t64_close(t);
}

TEST(TapeContents, ListsTheFilesOfT64AndTapImages)
{
    std::string dir = okra_test::make_temp_dir("contents");
    okra_test::write_file(dir + "/a.t64", tape_test::t64_file({{"ONE", 0x0801, sample(254, 1)},
                                                              {"TWO", 0x1000, sample(255, 2)}}));
    tape_contents_t c;
    ASSERT_TRUE(tape_contents_read((dir + "/a.t64").c_str(), &c));
    EXPECT_EQ(std::string((const char *)c.name), "TESTTAPE                ");
    ASSERT_EQ(c.files.size(), 2u);
    EXPECT_EQ(std::string((const char *)c.files[0].name, 3), "ONE");
    EXPECT_STREQ(c.files[0].type, " PRG ");
    EXPECT_EQ(c.files[0].size, 1);  // 254 bytes: one block
    EXPECT_EQ(c.files[1].size, 2);

    tape_test::TapWriter w(1);
    w.program("ON TAPE", 0x0801, sample(300, 3));
    // Only a header block is written, with start and end both 0: the file is listed all the same,
    // with 0 blocks.
    std::vector<uint8_t> seq = tape_test::header_block(4, 0, 0, "SEQFILE");
    w.block(seq, 1200);
    okra_test::write_file(dir + "/b.tap", w.file());
    // c still holds the T64's listing; the count of two below shows that a new read replaces it.
    ASSERT_TRUE(tape_contents_read((dir + "/b.tap").c_str(), &c));
    EXPECT_EQ(std::string((const char *)c.name), "C64-TAPE-RAW");
    ASSERT_EQ(c.files.size(), 2u);
    EXPECT_EQ(std::string((const char *)c.files[0].name, 7), "ON TAPE");
    EXPECT_EQ(c.files[0].size, 2);
    EXPECT_STREQ(c.files[1].type, " SEQ ");
    EXPECT_EQ(c.files[1].size, 0);

    okra_test::write_file(dir + "/c.bin", "not a tape");
    EXPECT_FALSE(tape_contents_read((dir + "/c.bin").c_str(), &c));

    // the common listing record: header name, entries in order, no free count
    image_contents_t *listing = image_contents_read_tape((dir + "/a.t64").c_str());
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(std::string((const char *)listing->name), "TESTTAPE                ");
    EXPECT_EQ(listing->blocks_free, -1);
    ASSERT_NE(listing->file_list, nullptr);
    EXPECT_EQ(std::string((const char *)listing->file_list->name, 3), "ONE");
    EXPECT_STREQ((const char *)listing->file_list->type, " PRG ");
    ASSERT_NE(listing->file_list->next, nullptr);
    EXPECT_EQ(listing->file_list->next->size, 2u);
    EXPECT_EQ(listing->file_list->next->prev, listing->file_list);
    EXPECT_EQ(listing->file_list->next->next, nullptr);
    image_contents_destroy(listing);
    EXPECT_EQ(image_contents_read_tape((dir + "/c.bin").c_str()), nullptr);
}

}  // namespace
