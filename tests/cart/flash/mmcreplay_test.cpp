// The MMC Replay in-process: a table of register programs and the mappings
// they select (the Retro Replay modes on the last 64 KiB, the MMC Replay's
// own modes with the high bank bits, the registers switched off and on,
// rescue mode, the freeze), flash programming through ROML in the Ultimax
// mode, the raw and .crt readers with the shape of the write-back, a cut
// write-back, the EEPROM secondary-image refusals and the refused snapshot.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "cart/io/cs8900io.h"
#include "cart/io/ethernetcart.h"
#include "cart/flash/mmcreplay.h"
#include "chips/memory/i2c_eeprom.h"
#include "crt_builder.h"
#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

using crt_test::Bytes;

constexpr int kId = 38;
// 512 KiB, or 64 banks of 8 KiB. The last 64 KiB, where most of these tests look, are flash banks
// 56-63.
constexpr uint32_t kFlash = 0x80000;

using cart_fixture::mode;

// Bank n of the image holds 0x40 + first_bank + n but for its last 64
// bytes, which are erased.
Bytes marked(size_t size, int first_bank = 0)
{
    Bytes out(size);
    for (size_t i = 0; i < size; i++) {
        // The fill byte tells which bank a read came from: flash bank 57 reads as 0x40 + 57 =
        // 0x79. The 0xff tail from offset 0x1fc0 gives the tests bytes to program, since
        // programming flash can clear bits but not set them.
        out[i] = (i & 0x1fff) >= 0x1fc0 ? 0xff : uint8_t(0x40 + first_bank + int(i / 0x2000));
    }
    return out;
}

std::string write_bin(const Bytes &data)
{
    return cart_fixture::put("mmcr", data, "mmcr.bin");
}

// first_bank shifts the fill bytes, not the packet numbers: banks 0-7 with first_bank 56 give
// packets numbered 0-7 that hold 0x78-0x7f, the bytes flash banks 56-63 are expected to show.
std::string write_crt(const std::vector<int> &banks, int first_bank = 0)
{
    crt_test::Crt crt;
    crt.type = kId;
    crt.exrom = 1;
    crt.game = 0;
    for (int b : banks) {
        Bytes data = marked(0x2000, first_bank + b);
        crt.chips.push_back({.bank = uint16_t(b), .data = data, .type = 2});
    }
    std::string path = okra_test::make_temp_dir("mmcr") + "/mmcr.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    return path;
}

// Half open: range(56, 64) gives the eight banks 56-63, and from >= to gives an empty list.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int b = from; b < to; b++) {
        v.push_back(b);
    }
    return v;
}

// The packets of a .crt: (bank, first byte).
std::vector<std::pair<int, int>> packets(const std::string &text)
{
    // Reads n bytes, high byte first, as .crt fields are stored: 00 00 20 10 gives 0x2010. The
    // at() calls throw on a truncated file instead of reading past its end.
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            v = v << 8 | uint8_t(text.at(at + size_t(i)));
        }
        return v;
    };
    std::vector<std::pair<int, int>> out;
    // The .crt header holds its own length at 0x10, which is where the first packet starts.
    size_t at = be(0x10, 4);
    while (at + 16 <= text.size() && text.compare(at, 4, "CHIP") == 0) {
        out.push_back({int(be(at + 10, 2)), uint8_t(text.at(at + 16))});
        // The length at offset 4 covers the 16-byte packet header and its data, so an 8 KiB packet
        // advances by 0x2010.
        at += be(at + 4, 4);
    }
    // The walk has to end exactly at the end of the file; a wrong packet length or stray trailing
    // bytes show up here.
    EXPECT_EQ(at, text.size());
    return out;
}

