// Serial EEPROMs: the Microwire M93C86 bit by bit (commands, streaming reads,
// busy and ready, write protection, images, the module) and the two-wire
// 1 KiB EEPROM (bus reset, START/STOP, addressed writes and reads).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chips/memory/i2c_eeprom.h"
#include "chips/memory/m93c86.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// --- M93C86 ---

void mw_bits(uint32_t value, int n)
{
    // The highest bit goes first, and the data line is set before the rising clock edge that takes
    // it. The clock is left low, as the next command's select needs.
    for (int i = n - 1; i >= 0; --i) {
        m93c86_write_data((value >> i) & 1);
        m93c86_write_clock(1);
        m93c86_write_clock(0);
    }
}

// One command: select with the clock low, start bit, opcode, address, data.
void mw_command(uint32_t opcode, uint32_t address, int data_bits = 0, uint32_t data = 0, bool deselect = true)
{
    m93c86_write_clock(0);
    m93c86_write_select(1);
    // The start bit and two opcode bits go out as one group: WRITE (1) is sent as 101, READ (2) as
    // 110.
    mw_bits(4 | opcode, 3);
    // Ten bits address 1024 words of 16 bits.
    mw_bits(address, 10);
    if (data_bits) {
        mw_bits(data, data_bits);
    }
    // A read must keep the chip selected, since its data follows the address; such callers pass
    // false and drop select themselves.
    if (deselect) {
        m93c86_write_select(0);
    }
}

// Opcode 0 covers several commands, told apart by the top two address bits: 11 here allows writes,
// 00 below forbids them, 10 erases all and 01 writes all.
void mw_ewen() { mw_command(0, 0x300); }
void mw_ewds() { mw_command(0, 0x000); }

// Each bit is sampled after the rising edge, while the clock is high. The first pulse after the
// address already gives bit 15, so no extra pulse comes before the data.
uint16_t mw_word()
{
    uint16_t w = 0;
    for (int i = 0; i < 16; ++i) {
        m93c86_write_clock(1);
        w = uint16_t((w << 1) | m93c86_read_data());
        m93c86_write_clock(0);
    }
    return w;
}

std::vector<uint16_t> mw_read(uint32_t address, int words)
{
    mw_command(2, address, 0, 0, false);
    std::vector<uint16_t> out;
    // The address is sent once; the chip moves on to the next word by itself while it stays
    // selected.
    for (int i = 0; i < words; ++i) {
        out.push_back(mw_word());
    }
    m93c86_write_select(0);
    return out;
}

// Looks at the memory directly, not through the serial lines, so writes can be checked without
// relying on reads. The high byte comes first: word 5 is bytes 10 and 11.
uint16_t word_at(int n)
{
    const uint8_t *c = m93c86_contents();
    return uint16_t((c[n * 2] << 8) | c[n * 2 + 1]);
}

TEST(M93c86, WritesAndReadsStreamWithWrap)
{
    mw_ewen();
    mw_command(1, 1023, 16, 0xbeef);
    mw_command(1, 0, 16, 0x1234);
    mw_command(1, 1, 16, 0x5678);
    EXPECT_EQ(word_at(1023), 0xbeef);
    // The read starts at the last word, so the second and third words must come from addresses 0
    // and 1.
    EXPECT_EQ(mw_read(1023, 3), (std::vector<uint16_t>{0xbeef, 0x1234, 0x5678}));
    mw_command(3, 1);  // ERASE
    EXPECT_EQ(word_at(1), 0xffff);
    // The chip is shared by all the tests here, so each one leaves writes disabled for the next.
    mw_ewds();
}

TEST(M93c86, WriteProtectionRefusesEveryWrite)
{
    mw_ewen();
    // None of the commands below could leave this value in word 7, so any write that got through
    // would show.
    mw_command(1, 7, 16, 0x0102);
    mw_ewds();
    struct Row {
        const char *text;
        std::function<void()> command;
    } rows[] = {
        {"EEPROM: write not permitted for CMD 'write'", [] { mw_command(1, 7, 16, 0xaaaa); }},
        {"EEPROM: write not permitted for CMD 'erase'", [] { mw_command(3, 7); }},
        {"EEPROM: write not permitted for CMD 'erase all'", [] { mw_command(0, 0x200); }},
        {"EEPROM: write not permitted for CMD 'write all'", [] { mw_command(0, 0x100, 16, 0); }},
    };
    for (const Row &row : rows) {
        std::string out = okra_test::captured_stdout(row.command);
        EXPECT_NE(out.find(row.text), std::string::npos) << out;
        EXPECT_EQ(word_at(7), 0x0102) << row.text;
    }
}

