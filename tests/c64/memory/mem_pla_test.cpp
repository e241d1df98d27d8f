// The PLA: what each of the 32 configurations maps where, for reads, writes,
// the VIC-II bank store tables and the fast fetch window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/memory/mem.h"
#include "mem_test_support.h"
#include "support/test_support.h"

using namespace mem_test;

namespace {

// UMAX stands for the Ultimax areas whose handler depends on the page; ROML and ROMH are the
// cartridge's own ROM areas.
enum Kind { RAM, BASIC, KERNAL, CHAR, IO, ROML, ROMH, UMAX };

// What the CPU reads at $1000, $8000, $A000, $C000, $D000 and $E000.
struct ReadRow {
    // Bits 0-2 are the CPU port value, bit 3 the EXROM flag and bit 4 the GAME flag, as
    // select_config splits them.
    int config;
    Kind r1000, r8000, ra000, rc000, rd000, re000;
};

// Rows 16 to 23 are identical because the Ultimax map ignores the port for these regions.
// Elsewhere port bit 2 swaps the character ROM for I/O, as in rows 3 and 7. Rows 1 and 25 share
// port value 1, but with both lines set $D000 shows RAM instead of the character ROM.
const ReadRow read_rows[] = {
    { 0, RAM, RAM, RAM, RAM, RAM, RAM },        { 1, RAM, RAM, RAM, RAM, CHAR, RAM },
    { 2, RAM, RAM, RAM, RAM, CHAR, KERNAL },    { 3, RAM, RAM, BASIC, RAM, CHAR, KERNAL },
    { 4, RAM, RAM, RAM, RAM, RAM, RAM },        { 5, RAM, RAM, RAM, RAM, IO, RAM },
    { 6, RAM, RAM, RAM, RAM, IO, KERNAL },      { 7, RAM, RAM, BASIC, RAM, IO, KERNAL },
    { 8, RAM, RAM, RAM, RAM, RAM, RAM },        { 9, RAM, RAM, RAM, RAM, CHAR, RAM },
    { 10, RAM, RAM, RAM, RAM, CHAR, KERNAL },   { 11, RAM, ROML, BASIC, RAM, CHAR, KERNAL },
    { 12, RAM, RAM, RAM, RAM, RAM, RAM },       { 13, RAM, RAM, RAM, RAM, IO, RAM },
    { 14, RAM, RAM, RAM, RAM, IO, KERNAL },     { 15, RAM, ROML, BASIC, RAM, IO, KERNAL },
    { 16, UMAX, ROML, UMAX, UMAX, UMAX, ROMH }, { 17, UMAX, ROML, UMAX, UMAX, UMAX, ROMH },
    { 18, UMAX, ROML, UMAX, UMAX, UMAX, ROMH }, { 19, UMAX, ROML, UMAX, UMAX, UMAX, ROMH },
    { 20, UMAX, ROML, UMAX, UMAX, UMAX, ROMH }, { 21, UMAX, ROML, UMAX, UMAX, UMAX, ROMH },
    { 22, UMAX, ROML, UMAX, UMAX, UMAX, ROMH }, { 23, UMAX, ROML, UMAX, UMAX, UMAX, ROMH },
    { 24, RAM, RAM, RAM, RAM, RAM, RAM },       { 25, RAM, RAM, RAM, RAM, RAM, RAM },
    { 26, RAM, RAM, ROMH, RAM, CHAR, KERNAL },  { 27, RAM, ROML, ROMH, RAM, CHAR, KERNAL },
    { 28, RAM, RAM, RAM, RAM, RAM, RAM },       { 29, RAM, RAM, RAM, RAM, IO, RAM },
    { 30, RAM, RAM, ROMH, RAM, IO, KERNAL },    { 31, RAM, ROML, ROMH, RAM, IO, KERNAL },
};

// The handler a kind of region reads through in a configuration.
mem_read_func_t expected_reader(Kind kind, int config, unsigned int page)
{
    switch (kind) {
    case RAM: return mem_ram_read;
    case BASIC: return basic_rom_read;
    case KERNAL: return kernal_rom_read;
    case CHAR: return mem_chargen_read;
    case IO: return c64io_page_read_func(page);
    case ROML: return cart_roml_read;
    // Configuration 18 has GAME without EXROM and port bit 1 set, so it expects the peek.
    // Configuration 16 lacks port bit 1, and 26 has both lines set, so both expect the plain read.
    case ROMH:
        // Ultimax ROMH at $E000 reads through the peek while HIRAM is set.
        return ((config & 0x18) == 0x10 && (config & 2)) ? cart_romh_peek : cart_romh_read;
    case UMAX:
        if (page < 0x80) {
            return cart_ultimax_1000_7fff_read;
        }
        // Only pages $A0-$BF get here, since the table gives $80-$9F to ROML in every Ultimax row.
        if (page < 0xc0) {
            return cart_ultimax_a000_bfff_read;
        }
        return page < 0xd0 ? cart_ultimax_c000_cfff_read : cart_ultimax_d000_dfff_read;
    }
    return nullptr;
}

class PlaReadTest : public ::testing::TestWithParam<ReadRow> {
  protected:
    void SetUp() override { build_memory(0); }
};

TEST_P(PlaReadTest, RegionsReadThroughTheRightHandler)
{
    const ReadRow &row = GetParam();
    select_config(row.config);
    // Stops the test if the port and lines did not produce the wanted number; the handlers would
    // otherwise be compared with the wrong row.
    ASSERT_EQ(mem_get_config(), row.config);

    const struct { unsigned int page; Kind kind; } regions[] = {
        { 0x10, row.r1000 }, { 0x80, row.r8000 }, { 0xa0, row.ra000 },
        { 0xc0, row.rc000 }, { 0xd0, row.rd000 }, { 0xe0, row.re000 },
    };
    // For $D000 the last page equals the first, because I/O pages further up have other handlers,
    // such as the colour RAM at $D8 and CIA 1 at $DC.
    for (const auto &r : regions) {
        // The first and the last page of each region are mapped alike.
        unsigned int last = r.page == 0x10 ? 0x7f : r.page == 0x80 ? 0x9f : r.page == 0xa0 ? 0xbf
                          : r.page == 0xc0 ? 0xcf : r.page == 0xd0 ? 0xd0 : 0xff;
        for (unsigned int page : { r.page, last }) {
            EXPECT_EQ(_mem_read_tab_ptr[page], expected_reader(r.kind, row.config, page))
                << "config " << row.config << " page $" << std::hex << page;
        }
    }
    // Page 0 is always the CPU port, pages $00-$0F always RAM.
    EXPECT_EQ(_mem_read_tab_ptr[0x00], mem_zero_read);
    EXPECT_EQ(_mem_read_tab_ptr[0x08], mem_ram_read);
}

TEST_P(PlaReadTest, RomRegionsShowTheirImagesAndRamRegionsShowRam)
{
    const ReadRow &row = GetParam();
    select_config(row.config);
    // The markers go straight into the array, past the store tables. They differ from each other
    // and from all the fill bytes, so a read of the wrong image or address shows up.
    mem_ram[0xa000] = 0x11;
    mem_ram[0xe000] = 0x22;
    mem_ram[0xd000] = 0x33;

    // Returns int so that -1 lies outside the byte range and can mean "skip". In row 7, $A000
    // expects 0xba and $E000 expects 0xea, while I/O at $D000 is skipped.
    auto value_of = [](Kind kind, uint8_t ram) -> int {
        switch (kind) {
        case RAM: return ram;
        case BASIC: return BASIC_BYTE;
        case KERNAL: return KERNAL_BYTE;
        case CHAR: return CHARGEN_BYTE;
        default: return -1;  // device or cartridge: not a fixed byte
        }
    };
    if (value_of(row.ra000, 0x11) >= 0) {
        EXPECT_EQ(mem_read(0xa000), value_of(row.ra000, 0x11)) << "config " << row.config;
    }
    if (value_of(row.re000, 0x22) >= 0) {
        EXPECT_EQ(mem_read(0xe000), value_of(row.re000, 0x22)) << "config " << row.config;
    }
    if (value_of(row.rd000, 0x33) >= 0) {
        EXPECT_EQ(mem_read(0xd000), value_of(row.rd000, 0x33)) << "config " << row.config;
    }
}

INSTANTIATE_TEST_SUITE_P(AllConfigs, PlaReadTest, ::testing::ValuesIn(read_rows),
                         [](const ::testing::TestParamInfo<ReadRow> &info) {
                             // Names each instance after its configuration, so a failure in row 11
                             // shows up as config11.
                             return "config" + std::to_string(info.param.config);
                         });

// Where writes go in VIC-II bank 0 (so no page above $3F is synchronised).
class PlaStoreTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { build_memory(0); }
};