// Settings, memory and the attached cartridge are globals of the emulator, so SetUp brings them to
// one known state before each test and TearDown detaches whatever the test left, also after a
// failed ASSERT.
class MmcReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered settings outlive a single test, so each group is registered only if its name
        // is not there yet. The settings and log base has to exist before the cartridge adds its
        // own.
        if (!resources_exists("MMCRRescueMode")) {
            if (!resources_exists("LogLimit")) {
                resources_init("C64");
                log_resources_init();
            }
            ASSERT_EQ(mmcreplay_resources_init(), 0);
        }
        if (!resources_exists("ETHERNETCART_ACTIVE")) {
            ASSERT_EQ(ethernetcart_resources_init(), 0);
        }
        // Values set by an earlier test would otherwise carry over. MMCRImageWrite is back at 0
        // before the detach below, and tests that want a write-back turn it on themselves.
        for (const char *r : {"MMCRRescueMode", "MMCRImageWrite", "MMCRClockPort", "MMCRSDType"}) {
            resources_set_int(r, 0);
        }
        resources_set_string("MMCRCardImage", "");
        resources_set_string("MMCREEPROMImage", "");
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        cart_freeze_init();
        mem_set_vbank(0);
        mem_initialize_memory();
        // The usual C64 processor port value, with BASIC, KERNAL and I/O visible. ROMH reads
        // depend on its KERNAL bit, as the window test shows.
        pport.data = 0x37;
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    // The mapping is set up by cartridge_init_config, so reads make sense only after both calls.
    // Tests that expect a refusal call cartridge_attach_image themselves, because the ASSERT here
    // would fail them.
    void attach(const std::string &path, int type = kId)
    {
        ASSERT_EQ(cartridge_attach_image(type, path.c_str()), 0);
        cartridge_init_config();
    }
    // Programs one byte through ROML in the Ultimax mode of $DE00 = $20 |
    // bank << 3 (ROML is flash bank 56 + bank, 0-5).
    void program(int bank, uint16_t offset, uint8_t value)
    {
        // $DE00 is written before each store because the steps of one flash command lie in
        // different banks.
        auto store = [](int b, uint16_t addr, uint8_t v) {
            c64io_store(0xde00, uint8_t(0x20 | (b << 3)));
            cart_ultimax_roml_store(addr, v);
        };
        // The flash command addresses 0x5555 and 0x2aaa are reached through an 8 KiB window: bank
        // 2 with offset 0x1555 is 0x4000 + 0x1555 = 0x5555, and bank 1 with offset 0x0aaa is
        // 0x2000 + 0x0aaa = 0x2aaa. The order AA, 55, A0, then the data byte is what the chip
        // accepts as a byte program.
        store(2, 0x9555, 0xaa);
        store(1, 0x8aaa, 0x55);
        store(2, 0x9555, 0xa0);
        store(bank, uint16_t(0x8000 | offset), value);
        // Lets emulated time pass after the program command before the mapping changes and a test
        // reads the byte back.
        cpu.run(1000);
        // Leaves the Ultimax mode and selects bank 0 again, so a caller has to choose the
        // programmed bank itself before reading it.
        c64io_store(0xde00, 0x00);
    }
    okra_test::BareMainCpu cpu;
};

// What the bus shows where nobody answers.
uint8_t open_bus(void)
{
    // On a C64 an address that no chip drives shows the byte the VIC-II fetched last, so this is
    // the value an unanswered I/O read returns.
    return vicii_read_phi1();
}

// One register program from reset: its stores, then the port mode and the
// bytes that answer (-1: not answered).
struct Store {
    uint16_t addr;
    uint8_t value;
};
struct Read {
    uint16_t addr;
    int value;
};
struct Program {
    const char *what;
    std::vector<Store> stores;
    // As the table uses them: 1 is the 16K game, 2 is no cartridge memory mapped, 3 is Ultimax.
    int mode;
    std::vector<Read> reads;
    // Set before the reset, since the reset is what acts on it and logs it.
    bool rescue = false;
    // The button is pressed after the reset and before the stores.
    bool freeze = false;
};

// Calls the cartridge's handlers directly, so it shows what they return even where the current
// mode would not map them. In the I/O pages a value equal to the open bus counts as unanswered, so
// an expected byte there must differ from it.
int read_at(uint16_t addr)
{
    if (addr >= 0xde00 && addr <= 0xdfff) {
        uint8_t v = c64io_read(addr);
        return v == open_bus() ? -1 : v;
    }
    return addr < 0xa000 ? cart_roml_read(addr) : cart_romh_read(addr);
}

