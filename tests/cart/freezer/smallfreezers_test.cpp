// Capture, KCS Power Cartridge, Snapshot 64, Game Killer and Diashow-Maker
// in-process: the maps their switches leave, as the CPU and the monitor see
// them, the freeze through the core's alarms on a bare main-CPU clock, the
// monitor lines, the .crt packet rules and the snapshot modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "video/vicii/vicii.h"

namespace {

using crt_test::Bytes;

// Plays scripts of Op steps against the cart core and checks the map each cartridge shows
// afterwards. cpu_read and cpu_store stand in for the memory map and pick a handler from the
// present mode at each access, so a switch tripped by one step changes where the next one lands.
// RAM and KERNAL are filled with one byte, which makes a read that falls through to the computer
// easy to tell from the cartridge's markers. The banks, export lines and memory arrays are global,
// so the fixture detaches and restores around each test. Later tests feed the same images through
// .crt files and snapshot modules.
constexpr uint8_t kComputer = 0x4e;  // every byte of the computer's RAM and KERNAL
// Outside the byte range and distinct from -1, so a step can name it as its expected value; play()
// replaces it with the video chip's byte at the time of the read.
constexpr int kOpenBus = -2;

using cart_fixture::mode;

// Goes by the exported phi 2 line, whereas the 8k and 16k maps are told apart through mode().
bool ultimax(void)
{
    return export_lines.ultimax_phi2 != 0;
}

// A CPU access through the handlers the memory map gives the address in the
// present mode (the CPU port showing BASIC, KERNAL and I/O).
uint8_t cpu_read(uint16_t addr)
{
    // I/O is settled first because it stays at $D000-$DFFF in every mode handled here, Ultimax
    // included; the switches of a frozen cartridge are reached this way.
    if (addr >= 0xd000 && addr < 0xe000) {
        return c64io_read(addr);
    }
    // Must come before the ordinary ranges: in Ultimax $E000-$FFFF is ROMH and not the KERNAL, and
    // only the lowest 4 KiB are still the computer's RAM.
    if (ultimax()) {
        if (addr < 0x1000) {
            return mem_ram[addr];
        }
        if (addr < 0x8000) {
            return cart_ultimax_1000_7fff_read(addr);
        }
        if (addr < 0xa000) {
            return cart_roml_read(addr);
        }
        if (addr < 0xc000) {
            return cart_ultimax_a000_bfff_read(addr);
        }
        if (addr < 0xd000) {
            return cart_ultimax_c000_cfff_read(addr);
        }
        return cart_romh_read(addr);
    }
    // Ultimax has already returned, so a mode other than CMODE_RAM is 8k or 16k game here, and
    // both put ROML at $8000.
    if (addr >= 0x8000 && addr < 0xa000 && mode() != CMODE_RAM) {
        return cart_roml_read(addr);
    }
    if (addr >= 0xa000 && addr < 0xc000 && mode() == CMODE_16KGAME) {
        return cart_romh_read(addr);
    }
    // The mask turns the address into an offset in the 8 KiB KERNAL: $FFFA gives 0x1ffa.
    return addr >= 0xe000 ? c64memrom_kernal64_rom[addr & 0x1fff] : mem_ram[addr];
}

// The store side of cpu_read. Outside Ultimax a store goes to RAM even where a read gives ROM, so
// 0x45 stored at $E100 is found in mem_ram under the KERNAL. In Ultimax the cartridge's handlers
// decide what becomes of stores from $1000 up, I/O aside.
void cpu_store(uint16_t addr, uint8_t value)
{
    if (addr >= 0xd000 && addr < 0xe000) {
        c64io_store(addr, value);
    } else if (!ultimax() || addr < 0x1000) {
        mem_ram[addr] = value;
    } else if (addr < 0x8000) {
        cart_ultimax_1000_7fff_store(addr, value);
    } else if (addr < 0xa000) {
        cart_ultimax_roml_store(addr, value);
    } else if (addr < 0xc000) {
        cart_ultimax_a000_bfff_store(addr, value);
    } else if (addr < 0xd000) {
        cart_ultimax_c000_cfff_store(addr, value);
    } else {
        cart_ultimax_romh_store(addr, value);
    }
}

// Read goes through the CPU handlers and can trip a switch, Peek takes the monitor's path, and Ram
// looks at mem_ram directly, which shows whether a store leaked past the cartridge.
enum Kind { Read, Store, Peek, Ram, Freeze, Reset, Mode, Nmi };

// One step of a script for play(). A Nmi step has to set value itself: anything but 0 expects the
// line asserted, so the default -1 would too.
struct Op {
    Kind kind;
    uint16_t addr = 0;
    int value = -1;  // Read/Peek: the byte expected (-1 any, kOpenBus); Store: the byte; Mode, Nmi
};

// Without a byte the access is still made and only the comparison is dropped, for addresses read
// just to trip a switch.
Op rd(uint16_t a, int v = -1) { return {Read, a, v}; }
Op st(uint16_t a, int v = 0) { return {Store, a, v}; }
Op pk(uint16_t a, int v) { return {Peek, a, v}; }
Op ram(uint16_t a, int v) { return {Ram, a, v}; }  // the computer's RAM itself
Op md(int m) { return {Mode, 0, m}; }
const Op kFreeze = {Freeze};
const Op kReset = {Reset};

// An image of `size` bytes of the marker, with the given bytes set.
Bytes marked(size_t size, uint8_t marker, std::initializer_list<std::pair<size_t, uint8_t>> set = {})
{
    Bytes b(size, marker);
    for (const auto &p : set) {
        // Offsets count from the start of the image and must lie below size, as the index is not
        // checked. In an 8 KiB ROM at $E000, 0x1ffa is the low byte of the NMI vector at $FFFA.
        b[p.first] = p.second;
    }
    return b;
}

// The halves carry different markers, 0x4b for ROML and 0x48 for ROMH. The page at 0x1e00 counts
// up from 0x31 because I/O-1 reads answer from it: $DE02 gives 0x02 + 0x31 = 0x33, and $DEFF wraps
// to 0x30.
Bytes kcs_image(void)
{
    Bytes b = marked(0x4000, 0x4b);
    for (int i = 0; i < 0x100; i++) {
        b[0x1e00 + i] = (uint8_t)(i + 0x31);
    }
    std::fill(b.begin() + 0x2000, b.end(), 0x48);
    return b;
}

// Snapshot 64: each KiB of the 4 KiB its own byte.
Bytes snapshot64_image(void)
{
    Bytes b(0x1000);
    for (size_t i = 0; i < b.size(); i++) {
        // The shift gives the KiB number, so offset 0x0c00 holds 0x63. A read at $9000 that yields
        // 0x60 therefore shows the 4 KiB repeating.
        b[i] = (uint8_t)(0x60 + (i >> 10));
    }
    return b;
}

std::string put(const Bytes &b, const char *name = "image")
{
    return cart_fixture::put("smallfrz", b, name);
}

using cart_fixture::io_dump;

// Whether a cartridge of the id is on the expansion port's list.
bool exported(int id)
{
    // A null argument starts the walk and a null result ends it, so an empty list gives false.
    for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
        if (e->device->cart_id == id) {
            return true;
        }
    }
    return false;
}

