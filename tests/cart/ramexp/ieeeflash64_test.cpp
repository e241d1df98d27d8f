// IEEE Flash! 64: in-process its PIA against the IEEE-488 lines, the
// memory it answers, enabling and the snapshot module; with the real
// program a test ROM entered at $FCE2 that exchanges bytes with a 2031 on a
// test drive ROM, and the refusals of the options.
#include <gtest/gtest.h>

#include <filesystem>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ieeeflash64.h"
#include "crt_builder.h"
#include "drive/ieee/ieeebus.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// Checks the cartridge at two levels. The in-process tests store to its PIA, whose four registers
// are named here, and look at the parallel bus, the memory reads and the exported cartridge lines;
// they call enable() first, which attaches the ROM and puts the PIA into its starting state. The
// later tests start the real program with a 2031 drive and judge its exit status and output.
// rom_image(), crt_of() and put() supply the ROM contents, wrap them as a .crt and place them in
// files for both levels.
constexpr uint16_t kPa = 0xde00, kCra = 0xde01, kPb = 0xde02, kCrb = 0xde03;

// A ROM whose byte at offset n is n's low byte EOR $3C.
std::string rom_image(void)
{
    std::string r(0x2000, '\0');
    // The pattern repeats every 256 bytes, so it tells the low address byte but not the page:
    // offset 0x123 holds 0x23 ^ 0x3c = 0x1f, offset 0x1ce2 holds 0xde.
    for (size_t i = 0; i < r.size(); i++) {
        r[i] = (char)((i & 0xff) ^ 0x3c);
    }
    return r;
}

std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("ieeeflash") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

std::string crt_of(const std::string &rom, uint16_t type)
{
    crt_test::Crt c;
    c.type = type;
    // EXROM 1 with GAME 0 are the line levels of ultimax mode, which goes with a chip at $E000.
    // The type is a parameter so that a test can also build a file for the wrong cartridge.
    c.exrom = 1;
    c.game = 0;
    c.chips.push_back({0, 0xe000, Bytes(rom.begin(), rom.end())});
    return crt_test::text(crt_test::build(c));
}

class IeeeFlash64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("IEEEFlash64")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ieeeflash64_resources_init(), 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        // The ROM window test compares cartridge reads with mem_read_without_cart(), so the memory
        // map is set up here first.
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
        resources_set_int("IEEEFlash64", 0);
        resources_set_string("IEEEFlash64Image", "");
    }
    void TearDown() override
    {
        resources_set_int("IEEEFlash64", 0);
        cartridge_detach_image(-1);
        // SetUp leaves these switches alone, so one left on would change what the next test reads
        // from port B.
        for (const char *name : {"IEEEFlash64Dev8", "IEEEFlash64Dev910", "IEEEFlash64Dev4"}) {
            resources_set_int(name, 0);
        }
    }
    void enable(void)
    {
        // A failing ASSERT returns from this helper but not from the test that called it, which
        // then goes on without the cartridge.
        ASSERT_EQ(cartridge_attach_image(75, put("rom.bin", rom_image()).c_str()), 0);
        ASSERT_TRUE(ieeeflash64_cart_enabled());
        ieeeflash64_config_init();
    }
    // 1 for each of EOI, DAV, NRFD, NDAC the computer asserts.
    std::string computer_lines(void) const
    {
        std::string s;
        // Each of these bytes holds one bit per party on the bus; the mask leaves out what a drive
        // may assert. A '1' means asserted, which on IEEE-488 is the low level.
        for (uint8_t l : {parallel_bus.eoi, parallel_bus.dav, parallel_bus.nrfd, parallel_bus.ndac}) {
            s += (l & PARALLEL_BUS_CPU) ? '1' : '0';
        }
        return s;
    }
};