TEST_P(PlaStoreTest, WritesGoToTheRightHandler)
{
    int config = GetParam();
    select_config(config);
    // GAME set with EXROM clear, which is configurations 16 to 23. Every handler choice below
    // tests this first, because the cartridge then takes the writes.
    bool ultimax = (config & 0x18) == 0x10;
    bool roml = config == 11 || config == 15 || config == 27 || config == 31;
    bool romh = config == 26 || config == 27 || config == 30 || config == 31;
    // The mask has bits 5-7, 13-15 and 29-31 set, the configurations whose read row has I/O at
    // $D000. Configuration 13 gives 1 and configuration 11 gives 0.
    bool io = (0xe000e0e0u >> config) & 1;
    // In configurations 8 to 15 neither romh nor romh_watch holds, so a write to $A000 uses the
    // plain RAM store.
    bool romh_watch = config < 8 || config == 24 || config == 25 || config == 28 || config == 29;

    // Configuration 11 expects cart_roml_store here, while 26, which has ROMH but no ROML, expects
    // the watching RAM store.
    mem_store_func_t s80 = ultimax ? cart_ultimax_roml_store : roml ? cart_roml_store : cart_roml_ram_store;
    mem_store_func_t sa0 = ultimax  ? cart_ultimax_a000_bfff_store
                           : romh   ? cart_romh_store
                           : romh_watch ? cart_romh_ram_store
                                        : mem_ram_store;
    mem_store_func_t sd0 = ultimax ? cart_ultimax_d000_dfff_store
                           : io    ? c64io_page_store_func(0xd0)
                                   : mem_ram_store;
    mem_store_func_t se0 = ultimax ? cart_ultimax_romh_store : mem_ram_store;
    // Page $FF has a handler of its own even where $E0 uses the plain RAM store.
    mem_store_func_t sff = ultimax ? cart_ultimax_romh_store : mem_ram_store_ff;

    EXPECT_EQ(_mem_write_tab_ptr[0x80], s80);
    EXPECT_EQ(_mem_write_tab_ptr[0xa0], sa0);
    EXPECT_EQ(_mem_write_tab_ptr[0xd0], sd0);
    EXPECT_EQ(_mem_write_tab_ptr[0xe0], se0);
    EXPECT_EQ(_mem_write_tab_ptr[0xff], sff);
    // Page $10 lies in VIC-II bank 0, the bank build_memory selects, so a store there must also
    // synchronise the VIC-II.
    EXPECT_EQ(_mem_write_tab_ptr[0x10], ultimax ? cart_ultimax_1000_7fff_store : vicii_ram_store_sync);
    EXPECT_EQ(_mem_write_tab_ptr[0x00], mem_zero_store);
    if (io) {
        EXPECT_EQ(_mem_write_tab_ptr[0xd8], mem_colorram_store);
        EXPECT_EQ(_mem_write_tab_ptr[0xdc], cia1_store);
        EXPECT_EQ(_mem_read_tab_ptr[0xdb], mem_colorram_read);
        EXPECT_EQ(_mem_read_tab_ptr[0xdc], cia1_read);
    }
}

