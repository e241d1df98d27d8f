// RAMLink in-process: the memory map over the test ROM (every byte holds the
// high byte of its offset), the registers, the RAM card window and its block
// map, the PPI on the CMD bus, the clock, a GEO-RAM and an REU behind it,
// the image file and the snapshot module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/georam.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/reu.h"
#include "chips/rtc/rtc.h"
#include "drive/cmd/cmdbus.h"
#include "framework/host/archdep.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

std::string rom_file(void)
{
    return okra_test::fixture("cart", "ramlink_rom");
}

class RamLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("RAMLINK")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ramlink_resources_init(), 0);
        }
        if (!resources_exists("GEORAM")) {
            ASSERT_EQ(georam_resources_init(), 0);
        }
        if (!resources_exists("REU")) {
            ASSERT_EQ(reu_resources_init(), 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        georam_init();
        reu_init();
        resources_set_string("RAMLINKfilename", "");
        resources_set_int("RAMLINKImageWrite", 0);
        resources_set_int("RAMLINKmode", 1);
        ASSERT_EQ(resources_set_int("RAMLINKsize", 16), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
    }
    void TearDown() override
    {
        resources_set_int("RAMLINK", 0);
        resources_set_int("GEORAM", 0);
        resources_set_int("REU", 0);
        resources_set_string("RAMLINKfilename", "");
        // A saved clock would set the next test's clock off the host's.
        unlink((std::string(archdep_user_config_path()) + "/okra.rtc").c_str());
    }
    // Enables RAMLink with the test ROM and runs the memory init of a reset;
    // the first read of the reset vector takes the I/O over and unmaps it.
    static void on(void)
    {
        ASSERT_EQ(resources_set_string("RAMLINKBIOSfilename", rom_file().c_str()), 0);
        ASSERT_EQ(resources_set_int("RAMLINK", 1), 0);
        mem_initialize_memory();
        mem_store(0x0001, 0x37);
        mem_store(0x0000, 0x2f);
        ASSERT_EQ(mem_read(0xfffc), 0x00);
        ASSERT_EQ(mem_read(0xfffd), 0xe0);
    }
    static void card_address(uint32_t a)
    {
        mem_store(0xdfa2, (uint8_t)(a >> 24));
        mem_store(0xdfa1, (uint8_t)(a >> 16));
        mem_store(0xdfa0, (uint8_t)(a >> 8));
    }
    static uint64_t window(uint16_t addr, uint32_t &start, uint32_t &limit)
    {
        uint8_t *base = nullptr;
        start = limit = 0;
        mem_mmu_translate(addr, &base, &start, &limit);
        return base == nullptr ? 0 : (uint64_t)base[addr];
    }
};

TEST_F(RamLink, RomReplacesTheKernalAndMapsBanks)
{
    on();
    EXPECT_EQ(export_lines.game, 1);  // ultimax for the CPU, not for the VIC-II
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(export_lines.ultimax_phi1, 0);
    EXPECT_EQ(cartridge_ultimax_phi2_ptr(0x1000), nullptr);
    mem_store(0x8000, 0x5a);
    mem_store(0x4000, 0x44);
    struct Step {
        uint16_t store;  // 0: none
        uint8_t value;
        uint16_t addr;
        int expect;  // -1: the RAM byte stored before
    };
    const Step steps[] = {
        {0, 0, 0xf000, 0xb0},       {0, 0, 0xfffa, 0x00},      {0, 0, 0x8000, 0x5a},
        {0, 0, 0x4000, 0x44},       {0xdf60, 0, 0x8000, 0x5a},  // registers silent while unmapped
        {0xdf7e, 0, 0xe000, 0x80},  {0, 0, 0xfeff, 0x9e},      {0, 0, 0xff0f, 0xbf},
        {0, 0, 0xff10, 0x9f},       {0, 0, 0xffef, 0x9f},      {0, 0, 0xfffa, 0x00},
        {0xdf43, 0x98, 0xdf43, -2}, {0xdf42, 1, 0xe000, 0x80}, {0xdf60, 0, 0x8000, 0x40},
        {0, 0, 0xa000, 0x60},       {0, 0, 0xbfff, 0x7f},      {0xdf42, 3, 0x8000, 0xc0},
        {0, 0, 0xbfff, 0xff},       {0xdf70, 0, 0x8000, 0x5a}, {0xdf7f, 0, 0xf000, 0xb0},
        {0x0001, 0x35, 0xf000, -1}, {0x0001, 0x37, 0xf000, 0xb0},
    };
    mem_ram[0xf000] = 0x3c;
    for (const Step &s : steps) {
        if (s.store != 0) {
            mem_store(s.store, s.value);
        }
        if (s.expect == -2) {
            continue;
        }
        uint8_t want = s.expect == -1 ? 0x3c : (uint8_t)s.expect;
        EXPECT_EQ(mem_read(s.addr), want) << std::hex << s.store << " " << s.addr;
        if (s.addr >= 0x8000) {
            EXPECT_EQ(cartridge_peek_mem(s.addr), want) << std::hex << s.addr;
        }
    }
}

TEST_F(RamLink, FetchWindowsKeepToTheAreasRamLinkAnswers)
{
    on();
    uint32_t start, limit;
    EXPECT_EQ(window(0xf123, start, limit), 0xb1u);
    EXPECT_EQ(start, 0xe000u);
    EXPECT_EQ(limit, 0xfffdu);
    mem_store(0xdf7e, 0);
    EXPECT_EQ(window(0xe123, start, limit), 0x81u);
    EXPECT_EQ(limit, 0xfefdu);
    EXPECT_EQ(window(0xff20, start, limit), 0x9fu);
    EXPECT_EQ(start, 0xff10u);
    EXPECT_EQ(limit, 0xffedu);
    EXPECT_EQ(window(0xff05, start, limit), 0u);  // the vectors' pages: no window
    EXPECT_EQ(window(0xfff5, start, limit), 0u);
    mem_store(0xdf60, 0);
    mem_store(0xdf43, 0x98);
    mem_store(0xdf42, 1);
    EXPECT_EQ(window(0x9123, start, limit), 0x51u);
    EXPECT_EQ(limit, 0x9ffdu);
    EXPECT_EQ(window(0xa123, start, limit), 0x61u);
    EXPECT_EQ(start, 0xa000u);
    // RAM behind RAMLink: a window that stops where RAMLink takes over
    mem_ram[0x5000] = 0x77;
    EXPECT_EQ(window(0x5000, start, limit), 0x77u);
    EXPECT_LE(limit, 0x7ffdu);
}

TEST_F(RamLink, InternalRamPagesAndCardWindow)
{
    ASSERT_EQ(resources_set_int("RAMLINKsize", 5), 0);
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdfc0, 0x99);
    for (uint16_t page : {0, 7, 31}) {
        mem_store((uint16_t)(0xdf80 + page), 0x55);  // the value does not count
        EXPECT_EQ(mem_read(0xde42), page) << page;
    }
    mem_store(0xdfc1, 0x00);  // the card, whatever the value
    // A byte per physical MiB, then where each block of the address shows.
    for (uint32_t mib = 0; mib < 5; mib++) {
        card_address(mib << 20);
        mem_store(0xde10, (uint8_t)(0xd0 + mib));
    }
    struct Case {
        uint32_t block;
        int mib;  // -1: open bus
    };
    const Case cases[] = {{0, 0}, {4, 4}, {5, 4}, {7, 4}, {8, -1}, {15, -1},
                          {16, 0}, {20, 4}, {23, 4}, {24, -1}, {63, -1}};
    for (const Case &c : cases) {
        card_address(c.block << 20);
        uint8_t want = c.mib < 0 ? vicii_read_phi1() : (uint8_t)(0xd0 + c.mib);
        EXPECT_EQ(mem_read(0xde10), want) << c.block;
    }
    // Each address write clears bits 0-7 only: the order does not matter,
    // and $DFA3 recomputes without a change.
    card_address(0);
    mem_store(0xdfa1, 0x34);
    mem_store(0xdfa0, 0x12);
    mem_store(0xde00, 0xab);
    card_address(0);
    mem_store(0xdfa0, 0x12);
    mem_store(0xdfa1, 0x34);
    mem_store(0xdfa3, 0x77);
    EXPECT_EQ(mem_read(0xde00), 0xab);
    mem_store(0xdfa0, 0x13);
    EXPECT_NE(mem_read(0xde00), 0xab);
}

