// The Retro Replay in-process: its registers and the mappings they select,
// the freeze button with the no-freeze bit and the flash jumper, flash
// programming through ROML, the write-back of .crt and raw images (and what
// happens when writing fails), and the clock port with an RR-Net on a fake
// raw-Ethernet driver.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/cs8900io.h"
#include "cart/io/ethernetcart.h"
#include "cart/freezer/retroreplay.h"
#include "crt_builder.h"
#include "framework/log_capture.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

using crt_test::Bytes;

constexpr int kId = 36;

int mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// A .crt of `banks` 8 KiB banks, bank n filled with 0x40 + n.
std::string rr_crt(int banks, uint8_t subtype = 0)
{
    crt_test::Crt crt;
    crt.type = kId;
    crt.subtype = subtype;
    for (int n = 0; n < banks; n++) {
        crt.chips.push_back({.bank = uint16_t(n), .data = crt_test::bank(uint8_t(0x40 + n))});
    }
    std::string path = okra_test::make_temp_dir("rr") + "/rr.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    return path;
}

std::string rr_bin(const Bytes &data)
{
    std::string path = okra_test::make_temp_dir("rr") + "/rr.bin";
    okra_test::write_file(path, crt_test::text(data));
    return path;
}

// The packets of a .crt: (bank, chip type, first byte).
struct Packet {
    int bank, type, first;
};
std::vector<Packet> read_packets(const std::string &text)
{
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            v = v << 8 | uint8_t(text.at(at + i));
        }
        return v;
    };
    std::vector<Packet> out;
    size_t at = be(0x10, 4);
    while (at + 16 <= text.size() && text.compare(at, 4, "CHIP") == 0) {
        out.push_back({int(be(at + 10, 2)), int(be(at + 8, 2)), uint8_t(text.at(at + 16))});
        at += be(at + 4, 4);
    }
    return out;
}

class RetroReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("RRFlashJumper")) {
            if (!resources_exists("LogLimit")) {
                resources_init("C64");
                log_resources_init();
            }
            ASSERT_EQ(retroreplay_resources_init(), 0);
        }
        if (!resources_exists("ETHERNETCART_ACTIVE")) {
            ASSERT_EQ(ethernetcart_resources_init(), 0);
        }
        for (const char *r : {"RRFlashJumper", "RRBankJumper", "RRBiosWrite", "RRrevision", "RRClockPort"}) {
            resources_set_int(r, 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        cart_freeze_init();
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
        resources_set_int("RRClockPort", 0);
    }
    void attach(const std::string &path, int type = 0)
    {
        ASSERT_EQ(cartridge_attach_image(type, path.c_str()), 0);
        cartridge_init_config();
    }
    okra_test::BareMainCpu cpu;
};

TEST_F(RetroReplay, RegistersSelectModesBanksAndRam)
{
    attach(rr_crt(8));
    EXPECT_EQ(mode(), 0) << "boots in 8k game";
    EXPECT_EQ(cart_roml_read(0x8000), 0x40);
    c64io_store(0xde00, 0x98);  // bank 3 + 4 = 7
    EXPECT_EQ(cart_roml_read(0x8123), 0x47);
    EXPECT_EQ(c64io_read(0xde00), 0x98 & 0x98) << "bank bits read back";
    EXPECT_EQ(c64io_read(0xdf00), 0x47) << "the flash page of the bank in I/O-2";
    c64io_store(0xde00, 0x01);  // 16k game: $8000 and I/O-2 unanswered
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(cart_romh_read(0xa000), 0x40);

    // $DE01's three bits are taken once; the clock-port bit any time
    c64io_store(0xde00, 0x00);
    c64io_store(0xde01, 0x46);
    EXPECT_EQ(c64io_read(0xde01), 0x42);
    c64io_store(0xde01, 0x18);
    EXPECT_EQ(c64io_read(0xde01), 0x42 | 0x18);
    EXPECT_EQ(cart_roml_read(0x8000), 0x43);
    cartridge_reset();
    EXPECT_EQ(c64io_read(0xde01) & 0x42, 0x42) << "a reset keeps them";
    EXPECT_FALSE(cart_freeze_allowed()) << "the no-freeze bit survives a reset";
    cartridge_init_config();
    EXPECT_EQ(c64io_read(0xde01) & 0x42, 0x00) << "a config init clears them";

    // REU mapping on: $DE10 reads and writes RAM at 0x1e10 while RAM is mapped
    c64io_store(0xde01, 0x40);
    c64io_store(0xde00, 0x20);  // 8k game with RAM at $8000
    c64io_store(0xde10, 0x99);
    EXPECT_EQ(c64io_read(0xde10), 0x99);
    EXPECT_EQ(cart_roml_read(0x9e10), 0x99);
    c64io_store(0xdf00, 0x11);  // I/O-2 is closed while the REU window is open
    EXPECT_NE(cart_roml_read(0x9f00), 0x11);

    // disabling the registers: later writes do nothing, reads go unanswered
    c64io_store(0xde00, 0x06);
    EXPECT_EQ(mode(), 2);
    c64io_store(0xde00, 0x00);
    EXPECT_EQ(mode(), 2);
}