INSTANTIATE_TEST_SUITE_P(AllConfigs, PlaStoreTest, ::testing::Range(0, 32));

class MemTablesTest : public ::testing::Test {
  protected:
    void SetUp() override { build_memory(0); }
};

TEST_F(MemTablesTest, WritesUnderRomLandInRam)
{
    for (int config = 0; config < 32; config++) {
        if ((config & 0x18) == 0x10) {
            continue;  // ultimax: the cartridge takes the writes
        }
        select_config(config);
        // Remembers what the CPU saw, so that a store which changed the ROM image as well as the
        // RAM under it would be noticed.
        uint8_t before = mem_read(0xe000);
        mem_store(0xe000, 0x99);
        EXPECT_EQ(mem_ram[0xe000], 0x99) << "config " << config;
        // Asks the table whether the KERNAL is visible in this configuration; where RAM shows, the
        // value read is meant to change.
        if (mem_get_read_tab(config, 0xe0) == kernal_rom_read) {
            EXPECT_EQ(mem_read(0xe000), before) << "config " << config;  // still the KERNAL
        }
        if (mem_get_read_tab(config, 0xd0) == mem_chargen_read) {
            mem_store(0xd123, 0x98);
            EXPECT_EQ(mem_ram[0xd123], 0x98) << "config " << config;
            EXPECT_EQ(mem_read(0xd123), CHARGEN_BYTE) << "config " << config;
        }
        mem_store(0xff00, 0x97);  // page $FF: RAM, and the REU's $FF00 trigger
        EXPECT_EQ(mem_ram[0xff00], 0x97) << "config " << config;
        // Puts the fill byte back so the next configuration cannot pass on the 0x99 left by this
        // one.
        mem_ram[0xe000] = RAM_BYTE;
    }
}