TEST_F(MmcReplay, RegisterProgramsSelectModesBanksAndWindows)
{
    // Reads of 0x40 + n name flash bank n. In the Retro Replay modes bits 3, 4 and 7 of $DE00 are
    // bank bits 0, 1 and 2 on top of bank 56: $80 gives 56 + 4 = 60, and $50 to $DE01 has bit 4
    // set, giving 58. In the MMC Replay's own modes $DF13 adds the high bits: $02 there counts 16,
    // and $09 in $DE00 adds 1, giving bank 17.
    const Program programs[] = {
        {"reset: 16K on the last 64 KiB, I/O-2 shows its flash page", {}, 1,
         {{0x8100, 0x40 + 56}, {0xa100, 0x40 + 56}, {0xde00, 0x01}, {0xde80, -1}, {0xdf80, 0x40 + 56},
          {0xdf12, 0x04 | 0x10 | 0x20}}},
        {"$08: bank 1 is flash bank 57", {{0xde00, 0x08}}, 1,
         {{0x8100, 0x40 + 57}, {0xa100, 0x40 + 57}, {0xde01, 0x09}}},
        {"bit 7 is bank bit 2", {{0xde00, 0x80}}, 1, {{0x8100, 0x40 + 60}, {0xde00, 0x81}}},
        {"$DE01 bank bits and DE01.6: I/O-1 on, I/O-2 off", {{0xde01, 0x50}}, 1,
         {{0x8000, 0x40 + 58}, {0xde80, 0x40 + 58}, {0xdf80, -1}, {0xde00, 0x51}}},
        {"DE00.5: Ultimax with flash at ROML", {{0xde00, 0x28}}, 3, {{0x8000, 0x40 + 57}}},
        {"DE00.5 in bank 6: flash bank 56", {{0xde00, 0xb0}}, 3, {{0x8000, 0x40 + 56}}},
        {"$04 switches the registers off; $DE00 then goes nowhere", {{0xde00, 0x04}, {0xde00, 0x08}}, 1,
         {{0x8100, 0x40 + 56}, {0xde00, -1}}},
        {"$40 to $DF12 switches them on again", {{0xde00, 0x04}, {0xdf12, 0x40}, {0xde00, 0x08}}, 1,
         {{0x8100, 0x40 + 57}, {0xde00, 0x09}}},
        {"the clock port takes $DE02-$DE0F from the window",
         {{0xde01, 0x41}}, 1, {{0xde02, -1}, {0xde0f, -1}, {0xde10, 0x40 + 56}}},
        {"DF11.0 with the SPI registers never enabled: they fall away", {{0xdf11, 0x01}}, 2,
         {{0xdf11, 0x40 + 0}, {0xdf12, 0x40 + 0}, {0xdf80, 0x40 + 0}}},
        {"the MMC Replay's own modes: DF12.6, DE01.5 low, DF11.0, then the high bank bits",
         {{0xdf12, 0x40}, {0xde01, 0x00}, {0xdf11, 0x01}, {0xdf13, 0x02}, {0xde00, 0x09}}, 1,
         {{0x8000, 0x40 + 17}, {0xa000, 0x40 + 17}, {0xdf13, 0x02}, {0xdf11, 0x01 | 0x02}}},
        {"DF13.5 pairs the banks: ROML even, ROMH odd",
         {{0xdf12, 0x40}, {0xde01, 0x00}, {0xdf11, 0x01}, {0xdf13, 0x22}, {0xde00, 0x09}}, 1,
         {{0x8000, 0x40 + 16}, {0xa000, 0x40 + 17}, {0xdf13, 0x22}}},
        {"a $DE01 write while DF11.0 is set locks the next",
         {{0xdf12, 0x40}, {0xde01, 0x00}, {0xdf11, 0x01}, {0xde01, 0x42}, {0xde01, 0x00}}, 2,
         {{0xde00, 0x43}}},
        {"rescue mode maps nothing", {{0xde00, 0x08}}, 2, {{0xde00, 0x09}}, true},
        {"freeze: $DE00 bit 0 clears, $DF10-$DF13 become the window", {}, 1,
         {{0xde00, 0x02}, {0xdf11, 0x40 + 56}, {0x8000, 0x40 + 56}}, false, true},
    };
    attach(write_bin(marked(kFlash)));
    // One attach serves the whole table and each entry starts with a reset. A reset does not undo
    // the freeze, so the freezing entry has to stay last.
    for (const Program &p : programs) {
        resources_set_int("MMCRRescueMode", p.rescue ? 1 : 0);
        {
            // A fresh capture for each reset, so the rescue message of one entry cannot satisfy or
            // spoil the check of another.
            okra_test::LogCapture log;
            cartridge_reset();
            EXPECT_EQ(log.text().find("MMCREPLAY: Rescue Mode enabled") != std::string::npos, p.rescue)
                << p.what << "\n" << log.text();
        }
        if (p.freeze) {
            ASSERT_TRUE(cart_freeze_allowed());
            cart_freeze();
        }
        for (const Store &s : p.stores) {
            c64io_store(s.addr, s.value);
        }
        EXPECT_EQ(mode(), p.mode) << p.what;
        for (const Read &r : p.reads) {
            EXPECT_EQ(read_at(r.addr), r.value) << p.what << std::hex << ": $" << r.addr;
        }
    }
    resources_set_int("MMCRRescueMode", 0);
    cartridge_reset();
    EXPECT_EQ(c64io_read(0xdf11) & 0x01, 0) << "a reset clears DF11.0";
    EXPECT_EQ(c64io_read(0xde00), 0x00) << "frozen stays, the registers are back";
    // Set on purpose before the detach: if the bit survived into the next attach, the mode would
    // not be 1, as the table's entry with DF11.0 alone shows.
    c64io_store(0xdf11, 0x01);
    cartridge_detach_image(-1);
    attach(write_bin(marked(kFlash)));
    EXPECT_EQ(c64io_read(0xde00), 0x01) << "a new attach starts unfrozen";
    EXPECT_EQ(mode(), 1) << "and in the Retro Replay modes";
}