TEST_F(RetroReplay, RevisionsAndTheFlashJumperTellTheModes)
{
    struct Case {
        const char *what;
        int revision, flash_jumper;
        uint8_t de00;
        int mode;
    };
    const Case cases[] = {
        {"Nordic $22: 16k game with RAM at $A000", 1, 0, 0x22, 1},
        {"Retro $22: off, RAM in I/O-2", 0, 0, 0x22, 2},
        {"flash jumper: $03 is 8k game, not ultimax", 0, 1, 0x03, 0},
        {"flash jumper: $02 is off", 0, 1, 0x02, 2},
        {"no jumper: $03 is ultimax", 0, 0, 0x03, 3},
    };
    for (const Case &c : cases) {
        resources_set_int("RRFlashJumper", c.flash_jumper);
        attach(rr_crt(8, uint8_t(c.revision)));
        EXPECT_EQ(mode(), c.flash_jumper ? 2 : 0) << c.what;
        c64io_store(0xde00, c.de00);
        EXPECT_EQ(mode(), c.mode) << c.what;
        if (c.de00 == 0x22) {
            c64io_store(0xdf07, 0x5a);
            EXPECT_EQ(c64io_read(0xdf07), 0x5a) << c.what;
        }
        if (c.revision == 1) {
            cart_romh_store(0xa010, 0xa5);
            EXPECT_EQ(cart_romh_read(0xa010), 0xa5) << c.what;
            EXPECT_EQ(cart_roml_read(0x8000), 0x40) << c.what << ": flash at $8000";
        }
        cartridge_detach_image(-1);
    }
}

// With RAM mapped at $8000 ($01=$36) the cartridge's RAM takes the stores
// there as ROML stores do; with the flash jumper set the computer's RAM
// does not (the flash is not selected either).
TEST_F(RetroReplay, StoresToRamAtRomlReachTheCartridgeRam)
{
    struct Case {
        const char *what;
        int revision, flash_jumper;
        bool computer_ram;
    };
    const Case cases[] = {
        {"Nordic", 1, 0, true},
        {"flash jumper", 0, 1, false},
    };
    for (const Case &c : cases) {
        resources_set_int("RRFlashJumper", c.flash_jumper);
        attach(rr_crt(8, uint8_t(c.revision)));
        c64io_store(0xde00, 0x20);
        mem_ram[0x8040] = 0x00;
        cart_roml_ram_store(0x8040, 0x6d);
        EXPECT_EQ(cart_roml_read(0x8040), 0x6d) << c.what;
        EXPECT_EQ(mem_ram[0x8040] == 0x6d, c.computer_ram) << c.what;
        c64io_store(0xde00, 0x00);  // no RAM: the flash keeps its byte
        cart_roml_ram_store(0x8040, 0x6e);
        EXPECT_EQ(cart_roml_read(0x8040), 0x40) << c.what;
        EXPECT_EQ(mem_ram[0x8040], 0x6e) << c.what;
        cartridge_detach_image(-1);
    }
}

