// Host game controllers: the registry, the evdev driver over a fake device
// (capabilities from a table, events through a pipe), the input mapping and
// the mapping files.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/joystick_host.h"
#include "ui/actions/uiactions.h"
#include "ports_fixture.h"
#include "storage/file_size_limit.h"
#include "support/test_support.h"

namespace {

// The fake pad: 2 axes, a hat and 4 buttons; its events come through a pipe.
struct FakePad {
    // The driver reads from duplicates of end 0; send() writes to end 1.
    int pipe_fd[2] = {-1, -1};
    // While set, reads fail with ENODEV, as they do for an unplugged device.
    bool gone = false;
    bool refuse_open = false;
    int opens = 0;
} fake;

// The path is ignored, so whichever node is opened is the same pad. Refused attempts are counted
// too. The caller gets a duplicate of the read end, so closing it through fake_close leaves the
// fixture's pipe open for the next open.
int fake_open(const char *path, int flags)
{
    (void)path;
    (void)flags;
    fake.opens++;
    if (fake.refuse_open) {
        errno = EACCES;
        return -1;
    }
    return dup(fake.pipe_fd[0]);
}

int fake_close(int fd)
{
    return close(fd);
}

long fake_read(int fd, void *buf, unsigned long count)
{
    if (fake.gone) {
        errno = ENODEV;
        return -1;
    }
    // The pipe is non-blocking, so with no event waiting this returns -1 with EAGAIN.
    return (long)read(fd, buf, count);
}

// Sets bit n in an evdev capability bitmap, lowest bit of each byte first: BTN_SOUTH is 304, which
// is bit 0 of byte 38. It only adds bits, so the caller has to zero the buffer first.
void set_bit(void *arg, int n)
{
    static_cast<uint8_t *>(arg)[n / 8] |= (uint8_t)(1 << (n % 8));
}

// Answers the driver's queries about the pad. The evdev requests for bitmaps and names carry the
// buffer length inside the request code, so number and size are taken apart and the number is
// compared alone; a full comparison would match one buffer length only. Requests it does not know
// fail with -1.
int fake_ioctl(int fd, unsigned long request, void *arg)
{
    (void)fd;
    unsigned nr = _IOC_NR(request);
    unsigned size = _IOC_SIZE(request);
    if (nr == 0x20 + EV_KEY) {
        memset(arg, 0, size);
        for (int code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST}) {
            set_bit(arg, code);
        }
    } else if (nr == 0x20 + EV_ABS) {
        memset(arg, 0, size);
        for (int code : {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}) {
            set_bit(arg, code);
        }
    } else if (nr == 0x06) {
        // The two trailing blanks are deliberate: the registration log is expected to show the
        // name without them.
        snprintf(static_cast<char *>(arg), size, "Fake Pad  ");
    } else if (request == EVIOCGID) {
        auto *id = static_cast<input_id *>(arg);
        id->vendor = 0x1234;
        id->product = 0x5678;
    } else if (nr >= 0x40 && nr < 0x40 + ABS_CNT) {
        // The hat axes report the same wide range as X and Y; the driver still has to count them
        // as one hat.
        auto *info = static_cast<input_absinfo *>(arg);
        info->minimum = -32768;
        info->maximum = 32767;
    } else {
        return -1;
    }
    return 0;
}

// Queues one whole event for the next joystick_host_poll(). No sync event follows, so the tests
// rely on each event taking effect by itself. A failed assertion here only leaves this function,
// not the calling test.
void send(int type, int code, int value)
{
    input_event ev{};
    ev.type = (uint16_t)type;
    ev.code = (uint16_t)code;
    ev.value = value;
    ASSERT_EQ(write(fake.pipe_fd[1], &ev, sizeof ev), (ssize_t)sizeof ev);
}

std::string captured(const std::function<void()> &f)
{
    return okra_test::captured_stdout(f);
}