TEST_F(RamLink, WithoutCardDe00ShowsTheCartridgesBehind)
{
    ASSERT_EQ(resources_set_int("RAMLINKsize", 0), 0);
    ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdfc2, 0);
    mem_store(0xde05, 0x42);  // GEO-RAM's window
    mem_store(0xdfc1, 0);     // no card: RAMLink and GEO-RAM both silent
    EXPECT_EQ(mem_read(0xde05), vicii_read_phi1());
    mem_store(0xdf80, 0);
    mem_store(0xdfc0, 0);
    EXPECT_EQ(mem_read(0xde05), 0x00);  // internal page 0
    mem_store(0xdfc2, 0);
    EXPECT_EQ(mem_read(0xde05), 0x42);
}

TEST_F(RamLink, GeoRamAndReuHiddenInNormalModeSeenInDirect)
{
    ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    io_source_list_t *de = c64io_page_list(0xde);
    io_source_list_t *df = c64io_page_list(0xdf);
    std::vector<io_source_t> before;
    for (io_source_list_t *list : {de, df}) {
        for (io_source_list_t *n = list->next; n != nullptr; n = n->next) {
            before.push_back(*n->device);
        }
    }
    c64io_store(0xdf80, 1);  // GEO-RAM page 1
    c64io_store(0xde00, 0x61);
    c64io_store(0xdf02, 0x34);  // REU C64 address low
    for (int mode : {1, 0}) {
        ASSERT_EQ(resources_set_int("RAMLINKmode", mode), 0);
        on();
        bool seen = mode == 0;
        EXPECT_EQ(mem_read(0xde00) == 0x61, seen) << mode;
        EXPECT_EQ(mem_read(0xdf02) == 0x34, seen) << mode;
        mem_store(0xdf02, 0x35);
        EXPECT_EQ(reu_io2_peek(2), seen ? 0x35 : 0x34) << mode;
        mem_store(0xdf02, 0x34);
        // Mapped: the REU answers up to $DF7F only, RAMLink's own registers
        // beside it; GEO-RAM's window is RAMLink's $DE00 until selected.
        mem_store(0xdf7e, 0);
        EXPECT_EQ(mem_read(0xdf02), 0x34);
        mem_store(0xdf80, 0);
        mem_store(0xdfc0, 0);
        EXPECT_EQ(mem_read(0xde00), 0x00);
        mem_store(0xdfc2, 0);
        EXPECT_EQ(mem_read(0xde00), 0x61);
        // the REU's command register through the pass-through port
        mem_store(0xdf22, 0);
        mem_store(0xdf21, 0x20);  // no transfer: bit 7 clear
        EXPECT_EQ(reu_io2_peek(1), 0x20);
        ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
        // "+ramlink": every record as it was (the answered flag is the
        // device's own to change)
        size_t i = 0;
        for (io_source_list_t *list : {de, df}) {
            for (io_source_list_t *n = list->next; n != nullptr; n = n->next, i++) {
                ASSERT_LT(i, before.size());
                const io_source_t &a = *n->device;
                const io_source_t &b = before[i];
                EXPECT_TRUE(a.start_address == b.start_address && a.end_address == b.end_address
                            && a.address_mask == b.address_mask && a.store == b.store
                            && a.read == b.read && a.peek == b.peek && a.dump == b.dump
                            && a.io_source_prio == b.io_source_prio && a.cart_id == b.cart_id
                            && a.order == b.order)
                    << a.name << " " << mode;
            }
        }
        EXPECT_EQ(i, before.size());
    }
}