TEST_F(RetroReplay, FreezeMapsUltimaxUntilBit6AndTheButtonShowsInBit2)
{
    attach(rr_crt(8));
    c64io_store(0xde00, 0x08);  // bank 1
    ASSERT_TRUE(cart_freeze_allowed());
    cart_freeze();
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(cart_romh_read(0xfffa), 0x40) << "bank 0 at $E000";
    EXPECT_EQ(cart_roml_read(0x8000), vicii_read_phi1()) << "open bus at $8000 while frozen";
    EXPECT_EQ(c64io_read(0xde00) & 4, 4);
    c64io_store(0xde00, 0x03);  // still frozen: stays ultimax
    EXPECT_EQ(mode(), 3);
    c64io_store(0xde00, 0x40);
    EXPECT_EQ(mode(), 0);

    // the no-freeze bit refuses, yet the button is seen for 608400 cycles
    cartridge_init_config();
    c64io_store(0xde01, 0x04);
    cpu.run(700000);
    cartridge_trigger_freeze();
    cpu.run(machine_get_cycles_per_frame() + 4);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(c64io_read(0xde00) & 4, 4);
    cpu.run(608400);
    EXPECT_EQ(c64io_read(0xde00) & 4, 0);

    // flash mode: no freeze either
    resources_set_int("RRFlashJumper", 1);
    cartridge_init_config();
    EXPECT_FALSE(cart_freeze_allowed());
    EXPECT_EQ(mode(), 2);
}

// In flash mode, through ROML at 8k game: a store to chip address
// bank * 8 KiB + (addr & $1fff) of the 64 KiB half in use.
void flash_at(int b, uint16_t a, uint8_t v)
{
    c64io_store(0xde01, uint8_t(((b & 3) << 3) | ((b & 4) << 5)));
    cart_roml_store(a, v);
}

// The unlock ($5555/$2AAA of the chip), then the command at $5555.
void flash_command(uint8_t cmd)
{
    flash_at(2, 0x9555, 0xaa);
    flash_at(1, 0x8aaa, 0x55);
    flash_at(2, 0x9555, cmd);
}

void flash_program(int b, uint16_t a, uint8_t v)
{
    flash_command(0xa0);
    flash_at(b, a, v);
}

void flash_sector_erase(int b, uint16_t a)
{
    flash_command(0x80);
    flash_at(2, 0x9555, 0xaa);
    flash_at(1, 0x8aaa, 0x55);
    flash_at(b, a, 0x30);
}

TEST_F(RetroReplay, ProgramsAndErasesTheFlashAndWritesItBack)
{
    Bytes image(0x10000, 0x00);
    image[0x2000] = 0x31;
    std::string path = rr_bin(image);
    resources_set_int("RRFlashJumper", 1);
    resources_set_int("RRBiosWrite", 1);
    attach(path, kId);
    c64io_store(0xde00, 0x00);
    flash_program(1, 0x8001, 0x0f);  // a 1 over a 0: the chip reports the error
    cpu.run(1000);
    EXPECT_EQ(cart_roml_read(0x8001) & 0x20, 0x20) << "DQ5";
    cart_roml_store(0x8000, 0xf0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x31);
    EXPECT_EQ(cart_roml_read(0x8001), 0x00) << "programming cannot set bits";
    // erase the sector of image offset 0x4000 and program a byte there
    flash_sector_erase(2, 0x8000);
    cpu.run(3000000);
    flash_program(2, 0x8005, 0x77);
    cpu.run(1000);
    cartridge_detach_image(-1);
    std::string out = okra_test::read_file(path);
    ASSERT_EQ(out.size(), 0x10000u) << "64 KiB stays 64 KiB";
    EXPECT_EQ(uint8_t(out[0x2000]), 0x31);
    EXPECT_EQ(uint8_t(out[0x4000]), 0xff);
    EXPECT_EQ(uint8_t(out[0x4005]), 0x77);
    EXPECT_EQ(uint8_t(out[0x8000]), 0x00) << "the next sector stays";

    // a write that cannot finish is reported and leaves the old file
    okra_test::LogCapture log;
    attach(path, kId);
    c64io_store(0xde00, 0x00);
    flash_program(2, 0x8006, 0x12);
    cpu.run(1000);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 0x1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    cartridge_detach_image(-1);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(okra_test::read_file(path), out);
    EXPECT_NE(log.text().find("Retro Replay: writing the image"), std::string::npos) << log.text();
}

