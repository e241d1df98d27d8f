// The SPI flash bit by bit and the SD card byte by byte.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chips/storage/sdcard.h"
#include "chips/memory/spi_flash.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// --- SPI flash ---

// Data out after every rising edge, one entry per clock.
std::vector<int> spi_bits(const std::vector<uint8_t> &bytes)
{
    std::vector<int> in;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) {
            spi_flash_write_data((b >> i) & 1);
            spi_flash_write_clock(1);
            in.push_back(spi_flash_read_data());
            spi_flash_write_clock(0);
        }
    }
    return in;
}

// A whole transaction: select, the bytes, deselect. An answer's first bit is
// out after the edge that loaded it, the last edge of the byte before: the
// answer bytes are read from bit 7 of the previous byte on.
std::vector<uint8_t> spi(const std::vector<uint8_t> &bytes)
{
    spi_flash_write_select(0);
    std::vector<int> bits = spi_bits(bytes);
    spi_flash_write_select(1);
    std::vector<uint8_t> in(bytes.size(), 0);
    for (size_t i = 0; i + 1 < bits.size(); ++i) {
        size_t n = i + 1;  // shifted by one clock
        in[n / 8] = uint8_t(in[n / 8] | (bits[i] << (7 - n % 8)));
    }
    return in;
}

struct SpiRig {
    std::vector<uint8_t> array;
    explicit SpiRig(uint32_t size) : array(size, 0xff) { spi_flash_set_image(array.data(), size); }
    ~SpiRig() { spi_flash_set_image(nullptr, 0); }
};

TEST(SpiFlash, IdentificationByArraySizeAndStatus)
{
    const std::pair<uint32_t, uint32_t> rows[] = {
        {2u << 20, 0x1c7003}, {4u << 20, 0x1c7006}, {8u << 20, 0x1c700c}, {16u << 20, 0x1c7018}, {1u << 20, 0x1c7018}};
    for (auto [size, id] : rows) {
        SpiRig rig(size);
        std::vector<uint8_t> in = spi({0x9f, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ((uint32_t(in[4]) << 16) | (in[5] << 8) | in[6], id) << size;
    }
    SpiRig rig(2u << 20);
    EXPECT_EQ(spi({0x05, 0})[1], 0x01);
}

TEST(SpiFlash, ProgramClearsBitsReadStreamsAndWraps)
{
    SpiRig rig(2u << 20);
    spi({0x02, 0x00, 0x00, 0xfe, 0x0f, 0x12, 0x34});  // across a page boundary, no wrap
    EXPECT_EQ(rig.array[0xfe], 0x0f);
    EXPECT_EQ(rig.array[0x100], 0x34);
    spi({0x02, 0x00, 0x00, 0xfe, 0xf3});
    EXPECT_EQ(rig.array[0xfe], 0x03) << "programming only clears bits";
    rig.array[0x1fffff] = 0x5a;
    rig.array[0] = 0xa5;
    std::vector<uint8_t> in = spi({0x03, 0x1f, 0xff, 0xff, 0, 0, 0});
    EXPECT_EQ(in[4], 0x5a);
    EXPECT_EQ(in[5], 0xa5) << "reads wrap at the end of the array";
}

TEST(SpiFlash, BlockEraseTakesTheWholeBlockWithoutWriteEnable)
{
    SpiRig rig(4u << 20);
    rig.array[0x30000] = rig.array[0x3ffff] = rig.array[0x40000] = rig.array[0x2ffff] = 0;
    spi({0xd8, 0x03, 0x12, 0x34});
    EXPECT_EQ(rig.array[0x30000], 0xff);
    EXPECT_EQ(rig.array[0x3ffff], 0xff);
    EXPECT_EQ(rig.array[0x40000], 0x00);
    EXPECT_EQ(rig.array[0x2ffff], 0x00);
    std::string out = okra_test::captured_stdout([] { spi({}); });
    EXPECT_NE(out.find("spi_flash_write_select: unknown flash command: 00"), std::string::npos) << out;
}

TEST(SpiFlash, ModuleKeepsTheArrayAndAReadInProgress)
{
    std::string dir = okra_test::make_temp_dir("spi");
    std::string path = dir + "/s.vsf";
    SpiRig rig(2u << 20);
    rig.array[0x10] = 0x81;
    rig.array[0x11] = 0x42;
    spi_flash_write_select(0);
    std::vector<int> first = spi_bits({0x03, 0x00, 0x00, 0x10});
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) { return spi_flash_snapshot_write(s); }), 0);
    spi_flash_write_select(1);
    rig.array[0x10] = 0;
    ASSERT_EQ(okra_test::read_snapshot(path, [](snapshot_t *s) { return spi_flash_snapshot_read(s); }), 0);
    EXPECT_EQ(rig.array[0x10], 0x81);
    std::vector<int> rest = spi_bits({0, 0});
    spi_flash_write_select(1);
    int got = first.back();
    for (int i = 0; i < 15; ++i) {
        got = got << 1 | rest[size_t(i)];
    }
    EXPECT_EQ(got, 0x8142) << "the byte being shifted out, then the next";
}