// Holds the bare CPU whose clock the freeze alarms run on, and copies of the global RAM and
// KERNAL, so that the marker fill does not outlast the test.
class SmallFreezers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        // The copies must be taken before the fill below, or TearDown would put the marker back as
        // if it were the original contents.
        std::copy(std::begin(mem_ram), std::end(mem_ram), saved_ram.begin());
        std::copy(std::begin(c64memrom_kernal64_rom), std::end(c64memrom_kernal64_rom), saved_kernal.begin());
        std::fill(std::begin(mem_ram), std::end(mem_ram), kComputer);
        std::fill(std::begin(c64memrom_kernal64_rom), std::end(c64memrom_kernal64_rom), kComputer);
        // An id of -1 detaches whatever is attached, so nothing from an earlier test is on the bus
        // when the freeze code is set up.
        cartridge_detach_image(-1);
        cart_freeze_init();
    }
    // Detaches first, while the freeze code is still set up, then gives the global arrays their
    // saved contents.
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
        std::copy(saved_ram.begin(), saved_ram.end(), std::begin(mem_ram));
        std::copy(saved_kernal.begin(), saved_kernal.end(), std::begin(c64memrom_kernal64_rom));
    }
    void attach(int id, const std::string &path)
    {
        cart_fixture::attach(id, id, path);
    }
    // The button, then the cycles until the cartridge has mapped itself.
    void freeze(void)
    {
        cart_fixture::freeze(cpu);
    }
    // Runs the steps in order on one attached cartridge. State carries over from step to step, so
    // inserting or moving one can change what later steps see. The trace gives the step's index
    // from 0, which is its position in the list.
    void play(const char *what, const std::vector<Op> &ops)
    {
        int n = 0;
        for (const Op &op : ops) {
            SCOPED_TRACE(std::string(what) + " step " + std::to_string(n++));
            switch (op.kind) {
                case Read: {
                    // The open-bus byte is taken just before the access; -1 passes through
                    // unchanged and skips the check below.
                    int expect = op.value == kOpenBus ? vicii_read_phi1() : op.value;
                    uint8_t got = cpu_read(op.addr);
                    if (expect >= 0) {
                        EXPECT_EQ(got, expect) << std::hex << op.addr;
                    }
                    break;
                }
                case Store:
                    cpu_store(op.addr, (uint8_t)op.value);
                    break;
                case Peek: {
                    // I/O has its own peek; cartridge_peek_mem answers for the rest, including
                    // addresses where the computer's byte shows through.
                    bool io = op.addr >= 0xd000 && op.addr < 0xe000;
                    EXPECT_EQ(io ? c64io_peek(op.addr) : cartridge_peek_mem(op.addr), op.value)
                        << std::hex << op.addr;
                    break;
                }
                case Ram:
                    EXPECT_EQ(mem_ram[op.addr], op.value) << std::hex << op.addr;
                    break;
                case Freeze:
                    freeze();
                    break;
                case Reset:
                    cartridge_reset();
                    break;
                case Mode:
                    EXPECT_EQ(mode(), op.value);
                    break;
                case Nmi:
                    // Both sides are reduced to true or false, so the step does not depend on
                    // which nonzero value the core returns.
                    EXPECT_EQ(cart_nmi_asserted() != 0, op.value != 0);
                    break;
            }
        }
    }
    okra_test::BareMainCpu cpu;
    std::array<uint8_t, 0x10000> saved_ram{};
    std::array<uint8_t, 0x2000> saved_kernal{};
};

