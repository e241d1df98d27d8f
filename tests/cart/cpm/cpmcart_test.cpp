// The CP/M cartridge: the Z80 suite (pasmo) behind an acme loader through
// the real program, and the "CPMCART" snapshot module in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/cpm/cpmcart.h"
#include "cart/cpm/z80.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// The loader with the Z80 code appended, as one program file.
std::string suite_program()
{
    std::string dir = okra_test::make_temp_dir("cpm");
    std::string prg = dir + "/z80suite.prg";
    okra_test::write_file(prg, okra_test::read_file(okra_test::fixture("cart", "cpm_loader"))
                                   + okra_test::read_file(okra_test::fixture("cart", "z80suite.z80")));
    return prg;
}

// The suite's labels from pasmo's symbol file ("name EQU 01234H").
std::map<std::string, unsigned> suite_labels()
{
    std::map<std::string, unsigned> labels;
    std::istringstream in(okra_test::read_file(okra_test::fixture("cart", "z80suite.z80") + ".sym"));
    std::string name, equ, value;
    while (in >> name >> equ >> value) {
        labels[name] = (unsigned)std::stoul(value.substr(0, value.size() - 1), nullptr, 16);
    }
    return labels;
}

// The labels as monitor commands, then `commands`.
std::string with_labels(const std::string &commands)
{
    std::string out;
    char line[64];
    for (const auto &[name, value] : suite_labels()) {
        snprintf(line, sizeof line, "al C:%04x .%s\n", value, name.c_str());
        out += line;
    }
    return out + commands;
}

okra_test::RunResult run_suite(bool cartridge, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                     "-debugcart", "-limitcycles", "40000000"};
    if (cartridge) {
        args.push_back("-cpmcart");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(suite_program());
    return okra_test::run_okra(args);
}