TEST_F(RamLink, PpiDrivesTheCmdBus)
{
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdf43, 0x80 | 0x08);  // A, B, C lower out; C upper in
    mem_store(0xdf40, 0x5e);
    EXPECT_EQ(cmdbus.cpu_data, 0x5e);
    EXPECT_EQ(mem_read(0xdf40), 0x5e);  // the latch of an output port
    mem_store(0xdf41, 0x20);
    EXPECT_EQ(cmdbus.cpu_handshake, 0x3f);
    EXPECT_EQ(cmdbus.bus_data, 0x5e);
    // Port C's upper half reads the bus handshake bits 6-7 inverted.
    mem_store(0xdf41, 0x00);  // strobe low
    EXPECT_EQ(mem_read(0xdf42) & 0xc0, ((cmdbus.bus_handshake & 0xc0) ^ 0xc0));
    // Port B bit 0 takes the CPU side out of ultimax, and back.
    c64memrom_kernal64_rom[0] = c64memrom_kernal64_trap_rom[0] = 0x4b;
    mem_store(0xdf41, 0x01);
    EXPECT_EQ(export_lines.game, 0);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(mem_read(0xe000), 0x4b);
    mem_store(0xdf41, 0x00);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(mem_read(0xe000), 0x80);  // I/O still mapped
}

