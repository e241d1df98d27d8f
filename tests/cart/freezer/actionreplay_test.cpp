// The Action Replay family and the Atomic Power in-process: register
// writes and the map they leave, the corrupting I/O-1 read, the I/O-2 page,
// the MK2's access counters, the monitor lines, the freeze and its NMI,
// the .crt packet rule and the snapshot modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

// Bank n of every image holds 0x40 + n, its last page 0x50 + n.
Bytes marked_bank(int n)
{
    Bytes b = bank((uint8_t)(0x40 + n));
    std::fill(b.begin() + 0x1f00, b.end(), (uint8_t)(0x50 + n));
    return b;
}

Crt crt_of(uint16_t type, int banks)
{
    Crt c;
    c.type = type;
    for (int n = 0; n < banks; n++) {
        c.chips.push_back({.bank = (uint16_t)n, .data = marked_bank(n)});
    }
    return c;
}

std::string put(const Bytes &b)
{
    return cart_fixture::put("ar", b);
}

using cart_fixture::mode;

struct Member {
    const char *name;
    int id;
    int banks;
};

const Member kMembers[] = {
    {"Action Replay V5", 1, 4},  {"Atomic Power", 9, 4},      {"Action Replay MK4", 30, 4},
    {"Action Replay MK3", 35, 2}, {"Action Replay MK2", 50, 2},
};

class ActionReplay : public cart_fixture::Freezer<true> {
protected:
    void attach(int id, int banks)
    {
        ASSERT_EQ(cartridge_attach_image(0, put(build(crt_of((uint16_t)id, banks))).c_str()), 0);
        cartridge_init_config();
        cartridge_reset();
    }
};

TEST_F(ActionReplay, RegisterWritesMapBanksAndRam)
{
    struct Step {
        uint16_t addr;
        uint8_t value;
        int mode;
        uint8_t at8000;  // 0: not looked at
        uint8_t ata000;  // 0: not looked at
        int df10;        // the I/O-2 byte, -1: not looked at
    };
    struct Case {
        const char *what;
        int id;
        int banks;
        int start_mode;
        uint8_t start_8000;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // $20: RAM in 8k game, its last page in I/O-2; $18: bank 3's ROM page
        {"V5", 1, 4, 0, 0x40,
         {{0xde00, 0x20, 0, 0, 0, -1}, {0xde00, 0x18, 0, 0x43, 0, 0x53}, {0xde00, 0x09, 1, 0x41, 0x41, 0x51},
          {0xde00, 0x02, 2, 0, 0, 0x50}}},
        // $3A: 16k game, ROM bank 3 at $8000 and the RAM at $A000 and in I/O-2
        {"Atomic Power", 9, 4, 0, 0x40,
         {{0xde00, 0x3a, 1, 0x43, 0, -1}, {0xde00, 0x11, 1, 0x42, 0x42, 0x52}}},
        // MK4: bank = bit 0 + 2 x bit 4; GAME by bit 1 low, EXROM by bit 3 high
        {"MK4", 30, 4, 0, 0x41,
         {{0xde00, 0x12, 2, 0, 0, 0x52}, {0xde00, 0x19, 1, 0x43, 0x43, 0x53}, {0xde00, 0x08, 1, 0x40, 0x40, 0x50},
          {0xde00, 0x0b, 0, 0x41, 0, 0x51}}},
        // MK3: bit 3 switches the ROM on, bit 0 picks the bank, both in ROML and ROMH
        {"MK3", 35, 2, 0, 0x41, {{0xde00, 0x08, 0, 0x40, 0, 0x50}, {0xde00, 0x01, 2, 0, 0, 0x51}}},
    };
    for (const Case &c : cases) {
        attach(c.id, c.banks);
        EXPECT_EQ(mode(), c.start_mode) << c.what;
        EXPECT_EQ(cart_roml_read(0x8000), c.start_8000) << c.what;
        if (c.id == 1 || c.id == 9) {
            cartridge_powerup();
        }
        for (const Step &s : c.steps) {
            c64io_store(s.addr, s.value);
            std::string at = std::string(c.what) + " $" + std::to_string(s.value);
            EXPECT_EQ(mode(), s.mode) << at;
            if (s.at8000 != 0) {
                EXPECT_EQ(cart_roml_read(0x8000), s.at8000) << at;
            }
            if (s.ata000 != 0) {
                EXPECT_EQ(cart_romh_read(0xa000), s.ata000) << at;
            }
            uint8_t df = c64io_read(0xdf10);
            if (s.df10 >= 0) {
                EXPECT_EQ(df, s.df10) << at;
            }
        }
    }
}

