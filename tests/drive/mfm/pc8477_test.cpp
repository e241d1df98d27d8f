// The PC8477/DP8473 on a bare unit: reset and SENSE INTERRUPT, seeks on the
// alarm, the main status during READ DATA, a multi-sector read to EOT on a
// D1M, the chip variants; the FD VIA's port B; the controller's snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/io/via.h"
#include "drive/mfm/fdd.h"
#include "drive/mfm/pc8477.h"
#include "drive/cmd/via4000.h"
#include "drivecpu_rig.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage_support.h"

using diskimage_test::image_ptr;
using diskimage_test::open_image;
using okra_test::DriveCpuRig;

namespace {

constexpr uint16_t DOR = 2, MSR = 4, DATA = 5, RATE = 7;

struct Fdc {
    DriveCpuRig rig{1, false};
    pc8477_t *pc = nullptr;
    image_ptr image;

    explicit Fdc(int is_pc8477 = 1)
    {
        rig.unit->clock_multiplier = 2;
        pc8477_setup_context(rig.unit);
        pc8477_init(rig.unit);
        pc = rig.unit->pc8477;
        pc8477_reset(pc, is_pc8477);
    }
    ~Fdc()
    {
        if (image) {
            fdd_image_detach(pc->drives[1].fdd);
        }
        pc8477_shutdown(pc);
        rig.unit->pc8477 = nullptr;
    }
    void attach(const std::string &path)
    {
        image = open_image(path);
        ASSERT_TRUE(image);
        image->type = DISK_IMAGE_TYPE_D1M;
        fdd_image_attach(pc->drives[1].fdd, image.get());
    }
    // The clock moves on, with the alarms of the drive CPU.
    void run(uint64_t cycles)
    {
        for (uint64_t i = 0; i < cycles; i += 16) {
            rig.clock() += 16;
            alarm_context_dispatch(rig.cpu()->alarm_context, rig.clock());
        }
    }
    // 250 kbit/s, slot 1 out of reset with its motor on, the reset's
    // interrupt taken, SPECIFY for non-DMA transfers.
    void start()
    {
        pc8477_store(rig.unit, RATE, 2);
        pc8477_store(rig.unit, DOR, 0x25);
        command({0x08});
        results();
        command({0x03, 0xdf, 0x03});
    }
    uint8_t msr() { return pc8477_read(rig.unit, MSR); }
    void command(std::vector<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            ASSERT_EQ(msr() & 0xc0, 0x80) << "not ready for a command byte";
            pc8477_store(rig.unit, DATA, b);
        }
    }
    std::vector<uint8_t> results()
    {
        std::vector<uint8_t> out;
        while ((msr() & 0xd0) == 0xd0 && out.size() < 16) {
            out.push_back(pc8477_read(rig.unit, DATA));
        }
        return out;
    }
};

TEST(Pc8477, ResetSenseInterruptAndInvalidCommands)
{
    Fdc f;
    f.command({0x08});
    EXPECT_EQ(f.results(), (std::vector<uint8_t>{0xc0, 0x00}));
    EXPECT_FALSE(pc8477_irq(f.pc));
    // No interrupt pending: SENSE INTERRUPT is invalid.
    f.command({0x08});
    EXPECT_EQ(f.results(), (std::vector<uint8_t>{0x80}));

    const struct {
        int is_pc8477;
        uint8_t opcode;
        uint8_t answer;
    } rows[] = {{1, 0x10, 0x90}, {0, 0x10, 0x80}, {1, 0x18, 0x72}, {0, 0x18, 0x80}, {1, 0x1f, 0x80}};
    for (const auto &row : rows) {
        Fdc g(row.is_pc8477);
        g.command({row.opcode});
        EXPECT_EQ(g.results(), (std::vector<uint8_t>{row.answer})) << row.is_pc8477 << " " << (int)row.opcode;
        EXPECT_EQ(pc8477_read(g.rig.unit, DOR), 0);
    }
}

TEST(Pc8477, SetTrackPerpendicularModeAndSenseDriveStatus)
{
    const struct {
        std::vector<uint8_t> command;
        std::vector<uint8_t> answer;
    } rows[] = {
        {{0x61, 0x31, 0x2a}, {0x2a}},        // write the low PCN byte of slot 1
        {{0x21, 0x31, 0x00}, {0x2a}},        // read it back
        {{0x61, 0x35, 0x01}, {0x01}},        // the high byte
        {{0x21, 0x2f, 0x00}, {0x80 | 0x03}}, // byte 1 outside $30-$37: invalid (on slot 3)
        {{0x12, 0x80 | 0x08}, {}},           // slot 1 perpendicular
        {{0x04, 0x01}, {0x40 | 0x20 | 0x10 | 0x08 | 0x01}},  // ST3: no disk reads protected, track 0
    };
    Fdc f;
    f.command({0x08});
    f.results();
    for (const auto &row : rows) {
        f.command(row.command);
        EXPECT_EQ(f.results(), row.answer) << std::hex << (int)row.command[0];
    }
    EXPECT_EQ(f.pc->drives[1].pcn, 0x12a);
    EXPECT_EQ(f.pc->drives[1].perpendicular, 1);
    EXPECT_EQ(f.pc->drives[0].perpendicular, 0);
}

