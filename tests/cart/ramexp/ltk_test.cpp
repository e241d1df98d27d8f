// The Lt. Kernal host adaptor: in-process its registers, mapping, freeze,
// reset request and snapshot reader; with the real program a test boot ROM
// that moves a block of "LTKimage0" through the PIA and back, raw and .crt,
// and a snapshot taken in the middle of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ltkernal.h"
#include "crt_builder.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// Exercises the host adaptor through its PIA at $DF00 and the status register behind it. Port B
// bit 6 and CB2 steer most of the in-process tests: together they decide whether cartridge RAM
// replaces the boot ROM, whether stores reach it and whether a reset is on its way. The fixture
// attaches a boot ROM filled with one value, so a read tells ROM from RAM, and its bare CPU lets
// tests advance by exact cycle counts. The later tests run the real program on a small disk image
// and compare the blocks afterwards.
constexpr uint16_t kPa = 0xdf00, kCra = 0xdf01, kPb = 0xdf02, kCrb = 0xdf03;

std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("ltk") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

// A boot ROM whose every byte is 0x4b.
std::string boot_rom(void)
{
    return put("boot.bin", std::string(0x2000, '\x4b'));
}

void register_settings(void)
{
    // Kept apart from SetUp as a void function, which ASSERT_EQ requires. Nothing is registered
    // twice, neither by a second test nor after another fixture has set up the table.
    if (!resources_exists("LTKport")) {
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        ASSERT_EQ(ltkernal_resources_init(), 0);
    }
}

class LtKernal : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_settings();
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        resources_set_int("CartridgeReset", 0);
        resources_set_int("LTKio", 1);
        // The port number shows up in the low four bits of the status register, which is why the
        // tests expect 0x15 or 0x05 there.
        resources_set_int("LTKport", 5);
        // The freeze logic is set up before the cartridge is attached, and TearDown shuts it down
        // after detaching.
        cart_freeze_init();
        ASSERT_EQ(cartridge_attach_image(72, boot_rom().c_str()), 0);
        ltkernal_config_init();
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
        // One test moves the registers to $DE00; the setting goes back so that $DF00 holds again.
        resources_set_int("LTKio", 1);
        resources_set_int("LTKport", 0);
        resources_set_int("CartridgeReset", 1);
    }
    // Port B bits 4-6 as outputs with the given level, CB2 low or high.
    void port_b(uint8_t ddr, uint8_t value, bool cb2_high = false)
    {
        // 0x30 clears bit 2, so the next store reaches the direction register, and holds CB2 low
        // meanwhile. The second control value sets bit 2 for the port itself, and its bit 3 gives
        // the level of CB2.
        c64io_store(kCrb, 0x30);
        c64io_store(kPb, ddr);
        c64io_store(kCrb, cb2_high ? 0x3c : 0x34);
        c64io_store(kPb, value);
    }
    bool reset_requested(void) const
    {
        return (cpu.status->pending_flags & INTERRUPT_FLAG_RESET) != 0;
    }
    okra_test::BareMainCpu cpu;
};

TEST_F(LtKernal, StatusRegisterShowsThePortAndTheFreeze)
{
    struct Case {
        const char *what;
        bool map_e000;  // RAM at $E000 before the freeze
        uint8_t after;
    };
    // 0x15 is port 5 with bit 4 set, meaning not frozen; a freeze that is taken clears bit 4 and
    // leaves 0x05.
    const Case cases[] = {
        {"RAM at $E000", true, 0x05},
        {"nothing mapped: the NMI is only released", false, 0x15},
    };
    for (const Case &c : cases) {
        // Undoes the freeze and the mapping of the case before, so each one starts from 0x15.
        ltkernal_config_init();
        for (uint16_t a = 0xdf04; a <= 0xdf07; a++) {
            EXPECT_EQ(c64io_read(a), 0x15) << c.what;
        }
        if (c.map_e000) {
            port_b(0x40, 0x40);  // writes on: the ROM goes, the RAM comes
        }
        cart_trigger_nmi();
        EXPECT_TRUE(cart_nmi_asserted());
        // Four cycles are enough for the NMI to be let go, whether or not the freeze is taken.
        cpu.run(4);
        EXPECT_FALSE(cart_nmi_asserted()) << c.what;
        EXPECT_EQ(c64io_read(0xdf04), c.after) << c.what;
        // The registers repeat every eight bytes: 0x8c & 7 is 4, the status register.
        EXPECT_EQ(c64io_read(0xdf8c), c.after) << c.what;  // mirrored through the page
    }
}