TEST_F(MemTablesTest, Config11WriteToA000GoesToRamWhileReadShowsBasic)
{
    select_config(11);
    // The handlers differ by direction: the read uses BASIC while the store goes to the RAM
    // beneath it.
    mem_store(0xa000, 0x42);
    EXPECT_EQ(mem_ram[0xa000], 0x42);
    EXPECT_EQ(mem_read(0xa000), BASIC_BYTE);
}

TEST_F(MemTablesTest, StoreTablesSynchroniseOnlyTheVicBank)
{
    for (unsigned int bank = 0; bank < 4; bank++) {
        for (unsigned int page = 1; page < 0xff; page++) {
            // These pages are the whole of VIC-II bank 2, so for that bank no page of this loop
            // gets a synchronising store.
            if (page >= 0x80 && page <= 0xbf) {
                // the cartridge watches RAM stores there
                ASSERT_EQ(mem_get_store_tab(bank, 0, page),
                          page < 0xa0 ? cart_roml_ram_store : cart_romh_ram_store);
                continue;
            }
            mem_store_func_t expected = mem_ram_store;
            // The top two bits of the page are its bank and the low six its place in the bank.
            // Page $79 gives bank 1 and $39, so with bank 1 selected it expects
            // vicii_ram_store_sync_39ff.
            if ((page >> 6) == bank) {
                expected = (page & 0x3f) == 0x39   ? vicii_ram_store_sync_39ff
                           : (page & 0x3f) == 0x3f ? vicii_ram_store_sync_3fff
                                                   : vicii_ram_store_sync;
            }
            ASSERT_EQ(mem_get_store_tab(bank, 0, page), expected)
                << "bank " << bank << " page $" << std::hex << page;
        }
        // Page $FF keeps its handler for all four banks, even bank 3, which contains it; the loop
        // therefore stops at $FE.
        EXPECT_EQ(mem_get_store_tab(bank, 0, 0xff), mem_ram_store_ff);
    }
}

TEST_F(MemTablesTest, SetVbankSwitchesTheCurrentStoreTable)
{
    // Bank 1 covers pages $40-$7F, so synchronising moves there and page $10 falls back to the
    // plain store. The same special pages reappear at $40 plus their offset.
    mem_set_vbank(1);
    EXPECT_EQ(_mem_write_tab_ptr[0x40], vicii_ram_store_sync);
    EXPECT_EQ(_mem_write_tab_ptr[0x10], mem_ram_store);
    EXPECT_EQ(_mem_write_tab_ptr[0x79], vicii_ram_store_sync_39ff);
    mem_set_vbank(0);
    EXPECT_EQ(_mem_write_tab_ptr[0x40], mem_ram_store);
    EXPECT_EQ(_mem_write_tab_ptr[0x3f], vicii_ram_store_sync_3fff);
}

// An index one past page $FF behaves like page 0, as the 16-bit address space wraps. A limit of 0
// stands for no window.
TEST_F(MemTablesTest, Entry256RepeatsEntry0EverywhereAndHasNoWindow)
{
    for (unsigned int config = 0; config < 32; config++) {
        EXPECT_EQ(mem_get_read_tab(config, 0x100), mem_get_read_tab(config, 0));
        EXPECT_EQ(mem_get_read_base_tab(config, 0x100), mem_get_read_base_tab(config, 0));
        EXPECT_EQ(mem_get_read_limit_tab(config, 0x100), 0u);
        for (unsigned int bank = 0; bank < 4; bank++) {
            EXPECT_EQ(mem_get_store_tab(bank, config, 0x100), mem_get_store_tab(bank, config, 0));
        }
    }
}