TEST_F(RamLink, ClockDigitsFollowTheHostClock)
{
    setenv("TZ", "UTC", 1);
    tzset();
    rtc_set_host_time(1700000000);  // Tue 2023-11-14 22:13:20 UTC
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdfbf, 0x04);  // 24-hour mode
    const uint8_t digits[] = {0, 2, 3, 1, 2, 2, 4, 1, 1, 1, 3, 2};
    for (unsigned int r = 0; r < sizeof digits; r++) {
        EXPECT_EQ(mem_read((uint16_t)(0xdfb0 + r)) & 0x0f, digits[r]) << r;
    }
    EXPECT_EQ(mem_read(0xdfbc), 2);  // Tuesday
    mem_store(0xdfb5, 1);  // hours to 12
    EXPECT_EQ(mem_read(0xdfb5) & 0x0f, 1);
    rtc_set_host_time(0);
}

// A changed clock survives a disable only with "RAMLINKRTCSave" (in the
// clock file, under the clock's name "RAMLINKRTC").
TEST_F(RamLink, ChangedClockIsSavedWhenAsked)
{
    setenv("TZ", "UTC", 1);
    tzset();
    rtc_set_host_time(1700000000);  // 22:13:20
    for (int save : {0, 1}) {
        ASSERT_EQ(resources_set_int("RAMLINKRTCSave", save), 0);
        on();
        mem_store(0xdf7e, 0);
        mem_store(0xdfbf, 0x04);
        mem_store(0xdfb5, 1);  // 12:13:20
        ASSERT_EQ(mem_read(0xdfb5) & 0x0f, 1);
        ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
        on();
        mem_store(0xdf7e, 0);
        mem_store(0xdfbf, 0x04);
        EXPECT_EQ(mem_read(0xdfb5) & 0x0f, save ? 1 : 2) << save;
        mem_store(0xdfb5, 2);  // back to the host's hour for the next case
        ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
    }
    resources_set_int("RAMLINKRTCSave", 0);
    rtc_set_host_time(0);
}

TEST_F(RamLink, CardImageLoadedCreatedAndWrittenBack)
{
    std::string dir = okra_test::make_temp_dir("rlimg");
    std::string image = dir + "/card.bin";
    ASSERT_EQ(resources_set_int("RAMLINKsize", 1), 0);
    ASSERT_EQ(resources_set_string("RAMLINKfilename", image.c_str()), 0);
    on();
    std::string made = okra_test::read_file(image);
    ASSERT_EQ(made.size(), 0x100000u);
    EXPECT_EQ(made.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
    mem_store(0xdf7e, 0);
    mem_store(0xdfc1, 0);
    card_address(0x0200);
    mem_store(0xde03, 0x99);
    // Without write permission nothing goes back; the flush still writes.
    ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
    EXPECT_EQ(okra_test::read_file(image), made);
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdfc1, 0);
    card_address(0x0200);
    mem_store(0xde03, 0x98);
    EXPECT_EQ(ramlink_flush_ram_image(), 0);
    EXPECT_EQ((uint8_t)okra_test::read_file(image)[0x203], 0x98);
    resources_set_int("RAMLINKImageWrite", 1);
    mem_store(0xde03, 0x97);
    ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
    EXPECT_EQ((uint8_t)okra_test::read_file(image)[0x203], 0x97);
    // A file of another length is left alone, even after a size change.
    std::string other = dir + "/other.bin";
    okra_test::write_file(other, std::string(0x1000, '\x11'));
    ASSERT_EQ(resources_set_string("RAMLINKfilename", other.c_str()), 0);
    on();
    ASSERT_EQ(resources_set_int("RAMLINKsize", 2), 0);
    ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
    EXPECT_EQ(okra_test::read_file(other), std::string(0x1000, '\x11'));
}

