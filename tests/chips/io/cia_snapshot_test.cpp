// CIA core: snapshot round trips and version checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cia_rig.h"
#include "chips/io/cia.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

using cia_test::Event;
using cia_test::Rig;

namespace {

std::string snapshot_path(const char *name)
{
    static const std::string dir = okra_test::make_temp_dir("cia");
    return dir + "/" + name;
}

int write_snapshot(Rig &rig, const std::string &path)
{
    return okra_test::write_snapshot(path, [&](snapshot_t *s) { return ciacore_snapshot_write(rig.cia, s); });
}

int read_snapshot(Rig &rig, const std::string &path)
{
    return okra_test::read_snapshot(path, [&](snapshot_t *s) { return ciacore_snapshot_read(rig.cia, s); });
}

// A busy chip: both timers, PB6/PB7 outputs, serial output, TOD with alarm.
void set_up_busy(Rig &rig)
{
    rig.store(CIA_CRB, 0x80);
    rig.store(CIA_TOD_HR, 0x01);
    rig.store(CIA_TOD_TEN, 0x03);
    rig.store(CIA_CRB, 0x00);
    rig.store(CIA_TOD_TEN, 0x00);
    rig.set_timer(CIA_TAL, 7);
    rig.set_timer(CIA_TBL, 5);
    rig.store(CIA_ICR, 0x9f);
    rig.store(CIA_CRB, 0x43);
    rig.store(CIA_CRA, 0x47);
    rig.store(CIA_SDR, 0x5a);
}

// Deterministic accesses by clock, like a program polling and serving the chip.
void drive(Rig &rig, uint64_t until, std::vector<Event> &trace)
{
    while (rig.clk < until) {
        rig.run(1);
        uint64_t t = rig.clk;
        if (t % 37 == 0) {
            trace.push_back({'i', t, rig.read(CIA_ICR)});
        }
        if (t % 53 == 0) {
            trace.push_back({'a', t, rig.read(CIA_TAL)});
            trace.push_back({'b', t, rig.read(CIA_TBL)});
        }
        if (t % 101 == 0) {
            rig.store(CIA_SDR, (uint8_t)t);
        }
        if (t % 149 == 0) {
            trace.push_back({'p', t, rig.read(CIA_PRB)});
        }
        if (t % 211 == 0) {
            trace.push_back({'t', t, rig.read(CIA_TOD_TEN)});
        }
        if (t % 307 == 0) {
            ciacore_set_flag(rig.cia);
        }
        for (const Event &e : rig.events) {
            if (e.kind != 'R') {
                trace.push_back(e);
            }
        }
        rig.events.clear();
    }
}

class CiaSnapshot : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Models, CiaSnapshot, ::testing::Values(CIA_MODEL_6526, CIA_MODEL_6526A));

TEST_P(CiaSnapshot, RoundTripAtAnyPointContinuesIdentically)
{
    const std::string path = snapshot_path("busy.osf");
    for (uint64_t k = 1000; k < 1300; k++) {
        Rig a(GetParam(), 990, true);
        set_up_busy(a);
        std::vector<Event> ignored;
        drive(a, k, ignored);
        ASSERT_EQ(write_snapshot(a, path), 0);
        a.events.clear();

        Rig b(GetParam(), a.clk, true);
        ASSERT_EQ(read_snapshot(b, path), 0) << "at " << k;
        b.events.clear();

        std::vector<Event> ta, tb;
        drive(a, k + 3000, ta);
        drive(b, k + 3000, tb);
        for (size_t i = 0; i < ta.size() && i < tb.size(); i++) {
            ASSERT_EQ(ta[i], tb[i]) << "snapshot at " << k << ", event " << i << " '" << ta[i].kind
                                    << "' at " << ta[i].clk << "=" << ta[i].value << " vs '" << tb[i].kind << "' at " << tb[i].clk
                                    << "=" << tb[i].value;
        }
        ASSERT_EQ(ta.size(), tb.size()) << "snapshot at " << k;
    }
}

// The KERNAL's use of CIA1: timer A free running with its interrupt enabled,
// an interrupt handler that reads the ICR some cycles after the line rises,
// and a running TOD whose mains ticks draw random jitter.
void serve_like_the_kernal(Rig &rig, uint64_t until)
{
    uint64_t ack_at = 0;
    while (rig.clk < until) {
        rig.run(1);
        for (const Event &e : rig.events) {
            if (e.kind == 'I' && e.value && ack_at == 0) {
                ack_at = rig.clk + 7 + rig.clk % 5;
            }
        }
        rig.events.clear();
        if (ack_at != 0 && rig.clk >= ack_at) {
            rig.read(CIA_ICR);
            ack_at = 0;
        }
        if (rig.clk % 97 == 0) {
            rig.read(CIA_TOD_HR);
            rig.read(CIA_TOD_TEN);
        }
    }
}

std::string end_state(Rig &rig, const std::string &path)
{
    EXPECT_EQ(write_snapshot(rig, path), 0);
    return okra_test::read_file(path);
}