TEST_F(LtKernal, WriteLineMapsTheRamAsThePinsShowIt)
{
    struct Case {
        const char *what;
        uint8_t ddr, value;
        uint8_t at_8000;  // boot ROM 0x4b, cartridge RAM page pattern 0x80
        uint8_t at_e000;  // KERNAL under the ROM (RAM here), cartridge RAM 0xe0
    };
    // The RAM holds the high byte of its address here, 0x80 at $8000 and 0xe0 at $E005, so it
    // cannot be mistaken for the ROM's 0x4b. In the first case the value 0x40 is stored, but bit 6
    // is no output and so has no effect.
    const Case cases[] = {
        {"bit 6 an input: the latch (0) keeps writes off", 0x30, 0x40, 0x4b, 0},
        {"bit 6 an output, high", 0x70, 0x40, 0x80, 0xe0},
    };
    for (const Case &c : cases) {
        ltkernal_config_init();
        port_b(c.ddr, c.value);
        EXPECT_EQ(ltkernal_roml_read(0x8000), c.at_8000) << c.what;
        uint8_t v = 0;
        // Both sides are booleans: the RAM must answer with 0xe0 exactly when the case expects it.
        // An unanswered peek and any other value count alike as "not mapped".
        EXPECT_EQ(ltkernal_peek_mem(0xe005, &v) == 1 && v == 0xe0, c.at_e000 == 0xe0) << c.what;
    }
    // Writes go into the cartridge RAM only while they are on.
    ltkernal_romh_store(0xe123, 0x99);
    port_b(0x70, 0x00);
    ltkernal_romh_store(0xe123, 0x11);
    uint8_t v = 0;
    // The peek is still answered with bit 6 low: that stops the stores but leaves the RAM at $E000
    // readable, with 0x99 from the store before.
    ASSERT_EQ(ltkernal_peek_mem(0xe123, &v), 1);
    EXPECT_EQ(v, 0x99);
}

TEST_F(LtKernal, Cb2HighWithWritesOffResetsTheMachine57CyclesLater)
{
    struct Case {
        const char *what;
        // Called ten cycles into the countdown, to leave it alone or to cancel it through either
        // of its two conditions.
        void (*after_10)(LtKernal *t);
        bool reset;
    };
    const Case cases[] = {
        {"left alone", [](LtKernal *) {}, true},
        {"port B bit 6 set", [](LtKernal *) { c64io_store(kPb, 0x40); }, false},
        {"CB2 low again", [](LtKernal *) { c64io_store(kCrb, 0x34); }, false},
    };
    for (const Case &c : cases) {
        ltkernal_config_init();
        // A request raised by the case before would otherwise still be pending and be taken for
        // this one's.
        cpu.status->pending_flags &= ~INTERRUPT_FLAG_RESET;
        port_b(0x70, 0x00);
        c64io_store(kCrb, 0x3c);  // CB2 high
        cpu.run(10);
        c.after_10(this);
        // 10 + 46 makes 56 cycles, one short of the reset; the single cycle after the check
        // completes the 57.
        cpu.run(46);
        EXPECT_FALSE(reset_requested()) << c.what;
        cpu.run(1);
        EXPECT_EQ(reset_requested(), c.reset) << c.what;
    }
    cpu.status->pending_flags &= ~INTERRUPT_FLAG_RESET;
}

TEST_F(LtKernal, IoSettingMovesTheRegistersAtOnce)
{
    c64io_store(kCra, 0x00);  // DDR A
    // With CRA at 0 this goes to the direction register, which reads back as written whatever is
    // on the data lines.
    c64io_store(kPa, 0xa5);
    EXPECT_EQ(c64io_read(0xdf40), 0xa5);
    ASSERT_EQ(resources_set_int("LTKio", 0), 0);
    EXPECT_EQ(c64io_read(0xde04), 0x15);
    // The direction register still holds 0xa5, so the move changes the addresses and keeps the
    // PIA's contents.
    EXPECT_EQ(c64io_read(0xdef8), 0xa5);  // $DE00 mirrored
    c64io_store(0xde00, 0x3c);
    EXPECT_EQ(c64io_peek(0xde00), 0x3c);
    for (int bad : {-1, 2}) {
        EXPECT_EQ(resources_set_int("LTKio", bad), -1);
    }
    // Port numbers end at 15. A refused value leaves the earlier one in force, hence the 5 below.
    EXPECT_EQ(resources_set_int("LTKport", 16), -1);
    int port = 0;
    resources_get_int("LTKport", &port);
    EXPECT_EQ(port, 5);
}

