// The "DRIVECPU%u" module: a round trip with RAM expansions, older layouts,
// and the refusal of newer versions and of cut modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive/core/drivemem.h"
#include "drivecpu_rig.h"
#include "framework/core/interrupt.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

using okra_test::DriveCpuRig;

namespace {

// The part of the CPU that a refused module must leave alone and a round trip must bring back. RAM
// is not in it, so the tests check that separately.
struct CpuState {
    mos6510_regs_t regs;
    uint64_t clock, last_clk, stop_clk, cycle_accum;
    uint32_t opcode_info, pending_flags;
    uint8_t bus_value;
    bool operator==(const CpuState &o) const
    {
        // The status goes through its accessor, so two register sets are equal when they would
        // push the same status byte, however the flags are stored.
        return regs.a == o.regs.a && regs.x == o.regs.x && regs.y == o.regs.y
            && regs.sp == o.regs.sp && regs.pc == o.regs.pc
            && mos6510_regs_get_status(&regs) == mos6510_regs_get_status(&o.regs) && clock == o.clock
            && last_clk == o.last_clk && stop_clk == o.stop_clk && cycle_accum == o.cycle_accum
            && opcode_info == o.opcode_info && pending_flags == o.pending_flags
            && bus_value == o.bus_value;
    }
};

// Copies values rather than keeping pointers, so the result stays valid after the rig is gone or
// has been changed by a read.
CpuState state_of(DriveCpuRig &rig)
{
    drivecpu_context_t *c = rig.cpu();
    return CpuState{rig.regs(), rig.clock(), c->last_clk, c->stop_clk, c->cycle_accum,
                    c->last_opcode_info, c->int_status->pending_flags, c->bus_value};
}

// A rig that has run a loop over its RAM for a while.
void run_some(DriveCpuRig &rig)
{
    // LDX #0; loop: TXA; STA $0400,X; INX; BNE loop; JMP $0300
    rig.load(0x0300, {0xa2, 0x00, 0x8a, 0x9d, 0x00, 0x04, 0xe8, 0xd0, 0xf9, 0x4c, 0x00, 0x03});
    // The factor is 16.16 fixed point, so $10000 is one drive cycle per main cycle.
    rig.unit->cpu_memory->sync_factor = 0x10000;
    rig.cpu()->last_clk = 0;
    // A turn of the loop takes 2 + 5 + 2 + 3 = 12 cycles, so 1234 cycles store about a hundred
    // bytes from $0400 on. Registers and clocks are then away from their starting values, which
    // makes a later "unchanged" check mean something.
    drivecpu_execute(rig.unit, 1234);
}

// A module of the given version laid out as 1.3, cut after `fields` of its 16
// fields (16: whole).
int write_module(snapshot_t *s, uint8_t major, uint8_t minor, unsigned int ram_size, int fields,
                 uint64_t stop_clk = 780)
{
    // The trailing 0 of the name is the unit number; the rigs that read the module are unit 0.
    snapshot_module_t *m = snapshot_module_create(s, "DRIVECPU0", major, minor);
    if (m == nullptr) {
        return -1;
    }
    int n = 0;
    // True for the first `fields` calls and false from then on, because n keeps growing. The
    // module therefore ends cleanly between two fields: 7 stops after the status, and 14 leaves
    // out RAM and counts.
    auto more = [&]() { return n++ < fields; };
    if (more()) snapshot_module_write_qword(m, 777);                       // clock
    if (more()) snapshot_module_write_byte(m, 0x11);                       // A
    if (more()) snapshot_module_write_byte(m, 0x22);                       // X
    if (more()) snapshot_module_write_byte(m, 0x33);                       // Y
    if (more()) snapshot_module_write_byte(m, 0xf0);                       // SP
    if (more()) snapshot_module_write_word(m, 0x0300);                     // PC
    if (more()) snapshot_module_write_byte(m, 0xa5);                       // status
    if (more()) snapshot_module_write_dword(m, 0xea);                      // opcode info
    if (more()) snapshot_module_write_qword(m, 5000);                      // last_clk
    if (more()) snapshot_module_write_qword(m, 0x1234);                    // cycle_accum
    if (more()) snapshot_module_write_qword(m, 0);                         // last_exc_cycles
    // By default this is 780, three cycles past the clock of 777, which the reader accepts. A
    // caller passes another value to put the two far apart.
    if (more()) snapshot_module_write_qword(m, stop_clk);                  // stop_clk
    if (more()) snapshot_module_write_byte(m, 0x99);                       // bus value
    if (more()) {                                                          // interrupt clocks
        for (int i = 0; i < 5; i++) {
            snapshot_module_write_qword(m, i == 2 ? INTERRUPT_CLOCK_NONE : 0);
        }
    }
    if (more()) {
        // The filler differs from zeroed RAM and from what run_some leaves at $0400, so a test can
        // tell whether the block was loaded.
        std::string ram(ram_size, '\x6d');
        snapshot_module_write_byte_array(m, reinterpret_cast<const uint8_t *>(ram.data()), ram_size);
    }
    if (more()) {                                                          // counts
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, 0);
    }
    // The module is closed even when it was cut, so the snapshot file itself stays well formed and
    // the reader meets a short module, not a broken file.
    return snapshot_module_close(m);
}

