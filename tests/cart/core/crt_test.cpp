// The .crt reader and writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cart/core/crt.h"
#include "crt_builder.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Chip;
using crt_test::Crt;

// The readers take file names, not buffers, so a built image has to reach the disk first. The name
// can be chosen because crt_getid and crt_open are given nothing but the path.
std::string put(const Bytes &b, const char *name = "t.crt")
{
    std::string path = okra_test::make_temp_dir("crt") + "/" + name;
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

TEST(CrtOpen, RefusesBrokenHeaders)
{
    struct Case {
        const char *what;
        Bytes file;
    };
    // Each broken header below departs from a default Crt in one respect, so a refusal can be put
    // down to that field alone. The third signature differs from the good one only in its
    // sixteenth character, so matching a prefix is not enough to pass.
    Crt c128;
    c128.signature = "C128 CARTRIDGE  ";
    Crt vic20;
    vic20.signature = "VIC20 CARTRIDGE ";
    Crt other;
    other.signature = "C64 CARTRIDGE  X";
    Crt short_len;
    short_len.header_length = 0x20;
    Bytes truncated = build(Crt{});
    // One byte short of the 0x40-byte header.
    truncated.resize(63);
    const Case cases[] = {
        {"short file", truncated}, {"C128", build(c128)},       {"VIC-20", build(vic20)},
        {"garbage", build(other)}, {"length 0x20", build(short_len)},
    };
    for (const Case &c : cases) {
        crt_header_t header;
        FILE *fd = crt_open(put(c.file).c_str(), &header);
        EXPECT_EQ(fd, nullptr) << c.what;
        // Reached only when a bad header was accepted. The check above is an EXPECT, so the loop
        // goes on with the other cases and must not leak the handle.
        if (fd != nullptr) {
            fclose(fd);
        }
    }
    EXPECT_EQ(crt_open(nullptr, nullptr), nullptr);
}

TEST(CrtOpen, LongHeaderNewVersionAndSignedType)
{
    Crt c;
    // The header says it is 0x60 bytes long, so the first packet lies at 0x60. A reader that
    // assumed 0x40 would look for the packet inside the header.
    c.header_length = 0x60;
    c.version = 0x0300;
    // The type is a signed 16-bit number: 0xff99 is 0x10000 - 0x67, which is -103, the value
    // crt_getid must return below.
    c.type = 0xff99;
    c.exrom = 1;
    c.game = 0;
    c.name = std::string(40, 'N');
    c.chips.push_back({.bank = 5, .data = bank(0xa5, 16)});
    std::string path = put(build(c));
    crt_header_t header;
    FILE *fd = crt_open(path.c_str(), &header);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(header.version, 0x0300);
    EXPECT_EQ(header.exrom, 1);
    EXPECT_EQ(header.game, 0);
    EXPECT_EQ(header.machine_class, CRT_MACHINE_C64);
    // The name field holds 32 bytes and is full here. All 32 characters survive, and building a
    // std::string from the field relies on a terminator after them.
    EXPECT_EQ(std::string(header.name), std::string(32, 'N'));
    crt_chip_header_t chip;
    ASSERT_EQ(crt_read_chip_header(&chip, fd), 0);  // found at 0x60
    EXPECT_EQ(chip.bank, 5);
    EXPECT_EQ(chip.size, 16);
    fclose(fd);
    EXPECT_EQ(crt_getid(path.c_str()), -103);
    // A hundred zero bytes are long enough for a header but carry no signature, so there is no
    // type to report.
    EXPECT_EQ(crt_getid(put(Bytes(100, 0)).c_str()), -1);
}

TEST(CrtChips, RefusesBadPacketHeaders)
{
    struct Case {
        const char *what;
        Chip chip;
    };
    // The packet length counts its own 16-byte header, so 15 cannot be right, and 16 + 15 leaves
    // room for 15 of the 16 data bytes. The last case would end at 0xf000 + 0x2000 = 0x11000, past
    // the 64 KiB address space.
    const Case cases[] = {
        {"magic", {.data = bank(1, 16), .magic = "CHIQ"}},
        {"length below 16", {.data = bank(1, 16), .length = 15}},
        {"size past the packet", {.data = bank(1, 16), .length = 16 + 15}},
        {"past $10000", {.load = 0xf000, .data = bank(1, 0x2000)}},
    };
    for (const Case &c : cases) {
        Crt crt;
        crt.chips.push_back(c.chip);
        crt_header_t header;
        FILE *fd = crt_open(put(build(crt)).c_str(), &header);
        // The file header is sound in every case, so the open has to succeed and the refusal must
        // come from the packet reader.
        ASSERT_NE(fd, nullptr);
        crt_chip_header_t chip;
        EXPECT_EQ(crt_read_chip_header(&chip, fd), -1) << c.what;
        fclose(fd);
    }
}

TEST(CrtChips, PaddingIsSkippedAndTheEndOfTheMapFits)
{
    Crt crt;
    // This packet ends at 0xe000 + 0x2000 = 0x10000 exactly, the highest end that is still
    // accepted.
    crt.chips.push_back({.load = 0xe000, .data = bank(0x11), .padding = 0x10});
    crt.chips.push_back({.bank = 1, .load = 0x8000, .data = bank(0x22, 0x100)});
    crt_header_t header;
    FILE *fd = crt_open(put(build(crt)).c_str(), &header);
    ASSERT_NE(fd, nullptr);
    std::vector<uint8_t> raw(CRT_RAW_BUFFER_SIZE);
    crt_chip_header_t chip;
    ASSERT_EQ(crt_read_chip_header(&chip, fd), 0);
    // The bytes left in the packet once its header and data are taken off.
    EXPECT_EQ(chip.skip, 0x10u);
    // Data that would end beyond the raw buffer is refused.
    EXPECT_EQ(crt_read_chip(raw.data(), CRT_RAW_BUFFER_SIZE - 0x1fff, &chip, fd), -1);
    // The refused offset was one too high: it would have ended at the buffer size plus one. This
    // one fills the buffer to its last byte. It reads the same packet, so the refusal must not
    // have consumed any of the data.
    ASSERT_EQ(crt_read_chip(raw.data(), CRT_RAW_BUFFER_SIZE - 0x2000, &chip, fd), 0);
    EXPECT_EQ(raw[CRT_RAW_BUFFER_SIZE - 1], 0x11);
    // Finding the second header proves that the read before it also stepped over the 0x10 padding
    // bytes. Otherwise the magic would be looked for in the padding.
    ASSERT_EQ(crt_read_chip_header(&chip, fd), 0);
    EXPECT_EQ(chip.bank, 1);
    EXPECT_EQ(chip.start, 0x8000);
    ASSERT_EQ(crt_read_chip(raw.data(), 0, &chip, fd), 0);
    // Data lands at the offset passed in, here 0, whatever load address the packet names.
    EXPECT_EQ(raw[0xff], 0x22);
    EXPECT_EQ(crt_read_chip_header(&chip, fd), -1);  // end of file
    fclose(fd);
}

TEST(CrtWrite, HeaderFieldsAndPacketsReadBack)
{
    std::string path = okra_test::make_temp_dir("crtw") + "/w.crt";
    FILE *fd = crt_create(path.c_str(), 32, 1, 0, std::string(40, 'x').c_str());
    ASSERT_NE(fd, nullptr);
    Bytes data = bank(0x5a);
    // Filled by position: bank 3, start 0xa000 and size 0x2000 are the last three, as the
    // read-back below confirms.
    crt_chip_header_t chip = {0, 0, 3, 0xa000, 0x2000};
    ASSERT_EQ(crt_write_chip(data.data(), &chip, fd), 0);
    // The close comes before the file is examined, because the image only takes its place under
    // the path at that point. The 1 says that all packets were written.
    ASSERT_EQ(crt_close_written(fd, 1), 0);

    std::string file = okra_test::read_file(path);
    // Header, packet header and data: 64 + 16 + 8192 bytes, with no padding.
    ASSERT_EQ(file.size(), 0x40u + 16 + 0x2000);
    EXPECT_EQ(file.substr(0, 16), "C64 CARTRIDGE   ");
    EXPECT_EQ((uint8_t)file[0x18], 1);  // EXROM inactive
    EXPECT_EQ((uint8_t)file[0x19], 0);  // GAME active
    // The writer cuts the name to 31 characters and keeps the last byte zero, while the reader
    // also accepts a name that fills all 32.
    EXPECT_EQ(file.substr(0x20, 32), std::string(31, 'x') + '\0');
    crt_header_t header;
    fd = crt_open(path.c_str(), &header);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(header.type, 32);
    crt_chip_header_t back;
    ASSERT_EQ(crt_read_chip_header(&back, fd), 0);
    EXPECT_EQ(back.bank, 3);
    EXPECT_EQ(back.start, 0xa000);
    EXPECT_EQ(back.skip, 0u);
    fclose(fd);
    EXPECT_EQ(crt_create(nullptr, 0, 0, 0, "n"), nullptr);
}

TEST(CrtWrite, AFailedWriteLeavesTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("crtf");
    std::string path = dir + "/old.crt";
    okra_test::write_file(path, "old image");
    FILE *fd = crt_create_v11(path.c_str(), 36, 1, 0, 0, "RR");
    ASSERT_NE(fd, nullptr);
    // Creating the writer leaves the path alone, so a failure at any point before the close costs
    // nothing.
    EXPECT_EQ(okra_test::read_file(path), "old image");
    ASSERT_EQ(crt_close_written(fd, 0), -1);  // a packet failed: dropped
    EXPECT_EQ(okra_test::read_file(path), "old image");
    // The same path can be written again after the dropped attempt, and this time the close
    // replaces the old contents.
    FILE *again = crt_create_vic20(path.c_str(), 1, 0, "V");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(crt_close_written(again, 1), 0);
    std::string file = okra_test::read_file(path);
    EXPECT_EQ(file.substr(0, 16), "VIC20 CARTRIDGE ");
    EXPECT_EQ((uint8_t)file[0x15], 0x00);
    EXPECT_EQ((uint8_t)file[0x14], 0x02);  // version 2.0
}


// A write-back goes where the user's file is: the file keeps its
// permissions, a symbolic link stays a link to the rewritten file, and
// something that is no regular file is never replaced.
TEST(CrtWrite, ReplacesTheFileBehindItsNameAndPermissions)
{
    std::string dir = okra_test::make_temp_dir("crtp");
    std::string path = dir + "/flash.crt";
    okra_test::write_file(path, "old image");
    // Owner-only permissions differ from what a newly created file usually gets, so a replacement
    // that forgot to copy them would show.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    FILE *fd = crt_create(path.c_str(), 32, 1, 0, "EF");
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(crt_close_written(fd, 1), 0);
    EXPECT_EQ(okra_test::read_file(path).substr(0, 16), "C64 CARTRIDGE   ");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string link = dir + "/link.crt";
    // The target is relative, so it has to be resolved from the link's own directory and not from
    // the working directory.
    ASSERT_EQ(symlink("flash.crt", link.c_str()), 0);
    // Puts the old contents back, so the signature found afterwards can only come from the write
    // through the link.
    okra_test::write_file(path, "old image");
    fd = crt_create_v11(link.c_str(), 36, 1, 1, 0, "RR");
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(crt_close_written(fd, 1), 0);
    EXPECT_EQ(okra_test::read_file(path).substr(0, 16), "C64 CARTRIDGE   ");
    // lstat looks at the link itself, where stat would follow it and report the regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    std::string fifo = dir + "/fifo.crt";
    // Nothing reads this FIFO, so a plain blocking open for writing would hang the test. The
    // refusal has to come before that.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(crt_create(fifo.c_str(), 32, 1, 0, "EF"), nullptr);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