TEST_F(IeeeFlash64, PortBDrivesTheHandshakeLinesAndReadsTheSwitches)
{
    enable();
    struct Case {
        uint8_t ddr, out;
        const char *lines;  // EOI DAV NRFD NDAC
    };
    // A line is asserted when its port bit is an output and holds 0. With DDR 0xf0, the value 0x70
    // leaves just bit 7 low, so NDAC alone is asserted; with DDR 0x30, bits 4 and 5 drive EOI and
    // DAV while the upper two bits let go.
    const Case cases[] = {
        {0xf0, 0x70, "0001"},
        {0xf0, 0xf0, "0000"},
        {0xf0, 0x00, "1111"},
        {0x30, 0x00, "1100"},  // NRFD and NDAC inputs: released
        {0x00, 0x00, "0000"},
    };
    for (const Case &c : cases) {
        // Bit 2 of the control register decides what the port address reaches: 0 for the direction
        // register, 1 for the port itself. Hence the two control stores around the one for the
        // direction.
        c64io_store(kCrb, 0x00);
        c64io_store(kPb, c.ddr);
        c64io_store(kCrb, 0x04);
        c64io_store(kPb, c.out);
        EXPECT_EQ(computer_lines(), c.lines) << std::hex << (int)c.ddr << " " << (int)c.out;
    }
    EXPECT_EQ(c64io_read(kPb), 0xf8);  // bus idle, switches off
    for (const char *name : {"IEEEFlash64Dev8", "IEEEFlash64Dev910", "IEEEFlash64Dev4"}) {
        resources_set_int(name, 1);
    }
    // The three switches are port bits 0 to 2, which turn 0xf8 into 0xff.
    EXPECT_EQ(c64io_read(kPb), 0xff);
    // $DEFE has its low two address bits at 2, so it is port B again.
    EXPECT_EQ(c64io_read(0xdefe), 0xff);  // the four registers repeat through the page
}

TEST_F(IeeeFlash64, Ca2IsAtnAndPortAIsTheData)
{
    enable();
    EXPECT_FALSE(parallel_bus.atn & PARALLEL_BUS_CPU);
    // With bits 5 and 4 set, CA2 is an output that follows bit 3, and bit 2 picks port or
    // direction register. So 0x3c is CA2 high with the port, 0x34 CA2 low with the port, and 0x38
    // CA2 high with the direction register.
    c64io_store(kCra, 0x3c);  // CA2 high
    EXPECT_FALSE(parallel_bus.atn & PARALLEL_BUS_CPU);
    c64io_store(kCra, 0x34);  // CA2 low: ATN
    EXPECT_TRUE(parallel_bus.atn & PARALLEL_BUS_CPU);
    c64io_store(kCra, 0x38);  // DDR A, CA2 high
    EXPECT_FALSE(parallel_bus.atn & PARALLEL_BUS_CPU);
    // All eight bits become outputs before the port is selected; the byte then appears on the bus
    // uninverted.
    c64io_store(kPa, 0xff);
    c64io_store(kCra, 0x3c);
    c64io_store(kPa, 0xa5);
    EXPECT_EQ(parallel_bus.data, 0xa5);
    EXPECT_EQ(c64io_read(kPa), 0xa5);
    c64io_store(kCra, 0x38);
    c64io_store(kPa, 0x0f);  // the high half read from the bus
    c64io_store(kCra, 0x3c);
    EXPECT_EQ(c64io_read(kPa), 0xa5);
    // Memory init releases everything again.
    c64io_store(kCra, 0x34);
    // ATN is asserted and the data lines are not 0xff at this point, so both checks below need the
    // init to release them.
    ieeeflash64_config_init();
    EXPECT_FALSE(parallel_bus.atn & PARALLEL_BUS_CPU);
    EXPECT_EQ(parallel_bus.data, 0xff);
}

TEST_F(IeeeFlash64, OnlyTheFetchWindowAndTheMonitorSeeTheRom)
{
    enable();
    // In export_lines a 1 means the line is asserted, the opposite of the levels in a .crt header:
    // GAME 1 and EXROM 0 here are the same mode as game 0 and exrom 1 in crt_of().
    ASSERT_EQ(export_lines.game, 1);  // the CPU in ultimax mode
    ASSERT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(export_lines.ultimax_phi1, 0);
    std::string rom = rom_image();
    uint8_t v = 0;
    // The return value says whether the cartridge answers for the address; the byte comes back
    // through the pointer. $DFFF lies one below the ROM and gets 0.
    ASSERT_EQ(ieeeflash64_peek_mem(0xe123, &v), 1);
    EXPECT_EQ(v, (uint8_t)rom[0x123]);
    EXPECT_EQ(ieeeflash64_peek_mem(0xdfff, &v), 0);
    EXPECT_EQ(cartridge_peek_mem(0xfce2), (uint8_t)rom[0x1ce2]);
    // Ultimax mode sends CPU data reads to the cartridge handlers, which must hand them on to the
    // machine's own memory; the ROM shows just in the peeks and in the fetch window below.
    EXPECT_EQ(cart_romh_read(0xe123), mem_read_without_cart(0xe123));
    EXPECT_EQ(cart_romh_peek(0xe123), mem_read_without_cart(0xe123));
    EXPECT_EQ(cart_roml_read(0x8123), mem_read_without_cart(0x8123));
    uint8_t *base = nullptr;
    uint32_t start = 0, limit = 0;
    // The base is offset so that it can be indexed with the full CPU address: base[0xfce2] is ROM
    // byte 0x1ce2. Outside the window the base is null and the limit 0.
    ieeeflash64_mmu_translate(0xfce2, &base, &start, &limit);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(start, 0xe000u);
    EXPECT_EQ(limit, 0xfffdu);
    EXPECT_EQ(base[0xfce2], (uint8_t)rom[0x1ce2]);
    ieeeflash64_mmu_translate(0xdfff, &base, &start, &limit);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(limit, 0u);
    // Switching off leaves the machine's own lines.
    resources_set_int("IEEEFlash64", 0);
    EXPECT_FALSE(ieeeflash64_cart_enabled());
    EXPECT_EQ(export_lines.game, 0);
}

