// The KERNAL serial traps on a built memory map: the bytes the KERNAL leaves
// at $95 go through the bridge to a recording device on unit 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "c64/mem_test_support.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "serial_types.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"

namespace {

std::vector<std::string> calls;
std::string file = "AB";
size_t pos = 0;
int eof_calls = 0;

int get(struct vdrive_s *, uint8_t *data, unsigned int)
{
    *data = pos < file.size() ? (uint8_t)file[pos++] : 0;
    return pos >= file.size() ? 0x40 : 0;
}

int put(struct vdrive_s *, uint8_t data, unsigned int sa)
{
    calls.push_back("put " + std::to_string(sa) + " " + std::string(1, (char)data));
    return 0;
}

int open(struct vdrive_s *, const uint8_t *name, unsigned int length, unsigned int sa,
         struct cbmdos_cmd_parse_plus_s *)
{
    calls.push_back("open " + std::to_string(sa) + " "
                    + (name ? std::string((const char *)name, length) : "NULL"));
    pos = 0;
    return 0;
}

int close(struct vdrive_s *, unsigned int sa)
{
    calls.push_back("close " + std::to_string(sa));
    return 0;
}

void nothing(struct vdrive_s *, unsigned int)
{
}

void on_eof(void)
{
    ++eof_calls;
}

class SerialTrapsTest : public ::testing::Test {
protected:
    storage_test::SavedSerialTypes saved_types;  // taken before SetUp sets its own
    void SetUp() override
    {
        mem_test::build_memory();
        if (!resources_exists("TrapDevice8")) {
            ASSERT_EQ(traps_resources_init(), 0);
        }
        resources_set_int("TrapDevice8", 1);
        resources_set_int("TrapDevice9", 1);
        calls.clear();
        pos = 0;
        eof_calls = 0;
        serial_bus_init();
        machine_bus_init();
        serial_truedrive_set(8, 0);
        serial_device_type_set(SERIAL_DEVICE_VIRT, 8);
        machine_bus_device_attach(8, "Recorder", get, put, open, close, nothing, nothing);
        serial_trap_eof_callback_set(on_eof);
    }

    void TearDown() override
    {
        serial_trap_eof_callback_set(nullptr);
        serial_devices_detach_all();
        saved_types.restore();
        resources_set_int("TrapDevice8", 0);
        resources_set_int("TrapDevice9", 0);
    }

    // One byte under ATN, as LISTEN, TALK, SECOND and TKSA leave it at $95.
    int attention(uint8_t b)
    {
        mem_store(0x95, b);
        return serial_trap_attention();
    }

    int send(uint8_t b)
    {
        mem_store(0x95, b);
        return serial_trap_send();
    }
};

TEST_F(SerialTrapsTest, OpenSendReceiveAndEndOfFile)
{
    mem_store(0x90, 0);
    EXPECT_EQ(attention(0x28), 1);  // LISTEN 8
    EXPECT_EQ(attention(0xf2), 1);  // OPEN 2
    EXPECT_EQ(send('F'), 1);
    EXPECT_EQ(attention(0x3f), 1);  // UNLISTEN: the OPEN happens
    EXPECT_EQ(calls, (std::vector<std::string>{"close 2", "open 2 F"}));

    EXPECT_EQ(attention(0x48), 1);  // TALK 8
    EXPECT_EQ(attention(0x62), 1);
    EXPECT_EQ(serial_trap_receive(), 1);
    EXPECT_EQ(maincpu_get_a(), 'A');
    EXPECT_EQ(mem_read(0xa4), 'A');
    EXPECT_EQ(mem_read(0x90), 0);
    EXPECT_EQ(eof_calls, 0);
    EXPECT_EQ(serial_trap_receive(), 1);
    EXPECT_EQ(maincpu_get_a(), 'B');
    EXPECT_EQ(mem_read(0x90), 0x40);
    EXPECT_EQ(eof_calls, 1);
    EXPECT_EQ(serial_trap_ready(), 1);
    EXPECT_EQ(maincpu_get_a(), 1);
    EXPECT_EQ(attention(0x5f), 1);  // UNTALK: no device is current any more
    EXPECT_EQ(serial_trap_ready(), 0);

    // A byte without a secondary address goes to channel 0.
    EXPECT_EQ(attention(0x28), 1);
    EXPECT_EQ(send('X'), 1);
    EXPECT_EQ(calls.back(), "put 0 X");
    EXPECT_EQ(attention(0x3f), 1);
}

TEST_F(SerialTrapsTest, DevicesTheTrapsDoNotServe)
{
    // A device that is served but not installed: device not present.
    mem_store(0x90, 0);
    EXPECT_EQ(attention(0x29), 1);
    EXPECT_EQ(mem_read(0x90) & 0x80, 0x80);
    EXPECT_EQ(attention(0x3f), 1);

    struct Case {
        const char *what;
        uint8_t address;
        void (*setup)();
    };
    const Case cases[] = {
        {"true drive on unit 8", 0x28, [] { serial_truedrive_set(8, 1); }},
        {"traps of unit 8 off", 0x28, [] { resources_set_int("TrapDevice8", 0); }},
        {"device 12", 0x2c, [] {}},
        {"device 3", 0x23, [] {}},
    };
    for (const Case &c : cases) {
        c.setup();
        calls.clear();
        EXPECT_EQ(attention(c.address), 0) << c.what;
        EXPECT_EQ(send('Z'), 0) << c.what;
        EXPECT_EQ(serial_trap_receive(), 0) << c.what;
        // UNLISTEN and UNTALK leave no device current: the ready trap declines.
        EXPECT_EQ(attention(0x3f), 0) << c.what;
        EXPECT_EQ(serial_trap_ready(), 0) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what;
    }
}

}  // namespace