TEST(Pc8477, SeekSetsThePcnAtOnceAndInterruptsAtTheEnd)
{
    Fdc f;
    pc8477_store(f.rig.unit, DOR, 0x25);  // slot 1, out of reset, motor 1
    f.command({0x08});
    f.results();
    f.command({0x03, 0xdf, 0x03});       // SPECIFY
    f.command({0x0f, 0x01, 10});         // SEEK slot 1 to 10
    f.command({0x0e});                   // DUMPREG
    std::vector<uint8_t> regs = f.results();
    ASSERT_EQ(regs.size(), 10u);
    EXPECT_EQ(regs[1], 10);
    EXPECT_EQ(regs[4], 0xdf);
    EXPECT_EQ(regs[5], 0x03);
    EXPECT_FALSE(pc8477_irq(f.pc));
    f.run(5 * 32000);
    EXPECT_EQ(f.msr() & 0x02, 0x02);  // slot 1 seeking
    f.run(20 * 32000);
    EXPECT_TRUE(pc8477_irq(f.pc));
    EXPECT_EQ(f.pc->drives[1].fdd->track, 10);
    f.command({0x08});
    EXPECT_EQ(f.results(), (std::vector<uint8_t>{0x21, 10}));
    EXPECT_EQ(f.msr() & 0x0f, 0);

    // A recalibration that never finds cylinder 0 (no motor) ends abnormally.
    pc8477_store(f.rig.unit, DOR, 0x05);
    f.command({0x07, 0x01});
    f.run(90 * 32000);
    f.command({0x08});
    EXPECT_EQ(f.results(), (std::vector<uint8_t>{0x71, 0}));
}

TEST(Pc8477, ReadDataToEotOnAD1m)
{
    std::string dir = okra_test::make_temp_dir("pcd1m");
    std::string path = dir + "/t.d1m";
    ASSERT_EQ(cbmimage_create_cmdfd_image(path.c_str(), "test,01", DISK_IMAGE_TYPE_D1M), 0);
    Fdc f;
    f.attach(path);
    f.start();
    f.command({0x4a, 0x01});  // READ ID gives the side number on this head
    f.run(200000);
    std::vector<uint8_t> id = f.results();
    ASSERT_EQ(id.size(), 7u);
    uint8_t h = id[4];
    f.command({0x46, 0x01, 0, h, 1, 2, 10, 0x1b, 0xff});
    // Executing with data to the host: no request until a byte is there.
    EXPECT_EQ(f.msr() & 0xf0, 0x70);
    std::vector<uint8_t> data;
    for (int guard = 0; guard < 400000 && (f.msr() & 0x20); guard++) {
        f.run(16);
        if ((f.msr() & 0xe0) == 0xe0) {
            data.push_back(pc8477_read(f.rig.unit, DATA));
        }
    }
    EXPECT_EQ(data.size(), 10u * 512u);
    std::vector<uint8_t> res = f.results();
    EXPECT_EQ(res, (std::vector<uint8_t>{0x41, 0x80, 0x00, 0, h, 1, 2}));
    EXPECT_TRUE(pc8477_irq(f.pc) == false);

    // A host too slow for the data: overrun.
    f.command({0x46, 0x01, 0, h, 1, 2, 1, 0x1b, 0xff});
    f.run(400000);
    res = f.results();
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[0] & 0x40, 0x40);
    EXPECT_EQ(res[1] & 0x10, 0x10);
}