TEST_F(SmallFreezers, SwitchesAndFreezeLeaveTheirMaps)
{
    // The numbers are those mode() returns. Bit 1 is the EXROM line and bit 0 the inverse of GAME:
    // 3 is EXROM 1 with GAME 0, Ultimax, and 2 is both lines at 1, off.
    constexpr int kOff = 2, k8k = 0, k16k = 1, kUltimax = 3;
    const Op kNmiReleased = {Nmi, 0, 0};
    struct Case {
        const char *what;
        int id;
        Bytes image;
        // Most scripts open with a mode check, which pins down the map right after the attach,
        // before any switch is touched.
        std::vector<Op> ops;
    };
    // KCS switches on address bit 1: $DEFD has it clear, so a store there selects 16k game, while
    // $DEFF has it set, so a read there turns the cartridge off. Game Killer counts stores to
    // either I/O page: the first leaves Ultimax, the second turns it off, a third changes nothing,
    // and a freeze starts the count again. Capture keeps its ROM hidden after a freeze until a CPU
    // read in $FE00-$FEFF; a peek there does not bring it in.
    const Case cases[] = {
        {"Capture", 34, marked(0x2000, 0xc7, {{0x1ffa, 0x00}, {0x1ffb, 0xf0}}),
         {md(kOff), rd(0xfff7), md(kOff), kFreeze, md(kUltimax), kNmiReleased,
          // the computer's vector until the NMI page is read
          rd(0xfffa, kComputer), pk(0xfffa, kComputer), rd(0xe000, kComputer), pk(0xfe47, kComputer),
          rd(0xfe47, 0xc7),
          rd(0xfffa, 0x00), rd(0xfffb, 0xf0), rd(0xe000, 0xc7), pk(0xe123, 0xc7),
          // the RAM at $6000-$7FFF; lower stores lost, lower reads the computer's
          st(0x6000, 0x11), st(0x7fff, 0x22), st(0x5fff, 0x33), st(0xe100, 0x44),
          rd(0x6000, 0x11), rd(0x7fff, 0x22), pk(0x7fff, 0x22), rd(0x5fff, kComputer), rd(0x8000, kOpenBus),
          ram(0x5fff, kComputer), ram(0xe100, kComputer), ram(0x6000, kComputer),
          // $FFF9 does nothing once the ROM is in
          rd(0xfff9), rd(0xe000, 0xc7),
          // $FFF7 off: the computer's memory everywhere, stores reach it
          rd(0xfff7), rd(0xe000, kComputer), rd(0x6000, kComputer), pk(0x6000, kComputer), pk(0xe000, kComputer),
          st(0x5fff, 0x55), st(0x6000, 0x66), rd(0x5fff, 0x55), rd(0x6000, 0x66), rd(0x8000, kComputer),
          st(0xe100, 0x45), ram(0xe100, 0x45), st(0x9abc, 0x46), ram(0x9abc, 0x46), rd(0x9abc, 0x46),
          // $FFF8 on again, by a store too, the RAM kept
          st(0xfff8), rd(0x6000, 0x11), rd(0xe000, 0xc7), md(kUltimax),
          // the reset takes it off the bus; the next freeze hides the ROM again
          // (and $FFF9 does nothing while frozen either)
          kReset, md(kOff), kFreeze, rd(0xe000, kComputer), rd(0xfff9), rd(0x6000, 0x11), rd(0xfe00, 0xc7)}},
        {"KCS", 2, kcs_image(),
         {md(k16k), rd(0x8000, 0x4b), rd(0xa000, 0x48), rd(0xdf80, -1),
          // I/O-1 reads: A1 set off, clear 8k game; the ROML page answers
          rd(0xde02, 0x33), md(kOff), rd(0xdf80, -1), rd(0xde10, 0x41), md(k8k), rd(0xa000, kComputer),
          rd(0xdeff, 0x30), md(kOff),
          // stores: A1 clear 16k game, set Ultimax
          st(0xde00), md(k16k), st(0xde02), md(kUltimax), rd(0xe000, 0x48), rd(0x8000, 0x4b),
          st(0xdefd), md(k16k),
          // 128 bytes of RAM at $DF00-$DF7F, $DF80-$DFFF ignored
          st(0xdf00, 0x12), st(0xdf7f, 0x34), st(0xdf80, 0x56), rd(0xdf00, 0x12), rd(0xdf7f, 0x34),
          rd(0xdf80 + 0x7f, -1), pk(0xdf00, 0x12),
          rd(0xde02), kFreeze, md(kUltimax), kNmiReleased, rd(0xfffa, 0x48), rd(0x8000, 0x4b)}},
        {"Snapshot 64", 47, snapshot64_image(),
         {md(kOff), rd(0x8000, kComputer), kFreeze, md(kUltimax), kNmiReleased, rd(0x8000, 0x60), rd(0x9000, 0x60),
          rd(0x8c00, 0x63), rd(0xe400, 0x61), rd(0xfffa, 0x63), pk(0xf800, 0x62), rd(0xdf00, kOpenBus), md(kUltimax),
          st(0xdf42, 0x99), md(kOff), rd(0x8000, kComputer), kFreeze, st(0xdf00), md(kOff)}},
        {"Game Killer", 42, marked(0x2000, 0x6b),
         {md(kUltimax), rd(0xe000, 0x6b), pk(0xe000, 0x6b), rd(0xde00, kOpenBus), rd(0x8000, kOpenBus),
          st(0xde00), md(kUltimax), pk(0xffff, 0x6b), st(0xdf00), md(kOff), pk(0xe000, kComputer),
          st(0xdf00), md(kOff),
          kFreeze, md(kUltimax), kNmiReleased, rd(0xfffa, 0x6b), st(0xdf00), md(kUltimax), st(0xdeff), md(kOff),
          kFreeze, md(kUltimax), st(0xde80), md(kUltimax)}},
        {"Diashow-Maker", 52, marked(0x2000, 0xd5),
         {md(k8k), rd(0x8000, 0xd5), rd(0xde01), st(0xde01), md(k8k), rd(0xde00, kOpenBus), md(kOff),
          rd(0x8000, kComputer), kFreeze, md(k8k), kNmiReleased, rd(0x9fff, 0xd5), st(0xde00), md(kOff)}},
    };
    // Attaching and detaching per case starts each script from the cartridge's own start-up state.
    for (const Case &c : cases) {
        attach(c.id, put(c.image));
        play(c.what, c.ops);
        cartridge_detach_image(-1);
    }
}