// The suite under a monitor command file.
okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra = {})
{
    std::string file = okra_test::make_temp_dir("cpmmon") + "/cmds";
    okra_test::write_file(file, commands);
    extra.insert(extra.end(), {"-moncommands", file});
    return run_suite(true, extra);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The "DBGCART: exit(N) cycles elapsed: C" line.
std::string verdict_line(const okra_test::RunResult &r)
{
    size_t at = r.out.find("DBGCART: exit(");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(CpmCart, Z80SuitePassesAndHandsTheBusBack)
{
    // every row, three hand-overs (memory $CE00, port $CE00, timed), the
    // 6510's registers and the CIA2 timer checked by the loader
    okra_test::RunResult r = run_suite(true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "DBGCART: exit(0)")) << r.out;
    // without the cartridge the store to $DE00 does nothing
    r = run_suite(false);
    EXPECT_EQ(r.status, 99) << r.out;
}

TEST(CpmCart, MonitorStopsStepsAndEditsTheZ80)
{
    std::map<std::string, unsigned> labels = suite_labels();
    char sub42[8];
    snprintf(sub42, sizeof sub42, "%04x", labels.at("sub42"));
    // an execute checkpoint at a label stops before LD A,$42; "z" steps it;
    // A set to $41 before the RET fails row 33 at once
    okra_test::RunResult r =
        run_monitor(with_labels("cpu z80\nbk .sub42\ng\nr\nio de00\nz\nr a=41\ng\n"));
    EXPECT_EQ(r.status, 33) << r.out;
    EXPECT_TRUE(has(r, std::string("(Stop on  exec ") + sub42 + ")")) << r.out;
    EXPECT_TRUE(has(r, "  ADDR AF   BC   DE   HL   IX   IY   SP   I  R  AF'  BC'  DE'  HL'\n.;"
                           + std::string(sub42)))
        << r.out;
    EXPECT_TRUE(has(r, "Active CPU: Z80")) << r.out;
    EXPECT_TRUE(has(r, "LD A, #$42")) << r.out;  // the Z80's own code, at its address
    EXPECT_TRUE(has(r, "RET")) << r.out;

    // "n" steps over the CALL; a watchpoint at a Z80 address stops at the
    // Z80's store of the verdict
    r = run_monitor(with_labels("cpu z80\nbk .row33\ng\ndel\nn\nn\nwatch store .VERDICT\ng\nquit\n"));
    EXPECT_TRUE(has(r, "CP #$42")) << r.out;
    EXPECT_FALSE(has(r, ".C:" + std::string(sub42))) << r.out;
    EXPECT_TRUE(has(r, "(Stop on store 2e00)")) << r.out;
}

TEST(CpmCart, MonitorResetAndSettingLeaveTheRightCpuRunning)
{
    // a reset restarts the Z80 at $0000 with the bus kept; "CPMCart" 0 gives
    // the bus to the 6510, 1 again leaves it there: the loader then finds
    // no verdict
    char start[32];
    snprintf(start, sizeof start, "(Stop on  exec %04x)", suite_labels().at("start"));
    okra_test::RunResult r = run_monitor(with_labels(
        "bk .start\ng\nreset\nio de00\nresourceset \"CPMCart\" \"0\"\nresourceset \"CPMCart\" \"1\"\nio de00\ndel\ng\n"));
    EXPECT_EQ(count(r.out, start), 2u) << r.out;
    EXPECT_TRUE(has(r, "Active CPU: Z80\n")) << r.out;
    EXPECT_TRUE(has(r, "Active CPU: 6510\n")) << r.out;
    EXPECT_EQ(r.status, 99) << r.out;

    // so does a power cycle: the Z80 starts at $0000 in the fresh RAM
    r = run_monitor(with_labels("bk .start\ng\ndel\nbk 0\nreset 1\nio de00\nquit\n"));
    EXPECT_TRUE(has(r, "(Stop on  exec 0000)")) << r.out;
    EXPECT_TRUE(has(r, "Active CPU: Z80\n")) << r.out;

    // the cycle limit ends a Z80 run (JR $ at "spin")
    char spin[32];
    snprintf(spin, sizeof spin, "r pc=%04x\n", suite_labels().at("spin"));
    r = run_monitor(with_labels("cpu z80\nbk .start\ng\ndel\n" + std::string(spin) + "g\n"), {"-warp"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.find("cycle limit reached.") != std::string::npos
                || r.out.find("cycle limit reached.") != std::string::npos)
        << r.out << r.err;
}

TEST(CpmCart, SnapshotInsideTheInterruptLoopResumesInAFreshProgram)
{
    // dumped while the Z80 waits for its CIA1 interrupt; the restored Z80
    // takes it, finishes the suite and ends on the same clock
    std::string snap = okra_test::make_temp_dir("cpmdump") + "/z80.osf";
    okra_test::RunResult first =
        run_monitor(with_labels("bk .wait\ng\ndump \"" + snap + "\"\ndel\ng\n"));
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(okra_test::file_exists(snap));

    std::string cmds = okra_test::make_temp_dir("cpmundump") + "/cmds";
    okra_test::write_file(cmds, "undump \"" + snap + "\"\ng\n");
    okra_test::RunResult second =
        okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-debugcart",
                             "-limitcycles", "40000000", "-moncommands", cmds});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_FALSE(verdict_line(first).empty());
    EXPECT_EQ(verdict_line(second), verdict_line(first));
}

class CpmSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        EXPECT_EQ(w, 0);
        return okra_test::read_snapshot(path, cpmcart_snapshot_read_module);
    }
    static void fields(snapshot_module_t *m, uint8_t im, uint8_t active, uint32_t pc)
    {
        snapshot_module_write_qword(m, 1234567);
        const uint8_t regs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        snapshot_module_write_byte_array(m, regs, 8);
        snapshot_module_write_byte_array(m, regs, 4);
        snapshot_module_write_word(m, 0x2d00);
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
    z80_regs.reg_pc = 0x4444;
    struct Case {
        const char *what;
        uint8_t minor, im, active;
        uint32_t pc;
        std::vector<uint8_t> tail;  // HALT, the stages, the remainder
    };
    const std::vector<uint8_t> whole = {0, 1, 1, 1, 1, 0};
    for (const Case &c : {Case{"mode 3", 0, 3, 1, 0x100, {}}, Case{"active 2", 0, 1, 2, 0x100, {}},
                          Case{"pc", 0, 1, 1, 0x10000, {}}, Case{"short 0.1", 1, 1, 1, 0x100, {0, 1, 1}},
                          Case{"halt 2", 1, 1, 1, 0x100, {2, 1, 1, 1, 1}},
                          Case{"stage 2", 1, 1, 1, 0x100, {0, 1, 2, 1, 1}},
                          Case{"short 0.2", 2, 1, 1, 0x100, {0, 1, 1, 1, 1}},
                          Case{"remainder 2", 2, 1, 1, 0x100, {0, 1, 1, 1, 1, 2}},
                          Case{"newer", 3, 1, 1, 0x100, whole}}) {
        EXPECT_EQ(read_module(c.minor,
                              [&](snapshot_module_t *m) {
                                  fields(m, c.im, c.active, c.pc);
                                  snapshot_module_write_byte_array(m, c.tail.data(), (unsigned)c.tail.size());
                              }),
                  -1)
            << c.what;
        EXPECT_EQ(z80_regs.reg_pc, 0x4444) << c.what;
        EXPECT_EQ(cpmcart_cart_enabled(), 0) << c.what;
    }
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);

    // an older module reads, enables the cartridge and gives the Z80 the bus;
    // its interrupt-enable stages follow IFF1 and IFF2
    EXPECT_EQ(read_module(0, [](snapshot_module_t *m) { fields(m, 2, 1, 0x0123); }), 0);
    EXPECT_EQ(z80_regs.reg_pc, 0x0123);
    EXPECT_EQ(z80_regs.reg_af, 0x0106);
    EXPECT_EQ(z80_regs.reg_i, 0xc0);
    EXPECT_EQ(cpmcart_cart_enabled(), 1);
    EXPECT_EQ(cpmcart_active_cpu, 1);
    EXPECT_EQ(maincpu_clock, 1234567u);
    z80_snapshot_state_t st;
    z80_get_snapshot_state(&st);
    EXPECT_EQ(st.stage1[0] + st.stage1[1] + st.stage2[0] + st.stage2[1], 4);
}