TEST_F(MmcReplay, WindowsReachRamAndFlashAndDe012BlocksTheFreeze)
{
    attach(write_bin(marked(kFlash)));
    // I/O-2 in RAM: DF11.5 with DE00.5 (16K game, ROML from RAM at the last 64 KiB)
    c64io_store(0xdf11, 0x20);
    c64io_store(0xde00, 0x20);
    EXPECT_EQ(mode(), 1);
    c64io_store(0xdf80, 0x5a);
    EXPECT_EQ(c64io_read(0xdf80), 0x5a);
    // The RAM was not filled at this address, so the check is only that the byte of flash bank 56
    // no longer shows.
    EXPECT_NE(cart_roml_read(0x8000), 0x40 + 56) << "ROML shows RAM";
    // DF11.5 is still set here; clearing DE00.5 alone is enough to bring the flash back into
    // I/O-2.
    c64io_store(0xde00, 0x00);
    EXPECT_EQ(c64io_read(0xdf80), 0x40 + 56) << "the flash page again";
    // Ultimax with DE01.6 and DE00.5: RAM at ROMH, both windows on
    c64io_store(0xdf11, 0x00);
    c64io_store(0xde01, 0x40);
    c64io_store(0xde00, 0x20);
    EXPECT_EQ(mode(), 3);
    cart_ultimax_romh_store(0xe123, 0xa5);
    EXPECT_EQ(cart_romh_read(0xe123), 0xa5);
    c64io_store(0xde40, 0x3c);
    EXPECT_EQ(c64io_read(0xde40), 0x3c);
    // the KERNAL port bit switched off: the machine's own memory shows
    pport.data = 0x35;
    // Compared with what the machine itself returns at this address, so the test does not depend
    // on the contents of its memory.
    EXPECT_EQ(cart_romh_read(0xe123), mem_read_without_cart(0xe123));
    pport.data = 0x37;
    // DE01.2 stops the freeze button
    c64io_store(0xde01, 0x04);
    EXPECT_FALSE(cart_freeze_allowed());
    // The reset has to clear DE01.2, or the button would stay blocked for good.
    cartridge_reset();
    EXPECT_TRUE(cart_freeze_allowed());
}