// Game Killer's stores keep counting far past the second.
TEST_F(SmallFreezers, GameKillerCountsWithoutWrapping)
{
    attach(42, put(marked(0x2000, 0x6b)));
    for (int i = 0; i < 300; i++) {
        c64io_store(0xde00, 0);
    }
    // Mode 2 is off, and the peek confirms it: $E000 shows the computer's byte and not the ROM's
    // 0x6b.
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(cartridge_peek_mem(0xe000), kComputer);
}

// Capture pressed again before the CPU reached the NMI page lets the line go.
TEST_F(SmallFreezers, CaptureSecondFreezeBeforeTheNmiPageReleases)
{
    attach(34, put(marked(0x2000, 0xc7)));
    freeze();
    freeze();
    EXPECT_FALSE(cart_nmi_asserted());
    // Nothing has read $FE00-$FEFF between or after the presses, so the ROM is still hidden and
    // the computer's byte shows at $E000.
    EXPECT_EQ(cpu_read(0xe000), kComputer);
}

TEST_F(SmallFreezers, MonitorLines)
{
    attach(2, put(kcs_image()));
    EXPECT_EQ(io_dump(0xde00, 2), "EXROM: 0 GAME: 0 (16k game)\n");
    // The read itself is the switch: address bit 1 is clear, so it selects 8k game. The three
    // accesses from here on, with the attach, pass through all four modes.
    c64io_read(0xde00);
    EXPECT_EQ(io_dump(0xde00, 2), "EXROM: 0 GAME: 1 (8k game)\n");
    c64io_store(0xde02, 0);
    EXPECT_EQ(io_dump(0xde00, 2), "EXROM: 1 GAME: 0 (Ultimax)\n");
    c64io_read(0xde02);
    EXPECT_EQ(io_dump(0xde00, 2), "EXROM: 1 GAME: 1 (Off)\n");
    // Bit 7 is EXROM and bit 6 is GAME; with the cartridge off both are 1, hence 0xc0.
    EXPECT_EQ(c64io_peek(0xdf80) & 0xff, 0xc0);  // the lines without the open bus
    attach(52, put(marked(0x2000, 0xd5)));
    EXPECT_EQ(io_dump(0xde00, 52), "ROM at $8000-$9FFF: enabled\n");
    c64io_read(0xde00);
    EXPECT_EQ(io_dump(0xde00, 52), "ROM at $8000-$9FFF: disabled\n");
    attach(47, put(snapshot64_image()));
    // A peek can be repeated here without changing the map, whereas a store to this page turns the
    // cartridge off.
    EXPECT_EQ(c64io_peek(0xdf00), 0);
    freeze();
    EXPECT_EQ(c64io_peek(0xdf00), 1);  // the ROM-visible flag
}