TEST_F(CpmSnapshot, HaltStagesAndRemainderSurviveARoundTrip)
{
    // a halted Z80 with EI half-way through its pipeline and an odd T-state
    z80_snapshot_state_t saved = {1, 0, 1, 1, {0, 0}, {1, 1}, 0x6fb, 0x0200, 1};
    z80_regs.reg_pc = 0x0201;
    z80_set_snapshot_state(&saved);
    cpmcart_set_active_cpu(1);
    ASSERT_EQ(resources_set_int("CPMCart", 1), 0);
    ASSERT_EQ(okra_test::write_snapshot(path, cpmcart_snapshot_write_module), 0);

    z80_snapshot_state_t other = {0, 0, 0, 0, {0, 0}, {0, 0}, 0, 0, 0};
    z80_regs.reg_pc = 0;
    z80_set_snapshot_state(&other);
    resources_set_int("CPMCart", 0);
    ASSERT_EQ(okra_test::read_snapshot(path, cpmcart_snapshot_read_module), 0);
    z80_snapshot_state_t st;
    z80_get_snapshot_state(&st);
    EXPECT_EQ(st.halt, 1);
    EXPECT_EQ(st.iff1, 1);
    EXPECT_EQ(st.im, 1);
    EXPECT_EQ(st.stage1[0] + st.stage1[1], 0);
    EXPECT_EQ(st.stage2[0] + st.stage2[1], 2);
    EXPECT_EQ(st.remainder, 1);
    EXPECT_EQ(st.instruction_address, 0x0200u);
    EXPECT_EQ(z80_regs.reg_pc, 0x0201);
    EXPECT_EQ(cpmcart_active_cpu, 1);
}

TEST_F(CpmSnapshot, TheCartridgeModulesBringTheZ80BackOrLeaveItOut)
{
    ASSERT_EQ(cart_banks_alloc(), 0);
    auto write_all = [&] {
        return okra_test::write_snapshot(path, cartridge_snapshot_write_modules);
    };
    auto read_all = [&] { return okra_test::read_snapshot(path, cartridge_snapshot_read_modules); };
    // listed: enabled again with the Z80 on the bus
    ASSERT_EQ(resources_set_int("CPMCart", 1), 0);
    cpmcart_set_active_cpu(1);
    ASSERT_EQ(write_all(), 0);
    resources_set_int("CPMCart", 0);
    ASSERT_EQ(read_all(), 0);
    EXPECT_EQ(cpmcart_cart_enabled(), 1);
    EXPECT_EQ(cpmcart_active_cpu, 1);
    // not listed: a running Z80 must not keep the restored machine's bus
    resources_set_int("CPMCart", 0);
    ASSERT_EQ(write_all(), 0);
    ASSERT_EQ(resources_set_int("CPMCart", 1), 0);
    cpmcart_set_active_cpu(1);
    ASSERT_EQ(read_all(), 0);
    EXPECT_EQ(cpmcart_cart_enabled(), 0);
    EXPECT_EQ(cpmcart_active_cpu, 0);
}

}  // namespace
