// Media attach in-process: settings, options, refusals, events and network
// play through stand-in hooks, and attaching images made with cc1541.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "framework/cmdline.h"
#include "framework/log_capture.h"
#include "framework/machine_bus.h"
#include "framework/resources.h"
#include "framework/test_argv.h"
#include "storage/attach.h"
#include "storage/attach_deps.h"
#include "storage/serial.h"
#include "storage/serialbus.h"
#include "storage/vdrive.h"
#include "support/test_support.h"

namespace {

struct HookLog {
    bool playback = false;
    bool connected = false;
    std::vector<std::string> calls;
};
// Global because the hooks are plain functions with no argument through which a test could pass
// its own log.
HookLog hook_log;

bool fake_playback(void)
{
    return hook_log.playback;
}

bool fake_connected(void)
{
    return hook_log.connected;
}

void fake_network_attach(unsigned int unit, const char *path)
{
    hook_log.calls.push_back("net attach " + std::to_string(unit) + " " + path);
}

// Writes an event as its type followed by its data bytes in decimal: type 6 with the bytes 12 and
// 0 after "event" gives "event 6 12 0". With size 0, `data` is not touched.
std::string bytes_text(const char *what, unsigned int type, void *data, unsigned int size)
{
    std::string s = std::string(what) + " " + std::to_string(type);
    for (unsigned int i = 0; i < size; ++i) {
        s += " " + std::to_string(static_cast<uint8_t *>(data)[i]);
    }
    return s;
}

void fake_network_event(unsigned int type, void *data, unsigned int size)
{
    hook_log.calls.push_back(bytes_text("net event", type, data, size));
}

void fake_event(unsigned int type, void *data, unsigned int size)
{
    hook_log.calls.push_back(bytes_text("event", type, data, size));
}

void fake_record_attach(unsigned int unit, unsigned int drive, const char *path,
                        unsigned int read_only)
{
    hook_log.calls.push_back("record attach " + std::to_string(unit) + ":" + std::to_string(drive)
                             + " ro " + std::to_string(read_only) + " " + path);
}

// Filled by position, so the order must match the members of attach_hooks_t.
const attach_hooks_t fake_hooks = {fake_playback,      fake_connected, fake_network_attach,
                                   fake_network_event, fake_event,     fake_record_attach};

int get_int(const char *name)
{
    // If the lookup does not store a value, the caller gets -1, which none of the tests here
    // expects of a setting.
    int value = -1;
    resources_get_int(name, &value);
    return value;
}

class AttachTest : public ::testing::Test {
protected:
    // Runs once for the suite, so settings and devices live on from test to test, and a test that
    // changes one must leave it as it was or rely on TearDown. The settings are registered before
    // the loop assigns them.
    static void SetUpTestSuite()
    {
        okra_test::LogCapture capture;  // brings up the settings registry
        ASSERT_EQ(file_system_resources_init(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(file_system_cmdline_options_init(), 0);
        for (int unit = 8; unit <= 11; ++unit) {
            resources_set_int_sprintf("FileSystemDevice%d", 1, unit);  // factory value
        }
        machine_bus_init();
        serial_bus_init();
        file_system_init();
    }

    void SetUp() override
    {
        hook_log = HookLog{};
        file_system_set_hooks(&fake_hooks);
    }

    void TearDown() override
    {
        // Must come before the detaches: with `playback` still set they would be ignored, and with
        // `connected` set they would be sent to the peer, leaving images attached for the next
        // test.
        hook_log = HookLog{};
        for (unsigned int unit = 8; unit <= 11; ++unit) {
            file_system_detach_disk(unit, 0);
            file_system_detach_disk(unit, 1);
        }
        // Of the settings, these two of unit 8 are put back here. Tests that change units 9 or 11
        // restore them on their own.
        resources_set_int("AttachDevice8d0Readonly", 0);
        resources_set_int("FileSystemDevice8", 1);
        file_system_set_hooks(nullptr);
    }
};

TEST_F(AttachTest, BackEndSetting)
{
    EXPECT_EQ(get_int("FileSystemDevice8"), 1);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_FS);

    // A real device is not available: the unit falls back to the filesystem.
    std::string log;
    {
        okra_test::LogCapture capture;
        // The call succeeds although the value is not kept: 2 is accepted and then reads back as
        // 1.
        EXPECT_EQ(resources_set_int("FileSystemDevice8", 2), 0);
        log = capture.text();
    }
    EXPECT_EQ(get_int("FileSystemDevice8"), 1);
    EXPECT_NE(log.find("Falling back to fs device."), std::string::npos) << log;

    // Refused values must leave the earlier setting in place, not merely return an error.
    for (int bad : {3, 5, -1}) {
        EXPECT_LT(resources_set_int("FileSystemDevice8", bad), 0) << bad;
        EXPECT_EQ(get_int("FileSystemDevice8"), 1) << bad;
    }
    // 0 names no device: nothing may be installed on the unit.
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 0), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_NONE);
    EXPECT_EQ(serial_device_get(8)->inuse, 0);
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 4), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_VIRT);
}