TEST(M93c86, BusyAfterAWriteThenReadyButNotAfterErase)
{
    mw_ewen();
    mw_command(1, 9, 16, 0x4242);
    m93c86_write_select(1);
    // The first read after selecting again reports busy and the second ready, with no clock pulse
    // in between: the read itself ends the busy state.
    EXPECT_EQ(m93c86_read_data(), 0) << "busy";
    EXPECT_EQ(m93c86_read_data(), 1) << "ready";
    m93c86_write_select(0);
    mw_command(0, 0x100, 16, 0x1111, false);  // WRAL
    m93c86_write_select(0);
    m93c86_write_select(1);
    EXPECT_EQ(m93c86_read_data(), 0);
    EXPECT_EQ(m93c86_read_data(), 1);
    m93c86_write_select(0);
    // The first and the last word stand for the whole array that the command filled.
    EXPECT_EQ(word_at(0), 0x1111);
    EXPECT_EQ(word_at(1023), 0x1111);
    mw_command(3, 9);  // ERASE: no busy phase
    m93c86_write_select(1);
    EXPECT_EQ(m93c86_read_data(), 0) << "data out low, not busy";
    m93c86_write_select(0);
    mw_command(0, 0x200);  // ERAL
    EXPECT_EQ(word_at(500), 0xffff);
    mw_ewds();
}

TEST(M93c86, SelectRisingWithTheClockHighKeepsTheInput)
{
    mw_ewen();
    m93c86_write_clock(0);
    m93c86_write_select(1);
    mw_bits(2, 2);  // start bit and the first opcode bit
    m93c86_write_select(0);
    // The clock rises while the chip is deselected, so this edge must not count as a command bit.
    m93c86_write_clock(1);
    m93c86_write_select(1);  // clock high: the command goes on
    m93c86_write_clock(0);
    // The 1 completes start bit and opcode to 101. Had the select begun a new command, the bits
    // sent from here would be taken for another one and word 12 would not get 0x7777.
    mw_bits(1, 1);  // WRITE
    mw_bits(12, 10);
    mw_bits(0x7777, 16);
    m93c86_write_select(0);
    EXPECT_EQ(word_at(12), 0x7777);
    mw_ewds();
}

TEST(M93c86, ImageIsReadAndWrittenBackWholeOrNotAtAll)
{
    std::string dir = okra_test::make_temp_dir("eeprom");
    std::string path = dir + "/e.bin";
    // The full size of the chip, 1024 words of two bytes.
    std::vector<char> bytes(2048, 0);
    bytes[10] = 0x12;
    bytes[11] = 0x34;
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    ASSERT_EQ(m93c86_open_image(path.c_str(), 1), 0);
    EXPECT_EQ(word_at(5), 0x1234);
    mw_ewen();
    mw_command(1, 5, 16, 0x0f0f);
    // Writes the image back and leaves it open, so the file holds 0x0f0f before the failed attempt
    // below.
    ASSERT_EQ(m93c86_flush_image(), 0);
    auto read_file = [&] {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(read_file()[10], 0x0f);
    // A write-back cut by the file size limit keeps the old image.
    mw_command(1, 5, 16, 0x0000);
    // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    // Less than the 2048 bytes of the image, so the write stops partway. Only the soft limit is
    // lowered, so the old one can be put back without special rights.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    int r = m93c86_close_image(1);
    // Restored before any expectation is checked, so that the test's own output is not cut as
    // well.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, -1);
    std::vector<char> after = read_file();
    ASSERT_EQ(after.size(), 2048u);
    // 0x0f is from the flush; the later 0x0000 must not have reached the file, not even in part.
    EXPECT_EQ(after[10], 0x0f);
    EXPECT_EQ(m93c86_open_image((dir + "/missing").c_str(), 1), -1);
    EXPECT_EQ(m93c86_flush_image(), -1);
    EXPECT_EQ(m93c86_save_image(""), -1);
    mw_ewds();
}

TEST(M93c86, ModuleRoundTripsMidReadAndRefusesNewer)
{
    std::string dir = okra_test::make_temp_dir("eepromsnap");
    std::string path = dir + "/s.vsf";
    mw_ewen();
    mw_command(1, 20, 16, 0xa5c3);
    mw_command(1, 21, 16, 0x3c5a);
    mw_command(2, 20, 0, 0, false);
    EXPECT_EQ(mw_word(), 0xa5c3);
    // Saved between two words: 20 has been read and 21 is next, so the snapshot has to carry the
    // read position too.
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) { return m93c86_snapshot_write(s); }), 0);
    m93c86_write_select(0);
    // Changes word 21 and ends the read, so the 0x3c5a below can only come from the snapshot.
    mw_command(1, 21, 16, 0);
    ASSERT_EQ(okra_test::read_snapshot(path, [](snapshot_t *s) { return m93c86_snapshot_read(s); }), 0);
    EXPECT_EQ(mw_word(), 0x3c5a) << "the read goes on with the restored contents";
    m93c86_write_select(0);
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) {
                  // The right module name with a newer version and no data, which the reader must
                  // refuse.
                  snapshot_module_t *m = snapshot_module_create(s, "M93C86", 0, 2);
                  return snapshot_module_close(m);
              }),
              0);
    EXPECT_EQ(okra_test::read_snapshot(path, [](snapshot_t *s) { return m93c86_snapshot_read(s); }), -1);
    // A refused snapshot must leave the contents as they were.
    EXPECT_EQ(word_at(21), 0x3c5a);
    mw_ewds();
}