// Puts the fake calls into the driver's system call table and gives each test a new pipe and node
// directory. Scanning is left to the tests, because joystick_evdev_init() logs and they want to
// capture that. From there an event goes from send() through the pipe to joystick_host_poll(),
// then through the mapping to the port lines.
struct HostJoystickTest : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        ASSERT_EQ(pipe(fake.pipe_fd), 0);
        // The flag belongs to the open pipe end and so holds for the duplicates made by fake_open
        // as well. Without it a poll with no events would hang.
        fcntl(fake.pipe_fd[0], F_SETFL, O_NONBLOCK);
        fake.gone = false;
        fake.refuse_open = false;
        fake.opens = 0;
        joystick_evdev_sys = {fake_open, fake_close, fake_read, fake_ioctl};
        node_dir = okra_test::make_temp_dir("evdev");
        // Empty files are enough, since the fakes supply the contents; only the names matter to
        // the scan.
        std::ofstream(node_dir + "/event3");
        std::ofstream(node_dir + "/mouse0");
    }
    void TearDown() override
    {
        set("JoyDevice1", 0);
        // The devices are freed while the fakes and the pipe are still there, so a close made on
        // the way goes through the table that opened the device. The saved table goes back
        // afterwards.
        joystick_devices_free();
        close(fake.pipe_fd[0]);
        close(fake.pipe_fd[1]);
        joystick_evdev_sys = saved_sys;
        PortsFixture::TearDown();
    }
    std::string node_dir;
    // Initialised when the fixture is constructed, which is before SetUp() overwrites the table.
    joystick_evdev_sys_t saved_sys = joystick_evdev_sys;
};

TEST_F(HostJoystickTest, FakePadRegistersOpensAndDrivesThePort)
{
    std::string log = captured([&] { joystick_evdev_init(node_dir.c_str()); });
    EXPECT_NE(log.find("Registered device \"Fake Pad\" [1234:5678] (2 axes, 4 buttons, 1 hat)"),
              std::string::npos)
        << log;
    ASSERT_EQ(joystick_device_count(), 1) << "mouse0 is no event node";
    // The value 4 picks the first registered host device, and JoyDevice2 is port index 1.
    ASSERT_EQ(set("JoyDevice2", 4), 0);
    EXPECT_EQ(joystick_device_by_index(0)->port, 1);
    send(EV_ABS, ABS_HAT0Y, -1);  // hat up
    send(EV_KEY, BTN_SOUTH, 1);   // button 0: fire
    joystick_host_poll();
    // Up is 0x01 and fire 0x10, both active low: 0xff - 0x11 = 0xee. The value may take up to a
    // frame to latch, hence the wait of 19656 cycles instead of a direct read.
    EXPECT_GE(run_until(0xdc00, 0xee, 19656), 0) << "up and fire on control port 2";
    send(EV_ABS, ABS_HAT0Y, 0);
    send(EV_KEY, BTN_SOUTH, 0);
    joystick_host_poll();
    EXPECT_GE(run_until(0xdc00, 0xff, 19656), 0);

    fake.gone = true;
    // Polled twice, because the second poll must not repeat the warning; the first and last match
    // then lie at the same place.
    log = captured([] { joystick_host_poll(); joystick_host_poll(); });
    EXPECT_NE(log.find("went away"), std::string::npos) << log;
    EXPECT_EQ(log.find("went away"), log.rfind("went away")) << "one warning";
    // TearDown() resets only JoyDevice1, so this port is taken off the device here.
    ASSERT_EQ(set("JoyDevice2", 1), 0);
}

// A device that cannot be opened leaves the port as it was.
TEST_F(HostJoystickTest, AFailedOpenChangesNothing)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    // A setting other than the refused one, so that an unchanged value can be told from a changed
    // one.
    ASSERT_EQ(set("JoyDevice1", 2), 0);
    fake.refuse_open = true;
    std::string log = captured([&] { EXPECT_EQ(set("JoyDevice1", 4), -1); });
    EXPECT_NE(log.find("failed to open device"), std::string::npos) << log;
    int value = 0;
    ASSERT_EQ(resources_get_int("JoyDevice1", &value), 0);
    EXPECT_EQ(value, 2);
    // -1 means attached to no port.
    EXPECT_EQ(joystick_device_by_index(0)->port, -1);
    fake.refuse_open = false;
    // The same device opens once access is given, so the failure has left no lasting mark on it.
    ASSERT_EQ(set("JoyDevice1", 4), 0);
    EXPECT_EQ(joystick_device_by_index(0)->port, 0);
}