TEST(Pc8477, FormatTrackWritesTheFillerIntoTheImage)
{
    std::string dir = okra_test::make_temp_dir("pcfmt");
    std::string path = dir + "/t.d1m";
    ASSERT_EQ(cbmimage_create_cmdfd_image(path.c_str(), "test,01", DISK_IMAGE_TYPE_D1M), 0);
    {
        Fdc f;
        f.attach(path);
        f.start();
        f.command({0x4a, 0x01});
        f.run(200000);
        std::vector<uint8_t> id = f.results();
        ASSERT_EQ(id.size(), 7u);
        uint8_t h = id[4];
        f.command({0x4d, 0x01, 2, 10, 0x14, 0xe5});  // N 2, 10 sectors, GPL, filler
        std::vector<uint8_t> ids;
        for (int s = 1; s <= 10; s++) {
            ids.insert(ids.end(), {0, h, (uint8_t)s, 2});
        }
        size_t next = 0;
        for (int guard = 0; guard < 100000 && (f.msr() & 0x20); guard++) {
            f.run(16);
            if ((f.msr() & 0xe0) == 0xa0 && next < ids.size()) {
                pc8477_store(f.rig.unit, DATA, ids[next++]);
            }
        }
        EXPECT_EQ(next, ids.size());
        EXPECT_EQ(f.results(), (std::vector<uint8_t>{0x41, 0x00, 0x00, 2, 10, 0x14, 0xe5}));
        // Every sector of the new track reads back with the filler.
        f.command({0x46, 0x01, 0, h, 1, 2, 10, 0x1b, 0xff});
        size_t got = 0, filler = 0;
        for (int guard = 0; guard < 400000 && (f.msr() & 0x20); guard++) {
            f.run(16);
            if ((f.msr() & 0xe0) == 0xe0) {
                filler += pc8477_read(f.rig.unit, DATA) == 0xe5;
                got++;
            }
        }
        EXPECT_EQ(got, 5120u);
        EXPECT_EQ(filler, 5120u);
        EXPECT_EQ(f.results()[1], 0x80);
        fdd_flush(f.pc->drives[1].fdd);
    }
    // The track went back into the image's blocks.
    std::string bytes = okra_test::read_file(path);
    size_t e5 = 0;
    for (char c : bytes) {
        e5 += (uint8_t)c == 0xe5;
    }
    EXPECT_EQ(e5, 5120u);

    // A write-protected disk refuses to be formatted.
    Fdc g;
    g.image = open_image(path, 1);
    ASSERT_TRUE(g.image);
    g.image->type = DISK_IMAGE_TYPE_D1M;
    fdd_image_attach(g.pc->drives[1].fdd, g.image.get());
    pc8477_store(g.rig.unit, RATE, 2);
    pc8477_store(g.rig.unit, DOR, 0x25);
    g.command({0x08});
    g.results();
    g.command({0x4d, 0x01, 2, 10, 0x54, 0xe5});
    g.run(1000);
    std::vector<uint8_t> res = g.results();
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[0] & 0x40, 0x40);
    EXPECT_EQ(res[1] & 0x02, 0x02);
}

// A drive program that selects another slot while FORMAT TRACK writes the gap
// up to the index: the slot has no mechanism, so the command ends as not
// ready instead of waiting for an index that never comes.
TEST(Pc8477, FormatEndsWhenItsSlotIsChangedInTheLastGap)
{
    std::string path = okra_test::make_temp_dir("pcfmtslot") + "/t.d1m";
    ASSERT_EQ(cbmimage_create_cmdfd_image(path.c_str(), "test,01", DISK_IMAGE_TYPE_D1M), 0);
    Fdc f;
    f.attach(path);
    f.start();
    f.command({0x4d, 0x01, 0, 2, 0x14, 0xe5});  // N 0, 2 sectors
    const std::vector<uint8_t> ids = {0, 0, 1, 0, 0, 0, 2, 0};
    size_t next = 0;
    for (int guard = 0; guard < 100000 && f.pc->sector < 2; guard++) {
        f.run(16);
        if ((f.msr() & 0xe0) == 0xa0 && next < ids.size()) {
            pc8477_store(f.rig.unit, DATA, ids[next++]);
        }
    }
    ASSERT_EQ(f.pc->sector, 2);
    pc8477_store(f.rig.unit, DOR, 0x24);  // slot 0
    f.run(1000);
    std::vector<uint8_t> res = f.results();
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[0] & 0x48, 0x48);
    EXPECT_EQ(res[4], 2);  // sectors formatted
}

TEST(Pc8477, SnapshotRoundTripInTheMiddleOfASeek)
{
    std::string dir = okra_test::make_temp_dir("pcsnap");
    Fdc a;
    pc8477_store(a.rig.unit, DOR, 0x25);
    a.command({0x08});
    a.results();
    a.command({0x0f, 0x01, 6});
    a.run(3 * 32000);
    ASSERT_EQ(okra_test::write_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return pc8477_snapshot_write_module(a.pc, s); }), 0);
    Fdc b;
    b.rig.clock() = a.rig.clock();
    pc8477_store(b.rig.unit, DOR, 0x25);
    ASSERT_EQ(okra_test::read_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return pc8477_snapshot_read_module(b.pc, s); }), 0);
    b.pc->drives[1].fdd->track = a.pc->drives[1].fdd->track;
    a.run(20 * 32000);
    b.run(20 * 32000);  // 64000 cycles a step with the reset's step rate
    EXPECT_EQ(b.pc->drives[1].fdd->track, 6);
    EXPECT_TRUE(pc8477_irq(b.pc));
    b.command({0x08});
    EXPECT_EQ(b.results(), (std::vector<uint8_t>{0x21, 6}));

    // A module with the FIFO position past its size is refused.
    ASSERT_EQ(okra_test::write_snapshot(dir + "/bad.osf", [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, "PC8477_0", 2, 0);
        return snapshot_module_close(m);
    }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/bad.osf", [&](snapshot_t *s) { return pc8477_snapshot_read_module(b.pc, s); }), -1);
}

