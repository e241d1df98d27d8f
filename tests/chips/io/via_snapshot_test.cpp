// VIA core: snapshot round trips, module names and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "chips/io/via.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"
#include "via_rig.h"

using via_test::Event;
using via_test::Rig;

namespace {

std::string snapshot_path(const char *name)
{
    // Created on the first call and shared from then on. Writing a name again replaces the file,
    // which the round trip relies on for its many cuts.
    static const std::string dir = okra_test::make_temp_dir("via");
    return dir + "/" + name;
}

int write_snapshot(Rig &rig, const std::string &path)
{
    return okra_test::write_snapshot(path, [&](snapshot_t *s) { return viacore_snapshot_write(rig.via, s); });
}

int read_snapshot(Rig &rig, const std::string &path)
{
    return okra_test::read_snapshot(path, [&](snapshot_t *s) { return viacore_snapshot_read(rig.via, s); });
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void write_module(const std::string &path, const char *name, uint8_t major, uint8_t minor,
                  const std::vector<uint8_t> &bytes)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    ASSERT_NE(m, nullptr);
    // An empty vector may return a null data pointer, so the write is skipped and the module is
    // closed with no bytes in it.
    if (!bytes.empty()) {
        snapshot_module_write_byte_array(m, bytes.data(), (unsigned int)bytes.size());
    }
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);
}

// Items 1-25 of a chip with timer 1 free-running at 0x0100 and an interrupt flagged.
std::vector<uint8_t> module_items()
{
    // Tests address these bytes by index: the shift count is at 21, and the three timer 2 tail
    // bytes start at 25. Cutting the vector to 25 therefore gives a module without the tail.
    return {0x12, 0xff, 0x34, 0x0f,   // ORA DDRA ORB DDRB
            0x34, 0x12, 0x00, 0x01,   // T1 latch, T1 counter
            0x10, 0x00, 0x10, 0x00,   // registers 8 and 9, t2_word
            0x50, 0x00, 0x80,         // T2 counter, timer flags
            0x55, 0x40, 0x00, 0x40, 0x40,  // SR ACR PCR IFR IER
            0x80, 16, 0xd8, 0, 0,     // PB7, shift count, lines
            0, 0, 0};                 // armed, T2 alarms
}

struct Config {
    const char *name;
    uint8_t acr;
    uint8_t pcr;
};

class ViaSnapshotRoundTrip : public ::testing::TestWithParam<Config> {};

// A chip serviced like a drive program would; the same accesses at the same
// clocks give the same results after a snapshot is restored into a new chip.
void drive(Rig &rig, uint64_t until, std::vector<Event> &trace)
{
    // The accesses depend on the clock alone, so two rigs at the same clock receive the same ones.
    // The intervals are different primes, so the accesses fall together in changing combinations
    // instead of a fixed pattern.
    while (rig.clk < until) {
        rig.run(1);
        uint64_t t = rig.clk;
        if (t % 37 == 0) {
            trace.push_back({'i', t, rig.read(VIA_IFR)});
        }
        if (t % 53 == 0) {
            // Reading the low timer counters also clears the timer flags, so these reads change
            // the chip as well as sampling it.
            trace.push_back({'t', t, rig.read(VIA_T1CL)});
            trace.push_back({'u', t, rig.read(VIA_T2CL)});
            trace.push_back({'v', t, rig.read(VIA_T2CH)});
        }
        if (t % 101 == 0) {
            rig.store(VIA_SR, (uint8_t)t);
        }
        if (t % 149 == 0) {
            rig.store(VIA_T2CH, 0x01);
        }
        if (t % 211 == 0) {
            rig.store(VIA_PRB, (uint8_t)t);
            trace.push_back({'p', t, rig.read(VIA_PRB)});
        }
        if (t % 97 == 0) {
            // The level alternates with each multiple of 97, so every such call is an edge on CB1.
            rig.signal(VIA_SIG_CB1, (int)(t / 97) & 1);
        }
    }
}

// The outputs from `from` on, sorted within each cycle: alarms due in the
// same cycle may run in another order in the restored chip.
std::vector<Event> outputs(const Rig &rig, size_t from)
{
    std::vector<Event> out;
    for (size_t i = from; i < rig.events.size(); i++) {
        char k = rig.events[i].kind;
        if (k == 'I' || k == '2' || k == '1' || k == 'B' || k == 'D') {
            out.push_back(rig.events[i]);
        }
    }
    // Ordering by clock, then kind, then value removes only the order within a cycle. A missing,
    // extra or shifted event still makes the comparison fail.
    std::stable_sort(out.begin(), out.end(), [](const Event &x, const Event &y) {
        return std::tie(x.clk, x.kind, x.value) < std::tie(y.clk, y.kind, y.value);
    });
    return out;
}

