// Flash chip cores: commands, autoselect, program errors, erase timing and the
// status bits, suspend and resume, the read-modify-write store, snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "chips/memory/flash040.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// Runs two flash cores, one taking a chip type and one for the big chip, through the same command
// sequences and checks array contents, status bits and state. A table gives each chip's addresses
// and cycle counts, and a Rig wraps one chip so that a test body need not know which core it
// drives. Time stands still until a test moves the global CPU clock, so erases finish only when
// the test advances it and dispatches the alarms.
struct Chip {
    bool big;  // the 1 MiB byte-mode chip
    int type;
    uint32_t size;
    uint32_t u1, u2;  // unlock addresses
    uint32_t sector;
    uint64_t timeout, sector_time, chip_time;
    // Status bits that differ between two successive reads during an erase; 0x44 means bits 6 and
    // 2 both flip.
    uint8_t toggle;
};

// Tests pick entries by position (chips[0], chips[1] and the chip column of the autoselect rows),
// so reordering or inserting entries changes what they check.
const Chip chips[] = {
    {false, FLASH040_TYPE_NORMAL, 0x80000, 0x5555, 0x2aaa, 0x10000, 80, 2000000, 14000000, 0x40},
    {false, FLASH040_TYPE_B, 0x80000, 0x555, 0x2aa, 0x10000, 50, 1000000, 8000000, 0x40},
    {false, FLASH040_TYPE_010, 0x20000, 0x5555, 0x2aaa, 0x4000, 80, 1000000, 1000000, 0x40},
    {false, FLASH040_TYPE_032B_A0_1_SWAP, 0x400000, 0x556, 0x2a9, 0x10000, 50, 1000000, 64000000,
     0x44},
    {false, FLASH040_TYPE_064, 0x800000, 0xaaa, 0x555, 0x10000, 50, 500000, 64000000, 0x40},
    {true, 0, 0x100000, 0xaaa, 0x555, 0x10000, 40, 700000, 8000000, 0x40},
};

// A chip of either family on its own alarm context, driven by the main CPU
// clock as its owners drive it.
struct Rig {
    const Chip &chip;
    // The core works directly on this buffer, so it must keep its size and place for the life of
    // the Rig.
    std::vector<uint8_t> data;
    alarm_context_t *alarms = alarm_context_new("FlashTest");
    flash040_context_t f040{};
    flash800_context_t f800{};

    explicit Rig(const Chip &c) : chip(c), data(c.size, 0xff)
    {
        // The clock is global, so each new Rig sets it back, even while another Rig still exists.
        // Starting at a multiple of four also fixes the phase of the clock-driven toggle bit.
        maincpu_clock = 1000;
        if (c.big) {
            flash800core_init(&f800, alarms, 0, data.data());
        } else {
            flash040core_init(&f040, alarms, c.type, data.data());
        }
    }
    ~Rig()
    {
        alarm_context_destroy(alarms);
        // Clears the global flag so that a test which stops early cannot pass it on to the next
        // one.
        maincpu_rmw_active = 0;
    }
    void w(uint32_t a, uint8_t v)
    {
        chip.big ? flash800core_store(&f800, a, v) : flash040core_store(&f040, a, v);
    }
    uint8_t r(uint32_t a) { return chip.big ? flash800core_read(&f800, a) : flash040core_read(&f040, a); }
    // Both cores' states are compared with the same FLASH040_STATE constants.
    int state() const { return chip.big ? f800.state : f040.state; }
    int dirty() const { return chip.big ? f800.dirty : f040.dirty; }
    void unlock()
    {
        w(chip.u1, 0xaa);
        w(chip.u2, 0x55);
    }
    void command(uint8_t v)
    {
        unlock();
        w(chip.u1, v);
    }
    void program(uint32_t a, uint8_t v)
    {
        command(0xa0);
        w(a, v);
    }
    // Six writes in all. The core is left in its selection time-out, since no write here moves the
    // clock.
    void sector_erase(uint32_t a)
    {
        command(0x80);
        unlock();
        w(a, 0x30);
    }
    void run(uint64_t cycles)
    {
        // The clock moves before the dispatch, so an alarm due exactly at the new time fires. The
        // tests rely on this when they check one cycle before an erase ends and then run one more.
        maincpu_clock += cycles;
        alarm_context_dispatch(alarms, maincpu_clock);
    }
    int snap_write(snapshot_t *s)
    {
        return chip.big ? flash800core_snapshot_write(s, &f800, "FLASH")
                        : flash040core_snapshot_write(s, &f040, "FLASH");
    }
    int snap_read(snapshot_t *s)
    {
        return chip.big ? flash800core_snapshot_read(s, &f800, "FLASH")
                        : flash040core_snapshot_read(s, &f040, "FLASH");
    }
};