// --- SD card ---

void sd_command(uint8_t cmd, uint32_t arg, int extra)
{
    sdcard_write_byte(0xff);
    sdcard_write_byte(cmd);
    for (int i = 3; i >= 0; --i) {
        sdcard_write_byte(uint8_t(arg >> (8 * i)));
    }
    sdcard_write_byte(0x95);  // CRC, not checked
    for (int i = 0; i < extra; ++i) {
        sdcard_write_byte(0xff);
    }
}

// Frame lengths: 8 bytes for CMD0, 9 for CMD8/9/10/16, 10 for the rest.
void sd(uint8_t cmd, uint32_t arg = 0)
{
    int n = cmd == 0x40 ? 1 : (cmd == 0x48 || cmd == 0x49 || cmd == 0x4a || cmd == 0x50) ? 2 : 3;
    sd_command(cmd, arg, n);
}

std::vector<uint8_t> sd_read(int n)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(sdcard_read_byte());
    }
    return v;
}

struct SdRig {
    std::string path;
    explicit SdRig(int type, bool writable = true)
    {
        path = okra_test::make_temp_dir("sd") + "/card.img";
        std::vector<char> image(8 * 512);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = char(i / 512 * 16 + (i & 15));
        }
        std::ofstream(path, std::ios::binary).write(image.data(), image.size());
        sdcard_set_card_type(type);
        EXPECT_EQ(sdcard_open_image(path.c_str(), writable), 0);
        sd(0x40);
    }
    ~SdRig() { sdcard_close_image(); }
    std::vector<char> file()
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }
};