// Each case builds a .crt and attaches it. A refused one must leave no main cartridge; an accepted
// one must show its marker at an address that proves the packet went to the right place.
TEST_F(SmallFreezers, CrtPacketRules)
{
    auto chip = [](uint16_t bank, uint16_t load, size_t size, uint8_t marker) {
        return crt_test::Chip{bank, load, Bytes(size, marker)};
    };
    struct Case {
        const char *what;
        uint16_t type;
        std::vector<crt_test::Chip> chips;
        bool ok;
        uint16_t addr;   // read after the attach (and, for Capture, a freeze)
        uint8_t marker;
    };
    // KCS packets go by load address and not by order, so $A000 first still puts 0x4b at $8000.
    // Two packets of the right size for the same half are refused, as the other half would stay
    // empty. Snapshot 64 is read at $9000, the repeat of its 4 KiB.
    const Case cases[] = {
        {"Capture", 34, {chip(0, 0xe000, 0x2000, 0xc7)}, true, 0xe000, 0xc7},
        {"Capture 4 KiB", 34, {chip(0, 0xe000, 0x1000, 0xc7)}, false, 0, 0},
        {"KCS", 2, {chip(0, 0x8000, 0x2000, 0x4b), chip(0, 0xa000, 0x2000, 0x48)}, true, 0xa000, 0x48},
        {"KCS $A000 first", 2, {chip(0, 0xa000, 0x2000, 0x48), chip(0, 0x8000, 0x2000, 0x4b)}, true, 0x8000, 0x4b},
        {"KCS one half twice", 2, {chip(0, 0x8000, 0x2000, 0x4b), chip(0, 0x8000, 0x2000, 0x48)}, false, 0, 0},
        {"KCS one packet", 2, {chip(0, 0x8000, 0x2000, 0x4b)}, false, 0, 0},
        {"KCS at $E000", 2, {chip(0, 0x8000, 0x2000, 0x4b), chip(0, 0xe000, 0x2000, 0x48)}, false, 0, 0},
        {"KCS 16 KiB packet", 2, {chip(0, 0x8000, 0x4000, 0x4b)}, false, 0, 0},
        {"Snapshot 64", 47, {chip(0, 0x8000, 0x1000, 0x64)}, true, 0x9000, 0x64},
        {"Snapshot 64 bank 1", 47, {chip(1, 0x8000, 0x1000, 0x64)}, false, 0, 0},
        {"Snapshot 64 8 KiB", 47, {chip(0, 0x8000, 0x2000, 0x64)}, false, 0, 0},
        {"Game Killer", 42, {chip(0, 0xe000, 0x2000, 0x6b)}, true, 0xe000, 0x6b},
        {"Game Killer bank 1", 42, {chip(1, 0xe000, 0x2000, 0x6b)}, false, 0, 0},
        {"Diashow-Maker", 52, {chip(0, 0x8000, 0x2000, 0xd5)}, true, 0x8000, 0xd5},
        {"Diashow-Maker 16 KiB", 52, {chip(0, 0x8000, 0x4000, 0xd5)}, false, 0, 0},
        {"Diashow-Maker no packet", 52, {}, false, 0, 0},
    };
    for (const Case &c : cases) {
        crt_test::Crt crt;
        crt.type = c.type;
        crt.chips = c.chips;
        std::string path = put(crt_test::build(crt), "f.crt");
        int r = cartridge_attach_image(CARTRIDGE_CRT, path.c_str());
        EXPECT_EQ(r == 0, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(cart_get_main_id(), CARTRIDGE_NONE) << c.what;
            continue;
        }
        // The .crt type number and the cartridge id are the same number for these five.
        EXPECT_EQ(cart_get_main_id(), c.type) << c.what;
        // Configuration and reset come before the read, so it sees the start-up map.
        cartridge_init_config();
        cartridge_reset();
        // These two start off the bus, so a freeze has to map them. Capture also needs the read in
        // $FE00-$FEFF to bring in its ROM; for Snapshot 64 the freeze is enough.
        if (c.type == 34 || c.type == 47) {
            freeze();
            cpu_read(0xfe00);
        }
        EXPECT_EQ(cpu_read(c.addr), c.marker) << c.what;
        cartridge_detach_image(-1);
    }
}

