// The CP/M cartridge: the Z80 suite (pasmo) behind an acme loader through
// the real program, and the "CPMCART" snapshot module in-process.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "c64/maincpu.h"
#include "cart/cpmcart.h"
#include "framework/resources.h"
#include "framework/snapshot.h"
#include "support/test_support.h"

namespace {

// The loader with the Z80 code appended, as one program file.
std::string suite_program()
{
    std::string dir = okra_test::make_temp_dir("cpm");
    std::string prg = dir + "/z80suite.prg";
    // The two files are joined with nothing between them, so where the Z80 code lands in memory
    // depends on the loader's length.
    okra_test::write_file(prg, okra_test::read_file(okra_test::fixture("cart", "cpm_loader"))
                                   + okra_test::read_file(okra_test::fixture("cart", "z80suite.z80")));
    return prg;
}

// Both runs share everything except "-cpmcart", so a different result can only come from the
// cartridge. The cycle limit bounds a run that does not end by itself.
okra_test::RunResult run_suite(bool cartridge)
{
    std::vector<std::string> args = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                     "-debugcart", "-limitcycles", "40000000"};
    if (cartridge) {
        args.push_back("-cpmcart");
    }
    args.push_back(suite_program());
    return okra_test::run_okra(args);
}

TEST(CpmCart, Z80SuitePassesAndHandsTheBusBack)
{
    // every row of the suite; the 6510 finds X and Y as it left them
    okra_test::RunResult r = run_suite(true);
    EXPECT_EQ(r.status, 0) << r.out;
    // The message shows that the debug cartridge ended the run, which a zero status alone would
    // not.
    EXPECT_NE(r.out.find("DBGCART: exit(0)"), std::string::npos) << r.out;
    // without the cartridge the store to $DE00 does nothing
    r = run_suite(false);
    EXPECT_EQ(r.status, 99) << r.out;
}

// Resources, Z80 registers and the active CPU are process-wide, so each test starts and ends with
// the cartridge off.
class CpmSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration happens only when the resource is missing, so several tests can share one
        // process.
        if (!resources_exists("CPMCart")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(cpmcart_resources_init(), 0);
        }
        resources_set_int("CPMCart", 0);
    }
    void TearDown() override
    {
        // A module that loads leaves the cartridge enabled and the Z80 active; both are undone
        // here for the next test.
        resources_set_int("CPMCart", 0);
        cpmcart_set_active_cpu(0);
    }
    // A "CPMCART" module of the given version with the given bytes.
    int read_module(uint8_t minor, const std::function<void(snapshot_module_t *)> &body)
    {
        int w = okra_test::write_snapshot(path, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, "CPMCART", 0, minor);
            body(m);
            return snapshot_module_close(m);
        });
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void.
        EXPECT_EQ(w, 0);
        return okra_test::read_snapshot(path, cpmcart_snapshot_read_module);
    }
    // Writes the version 0 layout in order; callers append the five bytes that later versions add.
    static void fields(snapshot_module_t *m, uint8_t im, uint8_t active, uint32_t pc)
    {
        snapshot_module_write_qword(m, 1234567);
        const uint8_t regs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        snapshot_module_write_byte_array(m, regs, 8);
        snapshot_module_write_byte_array(m, regs, 4);
        snapshot_module_write_word(m, 0x2d00);
        // The 32-bit field can carry 0x10000, which a word would cut to 0.
        snapshot_module_write_dword(m, pc);
        snapshot_module_write_byte(m, 0xc0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_byte(m, im);
        snapshot_module_write_byte_array(m, regs, 8);
        snapshot_module_write_byte(m, active);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, pc);
    }
    std::string path = okra_test::make_temp_dir("cpmsnap") + "/s.osf";
};

TEST_F(CpmSnapshot, ModulesAreCheckedBeforeTheyApply)
{
    // A marker that differs from every pc below, so a rejected module that still changed the
    // register would show.
    z80_regs.reg_pc = 0x4444;
    struct Case {
        const char *what;
        uint8_t minor, im, active;
        uint32_t pc;
        bool truncated;
    };
    // Each case carries one fault. "newer" has to stay last, since the error code checked after
    // the loop comes from the final read.
    for (const Case &c : {Case{"mode 3", 0, 3, 1, 0x100, false}, Case{"active 2", 0, 1, 2, 0x100, false},
                          Case{"pc", 0, 1, 1, 0x10000, false}, Case{"short", 1, 1, 1, 0x100, true},
                          Case{"newer", 2, 1, 1, 0x100, false}}) {
        EXPECT_EQ(read_module(c.minor,
                              [&](snapshot_module_t *m) {
                                  fields(m, c.im, c.active, c.pc);
                                  // "newer" gets the extra bytes too, leaving its version number
                                  // as the only reason to refuse it; "short" claims version 1 but
                                  // stops without them.
                                  if (!c.truncated && c.minor >= 1) {
                                      const uint8_t extra[5] = {0, 1, 1, 1, 1};
                                      snapshot_module_write_byte_array(m, extra, 5);
                                  }
                              }),
                  -1)
            << c.what;
        EXPECT_EQ(z80_regs.reg_pc, 0x4444) << c.what;
        EXPECT_EQ(cpmcart_cart_enabled(), 0) << c.what;
    }
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);

    // an older module reads, enables the cartridge and gives the Z80 the bus
    EXPECT_EQ(read_module(0, [](snapshot_module_t *m) { fields(m, 2, 1, 0x0123); }), 0);
    EXPECT_EQ(z80_regs.reg_pc, 0x0123);
    // Values 1 and 6 of the register bytes, high and low; taking the first two neighbours would
    // give 0x0102.
    EXPECT_EQ(z80_regs.reg_af, 0x0106);
    EXPECT_EQ(z80_regs.reg_i, 0xc0);
    EXPECT_EQ(cpmcart_cart_enabled(), 1);
    EXPECT_EQ(cpmcart_active_cpu, 1);
    // The clock comes from the module's leading qword.
    EXPECT_EQ(maincpu_clock, 1234567u);
}

}  // namespace