// Describes the address range that can be read directly through a base pointer. The limit is three
// below the end of the area: $A000 - 3 = $9FFD, so an opcode and two operand bytes starting there
// still fit.
struct WindowCase {
    int config;
    uint16_t addr;
    uint32_t start, limit;
    int byte;  // what base[addr] shows, -1: no base (cartridge translation)
};

// The low windows start at $0002 because $00 and $01 are the CPU port. In configuration 7 that
// window ends before BASIC, while in 0 it runs through to $FFFD. Start and limit are not used in
// rows whose byte is -1.
const WindowCase window_cases[] = {
    { 7, 0x0002, 0x0002, 0x9ffd, RAM_BYTE },
    { 7, 0xa100, 0xa000, 0xbffd, BASIC_BYTE },
    { 7, 0xe000, 0xe000, 0xfffd, KERNAL_TRAP_BYTE },  // opcode fetches see the trap image
    { 7, 0xd000, 0, 0, -1 },                          // I/O: no direct read
    { 0, 0x8000, 0x0002, 0xfffd, RAM_BYTE },
    { 1, 0xe000, 0xe000, 0xfffd, RAM_BYTE },          // the window bounds, the base is RAM
    { 1, 0xd000, 0xd000, 0xdffd, CHARGEN_BYTE },
    { 25, 0xd000, 0xd000, 0xdffd, RAM_BYTE },         // RAM although the window reaches $D000
    { 11, 0x8000, 0, 0, -1 },                         // ROML belongs to the cartridge
    { 16, 0x0800, 0x0002, 0x0ffd, RAM_BYTE },
    { 16, 0x1000, 0, 0, -1 },
};

TEST_F(MemTablesTest, FetchWindowOfTheCurrentConfiguration)
{
    for (const WindowCase &c : window_cases) {
        select_config(c.config);
        uint8_t *base = nullptr;
        // No row expects 1, so a start or limit that was never written fails the comparison when
        // there is a base.
        uint32_t start = 1, limit = 1;
        mem_mmu_translate(c.addr, &base, &start, &limit);
        // The cartridge decides here, so its own translation is called with the same address and
        // the two results must agree.
        if (c.byte < 0) {
            uint8_t *cart_base = nullptr;
            uint32_t cart_start = 1, cart_limit = 1;
            cart_mmu_translate(c.addr, &cart_base, &cart_start, &cart_limit);
            EXPECT_EQ(base, cart_base) << "config " << c.config << " $" << std::hex << c.addr;
            EXPECT_EQ(start, cart_start);
            EXPECT_EQ(limit, cart_limit);
            continue;
        }
        ASSERT_NE(base, nullptr) << "config " << c.config << " $" << std::hex << c.addr;
        // The base is indexed with the full CPU address, not an offset into the image:
        // base[0xa100] is byte $100 of BASIC.
        EXPECT_EQ(base[c.addr], c.byte) << "config " << c.config << " $" << std::hex << c.addr;
        EXPECT_EQ(start, c.start) << "config " << c.config << " $" << std::hex << c.addr;
        EXPECT_EQ(limit, c.limit) << "config " << c.config << " $" << std::hex << c.addr;
    }
}

TEST_F(MemTablesTest, AddressesZeroAndOneNeverGetAWindow)
{
    // All of memory is RAM in configuration 0, yet address 1 still has to go to the cartridge
    // translation instead of the window that starts at $0002.
    select_config(0);
    uint8_t *base = nullptr, *cart_base = nullptr;
    uint32_t start = 1, limit = 1, cart_start = 1, cart_limit = 1;
    mem_mmu_translate(0x0001, &base, &start, &limit);
    cart_mmu_translate(0x0001, &cart_base, &cart_start, &cart_limit);
    EXPECT_EQ(base, cart_base);
    EXPECT_EQ(limit, cart_limit);
}

TEST_F(MemTablesTest, RomTrapsAllowedWhereTheKernalShows)
{
    for (int config = 0; config < 32; config++) {
        select_config(config);
        // The mask has bits 2, 3, 6, 7, 10, 11, 14, 15, 26, 27, 30 and 31 set, exactly the rows of
        // read_rows with KERNAL at $E000. Ultimax configurations show ROMH there, so their bits
        // are 0.
        bool kernal = (0xcc00ccccu >> config) & 1;
        EXPECT_EQ(mem_rom_trap_allowed(0xe000), kernal ? 1 : 0) << "config " << config;
        // One byte below the KERNAL area is refused in every configuration.
        EXPECT_EQ(mem_rom_trap_allowed(0xdfff), 0) << "config " << config;
    }
}