// --- two-wire EEPROM ---

void lines(int scl, int sda) { i2c_eeprom_write_lines(scl, sda); }

// 16 clock pulses with SDA high, counted from a quiet bus.
void bus_reset()
{
    // SCL starts low, so all 16 pulses are complete, and SDA stays high throughout, so none of
    // them makes a START or STOP.
    lines(0, 1);
    lines(0, 1);
    for (int i = 0; i < 16; ++i) {
        lines(1, 1);
        lines(0, 1);
    }
}

// SDA falls while SCL is high. It is raised first with SCL low, so the same steps also serve as a
// repeated START in the middle of a transfer.
void start()
{
    lines(0, 1);
    lines(1, 1);
    lines(1, 0);
    lines(0, 0);
}

// The reverse of start(): SDA is low before SCL rises and then goes up while SCL is high.
void stop()
{
    lines(0, 0);
    lines(1, 0);
    lines(1, 1);
    lines(0, 1);
}

// The acknowledge slot: the master releases SDA, reads, then pulls it low.
int ack()
{
    lines(0, 1);
    lines(1, 1);
    // 0 means acknowledged: the chip pulls the released line low.
    int a = i2c_eeprom_read_data();
    lines(0, 0);
    return a;
}

void send_byte(uint8_t v)
{
    for (int i = 7; i >= 0; --i) {
        int b = (v >> i) & 1;
        // SDA changes only while SCL is low; a change with SCL high would be taken for a START or
        // STOP.
        lines(0, b);
        lines(1, b);
        lines(0, b);
    }
}

uint8_t read_byte(bool master_ack)
{
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
        lines(0, 1);
        lines(1, 1);
        v = uint8_t((v << 1) | i2c_eeprom_read_data());
        lines(0, 1);
    }
    // A ninth pulse with SDA low asks for the next byte. After the last byte it is left out and
    // the caller goes on to stop().
    if (master_ack) {
        lines(0, 0);
        lines(1, 0);
        lines(0, 0);
    }
    return v;
}

// The acknowledges the EEPROM gave, one bit each.
int write_at(uint8_t address, uint8_t v)
{
    start();
    // 0xa0 is the device address with the low bit 0 for writing; 0xa1 in read_at() is the same
    // address for reading. Since 0 means acknowledged, the result is 0 if all three bytes were
    // taken and 7 if none was.
    send_byte(0xa0);
    int acks = ack();
    send_byte(address);
    acks = acks << 1 | ack();
    send_byte(v);
    acks = acks << 1 | ack();
    stop();
    return acks;
}

std::vector<uint8_t> read_at(uint8_t address, int n)
{
    // The first part is a write without data, which only sets the address. A repeated START then
    // turns the transfer round, and the chip sends from that address on.
    start();
    send_byte(0xa0);
    ack();
    send_byte(address);
    ack();
    start();
    send_byte(0xa1);
    ack();
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        // Every byte but the last is acknowledged: for n = 2 the calls pass true, then false.
        out.push_back(read_byte(i + 1 < n));
    }
    stop();
    return out;
}