TEST_F(IeeeFlash64, EnableSettingTakesTheImageAsCrtOrRaw)
{
    EXPECT_EQ(resources_set_int("IEEEFlash64", 1), -1);  // no image
    EXPECT_FALSE(ieeeflash64_cart_enabled());
    std::string rom = rom_image();
    struct Case {
        const char *what;
        std::string file;
        bool enables;
    };
    // The load address is $E000, low byte first. The string needs its explicit length of 2, as the
    // literal starts with a zero byte.
    const Case cases[] = {
        {"raw", put("r.bin", rom), true},
        {"raw with load address", put("a.prg", std::string("\x00\xe0", 2) + rom), true},
        {".crt", put("c.crt", crt_of(rom, 75)), true},
        {"short", put("s.bin", rom.substr(0, 100)), false},
        {".crt of another cartridge", put("o.crt", crt_of(rom, 72)), false},
    };
    for (const Case &c : cases) {
        resources_set_int("IEEEFlash64", 0);
        // Naming an unsuitable file succeeds while the cartridge is off; its contents are judged
        // when it is enabled.
        ASSERT_EQ(resources_set_string("IEEEFlash64Image", c.file.c_str()), 0) << c.what;
        EXPECT_EQ(resources_set_int("IEEEFlash64", 1), c.enables ? 0 : -1) << c.what;
        EXPECT_EQ(ieeeflash64_cart_enabled() != 0, c.enables) << c.what;
        EXPECT_EQ(cart_get_main_id(), CARTRIDGE_NONE) << c.what;
        uint8_t v = 0;
        if (c.enables) {
            // Offset 0xff must give 0xff ^ 0x3c = 0xc3. If the two load address bytes were kept,
            // 0xc1 would show up here instead.
            ASSERT_EQ(ieeeflash64_peek_mem(0xe0ff, &v), 1);
            EXPECT_EQ(v, (uint8_t)rom[0xff]) << c.what;
        }
    }
    EXPECT_EQ(resources_set_string("IEEEFlash64Image", "/nonexistent/dir/x.bin"), -1);
    resources_set_int("IEEEFlash64", 0);
    EXPECT_EQ(cartridge_attach_image(75, "/nonexistent/dir/x.bin"), -1);
    // Starts at 1 so that a get that stores nothing cannot pass as "off".
    int on = 1;
    resources_get_int("IEEEFlash64", &on);
    EXPECT_EQ(on, 0);
}