TEST_F(RamLink, EnableRefusals)
{
    resources_set_string("RAMLINKBIOSfilename", "");
    EXPECT_EQ(resources_set_int("RAMLINK", 1), -1);
    EXPECT_EQ(ramlink_cart_enabled(), 0);
    EXPECT_EQ(resources_set_int("RAMLINKsize", 6), -1);
    std::string dir = okra_test::make_temp_dir("rlbad");
    std::string short_rom = dir + "/short.bin";
    okra_test::write_file(short_rom, std::string(0x8000, '\0'));
    ASSERT_EQ(resources_set_string("RAMLINKBIOSfilename", short_rom.c_str()), 0);
    EXPECT_EQ(resources_set_int("RAMLINK", 1), -1);
    EXPECT_EQ(ramlink_cart_enabled(), 0);
}

// Hand-made modules: the fields read whole and checked before anything
// changes.
TEST_F(RamLink, SnapshotRoundTripAndChecks)
{
    std::string path = okra_test::make_temp_dir("rlsnap") + "/s.vsf";
    ASSERT_EQ(resources_set_int("RAMLINKsize", 1), 0);
    on();
    mem_store(0xdf7e, 0);
    mem_store(0xdf43, 0x98);
    mem_store(0xdf42, 1);
    mem_store(0xdf60, 0);
    mem_store(0xdfc1, 0);
    card_address(0x0300);
    mem_store(0xde07, 0x71);
    ASSERT_EQ(okra_test::write_snapshot(path, ramlink_snapshot_write_module), 0);
    ASSERT_EQ(resources_set_int("RAMLINK", 0), 0);
    ASSERT_EQ(okra_test::read_snapshot(path, ramlink_snapshot_read_module), 0);
    // the cartridge module restores the machine's lines, then RAMLink's
    export_lines.game = 1;
    export_lines.exrom = 0;
    ramlink_snapshot_lines_restored();
    cart_combine_port_lines();
    EXPECT_EQ(mem_read(0x8000), 0x40);  // DOS mapped, bank 1, at the first read
    EXPECT_EQ(mem_read(0xe000), 0x80);  // I/O mapped
    EXPECT_EQ(mem_read(0xde07), 0x71);

    struct Case {
        uint32_t size, bank, page;
        int result;
        uint32_t card = 0;  // the card address: a page's
    };
    const Case cases[] = {
        {1, 0x4000, 0x100, 0}, {6, 0, 0, -1}, {17, 0, 0, -1},
        {1, 0x2000, 0, -1},    {1, 0x10000, 0, -1}, {1, 0, 0x2000, -1}, {1, 0, 0x180, -1},
        {1, 0, 0, 0, 0xfff00}, {1, 0, 0, -1, 0xfffff},
    };
    for (const Case &c : cases) {
        resources_set_int("RAMLINK", 0);
        okra_test::write_snapshot(path, [&c](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, "CARTRAMLINK", 0, 0);
            for (uint32_t v : {c.size, c.bank, 0u, c.page, c.card, 7u, 0u}) {
                snapshot_module_write_dword(m, v);
            }
            std::vector<uint8_t> rest(2 + 6 + 0x10000 + 0x2000 + 4 + c.size * 0x100000, 0);
            snapshot_module_write_byte_array(m, rest.data(), (unsigned int)rest.size());
            return snapshot_module_close(m);
        });
        EXPECT_EQ(okra_test::read_snapshot(path, ramlink_snapshot_read_module), c.result)
            << c.size << " " << c.bank << " " << c.page << " " << c.card;
        EXPECT_EQ(ramlink_cart_enabled() != 0, c.result == 0);
    }
    // a newer module is refused with the snapshot error
    resources_set_int("RAMLINK", 0);
    okra_test::write_snapshot(path, [](snapshot_t *s) {
        return snapshot_module_close(snapshot_module_create(s, "CARTRAMLINK", 0, 1));
    });
    EXPECT_EQ(okra_test::read_snapshot(path, ramlink_snapshot_read_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