TEST(DriveCpuSnapshot, RoundTripKeepsRegistersClocksRamAndExpansions)
{
    std::string path = okra_test::make_temp_dir("dcpu") + "/s.vsf";
    CpuState saved;
    std::string ram, exp2000, exp8000;
    {
        DriveCpuRig rig(0, false);
        // The expansions are switched on before saving here and before reading below. The fill
        // values $20 and $80 differ, so blocks restored in the wrong place would be noticed.
        rig.unit->ram_2000 = 1;
        rig.unit->ram_8000 = 1;
        std::memset(rig.unit->ram + 0x2000, 0x20, 0x2000);
        std::memset(rig.unit->ram + 0x8000, 0x80, 0x2000);
        run_some(rig);
        saved = state_of(rig);
        // Copied out because the rig is destroyed at the end of this block, before the comparison.
        ram.assign(reinterpret_cast<char *>(rig.unit->ram), 0x800);
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      return drivecpu_snapshot_write_module(rig.unit, s);
                  }),
                  0);
    }
    DriveCpuRig fresh(0, false);
    fresh.unit->ram_2000 = 1;
    fresh.unit->ram_8000 = 1;
    ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) {
                  return drivecpu_snapshot_read_module(fresh.unit, s);
              }),
              0);
    EXPECT_TRUE(state_of(fresh) == saved);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fresh.unit->ram), 0x800), ram);
    EXPECT_EQ(fresh.unit->ram[0x2000], 0x20);
    EXPECT_EQ(fresh.unit->ram[0x3fff], 0x20);
    EXPECT_EQ(fresh.unit->ram[0x8000], 0x80);
    EXPECT_EQ(fresh.unit->ram[0x9fff], 0x80);
    // The first expansion ends at $3FFF, so a byte here would mean that a block was written past
    // its 8 KiB.
    EXPECT_EQ(fresh.unit->ram[0x4000], 0x00);
    // The restored CPU runs on.
    drivecpu_execute(fresh.unit, fresh.cpu()->last_clk + 100);
    // The target is counted from the restored last_clk, so the CPU has 100 main cycles to run and
    // its clock must pass the saved one.
    EXPECT_GT(fresh.clock(), saved.clock);
}