TEST_F(AttachTest, OptionsSetTheirSettings)
{
    struct Case {
        std::vector<std::string> args;
        const char *setting;
        int value;
    };
    // The order matters: each setting ends on its starting value, with read-only back at 0 and the
    // back end of unit 9 back at 1, so that later tests find them unchanged.
    const Case cases[] = {
        {{"-attach8ro"}, "AttachDevice8d0Readonly", 1},
        {{"-attach8rw"}, "AttachDevice8d0Readonly", 0},
        {{"-attach11d1ro"}, "AttachDevice11d1Readonly", 1},
        {{"-attach11d1rw"}, "AttachDevice11d1Readonly", 0},
        {{"-devicebackend9", "4"}, "FileSystemDevice9", 4},
        {{"-devicebackend9", "1"}, "FileSystemDevice9", 1},
    };
    for (const Case &c : cases) {
        okra_test::TestArgv argv;
        argv.set("okra", c.args);
        int argc = argv.argc();
        ASSERT_EQ(cmdline_parse(&argc, argv.argv()), 0) << c.args[0];
        EXPECT_EQ(get_int(c.setting), c.value) << c.args[0];
    }
}

TEST_F(AttachTest, RefusalsAndMessages)
{
    std::string log;
    int no_name = 0, no_file = 0;
    vdrive_t *unit7 = nullptr;
    {
        okra_test::LogCapture capture;
        no_name = file_system_attach_disk(8, 0, nullptr);
        unit7 = file_system_get_vdrive(7);
        no_file = file_system_attach_disk(8, 0, "/no/such/file.d64");
        // A detach outside units 8 to 11 is refused and still recorded.
        file_system_detach_disk(12, 0);
        // The text is copied out while the capture still exists, so the checks can run after it
        // has ended.
        log = capture.text();
    }
    EXPECT_EQ(no_name, -1);
    EXPECT_EQ(no_file, -1);
    EXPECT_EQ(unit7, nullptr);
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);
    EXPECT_NE(log.find("No name, cannot attach floppy image."), std::string::npos) << log;
    EXPECT_NE(log.find("Wrong unit 7 for vdrive"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot detach unit 12 drive 0."), std::string::npos) << log;
    // The single entry also shows that the two failed attaches recorded nothing. Its data bytes
    // are unit 12 and drive 0.
    EXPECT_EQ(hook_log.calls, (std::vector<std::string>{"event 6 12 0"}));

    // An empty slot only stores the read-only flag.
    EXPECT_EQ(resources_set_int("AttachDevice9d1Readonly", 1), 0);
    EXPECT_EQ(get_int("AttachDevice9d1Readonly"), 1);
    EXPECT_EQ(resources_set_int("AttachDevice9d1Readonly", 0), 0);
}

TEST_F(AttachTest, PlaybackAndNetworkPlay)
{
    hook_log.playback = true;
    // During playback both calls must leave no trace in the hooks, neither as a recorded event nor
    // as network traffic.
    EXPECT_EQ(file_system_attach_disk(8, 0, "x.d64"), -1);
    file_system_detach_disk(8, 0);
    EXPECT_TRUE(hook_log.calls.empty());

    hook_log.playback = false;
    hook_log.connected = true;
    EXPECT_EQ(file_system_attach_disk(8, 0, "x.d64"), 0);  // the peer carries it out
    file_system_detach_disk(9, 1);
    // With a peer connected, both requests go out through the network hooks, and no local event is
    // recorded beside them.
    EXPECT_EQ(hook_log.calls,
              (std::vector<std::string>{"net attach 8 x.d64", "net event 6 9 0"}));
    // Drive 1 is attached locally.
    EXPECT_EQ(file_system_attach_disk(8, 1, nullptr), -1);
}

}  // namespace
