// TPI core: the interrupt controller with and without priority, edge
// selection, CA/CB handshakes, port C in mode 1, snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/io/tpicore.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// The slots record into the one rig alive at a time (set_int has no context).
struct TpiRig;
// The constructor sets this and the destructor clears it. A rig built while another is alive takes
// over the recording and leaves null behind, so the older rig must not be driven after that.
TpiRig *current = nullptr;

struct TpiRig {
    uint64_t clk = 100;
    int rmw = 0;
    std::string lines;       // "A0 A1 B0 ..." for CA and CB
    std::vector<int> ints;   // set_int values
    std::vector<int> restored;
    std::vector<uint8_t> pa;
    tpi_context_t *tpi;

    static TpiRig *of(tpi_context_t *) { return current; }

    TpiRig()
    {
        current = this;
        tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
        tpi->name = lib_strdup("TPI");
        tpi->clk_ptr = &clk;
        tpi->rmw_flag = &rmw;
        // set_int and restore_int are expected to pass this value for an active interrupt and 0
        // for none, which is why the tests look for 3. int_num is checked inside the set_int slot.
        tpi->irq_type = 3;
        tpi->int_num = 7;
        tpi->store_pa = [](tpi_context_t *t, uint8_t v) { of(t)->pa.push_back(v); };
        tpi->store_pb = [](tpi_context_t *, uint8_t) {};
        tpi->store_pc = [](tpi_context_t *, uint8_t) {};
        tpi->read_pa = [](tpi_context_t *) { return (uint8_t)0xa5; };
        tpi->read_pb = [](tpi_context_t *) { return (uint8_t)0x5a; };
        tpi->read_pc = [](tpi_context_t *) { return (uint8_t)0x3c; };
        tpi->undump_pa = [](tpi_context_t *t, uint8_t v) { of(t)->pa.push_back(v); };
        tpi->undump_pb = [](tpi_context_t *, uint8_t) {};
        tpi->undump_pc = [](tpi_context_t *, uint8_t) {};
        tpi->reset_hook = [](tpi_context_t *) {};
        tpi->set_ca = [](tpi_context_t *t, int l) { of(t)->lines += l ? "A1 " : "A0 "; };
        tpi->set_cb = [](tpi_context_t *t, int l) { of(t)->lines += l ? "B1 " : "B0 "; };
        tpi->set_int = [](unsigned int n, int v) { EXPECT_EQ(n, 7u); current->ints.push_back(v); };
        tpi->restore_int = [](unsigned int, int v) { current->restored.push_back(v); };
        tpicore_setup_context(tpi);
        tpicore_reset(tpi);
        // Reset may call the slots too; this drops what they recorded. restored is not among the
        // lists that clear() empties.
        clear();
    }
    ~TpiRig()
    {
        tpicore_shutdown(tpi);
        current = nullptr;
    }
    void clear()
    {
        lines.clear();
        ints.clear();
        pa.clear();
    }
    void store(unsigned int reg, uint8_t v) { tpicore_store(tpi, (uint16_t)reg, v); }
    uint8_t read(unsigned int reg) { return tpicore_read(tpi, (uint16_t)reg); }
};

// While I1 is active, I2 is only latched, so set_int is called once and AIR stays at 2. Reading
// AIR acknowledges I1 and moves I2 up, with set_int active again. The second read leaves nothing
// pending, so the last value is 0 and port C shows just the CA and CB bits, 0xc0.
TEST(TpiCore, WithoutPriorityTheSecondInterruptWaitsForTheFirstRead)
{
    TpiRig rig;
    rig.store(TPI_CR, 0x01);
    rig.store(TPI_DDRC, 0x06);
    tpicore_set_int(rig.tpi, 1, 1);
    tpicore_set_int(rig.tpi, 2, 1);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_AIR), 2);
    EXPECT_EQ(rig.ints, (std::vector<int>{3}));
    EXPECT_EQ(rig.read(TPI_AIR), 2);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_AIR), 4);
    EXPECT_EQ(rig.ints.back(), 3);
    EXPECT_EQ(rig.read(TPI_AIR), 4);
    EXPECT_EQ(rig.ints.back(), 0);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_PC), 0xc0);
}