TEST(DriveCpuSnapshot, OlderLayoutsReadAndNewerOnesAreRefused)
{
    struct Case {
        uint8_t major, minor;
        bool reads;
    };
    // The four modules have the same body, laid out as 1.3, so the version number alone decides
    // between reading and refusing.
    const Case cases[] = {{1, 0, true}, {1, 3, true}, {1, 5, false}, {2, 0, false}};
    for (const Case &c : cases) {
        std::string path = okra_test::make_temp_dir("dcpu") + "/v.vsf";
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      return write_module(s, c.major, c.minor, 0x800, 16);
                  }),
                  0);
        DriveCpuRig rig(0, false);
        run_some(rig);
        CpuState before = state_of(rig);
        int result = okra_test::read_snapshot(path, [&](snapshot_t *s) {
            return drivecpu_snapshot_read_module(rig.unit, s);
        });
        if (c.reads) {
            EXPECT_EQ(result, 0) << (int)c.major << "." << (int)c.minor;
            // These are the constants from write_module. $7FF is the last byte of a 1541's 2 KiB,
            // so the block was read to its end.
            EXPECT_EQ(rig.regs().a, 0x11);
            EXPECT_EQ(rig.regs().pc, 0x0300u);
            EXPECT_EQ(rig.clock(), 777u);
            EXPECT_EQ(rig.unit->ram[0x7ff], 0x6d);
        } else {
            EXPECT_EQ(result, -1) << (int)c.major << "." << (int)c.minor;
            // The error code shows that the version was the reason, not a failed read further on
            // in the module.
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
            EXPECT_TRUE(state_of(rig) == before);
        }
    }
}

TEST(DriveCpuSnapshot, CutModuleIsRefusedAndChangesNothing)
{
    // The cuts fall before the first field, after the clock, after the status, before the
    // interrupt clocks, before RAM and before the counts. With 15 fields, registers and RAM are
    // complete and three counts are missing, so a reader that stored values as it went would be
    // caught here.
    for (int fields : {0, 1, 7, 13, 14, 15}) {
        std::string path = okra_test::make_temp_dir("dcpu") + "/c.vsf";
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      return write_module(s, 1, 3, 0x800, fields);
                  }),
                  0);
        DriveCpuRig rig(0, false);
        run_some(rig);
        CpuState before = state_of(rig);
        // run_some stored 0 here, while the module's RAM is filled with $6D, so a block copied too
        // early would change this byte.
        uint8_t ram0 = rig.unit->ram[0x400];
        EXPECT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) {
                      return drivecpu_snapshot_read_module(rig.unit, s);
                  }),
                  -1)
            << fields << " fields";
        EXPECT_TRUE(state_of(rig) == before) << fields << " fields";
        EXPECT_EQ(rig.unit->ram[0x400], ram0);
    }
}

TEST(DriveCpuSnapshot, ModuleFarBehindItsStopClockIsRefused)
{
    std::string path = okra_test::make_temp_dir("dcpu") + "/f.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                  // The module is whole and of a known version, so the distance between clock and
                  // stop clock is what gets it refused. The CPU runs until it reaches its stop
                  // clock, and accepting this one would leave it 2^40 cycles, over a million
                  // million, to catch up.
                  return write_module(s, 1, 3, 0x800, 16, 777 + ((uint64_t)1 << 40));
              }),
              0);
    DriveCpuRig rig(0, false);
    run_some(rig);
    CpuState before = state_of(rig);
    EXPECT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) {
                  return drivecpu_snapshot_read_module(rig.unit, s);
              }),
              -1);
    EXPECT_TRUE(state_of(rig) == before);
}

TEST(DriveCpuSnapshot, RamBlockFollowsTheDriveType)
{
    // A 1581 module holds 8 KiB: a 1541-sized block does not fill it.
    std::string path = okra_test::make_temp_dir("dcpu") + "/t.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                  return write_module(s, 1, 3, 0x2000, 16);
              }),
              0);
    // The same file is read twice and the type set beforehand is the difference, so the length of
    // the RAM block must come from the unit, not from the module.
    for (int type : {1581, 1541}) {
        DriveCpuRig rig(0, false);
        rig.unit->type = type;
        int result = okra_test::read_snapshot(path, [&](snapshot_t *s) {
            return drivecpu_snapshot_read_module(rig.unit, s);
        });
        if (type == 1581) {
            EXPECT_EQ(result, 0);
            // The last byte of the 8 KiB block, so the whole block arrived.
            EXPECT_EQ(rig.unit->ram[0x1fff], 0x6d);
        } else {
            // The 1541 reads 2 KiB and then meets RAM bytes where the counts go.
            EXPECT_EQ(result, -1);
            // The first 2 KiB had been read by the time the counts failed, yet RAM is still zero:
            // the reader must check the whole module before it copies anything into the unit.
            EXPECT_EQ(rig.unit->ram[0x0000], 0x00);
        }
    }
}

}  // namespace