TEST_F(ActionReplay, RamStoresReachTheCartridgeRam)
{
    attach(1, 4);
    c64io_store(0xde00, 0x20);
    cart_roml_store(0x8010, 0x11);
    c64io_store(0xdf10, 0x22);
    EXPECT_EQ(cart_roml_read(0x8010), 0x11);
    EXPECT_EQ(cart_roml_read(0x9f10), 0x22);
    EXPECT_EQ(c64io_read(0xdf10), 0x22);
    attach(9, 4);
    c64io_store(0xde00, 0x3a);
    cart_romh_store(0xa020, 0x33);
    EXPECT_EQ(cart_romh_read(0xa020), 0x33);
    c64io_store(0xdf20, 0x44);
    EXPECT_EQ(cart_romh_read(0xbf20), 0x44);
    c64io_store(0xde00, 0x00);  // ROM at $A000 again: the RAM keeps its byte
    EXPECT_EQ(cart_roml_read(0x8020), 0x40);
    c64io_store(0xde00, 0x3a);
    EXPECT_EQ(cart_romh_read(0xa020), 0x33);
}

// With RAM mapped at $8000 ($01=$36) the cartridge's RAM still sees the
// stores there; the computer's RAM takes them too.
TEST_F(ActionReplay, StoresToRamAtRomlReachTheCartridgeRam)
{
    for (int id : {1, 9}) {
        attach(id, 4);
        c64io_store(0xde00, 0x20);
        cart_roml_ram_store(0x8030, 0x5c);
        EXPECT_EQ(cart_roml_read(0x8030), 0x5c) << id;
        EXPECT_EQ(mem_ram[0x8030], 0x5c) << id;
    }
}

// The register is write-only: a read takes the VIC-II's bus byte (0xff
// here, bit 2 set) as a write, which turns the register off until a reset.
TEST_F(ActionReplay, Io1ReadCorruptsTheRegister)
{
    struct Case {
        int id;
        const char *warning;
    };
    const Case cases[] = {
        {1, "AR5: reading IO1 area at 0xde05, this corrupts the register"},
        {9, "AP: reading IO1 area at 0xde05, this corrupts the register"},
    };
    for (const Case &c : cases) {
        attach(c.id, 4);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c64io_read(0xde05);
        std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        EXPECT_EQ(mode(), 3) << c.id;  // $ff: Ultimax
        c64io_store(0xde00, 0x00);     // ignored
        EXPECT_EQ(mode(), 3) << c.id;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c64io_read(0xde05);  // off: nothing happens, nothing is logged
        out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("IO1"), std::string::npos) << out;
        cartridge_reset();
        c64io_store(0xde00, 0x00);
        EXPECT_EQ(mode(), 0) << c.id;
    }
}

