// PIA core: register selection, CA2/CB2 strobes, inputs without a pin slot,
// snapshot data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/io/mc6821core.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// Records the CA2/CB2 levels and port B stores as a string: "a0 a1 b0 P b1".
struct PiaRig {
    // Zero-initialised, so a slot that the rig does not assign stays null. read_pb is never
    // assigned, which leaves port B without a pin slot in each test.
    mc6821_state_t pia{};
    std::string log;
    uint8_t pins_a = 0x0f;

    static PiaRig *of(mc6821_state_t *s) { return static_cast<PiaRig *>(s->owner); }

    // The slots are lambdas without captures, so they convert to plain function pointers and find
    // the rig through owner. The rig must therefore stay at one address while its pia is in use.
    // Passing false leaves read_pa null as well.
    explicit PiaRig(bool with_pins = true)
    {
        pia.owner = this;
        pia.set_ca2 = [](mc6821_state_t *s) { of(s)->log += "a" + std::to_string(s->ca2_state) + " "; };
        pia.set_cb2 = [](mc6821_state_t *s) { of(s)->log += "b" + std::to_string(s->cb2_state) + " "; };
        pia.store_pb = [](mc6821_state_t *s) { of(s)->log += "P "; };
        if (with_pins) {
            pia.read_pa = [](mc6821_state_t *s) { return of(s)->pins_a; };
        }
        mc6821_reset(&pia);
        // Drops whatever reset reported through the slots, so that a test's expected string starts
        // with its own first access.
        log.clear();
    }
};

// The same address reaches the DDR or the data register depending on control bit 2. With DDR 0xf0,
// output 0xa0 and pins 0x0f, the data read mixes (0xa0 & 0xf0) | (0x0f & 0x0f) = 0xaf. The CA1 and
// CA2 flags (0x80 and 0x40) survive the DDR read and are gone after the data read, which leaves
// 0x04.
TEST(Mc6821Core, DdrSelectedReadReturnsDdrAndKeepsFlags)
{
    PiaRig rig;
    mc6821_store(&rig.pia, MC6821_PORT_A, 0, 0xf0);  // DDR while bit 2 clear
    mc6821_set_signal(&rig.pia, MC6821_SIG_CA1);
    mc6821_set_signal(&rig.pia, MC6821_SIG_CA2);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_A, 0), 0xf0);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG), 0xc0);
    // A data read clears both flags.
    mc6821_store(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG, 0xc4);
    mc6821_store(&rig.pia, MC6821_PORT_A, 0, 0xa0);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_A, 0), 0xaf);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG), 0x04);
}

TEST(Mc6821Core, SignalsSetTheirFlags)
{
    const struct {
        int line;
        uint8_t ctrl_a, ctrl_b;
    } rows[] = {{0, 0x80, 0}, {1, 0x40, 0}, {2, 0, 0x80}, {3, 0, 0x40}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto &row : rows) {
        PiaRig rig;
        mc6821_set_signal(&rig.pia, row.line);
        EXPECT_EQ(rig.pia.ctrl_a, row.ctrl_a) << row.line;
        EXPECT_EQ(rig.pia.ctrl_b, row.ctrl_b) << row.line;
    }
}

// 0x2c also has bit 2 set, so offset 0 is the data register at once. The order in the log matters:
// CB2 goes low before the port store and high after it, and the second store to port B logs a bare
// P.
TEST(Mc6821Core, Ca2PulsesOnEveryReadCb2OnTheFirstWriteOnly)
{
    PiaRig rig;
    mc6821_store(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG, 0x2c);  // CA2 pulse, ORA
    mc6821_read(&rig.pia, MC6821_PORT_A, 0);
    mc6821_read(&rig.pia, MC6821_PORT_A, 0);
    EXPECT_EQ(rig.log, "a0 a1 a0 a1 ");
    rig.log.clear();
    mc6821_store(&rig.pia, MC6821_PORT_B, MC6821_CTRL_REG, 0x2c);  // CB2 pulse, ORB
    mc6821_store(&rig.pia, MC6821_PORT_B, 0, 1);
    mc6821_store(&rig.pia, MC6821_PORT_B, 0, 2);
    EXPECT_EQ(rig.log, "b0 P b1 P ");
}