std::string name_of(const Chip &c)
{
    return c.big ? std::string("800") : "040 type " + std::to_string(c.type);
}

TEST(FlashCore, AutoselectAnswersAndStaysUntilReset)
{
    struct Row {
        int chip;
        uint32_t addr;
        uint8_t want;
    };
    const Row rows[] = {
        {0, 0, 0x01}, {0, 1, 0xa4}, {0, 2, 0x00}, {0, 0x10001, 0xa4}, {1, 1, 0xa4}, {2, 1, 0x20},
        {3, 0, 0x01}, {3, 2, 0x41},  {3, 1, 0x00}, {4, 2, 0x7e},       {4, 1, 0x5a}, {5, 0x12300, 0xc2},
        {5, 0x12301, 0x58}, {5, 2, 0x00}, {5, 3, 0x5a},
    };
    for (const Row &row : rows) {
        Rig rig(chips[row.chip]);
        // The marker 0x5a tells array data from identification bytes: a row that wants 0x5a
        // expects the array to show through even in autoselect.
        rig.data[row.addr] = 0x5a;
        rig.data[1] = 0x5a;
        rig.command(0x90);
        EXPECT_EQ(rig.r(row.addr), row.want) << name_of(rig.chip) << " at " << row.addr;
        // a program command in autoselect comes back to autoselect
        rig.program(0x100, 0x12);
        EXPECT_EQ(rig.state(), FLASH040_STATE_AUTOSELECT) << name_of(rig.chip);
        EXPECT_EQ(rig.data[0x100], 0x12);
        // The reset needs no unlock and works at an address that is not an unlock address.
        rig.w(0x1234, 0xf0);
        EXPECT_EQ(rig.r(row.addr), rig.data[row.addr]) << name_of(rig.chip);
    }
}

TEST(FlashCore, ProgrammingAOneOverAZeroSignalsAnErrorUntilReset)
{
    for (const Chip &c : chips) {
        Rig rig(c);
        rig.program(0x40, 0x0f);
        EXPECT_EQ(rig.data[0x40], 0x0f) << name_of(c);
        EXPECT_EQ(rig.state(), FLASH040_STATE_READ);
        EXPECT_TRUE(rig.dirty());
        rig.program(0x40, 0xf1);  // bit 7 cannot come back
        // Programming can only clear bits: 0x0f & 0xf1 = 0x01. That differs from the requested
        // 0xf1, hence the error state.
        EXPECT_EQ(rig.data[0x40], 0x01) << name_of(c);
        EXPECT_EQ(rig.state(), FLASH040_STATE_BYTE_PROGRAM_ERROR);
        for (int i = 0; i < 4; ++i) {
            uint8_t s = rig.r(0x40);
            EXPECT_EQ(s & 0xa0, 0x20) << name_of(c) << ": DQ5 set, DQ7 the complement of 1";
            // DQ6 follows bit 1 of the clock here, not the number of reads. From clock 1000 the
            // four reads give 0, 0, 0x40, 0x40.
            EXPECT_EQ(s & 0x40, ((maincpu_clock << 5) & 0x40)) << name_of(c);
            maincpu_clock++;
        }
        rig.w(0x40, 0x00);  // ignored
        EXPECT_EQ(rig.state(), FLASH040_STATE_BYTE_PROGRAM_ERROR);
        rig.w(0, 0xf0);
        EXPECT_EQ(rig.r(0x40), 0x01) << name_of(c);
        // a new unlock also leaves the error state
        rig.program(0x41, 0x80);
        // 0x80 & 0x7f is 0, not 0x7f, so this second program fails and sets up the error state
        // again.
        rig.program(0x41, 0x7f);
        rig.unlock();
        EXPECT_EQ(rig.state(), FLASH040_STATE_MAGIC_2) << name_of(c);
    }
}

