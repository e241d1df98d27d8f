// The evdev driver's real system calls with a virtual pad made through
// /dev/uinput (needs the node and the right to use it; skipped otherwise).
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ports/joyport/joystick.h"
#include "ports/joyport/joystick_host.h"
#include "ports_fixture.h"

namespace {

using UinputTest = PortsFixture;

void emit(int fd, int type, int code, int value)
{
    // Value-initialising clears the timestamp too; uinput does not take the event time from the
    // writer.
    input_event ev{};
    ev.type = (uint16_t)type;
    ev.code = (uint16_t)code;
    ev.value = value;
    // A fatal assertion here leaves only this helper, so the calling test goes on after a short
    // write.
    ASSERT_EQ(write(fd, &ev, sizeof ev), (ssize_t)sizeof ev);
}

TEST_F(UinputTest, AVirtualPadReachesThePort)
{
    int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        GTEST_SKIP() << "/dev/uinput cannot be opened (" << strerror(errno)
                     << "): no virtual pad on this machine";
    }
    // The kernel drops events whose type or code was not declared, and declarations are accepted
    // only before UI_DEV_CREATE.
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    for (int code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST}) {
        ioctl(fd, UI_SET_KEYBIT, code);
    }
    ioctl(fd, UI_SET_EVBIT, EV_ABS);
    for (int code : {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}) {
        ioctl(fd, UI_SET_ABSBIT, code);
    }
    uinput_user_dev dev{};
    snprintf(dev.name, sizeof dev.name, "OKRA Test Pad");
    dev.id.bustype = BUS_USB;
    dev.id.vendor = 0x1234;
    dev.id.product = 0x5678;
    // The range arrays are indexed by axis code, so each range lands on the axis declared above.
    for (int code : {ABS_X, ABS_Y}) {
        dev.absmin[code] = -32768;
        dev.absmax[code] = 32767;
    }
    for (int code : {ABS_HAT0X, ABS_HAT0Y}) {
        dev.absmin[code] = -1;
        dev.absmax[code] = 1;
    }
    // Name, ids and ranges go in with one write of the whole structure, which has to come before
    // UI_DEV_CREATE.
    ASSERT_EQ(write(fd, &dev, sizeof dev), (ssize_t)sizeof dev);
    ASSERT_EQ(ioctl(fd, UI_DEV_CREATE), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // udev makes the node
    joystick_evdev_init("/dev/input");
    int index = -1;
    for (int i = 0; i < joystick_device_count(); ++i) {
        if (joystick_device_by_index(i)->name == "OKRA Test Pad") {
            index = i;
        }
    }
    // GTEST_SKIP returns from the test, so the device, descriptor and driver list are released
    // first.
    if (index < 0) {
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
        joystick_devices_free();
        GTEST_SKIP() << "the virtual pad's node is not readable here";
    }
    // Pads start at setting value 4: the pad at index 0 is chosen with 4, the one at index 2 with
    // 6.
    ASSERT_EQ(set("JoyDevice1", 4 + index), 0);
    emit(fd, EV_ABS, ABS_HAT0Y, -1);
    // Evdev readers treat the hat movement as complete only once SYN_REPORT closes the packet.
    emit(fd, EV_SYN, SYN_REPORT, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    joystick_host_poll();
    // Up pulls bit 0 low, so an idle 0xff reads 0xfe; the limit is one PAL frame.
    EXPECT_GE(run_until(0xdc01, 0xfe, 19656), 0) << "hat up on control port 1";
    set("JoyDevice1", 0);
    joystick_devices_free();
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
}

}  // namespace