// The order matters: writing T1CH loads the counter from the latch and starts timer 1, so the low
// byte 45 comes first. Timer 2 starts at 0x0107 = 263. SR is written last, so that shifting begins
// in the mode ACR has just selected.
void set_up(Rig &rig, const Config &c)
{
    rig.store(VIA_IER, 0xff);
    rig.store(VIA_PCR, c.pcr);
    rig.store(VIA_T1LL, 45);
    rig.store(VIA_T1CH, 0);
    rig.store(VIA_T2CL, 7);
    rig.store(VIA_T2CH, 1);
    rig.store(VIA_ACR, c.acr);
    rig.store(VIA_SR, 0x3c);
}

TEST_P(ViaSnapshotRoundTrip, RestoredChipGoesOnLikeTheSavedOne)
{
    const Config &c = GetParam();
    const std::string path = snapshot_path((std::string(c.name) + ".osf").c_str());
    // Every cycle of a stretch: cuts land on each alarm and between alarm pairs.
    for (uint64_t cut = 1200; cut < 1700; cut++) {
        Rig a(1000, true);
        set_up(a, c);
        std::vector<Event> trace_a, trace_b;
        drive(a, cut, trace_a);
        ASSERT_EQ(write_snapshot(a, path), 0);
        size_t from = a.events.size();
        trace_a.clear();

        // The new chip starts at the clock of the cut, so both rigs meet the same clock values in
        // drive().
        Rig b(cut, true);
        b.events.clear();
        ASSERT_EQ(read_snapshot(b, path), 0);
        // Taken after the load, so calls made while restoring are left out of the comparison, just
        // as a's events before the cut are.
        size_t from_b = b.events.size();
        drive(a, cut + 1500, trace_a);
        drive(b, cut + 1500, trace_b);
        ASSERT_EQ(trace_a, trace_b) << c.name << " cut " << cut;
        ASSERT_EQ(outputs(a, from), outputs(b, from_b)) << c.name << " cut " << cut;
    }
}

// ACR bits 2 to 4 choose the shift register mode, and the six entries cover modes 1 to 6: 0x44 is
// 1, 0x88 is 2, 0x4c is 3, 0x50 is 4, 0xd4 is 5 and 0x58 is 6. Only oneshot leaves bit 6 clear, so
// timer 1 runs freely in the others.
INSTANTIATE_TEST_SUITE_P(Modes, ViaSnapshotRoundTrip,
                         ::testing::Values(Config{"phi2out", 0x58, 0x00}, Config{"t2out", 0xd4, 0xa0},
                                           Config{"freeout", 0x50, 0x0c}, Config{"cb1in", 0x4c, 0x10},
                                           Config{"oneshot", 0x88, 0x80}, Config{"t2in", 0x44, 0x00}));

TEST(ViaSnapshot, EveryLineLevelHasItsOwnBit)
{
    const std::string path = snapshot_path("lines.osf");
    // The two patterns are complements, so each line is saved once high and once low, and
    // neighbours in the list always differ. A level stored in its neighbour's bit would be
    // noticed.
    for (uint8_t pattern : {0x15, 0x0a}) {
        Rig a;
        uint8_t *levels[] = {&a.via->ca2_out, &a.via->cb2_out, &a.via->cb2_in, &a.via->cb1_in, &a.via->cb1_out};
        for (int i = 0; i < 5; i++) {
            *levels[i] = (pattern >> i) & 1;
        }
        ASSERT_EQ(write_snapshot(a, path), 0);
        Rig b;
        ASSERT_EQ(read_snapshot(b, path), 0);
        uint8_t got[] = {b.via->ca2_out, b.via->cb2_out, b.via->cb2_in, b.via->cb1_in, b.via->cb1_out};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(got[i], (pattern >> i) & 1) << "line " << i;
        }
    }
}