// What the snapshot test expects each writer to produce. When a writer's version or layout
// changes, minor and size must change with it: the refusal cases are built from minor + 1 and size
// - 1.
struct Module {
    const char *what;
    int id;
    const char *name;
    uint8_t minor;    // the version written, 0.minor
    size_t size;      // its bytes
};

// Sizes are a few state bytes plus the memory. KCS is 1 mode byte, 0x4000 of ROM and 0x80 of RAM,
// 0x4081 in all; Capture's 0x4000 is 8 KiB of ROM and 8 KiB of RAM.
const Module kModules[] = {
    {"Capture", 34, "CARTCAPTURE", 0, 4 + 0x4000},
    {"KCS", 2, "CARTKCS", 3, 1 + 0x4000 + 0x80},
    {"Snapshot 64", 47, "CARTSNAP64", 0, 1 + 0x1000},
    {"Game Killer", 42, "CARTGK", 0, 1 + 0x2000},
    {"Diashow-Maker", 52, "CARTDSM", 1, 1 + 0x2000},
};

Bytes image_of(int id)
{
    switch (id) {
        case 2: return kcs_image();
        case 47: return snapshot64_image();
        case 34: return marked(0x2000, 0xc7);
        case 42: return marked(0x2000, 0x6b);
        // Stands for Diashow-Maker, id 52; a new entry in kModules needs its own case here or it
        // gets this image.
        default: return marked(0x2000, 0xd5);
    }
}