TEST_F(ActionReplay, Mode22ReadsWarnAndMixTheBuses)
{
    attach(1, 4);
    cartridge_powerup();
    c64io_store(0xde00, 0x20);
    cart_roml_store(0x8000, 0x0f);
    c64io_store(0xde00, 0x22);
    EXPECT_EQ(mode(), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint8_t v = cart_roml_read(0x8000);
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(v & 0x0f, 0x0f);  // the RAM byte ORed with the computer's
    EXPECT_NE(out.find("AR5: reading ROML area at 0x8000 in mode $22, this causes bus contention,"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     is unreliable, and may damage the hardware - do not do this!"), std::string::npos);
}

TEST_F(ActionReplay, Mk2CountsAccesses)
{
    attach(50, 2);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x41);
    EXPECT_EQ(cart_roml_read(0x9eff), 0x41);
    cart_roml_ram_store(0x9f00, 0x77);
    EXPECT_EQ(cart_roml_read(0x9f00), 0x77) << "the last page is the computer's RAM";
    for (int n = 0; n < 161; n++) {
        c64io_store(0xdf00, 0);
    }
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(c64io_read(0xdf05), 0x51);  // the 162nd: off
    EXPECT_EQ(mode(), 2);
    for (int n = 0; n < 64; n++) {
        c64io_read(0xde00);
    }
    EXPECT_EQ(mode(), 2);
    c64io_store(0xde00, 0);  // the 65th
    EXPECT_EQ(mode(), 0);
    // an I/O-1 access restarts the I/O-2 count
    for (int n = 0; n < 161; n++) {
        c64io_store(0xdf00, 0);
    }
    c64io_read(0xde00);
    c64io_store(0xdf00, 0);
    EXPECT_EQ(mode(), 0);
}

TEST_F(ActionReplay, MonitorLines)
{
    struct Case {
        int id;
        int banks;
        uint8_t value;
        const char *text;
    };
    const Case cases[] = {
        {1, 4, 0x39, "EXROM line: low, GAME line: low, Mode: 16k game\nROM bank: 3, cart state: enabled, reset freeze: no\n"
                     "$8000-$9FFF: RAM\n$A000-$BFFF: ROM\n$DF00-$DFFF: RAM\n"},
        {9, 4, 0x3a, "EXROM line: high, GAME line: high, Mode: Off\nROM bank: 3, cart state: enabled, reset freeze: no\n"
                     "$8000-$9FFF: ROM\n$A000-$BFFF: RAM\n$DF00-$DFFF: RAM\n"},
        {30, 4, 0x12, "Bank: 2, GAME: high, Freeze End: 0, EXROM: high\n"},
        {35, 2, 0x0d, "EXROM line: 8, bank: 1, cart state: Disabled\n"},
    };
    for (const Case &c : cases) {
        attach(c.id, c.banks);
        c64io_store(0xde00, c.value);
        EXPECT_EQ(cart_fixture::io_dump(0xde00, c.id), c.text) << c.id;
    }
}

// The freeze maps bank 0 in Ultimax three cycles after the NMI; V5 and the
// Atomic Power let go of the NMI through bit 6, the MK2 at once, the MK3 and
// MK4 never.
TEST_F(ActionReplay, FreezeMapsBankZeroAndReleasesAsEachDoes)
{
    struct Case {
        int id;
        int banks;
        bool held_after_freeze;
        uint8_t release;  // a register value that keeps Ultimax bank 0
        bool held_after_release;
    };
    const Case cases[] = {
        {1, 4, true, 0x43, false}, {9, 4, true, 0x43, false}, {30, 4, true, 0x04, true},
        {35, 2, true, 0x00, true}, {50, 2, false, 0, false},
    };
    for (const Case &c : cases) {
        attach(c.id, c.banks);
        c64io_store(0xde00, 0x04);  // MK3/MK4/V5: register off; the freeze re-arms it
        cart_trigger_nmi();
        cpu.run(3);
        EXPECT_EQ(mode(), 3) << c.id;
        EXPECT_EQ(cart_romh_read(0xe000), 0x40) << c.id;
        EXPECT_EQ(cart_nmi_asserted() != 0, c.held_after_freeze) << c.id;
        if (c.id != 50) {
            c64io_store(0xde00, c.release);
            EXPECT_EQ(cart_nmi_asserted() != 0, c.held_after_release) << c.id;
        }
        cart_nmi_release();
    }
}

TEST_F(ActionReplay, CrtNeedsExactlyTheMembersPackets)
{
    for (const Member &m : kMembers) {
        Crt fewer = crt_of((uint16_t)m.id, m.banks - 1);
        EXPECT_EQ(cartridge_attach_image(0, put(build(fewer)).c_str()), -1) << m.name;
        Crt beyond = crt_of((uint16_t)m.id, m.banks);
        beyond.chips.back().bank = (uint16_t)m.banks;
        EXPECT_EQ(cartridge_attach_image(0, put(build(beyond)).c_str()), -1) << m.name;
        Crt small = crt_of((uint16_t)m.id, m.banks);
        small.chips[0].data.resize(0x1000);
        EXPECT_EQ(cartridge_attach_image(0, put(build(small)).c_str()), -1) << m.name;
        EXPECT_EQ(cartridge_attach_image(0, put(build(crt_of((uint16_t)m.id, m.banks))).c_str()), 0) << m.name;
        // the raw image: exactly the ROM size, or two bytes more
        Bytes raw;
        for (int n = 0; n < m.banks; n++) {
            Bytes b = marked_bank(n);
            raw.insert(raw.end(), b.begin(), b.end());
        }
        EXPECT_EQ(cartridge_attach_image(m.id, put(raw).c_str()), 0) << m.name;
        Bytes longer = {0x00, 0x80};
        longer.insert(longer.end(), raw.begin(), raw.end());
        EXPECT_EQ(cartridge_attach_image(m.id, put(longer).c_str()), 0) << m.name;
        raw.pop_back();
        EXPECT_EQ(cartridge_attach_image(m.id, put(raw).c_str()), -1) << m.name;
    }
}

// Each module comes back from a snapshot; a newer version and a short
// module are refused.
TEST_F(ActionReplay, SnapshotModules)
{
    struct Case {
        int id;
        int banks;
        const char *module;
    };
    const Case cases[] = {{1, 4, "CARTAR"}, {9, 4, "CARTAP"}, {30, 4, "CARTAR4"}, {35, 2, "CARTAR3"},
                          {50, 2, "CARTAR2"}};
    std::string dir = okra_test::make_temp_dir("arsnap");
    for (const Case &c : cases) {
        attach(c.id, c.banks);
        std::string path = dir + "/s.vsf";
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(cartridge_snapshot_write_modules(s), 0) << c.id;
        snapshot_close(s);
        cartridge_detach_image(-1);
        uint8_t major, minor;
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cartridge_snapshot_read_modules(s), 0) << c.id;
        snapshot_close(s);
        EXPECT_EQ(cart_roml_read(0x8000), c.id == 1 || c.id == 9 ? 0x40 : 0x41) << c.id;

        // a newer minor version is refused
        std::string file = okra_test::read_file(path);
        size_t at = file.find(std::string(c.module) + std::string(16 - strlen(c.module), '\0'));
        ASSERT_NE(at, std::string::npos) << c.id;
        std::string newer = file;
        newer[at + 17] = 1;
        okra_test::write_file(path, newer);
        cartridge_detach_image(-1);
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cartridge_snapshot_read_modules(s), -1) << c.id;
        snapshot_close(s);
    }
}

}  // namespace
