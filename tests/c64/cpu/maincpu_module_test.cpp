// The main CPU module: ANE/LXA log settings and messages, register
// accessors and the "MAINCPU" snapshot module.

#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "cpu_harness.h"
#include "framework/settings/cmdline.h"
#include "framework/core/interrupt.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

using namespace cpu_test;

namespace {

// Runs the main CPU module through its settings, command-line options, log messages, register
// accessors and snapshot code, and checks what each leaves behind. CpuModule puts the settings and
// the log on top of the CPU harness, and its tests run ANE or LXA with chosen registers and read
// the captured log text. CpuSnapshot adds a temporary directory for tests that save and reload the
// CPU state or read modules built by hand. Settings outlive a single test, so the teardown puts
// both log levels back to 0.
class CpuModule : public CpuTest {
protected:
    void SetUp() override
    {
        CpuTest::SetUp();
        // Registration is guarded by a lookup, so a later test in the same process does not
        // register the same settings twice.
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("LogLevelANE")) {
            ASSERT_EQ(maincpu_resources_init(), 0);
        }
        // LOG_ERR stands for a log that is not open yet; the name given here is the "Main CPU"
        // that the ANE test looks for in the captured text.
        if (maincpu_log == LOG_ERR) {
            maincpu_log = log_open("Main CPU");
        }
    }

    void TearDown() override
    {
        // A level left at 1 or 2 would break tests that start from 0, such as the silent first run
        // in LxaLogLevels.
        resources_set_int("LogLevelANE", 0);
        resources_set_int("LogLevelLXA", 0);
        CpuTest::TearDown();
    }

    // Places the two-byte instruction at $1000, which is why the expected log lines begin with
    // "$1000".
    void run_imm(uint8_t op, uint8_t a, uint8_t x, uint8_t imm)
    {
        maincpu_regs.pc = 0x1000;
        load(0x1000, {op, imm});
        maincpu_regs.a = a;
        maincpu_regs.x = x;
        run();
    }
};

}  // namespace

TEST_F(CpuModule, LogLevelSettersRefuseValuesOutsideTheRange)
{
    okra_test::LogCapture capture;
    // 3 and -1 lie just beyond the two ends of the range, while 2 is still accepted.
    EXPECT_EQ(resources_set_int("LogLevelANE", 3), -1);
    EXPECT_EQ(resources_set_int("LogLevelLXA", -1), -1);
    EXPECT_EQ(resources_set_int("LogLevelANE", 2), 0);
    int v = -1;
    resources_get_int("LogLevelANE", &v);
    EXPECT_EQ(v, 2);
    // The setter called directly gives the same refusal, so the range check does not depend on the
    // settings layer.
    EXPECT_EQ(set_log_level_lxa(3, nullptr), -1);
}

TEST_F(CpuModule, AneLogsUnstableBits)
{
    std::string text;
    uint8_t unstable_result;
    {
        okra_test::LogCapture capture;
        resources_set_int("LogLevelANE", 1);
        run_imm(0x8b, 0x00, 0xff, 0xff);  // every bit of the result unstable
        // Saved now because the second run overwrites A.
        unstable_result = maincpu_regs.a;
        run_imm(0x8b, 0xff, 0xff, 0xff);  // A = $FF: nothing unstable, not logged at level 1
        text = capture.text();
    }
    // With A = 0 and both X and the operand $FF, the result is the ANE constant itself: ($00 |
    // $EF) & $FF & $FF = $EF.
    EXPECT_EQ(unstable_result, 0xef);
    EXPECT_NE(text.find("$1000 ANE #$ff ; A=$00 X=$ff -> A=$ef (unstable bits: ********)"),
              std::string::npos) << text;
    EXPECT_EQ(text.find("A=$ff X=$ff"), std::string::npos) << text;
    EXPECT_NE(text.find("Main CPU"), std::string::npos) << text;
}

TEST_F(CpuModule, LxaLogLevels)
{
    std::string quiet, text;
    {
        okra_test::LogCapture capture;
        run_imm(0xab, 0x00, 0x00, 0xff);  // level 0: never
        // Taken before the level changes, so it covers the level 0 run alone, although that run
        // had unstable bits.
        quiet = capture.text();
        resources_set_int("LogLevelLXA", 2);
        run_imm(0xab, 0xff, 0x00, 0x0f);  // stable, logged at level 2
        run_imm(0xab, 0x0f, 0x00, 0xf3);  // unstable bits $F0
        text = capture.text();
    }
    EXPECT_EQ(quiet.find("LAX"), std::string::npos) << quiet;
    // ($0F | $EE) & $F3 = $E3, loaded into both A and X. The unstable bits are those clear in A
    // but set in the operand: $F0 & $F3 = $F0, shown as "****....".
    EXPECT_EQ(maincpu_regs.a, 0xe3);
    EXPECT_EQ(maincpu_regs.x, 0xe3);
    EXPECT_NE(text.find("$1000 LAX #$0f ; A=$ff -> A=X=$0f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$1000 LAX #$f3 ; A=$0f -> A=X=$e3 (unstable bits: ****....)"),
              std::string::npos) << text;
}