// Frozen mid-way, written, read into a fresh core: the same map and bytes;
// modules newer or shorter than the writer's refused with the machine
// left without the cartridge.
TEST_F(SmallFreezers, SnapshotsRoundTripAndRefuseNewerOrShortModules)
{
    // One address or more in each window a cartridge can map: Capture's RAM, ROML, ROMH in 16k
    // game, and ROMH in Ultimax with the vector.
    const std::vector<uint16_t> probe = {0x6001, 0x8000, 0x9c00, 0xa000, 0xe000, 0xfffa};
    for (const Module &mod : kModules) {
        SCOPED_TRACE(mod.what);
        attach(mod.id, put(image_of(mod.id)));
        // No read in $FE00-$FEFF follows, so Capture is saved with its ROM still hidden.
        freeze();
        cpu_store(0x6001, 0x5c);  // Capture's RAM
        // This store also works switches: it turns Snapshot 64 off and is Game Killer's first
        // counted store, so those two are saved in a state the freeze alone does not leave.
        cpu_store(0xdf01, 0x5d);  // KCS's RAM
        std::vector<uint8_t> before;
        for (uint16_t a : probe) {
            before.push_back(cartridge_peek_mem(a));
        }
        int mode_before = mode();
        std::string path = okra_test::make_temp_dir("smallfrzsnap") + "/s.vsf";
        ASSERT_EQ(okra_test::write_snapshot(path, cartridge_snapshot_write_modules), 0);
        cartridge_detach_image(-1);
        // The buffers are global and could still hold the old bytes after the detach. Clearing
        // them means a matching probe can only come from the snapshot.
        std::fill(cart_roml_banks, cart_roml_banks + 0x4000, 0);
        std::fill(cart_romh_banks, cart_romh_banks + 0x4000, 0);
        std::fill(cart_export_ram, cart_export_ram + 0x2000, 0);
        ASSERT_EQ(okra_test::read_snapshot(path, cartridge_snapshot_read_modules), 0);
        EXPECT_EQ(cart_get_main_id(), mod.id);
        EXPECT_EQ(mode(), mode_before);
        for (size_t i = 0; i < probe.size(); i++) {
            EXPECT_EQ(cartridge_peek_mem(probe[i]), before[i]) << std::hex << probe[i];
        }
        // The KCS RAM sits in the I/O area, outside the probed addresses, so it needs a read of
        // its own.
        if (mod.id == 2) {
            EXPECT_EQ(c64io_read(0xdf01), 0x5d);
        }
        cartridge_detach_image(-1);

        struct Bad {
            uint8_t major, minor;
            size_t size;
            // -1 means only the failure is checked and not the error code.
            int error;
        };
        const Bad bad[] = {
            {0, (uint8_t)(mod.minor + 1), mod.size, SNAPSHOT_MODULE_HIGHER_VERSION},
            {1, 0, mod.size, SNAPSHOT_MODULE_HIGHER_VERSION},
            {0, mod.minor, mod.size - 1, -1},
        };
        for (const Bad &b : bad) {
            ASSERT_EQ(cart_fixture::write_module(path, mod.name, b.major, b.minor, Bytes(b.size, 0)), 0);
            // Cleared for each case, so the code checked below cannot be left over from the one
            // before.
            snapshot_set_error(SNAPSHOT_NO_ERROR);
            EXPECT_EQ(okra_test::read_snapshot(path, [&mod](snapshot_t *t) {
                          return cart_snapshot_read_id(mod.id, t);
                      }), -1) << (int)b.major << "." << (int)b.minor << " " << b.size;
            if (b.error >= 0) {
                EXPECT_EQ(snapshot_get_error(), b.error);
            }
            // A refused module must not leave the cartridge on the expansion port, even if reading
            // had already begun.
            EXPECT_FALSE(exported(mod.id));
        }
    }
}