TEST_F(RetroReplay, WriteBackKeepsTheImageShape)
{
    struct Case {
        const char *what;
        bool crt;
        size_t size;          // input image size (.crt: 8 KiB packets)
        uint32_t poke;        // flash offset changed before the flush, ~0: none
        size_t out_size;      // raw: the file's size
        int out_packets;      // .crt: packets, banks 0..n-1
    };
    const Case cases[] = {
        {"64 KiB unchanged stays 64 KiB", false, 0x10000, ~0u, 0x10000, 0},
        {"32 KiB raw written as 64 KiB", false, 0x8000, ~0u, 0x10000, 0},
        {"second half written gives 128 KiB", false, 0x10000, 0x0010, 0x20000, 0},
        {"a .crt of 32 KiB holds banks 0-7", true, 0x8000, ~0u, 0, 8},
        {"a .crt with the second half holds 16", true, 0x8000, 0x2000, 0, 16},
    };
    for (const Case &c : cases) {
        std::string path;
        if (c.crt) {
            path = rr_crt(int(c.size / 0x2000));
            attach(path);
        } else {
            Bytes image(c.size);
            for (size_t i = 0; i < c.size; i++) {
                image[i] = uint8_t(i >> 13);
            }
            path = rr_bin(image);
            attach(path, kId);
        }
        if (c.poke != ~0u) {
            cart_roml_banks[c.poke] = 0x5e;
        }
        ASSERT_EQ(cartridge_flush_image(kId), 0) << c.what;
        std::string out = okra_test::read_file(path);
        if (c.crt) {
            std::vector<Packet> packets = read_packets(out);
            ASSERT_EQ(int(packets.size()), c.out_packets) << c.what;
            for (int n = 0; n < c.out_packets; n++) {
                EXPECT_EQ(packets[n].bank, n) << c.what;
                EXPECT_EQ(packets[n].type, 2) << c.what;
                EXPECT_EQ(packets[n].first, n < 4 ? 0x40 + n : (n == 9 && c.poke == 0x2000) ? 0x5e : 0xff)
                    << c.what << " bank " << n;
            }
        } else {
            ASSERT_EQ(out.size(), c.out_size) << c.what;
            EXPECT_EQ(uint8_t(out[0x2000]), 1) << c.what;
            if (c.out_size > 0x10000) {
                EXPECT_EQ(uint8_t(out[0x10010]), 0x5e) << c.what;
            }
        }
        // and it attaches again
        cartridge_detach_image(-1);
        attach(path, c.crt ? 0 : kId);
        EXPECT_EQ(cart_roml_read(0x8000), c.crt ? 0x40 : 0x00) << c.what;
        cartridge_detach_image(-1);
    }
}