TEST_F(MmcReplay, FlashProgrammedThroughRomlIsWrittenBackInItsShape)
{
    struct Case {
        const char *what;
        bool crt;
        int banks;         // .crt packets in banks 0.., raw: 8 (64 KiB) or 64 (512 KiB)
        size_t out_size;   // raw
        int out_packets;   // .crt
    };
    const Case cases[] = {
        {"64 KiB raw stays 64 KiB", false, 8, 0x10000, 0},
        {"512 KiB raw stays 512 KiB", false, 64, 0x80000, 0},
        {"8 packets come back as 8 in banks 0-7", true, 8, 0, 8},
        {"64 packets come back as 64", true, 64, 0, 64},
    };
    // Without this setting the detach in the loop would leave the file as it was.
    resources_set_int("MMCRImageWrite", 1);
    for (const Case &c : cases) {
        // flash bank B holds 0x40 + B in every case
        int first = c.banks == 8 ? 56 : 0;
        std::string path = c.crt ? write_crt(range(0, c.banks), first)
                                 : write_bin(marked(size_t(c.banks) * 0x2000, first));
        attach(path, c.crt ? 0 : kId);
        EXPECT_EQ(cart_roml_read(0x8100), 0x40 + 56) << c.what;
        // Bank 1 is flash bank 57, and offset 0x1fd0 lies in its erased tail, so 0xff can become
        // 0x12. It is read back at $8000 + 0x1fd0 = $9fd0, with the neighbour at $9fd1 still
        // erased.
        program(1, 0x1fd0, 0x12);
        c64io_store(0xde00, 0x08);
        EXPECT_EQ(cart_roml_read(0x9fd0), 0x12) << c.what;
        EXPECT_EQ(cart_roml_read(0x9fd1), 0xff) << c.what;
        // The detach performs the write-back, so the file can be checked only after it.
        cartridge_detach_image(-1);
        std::string out = okra_test::read_file(path);
        if (c.crt) {
            auto p = packets(out);
            ASSERT_EQ(int(p.size()), c.out_packets) << c.what;
            EXPECT_EQ(p[0].first, 0);
            // For eight packets, packet 0 holds the data of flash bank 56 (0x78) although it is
            // numbered 0; for 64 packets it holds that of bank 0 (0x40).
            EXPECT_EQ(p[0].second, 0x40 + first) << c.what;
            EXPECT_EQ(p.back().first, c.out_packets - 1);
        } else {
            ASSERT_EQ(out.size(), c.out_size) << c.what;
            // Counts from the start of the last 64 KiB, then one bank, then the offset: 0x3fd0 in
            // a 64 KiB file and 0x73fd0 in a 512 KiB file.
            EXPECT_EQ(uint8_t(out[out.size() - 0x10000 + 0x2000 + 0x1fd0]), 0x12) << c.what;
            EXPECT_EQ(uint8_t(out[out.size() - 0x10000 + 0x100]), 0x40 + 56) << c.what;
        }
    }
    // data below the last 64 KiB makes a 64 KiB image whole again
    std::string path = write_bin(marked(0x10000, 56));
    attach(path);
    // Changes flash bank 0 directly in the buffer. The short shape holds banks 56-63 only and
    // would lose this byte, so both savers have to write the full 64 banks.
    cart_roml_banks[0x100] = 0x00;
    std::string saved = okra_test::make_temp_dir("mmcr") + "/whole.bin";
    ASSERT_EQ(cartridge_save_image(kId, saved.c_str()), 0);
    EXPECT_EQ(okra_test::read_file(saved).size(), size_t(kFlash));
    std::string crt = okra_test::make_temp_dir("mmcr") + "/whole.crt";
    ASSERT_EQ(cartridge_save_image(kId, crt.c_str()), 0);
    EXPECT_EQ(packets(okra_test::read_file(crt)).size(), 64u);
}