TEST(FlashCore, ChipEraseTakesItsTimeWithToggleAndTimerBits)
{
    for (const Chip &c : chips) {
        Rig rig(c);
        rig.data[0] = 0;
        rig.data[c.size - 1] = 0;
        rig.command(0x80);
        rig.command(0x10);
        // Both reads happen at the same clock value, so during an erase the toggle advances with
        // each read.
        uint8_t a = rig.r(5), b = rig.r(5);
        EXPECT_EQ(a & 0x08, 0x08) << name_of(c);
        EXPECT_EQ(a ^ b, c.toggle) << name_of(c);
        EXPECT_EQ(a & 0x80, 0) << name_of(c) << ": DQ7 polls the erased 1 as 0";
        rig.w(0, 0xf0);  // no command while erasing
        rig.run(c.chip_time - 1);
        EXPECT_EQ(rig.data[0], 0) << name_of(c);
        rig.run(1);
        EXPECT_EQ(rig.data[0], 0xff) << name_of(c);
        EXPECT_EQ(rig.data[c.size - 1], 0xff) << name_of(c);
        EXPECT_EQ(rig.state(), FLASH040_STATE_READ);
        EXPECT_EQ(rig.r(0), 0xff);
    }
}

TEST(FlashCore, SectorsSelectedWithinTheTimeOutEraseLowestFirst)
{
    for (const Chip &c : chips) {
        Rig rig(c);
        uint32_t low = c.sector, high = c.size - c.sector;  // the last sector too
        rig.data[low] = rig.data[high] = rig.data[0] = 0;
        // The higher sector is chosen first, so the order of erasing cannot come from the order of
        // selection. The offsets 7 and 3 show that an address inside a sector selects it.
        rig.sector_erase(high + 7);
        EXPECT_EQ(rig.r(0) & 0x08, 0) << name_of(c) << ": DQ3 clear in the time-out";
        rig.w(low + 3, 0x30);
        rig.run(c.timeout);
        EXPECT_EQ(rig.state(), FLASH040_STATE_SECTOR_ERASE) << name_of(c);
        EXPECT_EQ(rig.r(0) & 0x08, 0x08);
        rig.run(c.sector_time - 1);
        EXPECT_EQ(rig.data[low], 0) << name_of(c);
        rig.run(1);
        EXPECT_EQ(rig.data[low], 0xff) << name_of(c);
        EXPECT_EQ(rig.data[high], 0) << name_of(c);
        // The second sector takes a full sector time of its own. For chips[0] the low one is done
        // 2000080 cycles after the command and the high one after 4000080.
        rig.run(c.sector_time);
        EXPECT_EQ(rig.data[high], 0xff) << name_of(c);
        EXPECT_EQ(rig.data[0], 0) << name_of(c) << ": sector 0 untouched";
        EXPECT_EQ(rig.state(), FLASH040_STATE_READ);
    }
}

TEST(FlashCore, AnotherWriteInTheTimeOutCancelsTheErase)
{
    Rig rig(chips[0]);
    rig.data[0] = 0;
    rig.sector_erase(0);
    rig.w(0, 0x00);
    EXPECT_EQ(rig.state(), FLASH040_STATE_READ);
    // Far longer than the 80 + 2000000 cycles the erase would have needed, so a pending alarm
    // would show up.
    rig.run(10000000);
    EXPECT_EQ(rig.data[0], 0);
}