TEST_F(RetroReplay, BadImagesAreRefused)
{
    EXPECT_EQ(cartridge_attach_image(kId, rr_bin(Bytes(0x4000)).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(kId, rr_bin(Bytes(0x10001)).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(0, rr_crt(5).c_str()), -1);
    crt_test::Crt crt;
    crt.type = kId;
    for (int n = 0; n < 4; n++) {
        crt.chips.push_back({.bank = uint16_t(n == 3 ? 16 : n), .data = crt_test::bank(1)});
    }
    std::string path = okra_test::make_temp_dir("rr") + "/bank16.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    EXPECT_EQ(cartridge_attach_image(0, path.c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(0, rr_crt(16).c_str()), 0);
}

// A clock-port id of no device is refused, attached or not, and keeps the
// old value: taken while detached it would fail every later attach.
TEST_F(RetroReplay, UnknownClockPortDevicesAreRefused)
{
    for (int id : {1, 4, -1}) {
        EXPECT_EQ(resources_set_int("RRClockPort", id), -1) << id;
        int now = -2;
        ASSERT_EQ(resources_get_int("RRClockPort", &now), 0);
        EXPECT_EQ(now, 0) << id;
    }
    EXPECT_EQ(cartridge_attach_image(0, rr_crt(8).c_str()), 0);
    EXPECT_EQ(resources_set_int("RRClockPort", 1), -1);
    EXPECT_EQ(cart_get_main_id(), kId);
}

TEST_F(RetroReplay, SnapshotRestoresStateMidEraseAndForgetsTheFile)
{
    std::string path = okra_test::make_temp_dir("rr") + "/s.vsf";
    auto save = [&] {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cartridge_snapshot_write_modules(s), 0);
        snapshot_close(s);
    };
    auto load = [&] {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        int rc = s != nullptr ? cartridge_snapshot_read_modules(s) : -1;
        if (s != nullptr) {
            snapshot_close(s);
        }
        return rc;
    };
    resources_set_int("RRFlashJumper", 1);
    attach(rr_crt(8, 1));
    c64io_store(0xde00, 0x20);  // 8k game, RAM at $8000
    cart_roml_store(0x8010, 0x66);
    c64io_store(0xde00, 0x00);
    flash_sector_erase(0, 0x8000);
    cpu.run(1000);
    save();
    cartridge_detach_image(-1);
    resources_set_int("RRFlashJumper", 0);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(mode(), 0);
    cpu.run(3000000);
    EXPECT_EQ(cart_roml_read(0x8000), 0xff) << "the erase goes on after the restore";
    c64io_store(0xde00, 0x20);
    EXPECT_EQ(cart_roml_read(0x8010), 0x66);
    EXPECT_EQ(c64io_read(0xde00) & 1, 1) << "the flash jumper came back";
    EXPECT_EQ(cartridge_flush_image(kId), -1) << "a restored flash has no file to go to";

    // a newer module is refused, the machine left as it was
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "CARTRR", 0, 4);
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(retroreplay_snapshot_read_module(s), -1);
    snapshot_close(s);
    EXPECT_EQ(cart_roml_read(0x8010), 0x66);
}

TEST_F(RetroReplay, ClockPortReachesTheRrNet)
{
    okra_test::FakePcap *fake = &okra_test::FakePcap::install();
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    resources_set_string("ETHERNET_INTERFACE", "reset0");
    ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake0"), 0);
    ethernetcart_init();

    ASSERT_EQ(resources_set_int("RRClockPort", 3), 0);
    attach(rr_crt(8));
    EXPECT_STREQ(cs8900io_owner(), "Retro Replay");
    c64io_store(0xde01, 0x01);
    EXPECT_EQ(c64io_read(0xde0c), 0xfb) << "the MK3's id bytes";
    c64io_store(0xde02, 0x02);  // the packet page pointer
    c64io_store(0xde03, 0x00);
    EXPECT_EQ(c64io_read(0xde04), 0x00);
    EXPECT_EQ(c64io_read(0xde05), 0x09);
    c64io_store(0xde0c, 0xc9);  // TxCMD
    EXPECT_EQ(cs8900io_peek(4), 0xc9);
    // with the port off, the addresses are the REU window (closed here)
    c64io_store(0xde01, 0x00);
    c64io_store(0xde0c, 0x00);
    EXPECT_EQ(cs8900io_peek(4), 0xc9);
    // the setting closes the device while attached
    ASSERT_EQ(resources_set_int("RRClockPort", 0), 0);
    EXPECT_EQ(cs8900io_enable("Other"), 0);
    cs8900io_disable();
    cartridge_detach_image(-1);

    // a controller held elsewhere fails the attach
    ASSERT_EQ(resources_set_int("RRClockPort", 2), 0);
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    EXPECT_EQ(cartridge_attach_image(0, rr_crt(8).c_str()), -1);
    resources_set_int("ETHERNETCART_ACTIVE", 0);
    resources_set_int("RRClockPort", 0);
    (void)fake;
    okra_test::FakePcap::uninstall();
}

}  // namespace