TEST_F(CpuModule, OptionsSetTheLevels)
{
    okra_test::LogCapture capture;
    if (cmdline_option_exists("-aneloglevel") == 0) {
        cmdline_init();
        ASSERT_EQ(maincpu_cmdline_options_init(), 0);
    }
    // The arguments are writable arrays because argv holds plain char pointers; the list ends with
    // a null pointer that argc does not count.
    char prog[] = "okra", o1[] = "-lxaloglevel", v1[] = "2";
    char *argv[] = {prog, o1, v1, nullptr};
    int argc = 3;
    EXPECT_EQ(cmdline_parse(&argc, argv), 0);
    int v = -1;
    resources_get_int("LogLevelLXA", &v);
    EXPECT_EQ(v, 2);

    char o2[] = "-aneloglevel", v2[] = "3";
    char *argv2[] = {prog, o2, v2, nullptr};
    // The parser gets argc by address and may have changed it, so it is set again before the
    // second call.
    argc = 3;
    EXPECT_NE(cmdline_parse(&argc, argv2), 0);
    resources_get_int("LogLevelANE", &v);
    // v still holds 2 from the LXA check, so reading 0 shows that the refused 3 left the ANE level
    // alone.
    EXPECT_EQ(v, 0);
}

TEST_F(CpuModule, Accessors)
{
    // Starts with bit 7 set so that clearing the sign has a visible effect.
    maincpu_regs.n_byte = 0xff;
    maincpu_set_sign(0);
    EXPECT_EQ(maincpu_regs.n_byte & 0x80, 0);
    maincpu_set_zero(1);
    // Z is checked through the assembled status byte because it is kept in z_byte, not in p.
    EXPECT_EQ(status_of_regs() & P_ZERO, P_ZERO);
    maincpu_set_zero(0);
    EXPECT_EQ(status_of_regs() & P_ZERO, 0);
    maincpu_set_carry(1);
    maincpu_set_interrupt(1);
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), P_CARRY | P_INTERRUPT);
    // Only the low eight bits fit in A, so $1AB reads back as $AB.
    maincpu_set_a(0x1ab);
    EXPECT_EQ(maincpu_get_a(), 0xab);
    maincpu_set_pc(0x1234);
    EXPECT_EQ(maincpu_get_pc(), 0x1234u);
}

// ---------------------------------------------------------------------------

namespace {

class CpuSnapshot : public CpuModule {
protected:
    std::string path() { return dir + "/cpu.osf"; }
    void SetUp() override
    {
        CpuModule::SetUp();
        dir = okra_test::make_temp_dir("snap");
    }
    std::string dir;
};

}  // namespace