TEST_F(MemTablesTest, ColourRamKeepsNibblesAndReadsTheBusHighNibble)
{
    select_config(7);
    // Only the low nibble is kept: 0xff becomes 0x0f, and 0x35 at the last cell, offset $3FF,
    // becomes 0x05. On a read the high nibble comes from the VIC-II's bus value.
    mem_store(0xd800, 0xff);
    mem_store(0xdbff, 0x35);
    EXPECT_EQ(mem_color_ram[0], 0x0f);
    EXPECT_EQ(mem_color_ram[0x3ff], 0x05);
    EXPECT_EQ(mem_read(0xd800), (uint8_t)(0x0f | (vicii_read_phi1() & 0xf0)));
}

TEST_F(MemTablesTest, WatchpointModesSelectTheTables)
{
    select_config(7);
    // Mode 1 puts the watching handlers in the main tables and leaves the dummy-access tables with
    // the ordinary ones. Mode 2 replaces those as well.
    mem_toggle_watchpoints(1, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr[0x10], mem_read_watch);
    EXPECT_EQ(_mem_read_tab_ptr[0x00], mem_zero_read_watch);
    EXPECT_EQ(_mem_write_tab_ptr[0x10], mem_store_watch);
    EXPECT_EQ(_mem_read_tab_ptr_dummy[0x10], mem_ram_read);
    EXPECT_EQ(_mem_write_tab_ptr_dummy[0x10], vicii_ram_store_sync);

    // The watched accesses still reach the current configuration.
    mem_store(0xa000, 0x5a);
    EXPECT_EQ(mem_ram[0xa000], 0x5a);
    EXPECT_EQ(mem_read(0xa000), BASIC_BYTE);

    mem_toggle_watchpoints(2, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr_dummy[0x10], mem_read_watch);
    EXPECT_EQ(_mem_write_tab_ptr_dummy[0x10], mem_store_watch);

    // A rebuild keeps the mode.
    mem_initialize_memory();
    EXPECT_EQ(_mem_read_tab_ptr[0x10], mem_read_watch);

    // The table pointers are global, so watching is switched off here and both sets are checked
    // for their ordinary handlers.
    mem_toggle_watchpoints(0, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr[0x10], mem_ram_read);
    EXPECT_EQ(_mem_read_tab_ptr_dummy[0x10], mem_ram_read);
}

TEST_F(MemTablesTest, WithoutCartAndAllRamBypassTheCartridgeLines)
{
    select_config(27);  // 16K game, ROMH at $A000, ROML at $8000
    mem_ram[0xa000] = 0x12;
    // Dropping the cartridge lines from 27 leaves port value 3, which shows BASIC. The 0x12 marker
    // shows that the read did not fall through to RAM.
    EXPECT_EQ(mem_read_without_cart(0xa000), BASIC_BYTE);  // configuration 3
    mem_store_all_ram(0xe000, 0x34);
    EXPECT_EQ(mem_ram[0xe000], 0x34);
    // In configuration 27 an ordinary store to $A001 would go to cart_romh_store; this one must
    // reach the RAM under BASIC.
    mem_store_without_cart(0xa001, 0x56);
    EXPECT_EQ(mem_ram[0xa001], 0x56);
}

TEST_F(MemTablesTest, RamStoresTheCartridgeWatchesReachRam)
{
    // The cartridge's watching stores fall back to the map without cartridge,
    // whose own $8000-$BFFF entries are those same watching stores.
    for (int config : { 0, 7, 24, 10 }) {
        select_config(config);
        // Bank 2 contains $8000-$BFFF and bank 0 does not, so the stores are tried with the VIC-II
        // looking at this range and away from it.
        for (int bank : { 0, 2 }) {
            mem_set_vbank(bank);
            // The value depends on the configuration, for example 0x40 + 10 = 0x4a, so a byte left
            // by an earlier one does not match.
            mem_store(0x8000, (uint8_t)(0x40 + config));
            mem_store(0xbfff, (uint8_t)(0x41 + config));
            EXPECT_EQ(mem_ram[0x8000], 0x40 + config) << "config " << config << " bank " << bank;
            EXPECT_EQ(mem_ram[0xbfff], 0x41 + config) << "config " << config << " bank " << bank;
        }
    }
    mem_set_vbank(0);
}