// Module bodies: the fields, then ROM, RAM and the ten PIA bytes.
std::string ltk_body(uint8_t flag, uint32_t io, uint32_t port)
{
    Bytes b = {1, 0, 0, 0, flag, 1, 0xbf};
    // Both settings are stored as 32 bits, low byte first: port 16 becomes 10 00 00 00.
    for (uint32_t v : {io, port}) {
        for (int i = 0; i < 4; i++) {
            b.push_back((uint8_t)(v >> (8 * i)));
        }
    }
    b.insert(b.end(), 8, 0xff);
    // 8 KiB of ROM, 16 KiB of RAM and the ten PIA bytes. With the 23 bytes before them a body is
    // 24609 bytes long.
    b.insert(b.end(), 0x2000 + 0x4000 + 10, 0);
    return crt_test::text(b);
}

TEST_F(LtKernal, SnapshotReaderRefusesBadAndNewerModules)
{
    std::string path = okra_test::make_temp_dir("ltksnap") + "/s.vsf";
    struct Case {
        const char *what;
        uint8_t minor;
        std::string body;
    };
    // "newer" and "no SCSI module" carry a body with valid fields, so they are refused for the
    // version and for what does not follow the module. The three after "newer" each have a single
    // field out of range.
    const Case cases[] = {
        {"newer", 1, ltk_body(0, 1, 0)},
        {"freeze state 2", 0, ltk_body(2, 1, 0)},
        {"LTKio 2", 0, ltk_body(0, 2, 0)},
        {"LTKport 16", 0, ltk_body(0, 1, 16)},
        {"short", 0, ltk_body(0, 1, 0).substr(0, 100)},
        {"no SCSI module", 0, ltk_body(0, 1, 0)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(okra_test::write_snapshot(path, [&c](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "CARTLTK", 0, c.minor);
                      if (m == nullptr) {
                          return -1;
                      }
                      snapshot_module_write_byte_array(m, (const uint8_t *)c.body.data(),
                                                       (unsigned int)c.body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        // An error left by an earlier case must not satisfy the version check below.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, ltkernal_snapshot_read_module), -1) << c.what;
        if (c.minor > 0) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
        }
    }
    // A module this program wrote reads back whole.
    ASSERT_EQ(cartridge_attach_image(72, boot_rom().c_str()), 0);
    ltkernal_config_init();
    port_b(0x70, 0x40);
    ASSERT_EQ(okra_test::write_snapshot(path, ltkernal_snapshot_write_module), 0);
    // Puts the boot ROM back at $8000, so the 0x80 read below shows that the mapping came from the
    // snapshot.
    ltkernal_config_init();
    ASSERT_EQ(okra_test::read_snapshot(path, ltkernal_snapshot_read_module), 0);
    EXPECT_EQ(ltkernal_roml_read(0x8000), 0x80);
    EXPECT_EQ(c64io_read(0xdf04), 0x15);
    EXPECT_EQ(c64io_read(kPb) & 0x70, 0x40);
}

/* ------------------------------------------------------------------------ */
/* The real program */

std::vector<std::string> args(std::initializer_list<std::string> extra)
{
    std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "20000000", "-debugcart"};
    a.insert(a.end(), extra);
    return a;
}

// Four blocks: block 0 counts in sevens, the rest zeros.
std::string disk(const std::string &dir)
{
    // 2048 bytes are four blocks of 512. Block 0 starts 3, 10, 17 and wraps at 256, so a shifted
    // or partial copy is noticed.
    std::string d(2048, '\0');
    for (int i = 0; i < 512; i++) {
        d[i] = (char)(i * 7 + 3);
    }
    std::string path = dir + "/disk.img";
    okra_test::write_file(path, d);
    return path;
}

// Block 0 untouched, block 2 its copy EOR $A5.
void expect_block_moved(const std::string &image)
{
    std::string d = okra_test::read_file(image);
    // 1536 is the end of block 2; the check keeps the indexing below within the string.
    ASSERT_GE(d.size(), 1536u);
    for (int i = 0; i < 512; i++) {
        ASSERT_EQ((uint8_t)d[i], (uint8_t)(i * 7 + 3)) << i;
        // Block 2 starts at 2 * 512 = 1024. Its first byte must be 3 ^ 0xa5 = 0xa6.
        ASSERT_EQ((uint8_t)d[1024 + i], (uint8_t)((i * 7 + 3) ^ 0xa5)) << i;
    }
}

TEST(LtKernalRun, BootRomMovesABlockWithRead6AndWrite6)
{
    std::string dir = okra_test::make_temp_dir("ltkrun");
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "ltkernal"));
    ASSERT_EQ(rom.size(), 0x2000u);
    crt_test::Crt crt;
    crt.type = 72;
    crt.chips.push_back({0, 0x8000, Bytes(rom.begin(), rom.end())});
    // Copies the finished structure and changes just the chip's bank, so that this alone makes the
    // file unfit.
    crt_test::Crt bank1 = crt;
    bank1.chips[0].bank = 1;
    okra_test::write_file(dir + "/ltk.crt", crt_test::text(crt_test::build(crt)));
    okra_test::write_file(dir + "/bank1.crt", crt_test::text(crt_test::build(bank1)));
    okra_test::write_file(dir + "/ltk.prg", std::string("\x00\x80", 2) + rom);
    struct Case {
        const char *option;
        std::string file;
        bool runs;
    };
    const Case cases[] = {
        {"-cartltk", okra_test::fixture("cart", "ltkernal"), true},
        {"-cartltk", dir + "/ltk.prg", true},
        {"-cartcrt", dir + "/ltk.crt", true},
        {"-cartcrt", dir + "/bank1.crt", false},
    };
    for (const Case &c : cases) {
        // A new disk for each case: block 2 is zeros again, and the copy made by an earlier case
        // cannot pass for this one's.
        std::string image = disk(dir);
        auto r = okra_test::run_okra(args({c.option, c.file, "-ltkimage0", image}));
        if (c.runs) {
            EXPECT_EQ(r.status, 0) << c.file << "\n" << r.out << r.err;
            expect_block_moved(image);
        } else {
            EXPECT_NE(r.status, 0) << c.file;
            EXPECT_NE((r.out + r.err).find("CART: could not attach '" + c.file + "'."), std::string::npos)
                << r.out << r.err;
        }
    }
}