TEST_F(IeeeFlash64, SnapshotRoundTripAndRefusals)
{
    enable();
    c64io_store(kCrb, 0x00);
    c64io_store(kPb, 0xf0);
    c64io_store(kCrb, 0x04);
    c64io_store(kPb, 0x70);
    std::string path = okra_test::make_temp_dir("ieeesnap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, ieeeflash64_snapshot_write_module), 0);
    // Switched off so that the module has to bring back the enabled state, the ROM and the PIA.
    resources_set_int("IEEEFlash64", 0);
    ASSERT_EQ(okra_test::read_snapshot(path, ieeeflash64_snapshot_read_module), 0);
    EXPECT_TRUE(ieeeflash64_cart_enabled());
    EXPECT_EQ(c64io_peek(kCrb), 0x04);
    EXPECT_EQ(cartridge_peek_mem(0xe001), (uint8_t)(1 ^ 0x3c));
    struct Case {
        const char *what;
        uint8_t minor;
        size_t size;
    };
    // A complete body is the 8 KiB ROM and ten more bytes. "newer" has that length, so its minor
    // version alone is the cause of refusal; "short" lacks the last byte.
    for (const Case &c : {Case{"newer", 1, 0x2000 + 10}, Case{"short", 0, 0x2000 + 9}}) {
        resources_set_int("IEEEFlash64", 0);
        ASSERT_EQ(okra_test::write_snapshot(path, [&c](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "CARTIEEEFLASH64", 0, c.minor);
                      std::vector<uint8_t> body(c.size, 0x11);
                      snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        // Cleared so that the error checked below stems from this read and not from an earlier
        // one.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, ieeeflash64_snapshot_read_module), -1) << c.what;
        EXPECT_FALSE(ieeeflash64_cart_enabled()) << c.what;
        if (c.minor > 0) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
        }
    }
}

/* ------------------------------------------------------------------------ */
/* The real program */

okra_test::RunResult run(std::initializer_list<std::string> extra)
{
    std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "20000000", "-debugcart"};
    // The extra options come last, so a caller can give a second -limitcycles after the one above.
    a.insert(a.end(), extra);
    return okra_test::run_okra(a);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return (r.out + r.err).find(text) != std::string::npos;
}

TEST(IeeeFlash64Run, RomExchangesBytesWithA2031UnderAtn)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "ieeeflash64"));
    ASSERT_EQ(rom.size(), 0x2000u);
    std::string crt = put("f.crt", crt_of(rom, 75));
    std::string dos = okra_test::fixture("cart", "ieeeflash64_dos2031");
    // The memory dumps run before "g" starts the machine, and the verdict still comes from the
    // test ROM afterwards.
    std::string cmds = put("cmds", "m e000 e003\nm fce2 fce4\ng\n");
    struct Case {
        const char *option;
        std::string file;
    };
    for (const Case &c : {Case{"-cartieeeflash64", okra_test::fixture("cart", "ieeeflash64")},
                          Case{"-cartcrt", crt}}) {
        auto r = run({c.option, c.file, "-drive8type", "2031", "-dos2031", dos, "-moncommands", cmds});
        EXPECT_EQ(r.status, 0) << c.option << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, "Drive8Type=2031")) << r.out;
        // The monitor sees the ROM where the CPU's data reads see the KERNAL.
        EXPECT_TRUE(has(r, ">C:e000  5a 5a 5a 5a")) << r.out;
        EXPECT_TRUE(has(r, ">C:fce2  78 a2 ff")) << r.out;
    }
}

TEST(IeeeFlash64Run, SnapshotBetweenTwoBytesRunsOnInAFreshProgram)
{
    std::string dir = okra_test::make_temp_dir("ieeesnaprun");
    std::string snap = dir + "/s.vsf";
    std::string dos = okra_test::fixture("cart", "ieeeflash64_dos2031");
    // The program is stopped at $FE00 and saved there. This first run ends through "q", so the
    // snapshot file is what shows that the stop was reached.
    okra_test::write_file(dir + "/dump", "bk fe00\ng\nio de00\ndump \"" + snap + "\"\nq\n");
    auto r = run({"-cartieeeflash64", okra_test::fixture("cart", "ieeeflash64"), "-drive8type", "2031",
                  "-dos2031", dos, "-moncommands", dir + "/dump"});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    EXPECT_TRUE(has(r, "PIA io1\nPort A: ")) << r.out;
    okra_test::write_file(dir + "/undump", "undump \"" + snap + "\"\ng\n");
    // No cartridge or drive type is given here: both have to come out of the snapshot. The drive
    // ROM is still passed.
    r = run({"-dos2031", dos, "-moncommands", dir + "/undump"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(IeeeFlash64Run, OptionsNeedTheCartridgeAndAnImage)
{
    auto r = run({"-drive8type", "2031", "-limitcycles", "100000"});
    EXPECT_FALSE(has(r, "Drive8Type=2031")) << r.out;
    r = run({"-ieeeflash64"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r, "-cartieeeflash64")) << r.out << r.err;
    // The message carries the absolute path, which is put together from the working directory the
    // child process inherits.
    std::string cwd = std::filesystem::current_path().string();
    r = run({"-cartieeeflash64", "no-such-rom.bin"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r, "CART: could not attach '" + cwd + "/no-such-rom.bin'.")) << r.out << r.err;
}

}  // namespace