// The module's clock gaps (to the next seek step, since the last run) put
// back as any 32-bit value: one the writer can never store is refused, and
// the chip keeps its state. A gap past the drive's clock would put the last
// run in the future, a long one would have the next access run millions of
// byte times.
TEST(Pc8477, SnapshotRefusesClockGapsTheChipCannotHave)
{
    std::string dir = okra_test::make_temp_dir("pcgap");
    Fdc a;
    a.run(1000000);
    pc8477_store(a.rig.unit, DOR, 0x25);
    a.command({0x08});
    a.results();
    a.command({0x0f, 0x01, 6});  // a seek under way: its step is due
    a.run(1000);
    std::string good = dir + "/good.osf";
    ASSERT_EQ(okra_test::write_snapshot(good, [&](snapshot_t *s) { return pc8477_snapshot_write_module(a.pc, s); }), 0);
    std::string bytes = okra_test::read_file(good);
    size_t data = bytes.find("PC8477_0");
    ASSERT_NE(data, std::string::npos);
    data += SNAPSHOT_MODULE_HEADER_SIZE;
    constexpr size_t SEEK_IN = 56, SINCE_RUN = 61;  // dwords after the slots
    struct Row {
        size_t at;
        uint32_t value;
        int result;
    };
    const Row rows[] = {
        {SEEK_IN, 64000 + 1, 0},          // one step at the reset's step rate
        {SEEK_IN, 0x7fffffff, -1},
        {SEEK_IN, 128000 + 2, -1},        // past the slowest step rate
        {SINCE_RUN, 100, 0},
        {SINCE_RUN, 2000000, -1},         // later than the drive's clock
        {SINCE_RUN, 500000, -1},          // thousands of byte times
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.at) + " " + std::to_string(row.value));
        std::string patched = bytes;
        for (int i = 0; i < 4; ++i) {
            patched[data + row.at + i] = (char)(row.value >> (8 * i));
        }
        okra_test::write_file(dir + "/p.osf", patched);
        Fdc b;
        b.rig.clock() = a.rig.clock();
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(dir + "/p.osf", [&](snapshot_t *s) { return pc8477_snapshot_read_module(b.pc, s); }),
                  row.result);
        if (row.result == 0) {
            continue;
        }
        EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_INCOMPATIBLE);
        EXPECT_FALSE(alarm_is_pending(b.pc->seek_alarm));
        EXPECT_EQ(b.pc->drives[1].pcn, 0);
    }
}

TEST(Via4000, PortBCarriesTheUnitNumberAndTheControllerInterrupt)
{
    DriveCpuRig rig{1, false};
    rig.unit->unit_index = 1;  // unit 9
    rig.unit->clock_multiplier = 2;
    pc8477_setup_context(rig.unit);
    pc8477_init(rig.unit);
    via4000_setup_context(rig.unit);
    via4000_init(rig.unit);
    via4000_reset(rig.unit);
    pc8477_reset(rig.unit->pc8477, 0);
    EXPECT_EQ(via4000_read(rig.unit, VIA_PRB), 0x88);  // reset leaves an interrupt pending
    pc8477_store(rig.unit, DATA, 0x08);
    pc8477_read(rig.unit, DATA);
    pc8477_read(rig.unit, DATA);
    EXPECT_EQ(via4000_read(rig.unit, VIA_PRB), 0x08);

    const struct {
        uint8_t prb;
        uint32_t leds;
    } rows[] = {{0x20, 2}, {0x40, 1}, {0x60, 3}, {0x00, 0}};
    via4000_store(rig.unit, VIA_DDRB, 0x60);
    for (const auto &row : rows) {
        via4000_store(rig.unit, VIA_PRB, row.prb);
        EXPECT_EQ(rig.unit->drives[0]->led_status, row.leds) << (int)row.prb;
    }
    via4000_shutdown(rig.unit);
    pc8477_shutdown(rig.unit->pc8477);
    rig.unit->pc8477 = nullptr;
}

}  // namespace