// The boot ROM marks block 3 and asks for the reset; only the hard reset
// that follows brings it back to its start, where it finds the mark.
TEST(LtKernalRun, Cb2HighWithWritesOffResetsTheMachine)
{
    std::string dir = okra_test::make_temp_dir("ltkreset");
    std::string image = disk(dir);
    auto r = okra_test::run_okra(
        args({"-cartltk", okra_test::fixture("cart", "ltkernal_reset"), "-ltkimage0", image}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // 1536 is 3 * 512, the first byte of block 3, where the mark goes. The exit status of 0 above
    // is given once the program has found it.
    EXPECT_EQ(okra_test::read_file(image)[1536], '\x77');
}

TEST(LtKernalRun, MonitorDumpAndSnapshotTakenMidProgramRunOn)
{
    std::string dir = okra_test::make_temp_dir("ltksnaprun");
    std::string image = disk(dir);
    std::string snap = dir + "/s.vsf";
    std::string cmds = dir + "/cmds";
    // The breakpoint at $8400 stops the boot ROM part way; the registers are shown and the
    // snapshot saved before "q" ends the run.
    okra_test::write_file(cmds, "bk 8400\ng\nio df00\ndump \"" + snap + "\"\nq\n");
    auto r = okra_test::run_okra(args({"-cartltk", okra_test::fixture("cart", "ltkernal"),
                                       "-ltkimage0", image, "-moncommands", cmds}));
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    for (const char *line : {"IO mapped?: Yes\n", "IO location: $dfxx\n", "Port number: 0\n",
                             "Freeze state: No\n", "ROM mapped to $8000-$9FFF?: Yes\n",
                             "RAM mapped to $E000-$FFFF?: No\n", "RAM write enabled?: No\n",
                             "MC6821\n", "Port A: "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    okra_test::write_file(cmds, "undump \"" + snap + "\"\ng\n");
    // The cartridge is not named here, so it has to come from the snapshot. The disk is not part
    // of that: the same file goes on as the first run left it.
    r = okra_test::run_okra(args({"-ltkimage0", image, "-moncommands", cmds}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_block_moved(image);
}

}  // namespace