TEST(I2cEeprom, IgnoresTheBusUntilItsReset)
{
    // Closing the image is the cartridge going away: the chip powers up
    // again with the next use.
    bus_reset();
    // The reset just before has woken the chip, so the silence below must come from this close.
    i2c_eeprom_close_image(0);
    uint8_t *c = i2c_eeprom_contents();
    c[0x10] = 0x00;
    EXPECT_EQ(write_at(0x10, 0x40), 7) << "no acknowledge";
    EXPECT_EQ(c[0x10], 0x00);
    bus_reset();
    EXPECT_EQ(write_at(0x10, 0x40), 0);
    EXPECT_EQ(c[0x10], 0x40);
}

TEST(I2cEeprom, WritesReachTheFirst256BytesReadsCoverAll)
{
    bus_reset();
    uint8_t *c = i2c_eeprom_contents();
    write_at(0x20, 0x12);
    write_at(0x21, 0x34);
    EXPECT_EQ(c[0x20], 0x12);
    EXPECT_EQ(c[0x21], 0x34);
    EXPECT_EQ(read_at(0x20, 2), (std::vector<uint8_t>{0x12, 0x34}));
    // Set directly, because write_at() sends a single address byte and cannot reach past 255.
    c[0x100] = 0x81;
    c[0xff] = 0x7e;
    EXPECT_EQ(read_at(0xff, 2), (std::vector<uint8_t>{0x7e, 0x81})) << "reads run past byte 255";
}

TEST(I2cEeprom, ImageRoundTrip)
{
    std::string dir = okra_test::make_temp_dir("i2c");
    std::string path = dir + "/i.bin";
    std::vector<char> bytes(1024, 0x11);
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    ASSERT_EQ(i2c_eeprom_open_image(path.c_str(), 1), 0);
    EXPECT_EQ(i2c_eeprom_contents()[1023], 0x11);
    bus_reset();
    write_at(0x05, 0x99);
    // Closing with 1 must write the changed byte back to the file.
    ASSERT_EQ(i2c_eeprom_close_image(1), 0);
    std::ifstream f(path, std::ios::binary);
    std::vector<char> after((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(after.size(), 1024u);
    EXPECT_EQ(uint8_t(after[5]), 0x99);
    EXPECT_EQ(i2c_eeprom_open_image((dir + "/none").c_str(), 0), -1);
}

// An image of another size is still the user's file: a short one reads as
// erased past its end, a long one keeps its bytes past the chip's.
TEST(I2cEeprom, ImageOfAnotherSizeKeepsItsOwnBytes)
{
    std::string dir = okra_test::make_temp_dir("i2csize");
    std::string first = dir + "/first.bin", shorter = dir + "/short.bin", longer = dir + "/long.bin";
    std::ofstream(first, std::ios::binary).write(std::vector<char>(1024, 0x11).data(), 1024);
    std::ofstream(shorter, std::ios::binary).write(std::vector<char>(16, 0x22).data(), 16);
    std::vector<char> tail(1024 + 300, 0x33);
    tail[1024] = 0x44;
    tail[1323] = 0x55;
    std::ofstream(longer, std::ios::binary).write(tail.data(), tail.size());
    auto read_file = [](const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    };

    ASSERT_EQ(i2c_eeprom_open_image(first.c_str(), 1), 0);
    // Opened over the first image without closing it, so bytes of 0x11 could be left behind from
    // offset 16 on.
    ASSERT_EQ(i2c_eeprom_open_image(shorter.c_str(), 1), 0);
    EXPECT_EQ(i2c_eeprom_contents()[15], 0x22);
    EXPECT_EQ(i2c_eeprom_contents()[16], 0xff) << "not the bytes of the image before";
    ASSERT_EQ(i2c_eeprom_close_image(1), 0);
    std::vector<char> after = read_file(shorter);
    // The write-back covers the whole chip, so the 16-byte file grows to 1024 bytes, with 0xff in
    // the new part.
    ASSERT_EQ(after.size(), 1024u);
    EXPECT_EQ(uint8_t(after[1023]), 0xff);

    ASSERT_EQ(i2c_eeprom_open_image(longer.c_str(), 1), 0);
    bus_reset();
    write_at(0x07, 0x99);
    ASSERT_EQ(i2c_eeprom_close_image(1), 0);
    after = read_file(longer);
    ASSERT_EQ(after.size(), tail.size());
    EXPECT_EQ(uint8_t(after[7]), 0x99);
    // Offsets 1024 and 1323 are the first and last bytes past the chip's end, and differ from the
    // 0x33 around them.
    EXPECT_EQ(after[1024], 0x44);
    EXPECT_EQ(after[1323], 0x55);
}

}  // namespace