TEST(SdCard, ResetAnswerThenIdentification)
{
    SdRig rig(SDCARD_TYPE_SD);
    EXPECT_EQ(sd_read(8), (std::vector<uint8_t>{0, 1, 1, 0, 1, 1, 0, 1}));
    // Each answer is read whole: a token (but for the interface condition,
    // which starts at the counter's second step), the bytes, 0x00 and 0x01.
    sd(0x48);
    std::vector<uint8_t> cond = sd_read(514);
    EXPECT_EQ(std::vector<uint8_t>(cond.begin(), cond.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(cond[511], 0x00);
    EXPECT_EQ(cond[512], 0x00);
    EXPECT_EQ(cond[513], 0x01);
    sd(0x4a);
    std::vector<uint8_t> cid = sd_read(515);
    EXPECT_EQ(cid[0], 0xfe);
    EXPECT_EQ(cid[1], 0x00);
    EXPECT_EQ(cid[5], 0x16);
    EXPECT_EQ(cid[17], 0x00) << "the ring is empty after the 16 bytes";
    sd(0x7a);
    EXPECT_EQ(sd_read(3), (std::vector<uint8_t>{0xfe, 0x00, 0x80}));
    sd_read(512);
    sdcard_set_card_type(SDCARD_TYPE_MMC);
    sd(0x48);
    EXPECT_EQ(sd_read(4), (std::vector<uint8_t>{0xfe, 0, 0, 0})) << "no interface condition on MMC";
}

TEST(SdCard, BlockReadsBySdhcBlockOrByteOffset)
{
    for (int type : {SDCARD_TYPE_SDHC, SDCARD_TYPE_SD}) {
        SdRig rig(type);
        sd(0x51, type == SDCARD_TYPE_SDHC ? 3 : 1536);
        // token at step 1, the block's bytes, then 0x00 and 0x01
        std::vector<uint8_t> b = sd_read(515);
        EXPECT_EQ(b[0], 0xfe) << type;
        EXPECT_EQ(b[1], 0x30) << type;
        EXPECT_EQ(b[2], 0x31) << type;
        EXPECT_EQ(b[511], 0x3e) << type;
        EXPECT_EQ(b[512], 0x3f) << type;
        EXPECT_EQ(b[513], 0x00);
        EXPECT_EQ(b[514], 0x01);
        EXPECT_EQ(sdcard_read_byte(), 0x01) << "and from then on";
    }
    SdRig rig(SDCARD_TYPE_SD);
    sd(0x51, 7 * 512 + 256);  // half a block before the end
    std::vector<uint8_t> b = sd_read(515);
    EXPECT_EQ(b[256], 0x7f);
    EXPECT_EQ(b[257], 0x00) << "past the end of the image";
    EXPECT_EQ(b[514], 0x01);
}

TEST(SdCard, BlockWriteAfterTheTokenConsumesTheCrc)
{
    SdRig rig(SDCARD_TYPE_SDHC);
    sd(0x58, 2);
    sdcard_write_byte(0xff);
    sdcard_write_byte(0xfe);
    for (int i = 0; i < 512; ++i) {
        sdcard_write_byte(uint8_t(0xc0 ^ i));
    }
    sdcard_write_byte(0x12);
    sdcard_write_byte(0x34);
    EXPECT_EQ(sdcard_read_byte(), 0xff);
    sd(0x51, 2);
    std::vector<uint8_t> b = sd_read(3);
    EXPECT_EQ(b[1], 0xc0);
    EXPECT_EQ(b[2], 0xc1);
    sdcard_close_image();
    std::vector<char> f = rig.file();
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(uint8_t(f[1024 + 511]), uint8_t(0xc0 ^ 511));
    EXPECT_EQ(uint8_t(f[1536]), 0x30) << "the CRC bytes are not data";
}

TEST(SdCard, MissingOrReadOnlyCardConsumesAWriteWithoutWriting)
{
    for (bool missing : {true, false}) {
        SdRig rig(SDCARD_TYPE_SD, false);
        if (missing) {
            sdcard_close_image();
        }
        EXPECT_EQ(sdcard_is_card_missing(), missing ? 1 : 0);
        sd(0x58, 0);
        sdcard_write_byte(0xfe);
        for (int i = 0; i < 514; ++i) {
            sdcard_write_byte(0x00);
        }
        EXPECT_EQ(sdcard_read_byte(), 0xff);
        sd(0x4a);
        EXPECT_EQ(sd_read(2)[1], missing ? 0x00 : 0x00);
        sdcard_close_image();
        EXPECT_EQ(rig.file()[5], 5);
    }
    EXPECT_EQ(sdcard_open_image("/nonexistent/card.img", 1), 1);
    EXPECT_EQ(sdcard_is_card_missing(), 1);
}

// A block that does not reach the image (here: the file size limit) is told
// in the log with its place; the image keeps what it had.
TEST(SdCard, ABlockTheImageDoesNotTakeIsLogged)
{
    SdRig rig(SDCARD_TYPE_SD);
    auto write_block = [](uint32_t offset) {
        sd(0x58, offset);
        sdcard_write_byte(0xfe);
        for (int i = 0; i < 512 + 2; ++i) {
            sdcard_write_byte(0x5a);
        }
        EXPECT_EQ(sdcard_read_byte(), 0xff);
    };
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 8 * 512;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string out = okra_test::captured_stdout([&] { write_block(8 * 512); });
    std::string fine = okra_test::captured_stdout([&] { write_block(512); });
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(out.find("Could not write the block at offset 4096 of card image " + rig.path), std::string::npos)
        << out;
    EXPECT_EQ(fine.find("Could not write"), std::string::npos) << fine;
    sdcard_close_image();
    std::vector<char> f = rig.file();
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(f[512], 0x5a);
}

// A block wholly past the end of the image reads as zeros, never as what an
// earlier answer left unread in the card.
TEST(SdCard, ABlockPastTheImageReadsAsZeros)
{
    SdRig rig(SDCARD_TYPE_SDHC);
    sd(0x51, 1);
    EXPECT_EQ(sd_read(3), (std::vector<uint8_t>{0xfe, 0x10, 0x11}));  // the rest stays unread
    sd(0x51, 20);
    std::vector<uint8_t> b = sd_read(515);
    EXPECT_EQ(b[0], 0xfe);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1, b.begin() + 514), std::vector<uint8_t>(513, 0x00));
    EXPECT_EQ(b[514], 0x01);
}

// A block read gives its start token (twice with the trigger mode's byte of
// latency), all of the block's bytes in order, then the trailer: 0x00 and
// 0x01, followed by 0x01 in direct mode and 0x00 in trigger mode.
TEST(SdCard, EveryByteOfABlockInBothReadModes)
{
    for (int trigger : {0, 1}) {
        SdRig rig(SDCARD_TYPE_SDHC);
        sdcard_set_trigger_mode(trigger);
        sd(0x51, 5);
        std::vector<uint8_t> b = sd_read(1 + trigger + 512 + 4);
        std::vector<uint8_t> expect(1 + trigger, 0xfe);
        for (int i = 0; i < 512; ++i) {
            expect.push_back(uint8_t(5 * 16 + (i & 15)));
        }
        uint8_t after = trigger ? 0x00 : 0x01;
        expect.insert(expect.end(), {0x00, 0x01, after, after});
        EXPECT_EQ(b, expect) << "trigger mode " << trigger;
    }
}

// Answers read whole leave nothing behind for the next one.
TEST(SdCard, AnAnswerReadWholeLeavesNothingForTheNext)
{
    SdRig rig(SDCARD_TYPE_SD);
    sd(0x7a);
    EXPECT_EQ(sd_read(3), (std::vector<uint8_t>{0xfe, 0x00, 0x80}));
    sd_read(512 + 1);
    sd(0x77);
    EXPECT_EQ(sd_read(3), (std::vector<uint8_t>{0xfe, 0x01, 0x00}));
}

}  // namespace