TEST_F(MmcReplay, ReadersTakeOnlyTheirShapes)
{
    struct Case {
        const char *what;
        bool crt;
        std::vector<int> banks;  // .crt packets; raw: the file holds banks.size() * 8 KiB
        int extra_bytes;         // raw: bytes added to the file
        bool ok;
        int bank56;              // what flash bank 56 then holds at $100
    };
    // The fill starts at bank 0 here, so the byte in flash bank 56 tells where the data went: 0x40
    // means file bank 0 was moved to the top, 0x78 means bank 56 stayed in place. The last entry
    // has eight packets, a valid count, but bank 64 lies one past the end.
    const Case cases[] = {
        {"512 KiB raw", false, range(0, 64), 0, true, 0x40 + 56},
        {"64 KiB raw goes to the top", false, range(0, 8), 0, true, 0x40},
        {"64 KiB and a byte", false, range(0, 8), 1, false, 0},
        {"128 KiB raw", false, range(0, 16), 0, false, 0},
        {"8 packets go to the top", true, range(0, 8), 0, true, 0x40},
        {"8 packets already in banks 56-63 stay there", true, range(56, 64), 0, true, 0x40 + 56},
        {"7 packets", true, range(0, 7), 0, false, 0},
        {"16 packets", true, range(0, 16), 0, false, 0},
        {"a packet bank of 64", true, {0, 1, 2, 3, 4, 5, 6, 64}, 0, false, 0},
    };
    for (const Case &c : cases) {
        std::string path;
        if (c.crt) {
            path = write_crt(c.banks);
            EXPECT_EQ(cartridge_attach_image(0, path.c_str()) == 0, c.ok) << c.what;
        } else {
            Bytes data = marked(c.banks.size() * 0x2000);
            data.resize(data.size() + size_t(c.extra_bytes), 0);
            path = write_bin(data);
            EXPECT_EQ(cartridge_attach_image(kId, path.c_str()) == 0, c.ok) << c.what;
        }
        if (c.ok) {
            cartridge_init_config();
            EXPECT_EQ(cart_roml_read(0x8100), c.bank56) << c.what;
        }
        // Runs after a refused attach too, so the next case starts with no cartridge.
        cartridge_detach_image(-1);
    }
}

TEST_F(MmcReplay, CutWriteBackLeavesTheOldImageAndIsReported)
{
    resources_set_int("MMCRImageWrite", 1);
    Bytes data = marked(0x10000, 56);
    std::string path = write_bin(data);
    std::string eeprom = okra_test::make_temp_dir("mmcr") + "/eeprom.bin";
    okra_test::write_file(eeprom, std::string(1024, '\x33'));
    ASSERT_EQ(resources_set_string("MMCREEPROMImage", eeprom.c_str()), 0);
    attach(path);
    program(1, 0x1fd0, 0x12);
    // Changes the EEPROM in memory without going through its I2C lines; the detach then has an
    // EEPROM change to write as well as a flash change.
    i2c_eeprom_contents()[0x10] = 0x5a;
    okra_test::LogCapture log;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. Ignored, it lets a write beyond the limit
    // return an error that the cartridge code can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // 512 bytes is less than both the 64 KiB image and the 1 KiB EEPROM, so both write-backs fail.
    // Only the soft limit is lowered, because an ordinary process could not raise the hard limit
    // again.
    limit.rlim_cur = 0x200;
    setrlimit(RLIMIT_FSIZE, &limit);
    cartridge_detach_image(-1);
    // Lifted before the checks, so that the second half of the test can write its files.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(okra_test::read_file(path), crt_test::text(data));
    EXPECT_NE(log.text().find("MMC Replay: writing the image"), std::string::npos) << log.text();
    EXPECT_EQ(okra_test::read_file(eeprom), std::string(1024, '\x33'));
    EXPECT_NE(log.text().find("MMC Replay: writing the EEPROM image"), std::string::npos) << log.text();
    // without the limit the EEPROM's change reaches its file
    attach(path);
    // The same change as before, now written out, which shows that the limit caused the earlier
    // failure and not the way the change was made.
    i2c_eeprom_contents()[0x10] = 0x5a;
    cartridge_detach_image(-1);
    EXPECT_EQ(uint8_t(okra_test::read_file(eeprom)[0x10]), 0x5a);
}

// An image setting whose file does not open (a folder) is refused and keeps
// the image before it.
TEST_F(MmcReplay, RefusedImagesKeepTheOldOnes)
{
    attach(write_bin(marked(0x10000, 56)));
    std::string dir = okra_test::make_temp_dir("mmcrimg");
    okra_test::write_file(dir + "/eeprom.bin", std::string(1024, '\x33'));
    okra_test::write_file(dir + "/card.img", std::string(0x10000, '\0'));
    for (const char *name : {"MMCREEPROMImage", "MMCRCardImage"}) {
        // The fifth letter tells the two names apart: E in MMCREEPROMImage, C in MMCRCardImage.
        std::string good = dir + (name[4] == 'E' ? "/eeprom.bin" : "/card.img");
        ASSERT_EQ(resources_set_string(name, good.c_str()), 0) << name;
        EXPECT_EQ(resources_set_string(name, dir.c_str()), -1) << name;
        const char *now = nullptr;
        resources_get_string(name, &now);
        EXPECT_EQ(std::string(now != nullptr ? now : ""), good) << name;
        resources_set_string(name, "");  // the card and EEPROM closed again
    }
}