TEST(Mc6821Core, ManualControlOutputs)
{
    const struct {
        uint8_t ctrl;
        const char *log;
    } rows[] = {
        {0x38, "a1 "},  // manual high from low
        {0x30, ""},     // manual low while low: no call
        {0x18, ""},     // bit 5 clear: nothing
    };
    // A new rig for each row, since the expected calls depend on CA2 starting low.
    for (const auto &row : rows) {
        PiaRig rig;
        mc6821_store(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG, row.ctrl);
        EXPECT_EQ(rig.log, row.log) << (int)row.ctrl;
    }
    // CB2's manual modes call the slot even without a change.
    PiaRig rig;
    mc6821_store(&rig.pia, MC6821_PORT_B, MC6821_CTRL_REG, 0x30);
    mc6821_store(&rig.pia, MC6821_PORT_B, MC6821_CTRL_REG, 0x30);
    EXPECT_EQ(rig.log, "b0 b0 ");
}

// DDR 0x0f makes the upper four bits inputs, so output 0x05 reads as 0x05 | 0xf0 = 0xf5, while
// peek gives the bare 0x05. On port B, DDR 0x03 keeps only the low two bits of 0x81, and the
// result is 0x01 | 0xfc = 0xfd.
TEST(Mc6821Core, InputsReadAsOneWithoutAPinSlot)
{
    PiaRig rig(false);
    mc6821_store(&rig.pia, MC6821_PORT_A, 0, 0x0f);
    mc6821_store(&rig.pia, MC6821_PORT_A, MC6821_CTRL_REG, 0x04);
    mc6821_store(&rig.pia, MC6821_PORT_A, 0, 0x05);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_A, 0), 0xf5);
    EXPECT_EQ(mc6821_peek(&rig.pia, MC6821_PORT_A, 0), 0x05);
    mc6821_store(&rig.pia, MC6821_PORT_B, 0, 0x03);
    mc6821_store(&rig.pia, MC6821_PORT_B, MC6821_CTRL_REG, 0x04);
    mc6821_store(&rig.pia, MC6821_PORT_B, 0, 0x81);
    EXPECT_EQ(mc6821_read(&rig.pia, MC6821_PORT_B, 0), 0x81 | 0xfc);
}

TEST(Mc6821Core, SnapshotDataRoundTripAndShortModule)
{
    std::string dir = okra_test::make_temp_dir("pia");
    PiaRig a;
    mc6821_store(&a.pia, MC6821_PORT_A, 0, 0x3c);
    mc6821_store(&a.pia, MC6821_PORT_B, MC6821_CTRL_REG, 0x2c);
    mc6821_set_signal(&a.pia, MC6821_SIG_CB1);
    ASSERT_EQ(okra_test::write_snapshot(dir + "/p.osf", [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, "PIA", 0, 0);
        // The result is kept until the module has been closed, so the module is closed on failure
        // too.
        int rc = mc6821_snapshot_write_data(&a.pia, m);
        snapshot_module_close(m);
        return rc;
    }), 0);
    PiaRig b;
    ASSERT_EQ(okra_test::read_snapshot(dir + "/p.osf", [&](snapshot_t *s) {
        uint8_t major, minor;
        snapshot_module_t *m = snapshot_module_open(s, "PIA", &major, &minor);
        int rc = mc6821_snapshot_read_data(&b.pia, m);
        snapshot_module_close(m);
        return rc;
    }), 0);
    EXPECT_EQ(b.pia.ddr_a, 0x3c);
    // 0x2c as stored, plus 0x80 for the CB1 flag set before saving.
    EXPECT_EQ(b.pia.ctrl_b, 0xac);
    EXPECT_EQ(b.pia.cb2_write_strobe, 1);
    // Loading the data must not call the CA2, CB2 or port B slots.
    EXPECT_TRUE(b.log.empty());

    ASSERT_EQ(okra_test::write_snapshot(dir + "/short.osf", [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, "PIA", 0, 0);
        snapshot_module_write_byte(m, 0x55);
        return snapshot_module_close(m);
    }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/short.osf", [&](snapshot_t *s) {
        uint8_t major, minor;
        snapshot_module_t *m = snapshot_module_open(s, "PIA", &major, &minor);
        int rc = mc6821_snapshot_read_data(&b.pia, m);
        snapshot_module_close(m);
        return rc;
    }), -1);
    // The one-byte module fails without touching ctrl_b, which still holds the value from the
    // first load. A null module is refused in the same way.
    EXPECT_EQ(b.pia.ctrl_b, 0xac);
    EXPECT_EQ(mc6821_snapshot_read_data(&b.pia, nullptr), -1);
}

}  // namespace
