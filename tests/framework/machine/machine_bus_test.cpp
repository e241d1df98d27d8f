/*
 * Checks how devices are put into and taken out of the sixteen slots of the serial bus. Stub
 * callbacks stand in for a drive; the tests attach them through the machine bus and then look at
 * the slot, or call through its function pointers, to see which set is installed. The slots are
 * global state, so the fixture empties them around each test. A slot's type must be set before
 * attaching, because type 0 keeps the default callbacks.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/machine/machine_bus.h"
#include "log_capture.h"
#include "storage/serial/serial.h"

namespace {

int get_a(struct vdrive_s *, uint8_t *data, unsigned int)
{
    *data = 'A';
    return 0;
}

// Differs from get_a in both byte and status, so a call through the slot shows which device
// answered.
int get_b(struct vdrive_s *, uint8_t *data, unsigned int)
{
    *data = 'B';
    return 0x40;
}

int put_ok(struct vdrive_s *, uint8_t, unsigned int)
{
    return 0;
}

int open_ok(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int,
            struct cbmdos_cmd_parse_plus_s *)
{
    return 0;
}

int close_ok(struct vdrive_s *, unsigned int)
{
    return 0;
}

void nothing(struct vdrive_s *, unsigned int)
{
}

class MachineBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_bus_init();
        for (unsigned int i = 0; i < 16; i++) {
            machine_bus_device_detach(i);
            // Detaching is not relied on to clear the type; a value left by an earlier test would
            // decide whether an attach takes effect.
            serial_device_get(i)->type = 0;
        }
    }

    void TearDown() override
    {
        for (unsigned int i = 0; i < 16; i++) {
            machine_bus_device_detach(i);
        }
    }
};

// An empty slot still has callable functions, so callers need no null check; those that return a
// status answer 0x80.
TEST_F(MachineBusTest, EmptySlotAnswersDeviceNotPresent)
{
    serial_t *p = serial_device_get(8);
    uint8_t b = 0;
    EXPECT_EQ(p->inuse, 0);
    EXPECT_EQ(p->getf(nullptr, &b, 0), 0x80);
    EXPECT_EQ(p->putf(nullptr, 1, 0), 0x80);
    EXPECT_EQ(p->openf(nullptr, nullptr, 0, 0, nullptr), 0x80);
    EXPECT_EQ(p->closef(nullptr, 0), 0x80);
    p->flushf(nullptr, 0);
    p->listenf(nullptr, 0);
}

TEST_F(MachineBusTest, AttachTwiceReplacesTheFirstDevice)
{
    serial_t *p = serial_device_get(8);
    // Any attach below depends on this: with type 0 the call succeeds but installs nothing.
    p->type = 4;
    // Stale channel state, planted to show that attaching clears it.
    p->isopen[3] = 2;
    EXPECT_EQ(machine_bus_device_attach(8, "CBM Disk Drive", get_a, put_ok, open_ok, close_ok, nothing, nothing), 0);
    EXPECT_EQ(p->inuse, 1);
    EXPECT_STREQ(p->name, "CBM Disk Drive");
    EXPECT_EQ(p->isopen[3], 0);

    p->isopen[5] = 1;
    p->nextok[5] = 1;
    // Attaches without detaching first; the new name, callbacks and cleared channels must all
    // replace the old ones.
    EXPECT_EQ(machine_bus_device_attach(8, "FS Drive", get_b, put_ok, open_ok, close_ok, nothing, nothing), 0);
    EXPECT_STREQ(p->name, "FS Drive");
    EXPECT_EQ(p->isopen[5], 0);
    EXPECT_EQ(p->nextok[5], 0);
    uint8_t b = 0;
    EXPECT_EQ(p->getf(nullptr, &b, 0), 0x40);
    EXPECT_EQ(b, 'B');

    EXPECT_EQ(machine_bus_device_detach(8), 0);
    EXPECT_EQ(p->inuse, 0);
    EXPECT_EQ(p->name, nullptr);
    EXPECT_EQ(p->getf(nullptr, &b, 0), 0x80);
    EXPECT_EQ(machine_bus_device_detach(8), 0);  // nothing installed: fine
}

TEST_F(MachineBusTest, SlotOfTypeNoneKeepsItsDefaults)
{
    serial_t *p = serial_device_get(9);
    p->isopen[0] = 2;
    // Success is reported and the channels are cleared, yet the slot stays unused and keeps
    // answering 0x80.
    EXPECT_EQ(machine_bus_device_attach(9, "CBM Disk Drive", get_a, put_ok, open_ok, close_ok, nothing, nothing), 0);
    EXPECT_EQ(p->inuse, 0);
    EXPECT_EQ(p->isopen[0], 0);
    uint8_t b = 0;
    EXPECT_EQ(p->getf(nullptr, &b, 0), 0x80);
}

TEST_F(MachineBusTest, DeviceNumbersAbove15)
{
    okra_test::LogCapture capture;
    // 16 is the first number past the last slot. Attaching refuses it silently with 1, while
    // detaching returns -1 and logs a message, hence the empty capture in between.
    EXPECT_EQ(machine_bus_device_attach(16, "X", get_a, put_ok, open_ok, close_ok, nothing, nothing), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(machine_bus_device_detach(16), -1);
    EXPECT_NE(capture.text().find("Illegal device number 16."), std::string::npos);
}

}  // namespace