TEST_F(MmcReplay, SnapshotsAndTheSecondImageAreRefused)
{
    attach(write_bin(marked(0x10000, 56)));
    std::string path = okra_test::make_temp_dir("mmcrsnap") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cart_snapshot_write_id(kId, s), -1);
    // The text is allocated for the caller, so it is released with lib_free after the comparison.
    char *text = snapshot_error_text(snapshot_get_error());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "Snapshots are not implemented for module CARTMMCR");
    lib_free(text);
    EXPECT_EQ(mmcreplay_snapshot_read_module(s), -1);
    snapshot_close(s);

    okra_test::LogCapture log;
    EXPECT_EQ(cartridge_can_flush_secondary_image(kId), 0);
    EXPECT_EQ(cartridge_save_secondary_image(kId, "x.bin"), -1);
    EXPECT_EQ(cartridge_flush_secondary_image(kId), -1);
    EXPECT_NE(log.text().find("FIXME: mmcreplay_save_eeprom not implemented"), std::string::npos);
    EXPECT_NE(log.text().find("FIXME: mmcreplay_flush_eeprom not implemented"), std::string::npos);
}

// The clock port's device sees every store to $DE02-$DE0F; DE01.0 only
// takes the addresses from the I/O-1 window.
TEST_F(MmcReplay, ClockPortReachesTheRrNetBesideTheWindow)
{
    // Stands in for the pcap library, so the test needs no real network interface. It has to be in
    // place before the driver is chosen and the controller initialised.
    okra_test::FakePcap::install();
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    resources_set_string("ETHERNET_INTERFACE", "reset0");
    ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake0"), 0);
    ethernetcart_init();
    ASSERT_EQ(resources_set_int("MMCRClockPort", 2), 0);
    attach(write_bin(marked(0x10000, 56)));
    EXPECT_STREQ(cs8900io_owner(), "MMC Replay");
    // DE01.6 with DE00.5: both windows in RAM bank 0, clock port disabled
    c64io_store(0xde01, 0x40);
    c64io_store(0xde00, 0x20);
    c64io_store(0xde0c, 0xc9);  // TxCMD, and the window
    c64io_store(0xde0d, 0x55);
    // The controller's registers begin at $DE08, so $DE0C is its offset 4 and $DE0D its offset 5.
    EXPECT_EQ(cs8900io_peek(4), 0xc9);
    c64io_store(0xde01, 0x41);  // enabled: the window lets $DE02-$DE0F go
    // A value other than the 0x55 stored before, so the reads below can tell whether the RAM
    // behind the window took this store as well.
    c64io_store(0xde0d, 0x00);
    EXPECT_EQ(cs8900io_peek(5), 0x00) << "the device took it";
    ASSERT_EQ(resources_set_int("MMCRClockPort", 0), 0);
    // Another owner can claim the controller only once the cartridge has let go of it; the claim
    // is given back at once so that it does not block the steps below.
    EXPECT_EQ(cs8900io_enable("Other"), 0) << "the setting closed the device";
    cs8900io_disable();
    // With the clock port disabled again, reads of $DE0C and $DE0D come from the RAM behind the
    // window and show which stores reached it.
    c64io_store(0xde01, 0x40);
    EXPECT_EQ(c64io_read(0xde0c), 0xc9) << "the window took the stores while disabled";
    EXPECT_EQ(c64io_read(0xde0d), 0x55) << "but not the one while enabled";
    cartridge_detach_image(-1);

    // a controller held elsewhere fails the attach
    ASSERT_EQ(resources_set_int("MMCRClockPort", 2), 0);
    // Takes the controller while no cartridge is attached, so the attach below finds it in use and
    // has to return -1.
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    EXPECT_EQ(cartridge_attach_image(kId, write_bin(marked(0x10000, 56)).c_str()), -1);
    // Both users of the controller are switched off before the fake library is removed.
    resources_set_int("ETHERNETCART_ACTIVE", 0);
    resources_set_int("MMCRClockPort", 0);
    okra_test::FakePcap::uninstall();
}

}  // namespace