TEST(TpiCore, WithPriorityTheHigherBitTakesOver)
{
    TpiRig rig;
    rig.store(TPI_CR, 0x03);  // mode 1, priority, I3 falling
    rig.store(TPI_DDRC, 0x0a);
    tpicore_set_int(rig.tpi, 1, 1);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_AIR), 2);
    tpicore_set_int(rig.tpi, 3, 1);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_AIR), 8);
    // Reading clears I3 and reports no interrupt; writing AIR then selects
    // the highest stacked bit.
    EXPECT_EQ(rig.read(TPI_AIR), 8);
    // I1 is still waiting at this point, yet the interrupt is reported as off. It returns only
    // when AIR is written, which ends the service of I3.
    EXPECT_EQ(rig.ints.back(), 0);
    rig.store(TPI_AIR, 0x00);
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_AIR), 2);
    EXPECT_EQ(rig.ints.back(), 3);
}

// Asserting a line with level 1 counts as its falling edge. Control bit 2 turns I3 to the rising
// edge and bit 3 does the same for I4, so those rows latch only on release. A latch set on
// assertion outlasts the release, since it records the edge and not the level.
TEST(TpiCore, EdgeSelectionOfI3AndI4)
{
    const struct {
        uint8_t cr;
        int line;
        uint8_t latched_on_assert, latched_on_release;
        const char *lines;
    } rows[] = {
        {0x01, 3, 0x08, 0x08, "A1 "},  // falling: CA mode 0 goes high on the latch
        {0x05, 3, 0x00, 0x08, "A1 "},  // rising: on release
        {0x01, 4, 0x10, 0x10, "B1 "},
        {0x09, 4, 0x00, 0x10, "B1 "},
        {0x01, 0, 0x01, 0x01, ""},     // I0-I2 always on assertion
    };
    for (const auto &row : rows) {
        TpiRig rig;
        rig.store(TPI_CR, row.cr);
        // A control register write can itself move CA and CB, so its entries are dropped before
        // the lines are driven.
        rig.clear();
        tpicore_set_int(rig.tpi, row.line, 1);
        EXPECT_EQ(tpicore_peek(rig.tpi, TPI_PC) & 0x1f, row.latched_on_assert) << row.line;
        tpicore_set_int(rig.tpi, row.line, 1);  // same level: nothing
        tpicore_set_int(rig.tpi, row.line, 0);
        EXPECT_EQ(tpicore_peek(rig.tpi, TPI_PC) & 0x1f, row.latched_on_release) << row.line;
        EXPECT_EQ(rig.lines, row.lines) << row.line;
    }
    TpiRig rig;
    tpicore_set_int(rig.tpi, 5, 1);
    tpicore_set_int(rig.tpi, -1, 1);
    // Line numbers outside 0 to 4 are ignored, and the levels stay all high.
    EXPECT_EQ(rig.tpi->line_levels, 0xff);
}

TEST(TpiCore, HandshakeLines)
{
    // Control bits 4 and 5 select the CA mode, and bits 6 and 7 the CB mode. CA answers reads of
    // port A and CB answers writes to port B, so each row performs only the access that concerns
    // its line.
    const struct {
        uint8_t cr;
        bool read_pa;
        const char *lines;
    } rows[] = {
        {0x10, true, "A0 A1 "},   // CA pulse: a low pulse on each PA read
        {0x00, true, "A0 "},      // CA handshake: low until I3
        {0x20, true, ""},         // CA manual low: reads leave it
        {0x40, false, "B0 B1 "},  // CB pulse on PB writes
        {0x00, false, "B0 "},
        {0xc0, false, ""},
    };
    for (const auto &row : rows) {
        TpiRig rig;
        rig.store(TPI_CR, row.cr);
        rig.clear();
        if (row.read_pa) {
            EXPECT_EQ(rig.read(TPI_PA), 0xa5);
        } else {
            rig.store(TPI_PB, 0x12);
        }
        EXPECT_EQ(rig.lines, row.lines) << std::hex << (int)row.cr;
    }
    // Control register writes set the manual levels.
    TpiRig rig;
    rig.store(TPI_CR, 0x30 | 0xc0);
    EXPECT_EQ(rig.lines, "A1 B1 ");
}