TEST_F(HostJoystickTest, RegistryRefusesPoorDevicesAndCapsInputs)
{
    joystick_device_t *d = joystick_device_new();
    joystick_device_add_axis(d, joystick_axis_new("x"));
    joystick_device_add_button(d, joystick_button_new("b"));
    EXPECT_FALSE(joystick_device_register(d)) << "one axis, no hat";

    d = joystick_device_new();
    for (int i = 0; i < JOYSTICK_MAX_INPUTS; ++i) {
        joystick_axis_t *a = joystick_axis_new("a");
        // The codes are handed out downwards, from 1024 to 1, so the axis with code 1 is added
        // last and only sorting can bring it to index 0.
        a->code = (uint32_t)(JOYSTICK_MAX_INPUTS - i);
        a->minimum = 0;
        a->maximum = 255;
        ASSERT_TRUE(joystick_device_add_axis(d, a));
    }
    std::string log = captured([&] { EXPECT_FALSE(joystick_device_add_axis(d, joystick_axis_new("extra"))); });
    EXPECT_NE(log.find("maximum (1024) number of axes reached, ignoring axis 'extra'"),
              std::string::npos)
        << log;
    joystick_device_add_button(d, joystick_button_new("b"));
    ASSERT_TRUE(joystick_device_register(d));
    EXPECT_EQ(d->axes[0]->code, 1u) << "sorted by code";
    // With a range of 0 to 255 the thresholds lie about a quarter in from either end.
    EXPECT_EQ(d->axes[0]->low_threshold, 64);
    EXPECT_EQ(d->axes[0]->high_threshold, 192);
    EXPECT_EQ(d->axes[0]->negative_action.pins, 4) << "axis 0 left/right";
    EXPECT_EQ(d->axes[1]->negative_action.pins, 1) << "axis 1 up/down";
    EXPECT_EQ(d->buttons[0]->action.pins, 16);
}