// The KCS reads its older modules: a leading byte in 0.1 and 0.2, no mode
// before 0.2 and 8 KiB of RAM before 0.3.
TEST_F(SmallFreezers, KcsReadsOlderModules)
{
    struct Case {
        uint8_t minor;
        // Version 0.1 has the unused leading byte, 0.2 that byte and the mode, and 0.3 the mode
        // alone.
        Bytes head;     // before the ROM halves
        size_t ram;
        bool ok;
        // The mode expected after the read; versions that store none come up as 0, 8k game.
        int mode;
    };
    const Case cases[] = {
        {0, {}, 0x2000, true, 0},
        {1, {0x77}, 0x2000, true, 0},
        {2, {0x77, 0x03}, 0x2000, true, 3},
        {2, {0x77, 0x04}, 0x2000, false, 0},  // no such mode
        {2, {0x77, 0x02}, 0x1fff, false, 0},  // short
        {3, {0x01}, 0x80, true, 1},
    };
    std::string path = okra_test::make_temp_dir("kcsold") + "/s.vsf";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + " " + std::to_string(c.head.size()));
        Bytes body = c.head;
        Bytes halves = kcs_image();
        body.insert(body.end(), halves.begin(), halves.end());
        for (size_t i = 0; i < c.ram; i++) {
            // The byte at 0x7f is 0x7f + 3 = 0x82, the last one of the 128 bytes the cartridge
            // maps, so the check below holds for both RAM sizes.
            body.push_back((uint8_t)(i + 3));
        }
        ASSERT_EQ(cart_fixture::write_module(path, "CARTKCS", 0, c.minor, body), 0);
        int r = okra_test::read_snapshot(path, [](snapshot_t *t) { return cart_snapshot_read_id(2, t); });
        EXPECT_EQ(r == 0, c.ok);
        if (r == 0) {
            // The module was read directly by its id, so the test names the main cartridge itself
            // before using its I/O.
            cart_set_main_id(2);
            EXPECT_EQ(cart_roml_banks[0x1e10], 0x41);
            EXPECT_EQ(cart_romh_banks[0], 0x48);
            EXPECT_EQ(cart_export_ram[0x7f], 0x82);
            // Rebuilds the two line bits from the mode: 3 gives 0x80, 0 gives 0x40 and 1 gives 0.
            // The mask drops the lower six bits, which are not the cartridge's.
            EXPECT_EQ(c64io_read(0xdf80) & 0xc0, (((c.mode >> 1) & 1) << 7) | (((c.mode & 1) ^ 1) << 6));
        }
        cartridge_detach_image(-1);
    }
}

}  // namespace
