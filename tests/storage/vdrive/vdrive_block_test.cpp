// Block and memory commands: direct-access buffers, U1/U2, B-R/B-W, B-A/B-F,
// B-P, M-R/M-W/M-E and the CMD FD job queue.
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

TEST(VdriveBlock, UserReadInEveryParameterSpelling)
{
    std::string dir = make_dir("u1");
    std::string path = new_image(dir, "a.d64", 1541, "TEST,01");
    unit_t u(path);
    const char *spellings[] = {"U1: 2 0 18 0", "U1 2,0,18,0", "UA:2\x1d" "0\x1d" "18\x1d" "0", "U1#2 0 18 0"};
    for (const char *text : spellings) {
        ASSERT_EQ(u.open("#", 2), 0);
        EXPECT_EQ(u.command(text), "00, OK,00,00") << text;
        // U1 leaves the pointer at 0: the whole block.
        std::string block = u.read_channel(2, 300);
        ASSERT_GE(block.size(), 255u) << text;
        EXPECT_EQ((uint8_t)block[0], 18);
        EXPECT_EQ((uint8_t)block[1], 1);
        EXPECT_EQ(block.substr(144, 4), "TEST");
        u.close(2);
    }
    // "U-" with a shifted R or W stands for U1 and U2.
    ASSERT_EQ(u.open("#", 2), 0);
    EXPECT_EQ(u.command("U-\xd2 2 0 18 1"), "00, OK,00,00");
    std::string dirblock = u.read_channel(2, 300);
    EXPECT_EQ((uint8_t)dirblock[1], 0xff);
    EXPECT_EQ(u.command("U-\xd7 2 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.command("U-X 2 0 1 0"), "30,SYNTAX ERROR,00,00");
    u.close(2);
    EXPECT_EQ(u.command("U1: 5 0 18 0"), "70,NO CHANNEL,00,00");
    ASSERT_EQ(u.open("#", 2), 0);
    EXPECT_EQ(u.command("U1: 2 0 18 0X"), "30,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.command("U1: 2 0 18 0 Z"), "30,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.command("U1:2"), "30,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.command("U1: 2 0 36 0"), "66,ILLEGAL TRACK OR SECTOR,36,00");
    EXPECT_EQ(u.command("U1: 2 1 18 0"), "74,DRIVE NOT READY,00,00");
}

TEST(VdriveBlock, UserReadDeliversTheWholeBlockWhateverCameBefore)
{
    std::string dir = make_dir("u1len");
    std::string path = new_image(dir, "a.d64", 1541, "TEST,01");
    unit_t u(path);
    // B-R of 18/1 (byte 0 is 0) leaves a one-byte buffer end, B-P a pointer;
    // U1 of 18/0 afterwards reads all 256 bytes from byte 0, with EOI on the last.
    const std::vector<std::string> before[] = {{}, {"B-R 2 0 18 1"}, {"B-R 2 0 18 1", "B-P 2 200"}, {"U1 2 0 18 1"}};
    for (const auto &commands : before) {
        ASSERT_EQ(u.open("#", 2), 0);
        for (const std::string &c : commands) {
            EXPECT_EQ(u.command(c.c_str()), "00, OK,00,00") << c;
        }
        EXPECT_EQ(u.command("U1 2 0 18 0"), "00, OK,00,00");
        std::string block = u.read_channel(2, 300);
        ASSERT_EQ(block.size(), 256u) << commands.size();
        EXPECT_EQ((uint8_t)block[0], 18);
        EXPECT_EQ((uint8_t)block[1], 1);
        EXPECT_EQ(block.substr(144, 4), "TEST");
        u.close(2);
    }
}

TEST(VdriveBlock, BufferReadWriteAndPointer)
{
    std::string dir = make_dir("br");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    ASSERT_EQ(u.open("#", 3), 0);
    // A fresh buffer reads from byte 1 to 255, then starts again at 1.
    std::string all = u.read_channel(3, 300);
    EXPECT_EQ(all.size(), 255u);
    // B-R of 18/1 on a fresh disk: byte 0 is 0, so only byte 1 (0xFF) follows.
    EXPECT_EQ(u.command("B-R 3 0 18 1"), "00, OK,00,00");
    std::string one = u.read_channel(3, 10);
    EXPECT_EQ(one, "\xff");
    // B-P, write bytes, B-W stores the pointer - 1 in byte 0.
    EXPECT_EQ(u.command("B-P 3 1"), "00, OK,00,00");
    for (char c : std::string("HELLO")) {
        vdrive_iec_write(u.v, (uint8_t)c, 3);
    }
    EXPECT_EQ(u.command("B-A 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.command("B-W 3 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.command("B-R 3 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.read_channel(3, 10), "HELLO");
    EXPECT_EQ(u.command("B-P 9 1"), "70,NO CHANNEL,00,00");
    EXPECT_EQ(u.command("B-R"), "00, OK,00,00");
    EXPECT_EQ(u.command("B-E 3 0 1 0"), "00, OK,00,00");
}

TEST(VdriveBlock, AllocateAndFree)
{
    std::string dir = make_dir("ba");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    EXPECT_EQ(u.command("B-A 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.free_blocks(), 663);
    // In use: the block that follows in interleave order is named and left free.
    EXPECT_EQ(u.command("B-A 0 1 0"), "65,NO BLOCK,01,10");
    EXPECT_EQ(u.free_blocks(), 663);
    EXPECT_EQ(u.command("B-F 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.command("B-F 0 1 0"), "00, OK,00,00");
    EXPECT_EQ(u.free_blocks(), 664);
    EXPECT_EQ(u.command("B-A 0 36 0"), "66,ILLEGAL TRACK OR SECTOR,36,00");
    EXPECT_EQ(u.command("B-A 0 1 21"), "66,ILLEGAL TRACK OR SECTOR,01,21");
    EXPECT_EQ(u.command("B-A 1 1 0"), "74,DRIVE NOT READY,00,00");
}

TEST(VdriveMemory, WriteReadAndExecute)
{
    std::string dir = make_dir("mem");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    EXPECT_EQ(u.command(std::string("M-W\x00\x03\x04" "ABCD", 10)), "00, OK,00,00");
    u.send(std::string("M-R\x00\x03\x04", 6));
    EXPECT_EQ(u.reply(), "ABCD\r");
    // Addresses wrap within 32 KiB.
    u.send(std::string("M-R\x00\x83\x02", 6));
    EXPECT_EQ(u.reply(), "AB\r");
    // Count 0 reads 256 bytes; the reply and its carriage return both fit.
    u.send(std::string("M-R\x00\x03\x00", 6));
    std::string big = u.reply();
    ASSERT_EQ(big.size(), 257u);
    EXPECT_EQ(big.substr(0, 4), "ABCD");
    EXPECT_EQ(big.back(), '\r');
    // A missing count reads one byte.
    u.send(std::string("M-R\x01\x03", 5));
    EXPECT_EQ(u.reply(), "B\r");
    EXPECT_EQ(u.command(std::string("M-W\x00\x03\x05" "AB", 8)), "30,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.command(std::string("M-W\x00\x90\x01" "Z", 7)), "00, OK,00,00");
    EXPECT_EQ(u.command(std::string("M-E\x00\x03", 5)), "00, OK,00,00");
    // After a reply the next read gives the OK message again.
    u.send(std::string("M-R\x00\x03\x01", 6));
    EXPECT_EQ(u.reply(), "A\r");
    EXPECT_EQ(u.status(), "00, OK,00,00");
}

TEST(VdriveMemory, CmdFdIdentityAndJobQueue)
{
    std::string dir = make_dir("jobs");
    std::string path = new_image(dir, "a.d1m", 1000, "FD,01");
    unit_t u(path);
    u.send(std::string("M-R\xa0\xfe\x06", 6));
    EXPECT_EQ(u.reply(), "CMD FD\r");
    u.send(std::string("M-R\xf0\xfe\x01", 6));
    EXPECT_EQ(u.reply(), "2\r");
    // Job slot 0: read native track 1 sector 1 (the partition header) to $0300.
    EXPECT_EQ(u.command(std::string("M-W\x00\x28\x02\x01\x01", 8)), "00, OK,00,00");
    EXPECT_EQ(u.command(std::string("M-W\x28\x00\x01\x80", 7)), "00, OK,00,00");
    u.send(std::string("M-R\x28\x00\x01", 6));
    EXPECT_EQ(u.reply(), std::string("\x00\r", 2));
    u.send(std::string("M-R\x02\x03\x02", 6));
    EXPECT_EQ(u.reply(), std::string("H\0\r", 3));
    // Write it back to a free block, then read that with U1.
    EXPECT_EQ(u.command(std::string("M-W\x00\x28\x02\x05\x07", 8)), "00, OK,00,00");
    EXPECT_EQ(u.command(std::string("M-W\x28\x00\x01\x90", 7)), "00, OK,00,00");
    u.send(std::string("M-R\x28\x00\x01", 6));
    EXPECT_EQ(u.reply(), std::string("\x00\r", 2));
    ASSERT_EQ(u.open("#", 2), 0);
    EXPECT_EQ(u.command("U1 2 0 5 7"), "00, OK,00,00");
    EXPECT_EQ(u.read_channel(2, 300).substr(2, 1), "H");
    // Jobs without an action and unknown codes.
    EXPECT_EQ(u.command(std::string("M-W\x28\x00\x02\x84\x82", 8)), "00, OK,00,00");
    u.send(std::string("M-R\x28\x00\x02", 6));
    EXPECT_EQ(u.reply(), std::string("\x01\x00\r", 3));
    EXPECT_EQ(u.command(std::string("M-W\x28\x00\x01\xfe", 7)), "00, OK,00,00");
    u.send(std::string("M-R\x28\x00\x01", 6));
    EXPECT_EQ(u.reply(), "\xfe\r");
}

}  // namespace