TEST_F(HostJoystickTest, MappingFilePatchesTheMappingAndLogsBadLines)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    joystick_mapping_set_ready(true);
    std::string file = dir + "/map.ojm";
    // Pushes the !CLEAR further down more than 1500 characters into its line. A reader that took
    // long lines in pieces could see it as a command and wipe the mapping.
    std::string long_comment(1500, 'x');
    // A line holds the joystick, the input type (0 axis, 1 button, 2 hat), the input index, the
    // action and its arguments. Axes have two inputs each, so "0 0 1 1 4" sets the negative side
    // of axis 0 to pin 4. Hats have four, so "0 2 1 1 2" sets hat 0 down. "0 1 1 2 3 4 9" gives
    // button 1 a key with row 3 and flags 9.
    std::ofstream(file) << "# a mapping\n"
                        << "0 1 0 1 32   # button 0: fire 2\n"
                        << "0 0 1 1 4\n"
                        << "0 0 0 6 1\n"
                        << "0 2 1 1 2\n"
                        << "0 1 99 1 16\n"
                        << "0 1 0 5 9x\n"
                        << "7 1 0 1 16\n"
                        << "0 1 1 2 3 4 9\n"
                        << "0 4 0 0\n"
                        << "# " << long_comment << " !CLEAR\n"
                        << "0 1 2 1 64";  // no line end
    // A bad line is logged with its number and skipped. The load still returns 0, and the lines
    // after it take effect.
    std::string log = captured([&] { EXPECT_EQ(joystick_mapping_load(file.c_str()), 0); });
    EXPECT_NE(log.find("Loading joystick map `"), std::string::npos) << log;
    const char *errors[] = {
        ":6: invalid button index 99 for joystick 0.",
        ":7: invalid UI action name: 9x",
        ":8: could not find joystick 7.",
        ":10: invalid input type 4.",
    };
    for (const char *e : errors) {
        EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    }
    joystick_device_t *d = joystick_device_by_index(0);
    EXPECT_EQ(d->buttons[0]->action.pins, 32);
    EXPECT_EQ(d->axes[0]->negative_action.pins, 4);
    EXPECT_EQ(d->axes[0]->pot_mapping, 1);
    EXPECT_EQ(d->hats[0]->down_action.pins, 2);
    EXPECT_EQ(d->buttons[1]->action.kind, JOY_ACTION_KEYBOARD);
    EXPECT_EQ(d->buttons[1]->action.flags, 9);
    EXPECT_EQ(d->buttons[2]->action.pins, 64) << "the last line without a line end";
    EXPECT_EQ(d->buttons[3]->action.kind, JOY_ACTION_NONE)
        << "not cleared by the tail of a long comment";

    // A dump reads back to the same mapping (keyboard flags aside).
    std::string out = dir + "/dump.ojm";
    ASSERT_EQ(joystick_mapping_dump(out.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    size_t clear = text.str().find("\n!CLEAR\n");
    // The match starts at the line end before !CLEAR, so one more gives the command's own offset,
    // which is the header's length.
    EXPECT_EQ(clear + 1, 1055u) << "the header";
    EXPECT_NE(text.str().find("Hat 1 has 4,5,6,7 etc."), std::string::npos);
    // Spoiled on purpose, so that the values checked after the load must have come from the dump.
    d->buttons[0]->action.pins = 1;
    d->axes[0]->pot_mapping = 0;
    ASSERT_EQ(joystick_mapping_load(out.c_str()), 0);
    EXPECT_EQ(d->buttons[0]->action.pins, 32);
    EXPECT_EQ(d->axes[0]->pot_mapping, 1);
    EXPECT_EQ(d->buttons[1]->action.row, 3);
    EXPECT_EQ(d->buttons[1]->action.flags, 0) << "a key reads back without its flags";

    std::ofstream(file) << "!CLEAR\n";
    ASSERT_EQ(joystick_mapping_load(file.c_str()), 0);
    EXPECT_EQ(d->buttons[0]->action.kind, JOY_ACTION_NONE);
    EXPECT_EQ(d->hats[0]->up_action.kind, JOY_ACTION_NONE);
    EXPECT_EQ(d->axes[0]->pot_mapping, 1) << "pot mappings stay";
    log = captured([&] { EXPECT_EQ(joystick_mapping_load((dir + "/none.ojm").c_str()), -1); });
    EXPECT_NE(log.find("Failed to open `"), std::string::npos) << log;
}

// Writing a map replaces the named file only when the whole map was written:
// a write that fails half-way leaves the old map, and a FIFO is refused
// instead of waiting for a reader.
TEST_F(HostJoystickTest, MappingDumpKeepsTheOldFileWhenItCannotWriteItAll)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    std::string out = dir + "/kept.ojm";
    std::ofstream(out) << "0 1 0 1 16\n";
    // Makes the permissions recognisable, so the later check can tell a kept mode from a default
    // one.
    chmod(out.c_str(), 0600);
    {
        // 600 bytes end inside the 1055-byte header, so the write breaks off half-way. The limit
        // ends with this block, before the dump that has to succeed.
        storage_test::FileSizeLimit limit(600);
        EXPECT_EQ(joystick_mapping_dump(out.c_str()), -1);
    }
    EXPECT_EQ(okra_test::read_file(out), "0 1 0 1 16\n") << "the old map stays whole";

    ASSERT_EQ(joystick_mapping_dump(out.c_str()), 0);
    // With a start position of 0, rfind can match at the beginning only, which makes this a prefix
    // test.
    EXPECT_EQ(okra_test::read_file(out).rfind("# OKRA joystick mapping file\n", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced map keeps its permissions";

    std::string fifo = dir + "/map.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(joystick_mapping_dump(fifo.c_str()), -1) << "refused, not waited on";
    EXPECT_EQ(joystick_mapping_dump((dir + "/no/such/dir/x.ojm").c_str()), -1);
}

// A button mapped to a UI action by name runs that action when pressed and
// writes the name back.
TEST_F(HostJoystickTest, UiActionNamesMapButtonsToActions)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    joystick_mapping_set_ready(true);
    ASSERT_EQ(set("JoyDevice2", 4), 0);
    std::string file = dir + "/ui.ojm";
    // The first line names an action that exists, the second one that does not; the second is
    // logged with its line number and does not fail the load.
    std::ofstream(file) << "0 1 0 5 warp-mode-toggle\n0 1 1 5 no-such-action\n";
    std::string log = captured([&] { EXPECT_EQ(joystick_mapping_load(file.c_str()), 0); });
    EXPECT_NE(log.find(":2: invalid action 'no-such-action'"), std::string::npos) << log;
    joystick_device_t *d = joystick_device_by_index(0);
    EXPECT_EQ(d->buttons[0]->action.kind, JOY_ACTION_UI_FUNCTION);
    EXPECT_EQ(d->buttons[0]->action.action_id, 212);

    // Static because the handler is a lambda without captures, as a plain function pointer
    // requires.
    static int runs = 0;
    ui_actions_init();
    // The entry with id 0 and no handler ends the list.
    const ui_action_map_t handlers[] = {
        {212, [](ui_action_map_t *) { ++runs; }, 0, false, false, false, false, 0, 0, 0, 0, {}, nullptr},
        {0, nullptr, 0, false, false, false, false, 0, 0, 0, 0, {}, nullptr},
    };
    ui_actions_register(handlers);
    // One press and one release, so a handler that also ran on release would count 2.
    joystick_button_event(d->buttons[0], 1);
    joystick_button_event(d->buttons[0], 0);
    EXPECT_EQ(runs, 1) << "on press only";

    std::string out = dir + "/ui_dump.ojm";
    ASSERT_EQ(joystick_mapping_dump(out.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_NE(text.str().find("\n0 1 0 5 warp-mode-toggle\n"), std::string::npos);
    ui_actions_init();
    ASSERT_EQ(set("JoyDevice2", 1), 0);
}

TEST_F(HostJoystickTest, MappingPageTextsNameTheInputs)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    joystick_device_t *d = joystick_device_by_index(0);
    struct Case {
        uint16_t pins;
        const char *text;  // nullptr: none
    };
    // The default mapping: the hat drives the directions, buttons 0-2 the fires.
    const Case cases[] = {{1, "Ht0, I0"}, {8, "Ht0, I3"}, {16, "Bt0"}, {64, "Bt2"}, {128, nullptr}};
    for (const Case &c : cases) {
        const char *t = joystick_get_joystick_mapping_string(d, c.pins);
        if (c.text == nullptr) {
            EXPECT_EQ(t, nullptr) << c.pins;
        } else {
            EXPECT_STREQ(t, c.text) << c.pins;
        }
    }
    // Button 0 already drives pin 16. With a second input on the same pin no single name fits, and
    // the clearing below has to remove both.
    d->buttons[3]->action = {JOY_ACTION_JOYSTICK, 16, 0, 0, 0, 0, 0};
    EXPECT_STREQ(joystick_get_joystick_mapping_string(d, 16), "Multiple");
    joystick_clear_pin_mapping(d, 16);
    EXPECT_EQ(joystick_get_joystick_mapping_string(d, 16), nullptr);
    joystick_set_axis_pot_mapping(d, 1, 0);
    EXPECT_STREQ(joystick_get_pot_mapping_string(d, 0), "Ax1");
    joystick_clear_axis_pot_mapping(d, 0);
    EXPECT_EQ(joystick_get_pot_mapping_string(d, 0), nullptr);
    // Extra mapping 0 is looked up over the devices, so its text starts with the joystick number.
    // Left is input 2 of the hat.
    d->hats[0]->left_action.kind = JOY_ACTION_UI_ACTIVATE;
    EXPECT_STREQ(joystick_get_extra_mapping_string(0), "J0, Ht0, I2");
    EXPECT_EQ(joystick_get_extra_mapping_string(1), nullptr);
    joystick_device_clear_mappings(d);
    EXPECT_EQ(joystick_get_extra_mapping_string(0), nullptr);
    EXPECT_EQ(joystick_get_joystick_mapping_string(d, 1), nullptr);
}

TEST_F(HostJoystickTest, AnAnalogAxisPressesItsDirections)
{
    captured([&] { joystick_evdev_init(node_dir.c_str()); });
    ASSERT_EQ(set("JoyDevice1", 4), 0);
    joystick_axis_t *x = joystick_device_by_index(0)->axes[0];
    // By default the hat drives the directions, so the axis gets its own here: pin 4 for negative,
    // pin 8 for positive.
    x->negative_action = {JOY_ACTION_JOYSTICK, 4, 0, 0, 0, 0, 0};
    x->positive_action = {JOY_ACTION_JOYSTICK, 8, 0, 0, 0, 0, 0};
    struct Step {
        int value;
        uint8_t lines;  // $DC01
    };
    // The range is -32768 to 32767, and a quarter of it, 16384, is the distance of each threshold
    // from its end. -16384 still presses left, 0xff - 4 = 0xfb, and one step inwards releases it.
    // 16384 presses right, 0xff - 8 = 0xf7, and the centre lets go.
    const Step steps[] = {{-16384, 0xfb}, {-16383, 0xff}, {16384, 0xf7}, {0, 0xff}};
    for (const Step &s : steps) {
        send(EV_ABS, ABS_X, s.value);
        joystick_host_poll();
        EXPECT_GE(run_until(0xdc01, s.lines, 19656), 0) << s.value;
    }
}

}  // namespace