TEST(TpiCore, PortCReadsAndLatchClears)
{
    TpiRig rig;
    EXPECT_EQ(rig.read(TPI_PC), 0x3c);  // mode 0: the pins
    rig.store(TPI_CR, 0x01);
    rig.store(TPI_DDRC, 0x01);
    tpicore_set_int(rig.tpi, 0, 1);
    tpicore_set_int(rig.tpi, 2, 1);
    // 0xc0 is CA and CB high, 0x20 an active interrupt, and 0x05 the latches of I0 and I2. I2 is
    // masked by DDRC but its latch is visible all the same.
    EXPECT_EQ(rig.read(TPI_PC), 0xc0 | 0x20 | 0x05);
    rig.store(TPI_PC, 0xfb);  // a 0 clears latch bit 2
    EXPECT_EQ(tpicore_peek(rig.tpi, TPI_PC), 0xe1);
    // Enabling a latched bit through the mask activates it.
    TpiRig r2;
    r2.store(TPI_CR, 0x01);
    tpicore_set_int(r2.tpi, 4, 1);
    // I4 is latched while DDRC masks it, so nothing is signalled until the mask is opened.
    EXPECT_TRUE(r2.ints.empty());
    r2.store(TPI_DDRC, 0x10);
    EXPECT_EQ(tpicore_peek(r2.tpi, TPI_AIR), 0x10);
    // A read-modify-write writes the value read first.
    r2.pa.clear();
    r2.read(TPI_DDRA);
    r2.rmw = 1;
    r2.store(TPI_PA, 0x0f);
    // The port bits are inputs here and go out as 1, so even the 0x0f is seen as 0xff. It is the
    // number of entries that shows the extra write.
    EXPECT_EQ(r2.pa, (std::vector<uint8_t>{0xff, 0xff}));
}

TEST(TpiCore, SnapshotRoundTripAndRefusals)
{
    std::string dir = okra_test::make_temp_dir("tpi");
    std::string path = dir + "/t.osf";
    {
        TpiRig a;
        a.store(TPI_DDRA, 0xf0);
        a.store(TPI_PA, 0x50);
        // 0x31 is mode 1 with CA manually high and CB in handshake mode.
        a.store(TPI_CR, 0x31);
        a.store(TPI_DDRC, 0x02);
        tpicore_set_int(a.tpi, 1, 1);
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) { return tpicore_snapshot_write(a.tpi, s); }), 0);
    }
    TpiRig b;
    ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return tpicore_snapshot_read(b.tpi, s); }), 0);
    EXPECT_EQ(b.restored, (std::vector<int>{0, 3}));
    EXPECT_EQ(tpicore_peek(b.tpi, TPI_AIR), 2);
    // DDRA 0xf0 keeps the upper half of 0x50 and the input bits go out as 1, giving 0x5f. The
    // single entry also shows that loading drives port A just once.
    EXPECT_EQ(b.pa, (std::vector<uint8_t>{0x5f}));
    EXPECT_EQ(b.lines, "A1 B0 ");

    const struct {
        const char *name;
        uint8_t major, minor;
        // Version 1.0 with 10 bytes is the accepted form. Each row departs from it in one respect:
        // minor, major, size or name.
        unsigned int size;
    } bad[] = {{"TPI", 1, 1, 10}, {"TPI", 2, 0, 10}, {"TPI", 1, 0, 9}, {"TPIX", 1, 0, 10}};
    for (const auto &row : bad) {
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, row.name, row.major, row.minor);
            const uint8_t zeros[10] = {};
            snapshot_module_write_byte_array(m, zeros, row.size);
            return snapshot_module_close(m);
        }), 0);
        TpiRig c;
        c.store(TPI_PA, 0x99);
        EXPECT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return tpicore_snapshot_read(c.tpi, s); }), -1)
            << row.name << (int)row.major << (int)row.minor << row.size;
        // The modules hold only zeros, so 0x99 can remain only if nothing was copied before the
        // refusal.
        EXPECT_EQ(tpicore_peek(c.tpi, TPI_PA), 0x99);
    }
}

}  // namespace