TEST(ViaSnapshot, ReadsItsItemsAndOlderModuleNames)
{
    const std::string path = snapshot_path("items.osf");
    write_module(path, "VIA1D1541", 2, 2, module_items());
    Rig rig(5000);
    // The module is found through this alternative name, as it is not stored under the chip's own.
    rig.via->module_name_alt1 = lib_strdup("VIA1D1541");
    ASSERT_EQ(read_snapshot(rig, path), 0);
    EXPECT_EQ(rig.via->regs[VIA_PRA], 0x12);
    EXPECT_EQ(rig.via->regs[VIA_DDRB], 0x0f);
    EXPECT_EQ(rig.peek_word(VIA_T1CL), 0x0100);
    EXPECT_EQ(rig.peek(VIA_T1LH), 0x12);
    EXPECT_EQ(rig.take('R'), (std::vector<Event>{{'R', 5000, 0x40}}));
    EXPECT_EQ(rig.take('a'), (std::vector<Event>{{'a', 5000, 0x12}}));
    // DDRB 0x0f leaves the upper half as inputs, which go out as 1: 0x34 becomes 0x04 | 0xf0 =
    // 0xf4.
    EXPECT_EQ(rig.take('b'), (std::vector<Event>{{'b', 5000, 0xf4}}));
    EXPECT_EQ(rig.via->t2_irq_armed, 0);
    rig.events.clear();
    // Clears the interrupt flagged in the snapshot, so the next one recorded must come from timer
    // 1 running out: 0x100 cycles of count plus one.
    rig.store(VIA_IFR, 0x7f);
    rig.run(0x100 + 2);
    EXPECT_EQ(rig.first_irq_clk(), 5000u + 0x101) << "timer 1 resumes with its pending event";
}

TEST(ViaSnapshot, ModuleWithoutTheTimer2TailArmsTimer2)
{
    const std::string path = snapshot_path("old.osf");
    std::vector<uint8_t> items = module_items();
    items.resize(25);
    write_module(path, "VIA1D0", 2, 0, items);
    Rig rig;
    ASSERT_EQ(read_snapshot(rig, path), 0);
    // The full item list holds 0 for this byte, so the 1 can only come from the default for
    // modules that lack it.
    EXPECT_EQ(rig.via->t2_irq_armed, 1);
}

struct RefusalCase {
    const char *what;
    const char *name;
    uint8_t major, minor;
    // The item list is cut to this length before the patch is applied, so patch_index must lie
    // below it. An index of -1 means no patch.
    size_t length;
    int patch_index;
    uint8_t patch_value;
    int error;  // expected snapshot error, or -1 for any
};

class ViaSnapshotRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ViaSnapshotRefusal, ChipStaysAsItWas)
{
    const RefusalCase &c = GetParam();
    const std::string path = snapshot_path("refused.osf");
    std::vector<uint8_t> items = module_items();
    items.resize(c.length);
    if (c.patch_index >= 0) {
        items[(size_t)c.patch_index] = c.patch_value;
    }
    write_module(path, c.name, c.major, c.minor, items);
    Rig rig;
    // These values make the chip differ from the items in the file, so that a partial load would
    // show in the registers, the timer or IER.
    rig.store(VIA_T1LL, 0x99);
    rig.store(VIA_IER, 0x8f);
    rig.store(VIA_ACR, 0x40);
    uint8_t regs_before[16];
    std::memcpy(regs_before, rig.via->regs, 16);
    uint16_t t1_before = rig.peek_word(VIA_T1CL);
    rig.events.clear();
    // The error code outlives a single call, so one left by an earlier case could otherwise
    // satisfy the check below.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(read_snapshot(rig, path), -1) << c.what;
    if (c.error >= 0) {
        EXPECT_EQ(snapshot_get_error(), c.error) << c.what;
    }
    EXPECT_EQ(std::memcmp(regs_before, rig.via->regs, 16), 0) << c.what;
    EXPECT_EQ(rig.peek_word(VIA_T1CL), t1_before) << c.what;
    EXPECT_EQ(rig.peek(VIA_IER), 0x8f) << c.what;
    // A refusal has to come before any slot call, since outputs already driven could not be taken
    // back.
    EXPECT_TRUE(rig.events.empty()) << c.what;
}

// The chip accepts major 2 up to minor 2. The major number decides first: 1.9 and 3.0 are both
// incompatible, while 2.3 counts as a higher version. The shift count case puts 17 where 16 is
// accepted in the items test.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViaSnapshotRefusal,
    ::testing::Values(RefusalCase{"newer minor", "VIA1D0", 2, 3, 25, -1, 0, SNAPSHOT_MODULE_HIGHER_VERSION},
                      RefusalCase{"newer major", "VIA1D0", 3, 0, 25, -1, 0, SNAPSHOT_MODULE_INCOMPATIBLE},
                      RefusalCase{"older major", "VIA1D0", 1, 9, 25, -1, 0, SNAPSHOT_MODULE_INCOMPATIBLE},
                      RefusalCase{"truncated", "VIA1D0", 2, 2, 21, -1, 0, -1},
                      RefusalCase{"empty", "VIA1D0", 2, 2, 0, -1, 0, -1},
                      RefusalCase{"shift count", "VIA1D0", 2, 2, 25, 21, 17, -1},
                      RefusalCase{"other chip", "VIA2D0", 2, 2, 25, -1, 0, -1}));

}  // namespace