TEST(FlashCore, SuspendHoldsTheEraseUntilResume)
{
    for (const Chip &c : chips) {
        Rig rig(c);
        rig.data[c.sector] = 0;
        rig.sector_erase(c.sector);
        // Ten cycles into the erase itself, past the time-out, so the suspend meets a running
        // erase.
        rig.run(c.timeout + 10);
        rig.w(0, 0xb0);
        EXPECT_EQ(rig.state(), FLASH040_STATE_SECTOR_ERASE_SUSPEND) << name_of(c);
        rig.run(c.sector_time * 2);
        EXPECT_EQ(rig.data[c.sector], 0) << name_of(c);
        rig.w(0, 0x30);
        // Resuming starts a full sector time again; the ten cycles spent before the suspend do not
        // count.
        rig.run(c.sector_time - 1);
        EXPECT_EQ(rig.data[c.sector], 0) << name_of(c);
        rig.run(1);
        EXPECT_EQ(rig.data[c.sector], 0xff) << name_of(c);
    }
}

TEST(FlashCore, ReadModifyWriteStoresTheReadValueFirst)
{
    Rig rig(chips[1]);
    rig.data[0x300] = 0x3c;
    rig.command(0xa0);
    // This read supplies the value that the read-modify-write store below writes first.
    EXPECT_EQ(rig.r(0x300), 0x3c);
    maincpu_rmw_active = 1;
    rig.w(0x300, 0xc3);  // programs $3c, then $c3 reaches the read state
    maincpu_rmw_active = 0;
    // Had 0xc3 been programmed as well, the byte would be 0x3c & 0xc3 = 0.
    EXPECT_EQ(rig.data[0x300], 0x3c);
    EXPECT_EQ(rig.state(), FLASH040_STATE_READ);
}

TEST(FlashCore, SnapshotMidEraseFinishesAfterRestore)
{
    std::string dir = okra_test::make_temp_dir("flash");
    for (const Chip &c : chips) {
        std::string path = dir + "/f.vsf";
        Rig a(c);
        a.data[0] = a.data[c.size - 1] = 0;
        a.sector_erase(c.size - 1);
        a.w(0, 0x30);
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) { return a.snap_write(s); }), 0);
        Rig b(c);
        // A new Rig is filled with 0xff, the same as erased flash. Without the copied zeros the
        // final checks would pass even if no erase took place.
        b.data = a.data;
        ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return b.snap_read(s); }), 0)
            << name_of(c);
        EXPECT_EQ(b.state(), FLASH040_STATE_SECTOR_ERASE_TIMEOUT);
        b.run(c.sector_time);  // restored time-out: one sector time
        b.run(c.sector_time);
        b.run(c.sector_time);
        EXPECT_EQ(b.data[0], 0xff) << name_of(c);
        EXPECT_EQ(b.data[c.size - 1], 0xff) << name_of(c);
        EXPECT_EQ(b.state(), FLASH040_STATE_READ);
    }
}

TEST(FlashCore, BadModulesAreRefusedAndChangeNothing)
{
    std::string dir = okra_test::make_temp_dir("flashbad");
    struct Row {
        const char *what;
        uint8_t major, minor;
        std::vector<uint8_t> bytes;
    };
    // Only version 2.0 gets as far as its contents. chips[0] has 0x80000 / 0x10000 = 8 sectors, so
    // the last row names one beyond sector 7.
    const Row rows[] = {
        {"newer minor", 2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"newer major", 3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"older major", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated", 2, 0, {10, 0, 0, 0, 0}},
        {"state out of range", 2, 0, {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"base state", 2, 0, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sector the chip lacks", 2, 0, {10, 0, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        std::string path = dir + "/bad.vsf";
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "FLASH", row.major, row.minor);
                      snapshot_module_write_byte_array(m, row.bytes.data(), unsigned(row.bytes.size()));
                      return snapshot_module_close(m);
                  }),
                  0);
        Rig rig(chips[0]);
        // Autoselect differs from the state of a fresh chip, so a refused module that still reset
        // or overwrote the state would be noticed.
        rig.command(0x90);
        EXPECT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return rig.snap_read(s); }), -1)
            << row.what;
        EXPECT_EQ(rig.state(), FLASH040_STATE_AUTOSELECT) << row.what;
    }
}

}  // namespace