// The MAX board: 2 KiB of RAM, no BASIC, no KERNAL.
class MaxBoardTest : public ::testing::Test {
  protected:
    void SetUp() override { build_memory(1); }
    // The board setting and the tables outlive the test, so the ordinary board is put back for
    // whatever runs next.
    void TearDown() override { build_memory(0); }
};

TEST_F(MaxBoardTest, OnlyTheFirst2KOfRamExist)
{
    // On the ordinary board configuration 7 shows BASIC and KERNAL. Here those addresses, and
    // everything tested from $0800 up except I/O, return the byte the VIC-II has on the bus.
    select_config(7);
    EXPECT_EQ(mem_read(0x07ff), RAM_BYTE);
    EXPECT_EQ(mem_read(0x0800), vicii_read_phi1());
    EXPECT_EQ(mem_read(0xe000), vicii_read_phi1());
    EXPECT_EQ(mem_read(0xa000), vicii_read_phi1());
    mem_store(0x0800, 0x01);
    // The fill byte is still there, so the store beyond the 2 KiB was dropped.
    EXPECT_EQ(mem_ram[0x0800], RAM_BYTE);
    EXPECT_EQ(_mem_read_tab_ptr[0xd0], c64io_page_read_func(0xd0));
}

TEST_F(MaxBoardTest, UltimaxMapsPages08To0FToTheCartridgeAndWindowsShrink)
{
    select_config(16);
    EXPECT_EQ(_mem_read_tab_ptr[0x08], cart_ultimax_0800_read);
    EXPECT_EQ(_mem_write_tab_ptr[0x0f], cart_ultimax_0800_store);
    EXPECT_EQ(_mem_read_tab_ptr[0x07], mem_ram_read);
    for (int config = 0; config < 32; config++) {
        // The entry packs the window's start in the upper half and its limit in the lower: $0002
        // and $0800 - 3 = $07FD. Page $08 has no window in any configuration.
        EXPECT_EQ(mem_get_read_limit_tab(config, 0x07), (uint32_t)0x000207fd);
        EXPECT_EQ(mem_get_read_limit_tab(config, 0x08), 0u);
    }
}

}  // namespace

namespace {

// The real ROM images in their places.
TEST(MemRealRoms, VectorsAndCharacterDataWhereTheCpuLooks)
{
    build_memory(0);
    const struct { const char *file; uint8_t *image; size_t size; } roms[] = {
        { "roms/C64/kernal-901227-03.bin", c64memrom_kernal64_rom, sizeof c64memrom_kernal64_rom },
        { "roms/C64/basic-901226-01.bin", c64memrom_basic64_rom, sizeof c64memrom_basic64_rom },
        { "roms/C64/chargen-901225-01.bin", mem_chargen_rom, sizeof mem_chargen_rom },
    };
    for (const auto &rom : roms) {
        std::string data = okra_test::read_file(okra_test::testdata(rom.file));
        // The size must match before the copy below, which would otherwise overrun the image or
        // read past the data.
        ASSERT_EQ(data.size(), rom.size) << rom.file;
        std::memcpy(rom.image, data.data(), rom.size);
    }
    // Opcode fetches use the trap image, so it gets the same bytes; otherwise the fetch check
    // below would still see the fill.
    std::memcpy(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, sizeof c64memrom_kernal64_rom);

    select_config(7);
    // Vectors are stored low byte first: $E2 at $FFFC and $FC at $FFFD make $FCE2.
    EXPECT_EQ(mem_read(0xfffc) | mem_read(0xfffd) << 8, 0xfce2);  // reset vector
    EXPECT_EQ(mem_read(0xa000) | mem_read(0xa001) << 8, 0xe394);  // BASIC cold start
    uint8_t *base = nullptr;
    uint32_t start = 0, limit = 0;
    mem_mmu_translate(0xfce2, &base, &start, &limit);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base[0xfce2], mem_read(0xfce2));  // the fetch sees the same opcode
    // Configuration 3 clears port bit 2, which replaces I/O at $D000 with the character ROM.
    select_config(3);
    EXPECT_EQ(mem_read(0xd000), 0x3c);  // first row of the '@' glyph
    EXPECT_EQ(mem_read(0xd001), 0x66);
    // Puts the fill bytes back, since other tests compare against them and the images are shared
    // by the whole program.
    build_memory(0);
}

}  // namespace