// A fresh chip that reads the snapshot (its own TOD tick phase elsewhere, the
// random generator put back where the writer's was) ends in exactly the same
// state, whatever cycle the snapshot was taken at: on an underflow, in the
// interrupt pipeline, between an ICR read and its clear stage, on a TOD tick.
TEST_P(CiaSnapshot, AFreshChipResumesExactlyAtEveryCycle)
{
    const std::string path = snapshot_path("kernal.osf");
    for (uint64_t k = 2000; k < 2400; k++) {
        Rig a(GetParam(), 990);
        a.cia->tod_cycles_per_sec = 5037;  // not a whole number of cycles per tick: jitter
        a.store(CIA_TOD_TEN, 0x00);
        a.set_timer(CIA_TAL, 123);
        a.store(CIA_ICR, 0x81);
        a.store(CIA_CRA, 0x11);
        serve_like_the_kernal(a, k);
        ASSERT_EQ(write_snapshot(a, path), 0);
        const uint64_t random_state = lib_rand_get_state();

        Rig b(GetParam(), 5, false);
        b.cia->tod_cycles_per_sec = 5037;
        b.run(777);  // another TOD tick phase than the writer's
        b.clk = a.clk;
        ASSERT_EQ(read_snapshot(b, path), 0) << "at " << k;
        b.events.clear();
        a.events.clear();

        lib_rand_set_state(random_state);
        serve_like_the_kernal(a, k + 7000);
        std::string sa = end_state(a, path);
        lib_rand_set_state(random_state);
        serve_like_the_kernal(b, k + 7000);
        std::string sb = end_state(b, path);
        ASSERT_TRUE(sa == sb) << "snapshot at " << k;
    }
}

// Damaged timing items (idle alarm, TOD tick index, cycles given, tick
// length: the module's last 24 bytes) do not stop the chip: the TOD goes on.
TEST(CiaSnapshotRead, ImpossibleTimingItemsStartANewTodSecond)
{
    const std::string path = snapshot_path("timing.osf");
    Rig a(CIA_MODEL_6526);
    a.store(CIA_TOD_TEN, 0x00);
    a.run(250);
    ASSERT_EQ(write_snapshot(a, path), 0);
    std::string file = okra_test::read_file(path);
    ASSERT_GT(file.size(), 24u);
    file.replace(file.size() - 24, 24, std::string(24, '\xff'));
    okra_test::write_file(path, file);

    Rig b(CIA_MODEL_6526, a.clk);
    ASSERT_EQ(read_snapshot(b, path), 0);
    EXPECT_EQ(b.cia->tod_tick_index, 0);
    EXPECT_EQ(b.cia->tod_elapsed, 0u);
    b.run(1500);  // 15 mains ticks of 100 cycles: two tenths at 60 Hz
    EXPECT_EQ(b.read(CIA_TOD_TEN), 2);
}

TEST(CiaSnapshotRead, RestoresTheInterruptLine)
{
    const std::string path = snapshot_path("line.osf");
    Rig a(CIA_MODEL_6526);
    a.store(CIA_ICR, 0x90);
    ciacore_set_flag(a.cia);
    a.run(5);
    ASSERT_EQ(a.cia->irq_line, 1);
    ASSERT_EQ(write_snapshot(a, path), 0);
    Rig b(CIA_MODEL_6526, a.clk);
    ASSERT_EQ(read_snapshot(b, path), 0);
    auto r = b.take('R');
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 1);
    EXPECT_EQ(b.read(CIA_ICR), 0x90);
}

// Writes a hand-made "CIA1" module with the given version and payload size.
void write_module(const std::string &path, uint8_t major, uint8_t minor, unsigned int bytes)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "CIA1", major, minor);
    ASSERT_NE(m, nullptr);
    for (unsigned int i = 0; i < bytes; i++) {
        snapshot_module_write_byte(m, 0);
    }
    snapshot_module_close(m);
    snapshot_close(s);
}

struct RefusalCase {
    const char *what;
    uint8_t major, minor;
    unsigned int bytes;
    int result;
};

TEST(CiaSnapshotRead, VersionsAndDamage)
{
    const RefusalCase cases[] = {
        {"newer major", 3, 0, 200, -1},
        {"older major", 1, 9, 200, -1},
        {"truncated", 2, 5, 20, -1},
        {"minor 1 holds items 1-19", 2, 1, 46, 0},
        {"minor 5 holds items 1-31", 2, 5, 63, 0},
        {"minor 6 without its timing items", 2, 6, 63, -1},
        {"minor 6 holds items 1-37", 2, 6, 89, 0},
        {"newer minor", 2, 9, 200, 0},
    };
    const std::string path = snapshot_path("hand.osf");
    for (const RefusalCase &c : cases) {
        write_module(path, c.major, c.minor, c.bytes);
        Rig rig(CIA_MODEL_6526);
        rig.set_timer(CIA_TAL, 0x4321);
        EXPECT_EQ(read_snapshot(rig, path), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(rig.read(CIA_TAH), 0x43) << c.what << ": chip untouched";
        } else {
            EXPECT_EQ(rig.read(CIA_TAH), 0x00) << c.what;
        }
    }
}

TEST(CiaSnapshotRead, MissingModuleFails)
{
    const std::string path = snapshot_path("empty.osf");
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    Rig rig(CIA_MODEL_6526);
    EXPECT_EQ(read_snapshot(rig, path), -1);
}

}  // namespace