TEST_F(CpuSnapshot, RoundTrip)
{
    // Wider than 32 bits, so a clock cut to a dword would come back as $456789AB and fail.
    maincpu_clock = 0x123456789abULL;
    // N and Z travel outside p: n_byte $80 means N set, and z_byte 0 means Z set.
    maincpu_regs = {0xfedc, 0x11, 0x22, 0x33, 0x44, P_BREAK | P_DECIMAL | P_CARRY, 0x80, 0};
    maincpu_opcode_info = 0x1d0;
    resources_set_int("LogLevelANE", 1);
    resources_set_int("LogLevelLXA", 2);
    maincpu_int_status->irq_start_clk = 77;
    maincpu_int_status->nmi_edge_clk = 88;
    maincpu_int_status->pending_flags = INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING;

    snapshot_t *s = snapshot_create(path().c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Everything saved is overwritten first, so matching values afterwards can only come from the
    // file.
    maincpu_clock = 0;
    maincpu_regs = mos6510_regs_t{};
    maincpu_opcode_info = 0;
    resources_set_int("LogLevelANE", 0);
    resources_set_int("LogLevelLXA", 0);
    interrupt_status_reset(maincpu_int_status);
    // Set to 1 so that the check at the end proves the read clears it.
    maincpu_rmw_active = 1;

    uint8_t major, minor;
    s = snapshot_open(path().c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_read(s), 0);
    snapshot_close(s);

    EXPECT_EQ(maincpu_clock, 0x123456789abULL);
    EXPECT_EQ(maincpu_regs.pc, 0xfedcu);
    EXPECT_EQ(maincpu_regs.a, 0x11);
    EXPECT_EQ(maincpu_regs.x, 0x22);
    EXPECT_EQ(maincpu_regs.y, 0x33);
    EXPECT_EQ(maincpu_regs.sp, 0x44);
    // Bit 5 was not in the p that was saved; it is set after loading.
    EXPECT_EQ(maincpu_regs.p, P_BREAK | P_DECIMAL | P_CARRY | P_UNUSED);  // B kept
    EXPECT_EQ(status_of_regs(), 0x80 | 0x20 | 0x10 | 0x08 | 0x02 | 0x01);
    EXPECT_EQ(maincpu_opcode_info, 0x1d0u);
    int v = 0;
    resources_get_int("LogLevelLXA", &v);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(maincpu_int_status->irq_start_clk, 77u);
    EXPECT_EQ(maincpu_int_status->nmi_edge_clk, 88u);
    EXPECT_EQ(maincpu_int_status->pending_flags, INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING);
    EXPECT_EQ(maincpu_rmw_active, 0);
}

namespace {

// Writes a "MAINCPU" module of the given version with the 1.3 layout and the
// given status byte.
void write_module(const std::string &file, uint8_t major, uint8_t minor, uint8_t status, bool truncated)
{
    snapshot_t *s = snapshot_create(file.c_str(), 2, 0, "C64");
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", major, minor);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_qword(m, 5000);
    // A, X, Y and SP in that order, followed by the PC and the status byte.
    for (uint8_t b : {0x01, 0x02, 0x03, 0xf0}) {
        snapshot_module_write_byte(m, b);
    }
    snapshot_module_write_word(m, 0xc000);
    snapshot_module_write_byte(m, status);
    // A truncated module ends after the status byte: the clock and registers are complete, but the
    // fields after them are absent.
    if (!truncated) {
        snapshot_module_write_dword(m, 0xea);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, 0);
        for (int i = 0; i < 5; i++) {
            snapshot_module_write_qword(m, 0);
        }
        for (int i = 0; i < 3; i++) {
            snapshot_module_write_dword(m, 0);
        }
    }
    snapshot_module_close(m);
    snapshot_close(s);
}

int read_module(const std::string &file)
{
    uint8_t major, minor;
    snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        // Distinct from the -1 of a failed module read, so a test expecting -1 also proves that
        // the file opened.
        return -2;
    }
    int r = maincpu_snapshot_read(s);
    snapshot_close(s);
    return r;
}

}  // namespace

TEST_F(CpuSnapshot, StatusByteFF)
{
    write_module(path(), 1, 3, 0xff, false);
    ASSERT_EQ(read_module(path()), 0);
    // N and Z are split off from the status byte: $FF without $82 leaves $7D in p, and a set Z
    // becomes z_byte 0.
    EXPECT_EQ(maincpu_regs.p, 0x7d);
    EXPECT_EQ(maincpu_regs.n_byte, 0xff);
    EXPECT_EQ(maincpu_regs.z_byte, 0);
    EXPECT_EQ(maincpu_regs.pc, 0xc000u);
    EXPECT_EQ(maincpu_clock, 5000u);
}

TEST_F(CpuSnapshot, OlderVersionsReadTheSameLayoutNewerAreRefused)
{
    write_module(path(), 1, 0, 0x20, false);
    EXPECT_EQ(read_module(path()), 0);
    EXPECT_EQ(maincpu_regs.sp, 0xf0);

    // Cleared so that a refused module that still loaded its $F0 would be noticed.
    maincpu_regs.sp = 0;
    write_module(path(), 1, 4, 0x20, false);
    EXPECT_EQ(read_module(path()), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    EXPECT_EQ(maincpu_regs.sp, 0);

    write_module(path(), 2, 0, 0x20, false);
    EXPECT_EQ(read_module(path()), -1);
}

// A truncated module fails; the registers are taken over only once all of
// them were read.
TEST_F(CpuSnapshot, TruncatedModuleFails)
{
    // Differs from the $01 in the module, so a partial load of the registers would show.
    maincpu_regs.a = 0x99;
    write_module(path(), 1, 3, 0x20, true);
    EXPECT_EQ(read_module(path()), -1);
    EXPECT_EQ(maincpu_regs.a, 0x99);
    EXPECT_EQ(maincpu_clock, 5000u);  // read straight into the clock
}

TEST_F(CpuSnapshot, MissingModule)
{
    snapshot_t *s = snapshot_create(path().c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    // The file opens as a snapshot, so -1 comes from the search for the absent "MAINCPU" module.
    EXPECT_EQ(read_module(path()), -1);
}
