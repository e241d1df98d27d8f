// Host game controllers on Linux through evdev: the "event*" nodes of
// /dev/input with joystick or gamepad buttons.  Axes ABS_X .. ABS_THROTTLE
// take the HID usage codes $30 + ABS code (so the registry sorts them as the
// USB HID usages), ABS_HAT0X/Y form one hat (code $39), keys are buttons
// with their key codes.  Reading the nodes needs read access to
// /dev/input/event* (the "input" group on most systems).
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "ports/joyport/joystick_host.h"

namespace {

// Finds game controllers among the evdev nodes of a directory and feeds their events to the
// joystick registry. joystick_evdev_init registers the driver and scans; scan_node probes a node,
// describes its buttons, axes and hat in a new device and closes the node again. A device is
// reopened through the driver's open function, after which evdev_poll reads its waiting events and
// passes each to the control with the matching code. Opening, reading, ioctl and closing go
// through the table joystick_evdev_sys, whose default entries are these thin wrappers.
int sys_open(const char *path, int flags)
{
    return ::open(path, flags);
}

int sys_close(int fd)
{
    return ::close(fd);
}

long sys_read(int fd, void *buf, unsigned long count)
{
    return (long)::read(fd, buf, count);
}

int sys_ioctl(int fd, unsigned long request, void *arg)
{
    return ::ioctl(fd, request, arg);
}

constexpr uint32_t HAT_CODE = 0x39;
// Rounded up to hold the codes 0 to KEY_MAX: with KEY_MAX at 767 this is 775 / 8 = 96 bytes, or
// 768 bits.
constexpr int KEY_BYTES = (KEY_MAX + 8) / 8;

struct evdev_priv_t {
    std::string path;
    // A value of -1 means closed; opening, polling and closing all test for it.
    int fd = -1;
    // An event reports one hat axis at a time, so both positions are kept to rebuild the full
    // direction.
    int hat_x = 0, hat_y = 0;
    bool gone = false;
};

log_t evlog = LOG_DEFAULT;

bool bit_set(const uint8_t *bits, int n)
{
    // Code 288, for example, is bit 0 of byte 36.
    return (bits[n / 8] >> (n % 8)) & 1;
}

bool evdev_open(joystick_device_t *d)
{
    evdev_priv_t *p = static_cast<evdev_priv_t *>(d->priv);
    if (p == nullptr) {
        log_error(evlog, "%s(): failed to open device %s", "evdev_joy_open", d->node.c_str());
        return false;
    }
    if (p->fd >= 0) {
        return true;
    }
    p->fd = joystick_evdev_sys.open(p->path.c_str(), O_RDONLY | O_NONBLOCK);
    if (p->fd < 0) {
        // Saved first, because the calls that follow may change errno.
        int e = errno;
        log_error(evlog, "%s(): failed to open device %s: %d: %s", "evdev_joy_open",
                  p->path.c_str(), e, strerror(e));
        return false;
    }
    p->gone = false;
    return true;
}

void evdev_close(joystick_device_t *d)
{
    evdev_priv_t *p = static_cast<evdev_priv_t *>(d->priv);
    if (p != nullptr && p->fd >= 0) {
        joystick_evdev_sys.close(p->fd);
        p->fd = -1;
    }
}

void hat_changed(joystick_device_t *d, evdev_priv_t *p)
{
    joystick_hat_t *h = joystick_hat_from_code(d, HAT_CODE);
    if (h == nullptr) {
        return;
    }
    // Builds the joystick's own direction bits: 1 up, 2 down, 4 left, 8 right. Negative y is up,
    // so x = 1 with y = -1 gives 9.
    int bits = (p->hat_y < 0 ? 1 : 0) | (p->hat_y > 0 ? 2 : 0) | (p->hat_x < 0 ? 4 : 0)
               | (p->hat_x > 0 ? 8 : 0);
    joystick_hat_event(h, bits);
}

void handle_event(joystick_device_t *d, evdev_priv_t *p, const struct input_event &ev)
{
    if (ev.type == EV_KEY) {
        joystick_button_t *b = joystick_button_from_code(d, ev.code);
        // Value 2 is the kernel's key repeat, which changes nothing about a held button.
        if (b != nullptr && ev.value != 2) {
            joystick_button_event(b, ev.value != 0);
        }
    } else if (ev.type == EV_ABS) {
        if (ev.code <= ABS_THROTTLE) {
            // The offset of 0x30 must be the one scan_node gave the axis, or the lookup finds no
            // match.
            joystick_axis_t *a = joystick_axis_from_code(d, 0x30u + ev.code);
            if (a != nullptr) {
                joystick_axis_value_event(a, ev.value);
            }
        } else if (ev.code == ABS_HAT0X) {
            p->hat_x = ev.value;
            hat_changed(d, p);
        } else if (ev.code == ABS_HAT0Y) {
            p->hat_y = ev.value;
            hat_changed(d, p);
        }
    }
}

void evdev_poll(joystick_device_t *d)
{
    evdev_priv_t *p = static_cast<evdev_priv_t *>(d->priv);
    if (p == nullptr || p->fd < 0) {
        return;
    }
    // The limit keeps a device that sends without pause from holding up the caller; what is left
    // waits for the next poll.
    for (int n = 0; n < 4096; ++n) {
        struct input_event ev;
        // Cleared so that a leftover value cannot pass for ENODEV below.
        errno = 0;
        long got = joystick_evdev_sys.read(p->fd, &ev, sizeof ev);
        if (got == (long)sizeof ev) {
            handle_event(d, p, ev);
            continue;
        }
        if (got < 0 && errno == ENODEV) {
            log_warning(evlog, "device %s (\"%s\") went away, closing it.", p->path.c_str(),
                        d->name.c_str());
            // Closing sets the handle to -1, so later polls return early until the device is
            // opened again.
            evdev_close(d);
            p->gone = true;
        }
        return;  // EAGAIN, end of data or a short read
    }
}

void evdev_priv_free(void *priv)
{
    evdev_priv_t *p = static_cast<evdev_priv_t *>(priv);
    // The handle may still be open when the device is freed, so it is closed before the path and
    // state go.
    if (p->fd >= 0) {
        joystick_evdev_sys.close(p->fd);
    }
    delete p;
}

const joystick_driver_t driver = {evdev_open, evdev_poll, evdev_close, evdev_priv_free, nullptr};

void scan_node(const std::string &path)
{
    int fd = joystick_evdev_sys.open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    uint8_t keys[KEY_BYTES] = {};
    uint8_t abs[(ABS_MAX + 8) / 8] = {};
    bool pad = false;
    if (joystick_evdev_sys.ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0) {
        // A node counts as a controller when it has at least one code in this range. Mouse buttons
        // and ordinary keyboard keys lie outside it, so mice and keyboards are passed over.
        for (int code = BTN_JOYSTICK; code <= BTN_THUMBR; ++code) {
            pad = pad || bit_set(keys, code);
        }
    }
    if (!pad) {
        joystick_evdev_sys.close(fd);
        return;
    }
    // The result can be ignored: if the call fails, the zeroed array simply yields no axes and no
    // hat.
    joystick_evdev_sys.ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs);
    char name[256] = {};
    // One byte less than the buffer is offered, so the name still ends in a zero when it fills the
    // space.
    if (joystick_evdev_sys.ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) {
        name[0] = '\0';
    }
    struct input_id id{};
    joystick_evdev_sys.ioctl(fd, EVIOCGID, &id);

    joystick_device_t *d = joystick_device_new();
    d->name = name[0] != '\0' ? name : path;
    d->node = path;
    d->vendor = id.vendor;
    d->product = id.product;
    log_message(evlog, "%s: %s", path.c_str(), d->name.c_str());
    // Starts at the button codes, so ordinary keys on the same node do not become buttons.
    for (int code = BTN_MISC; code < KEY_MAX; ++code) {
        if (bit_set(keys, code)) {
            joystick_button_t *b = joystick_button_new(nullptr);
            b->code = (uint32_t)code;
            b->name = "button " + std::to_string(code);
            joystick_device_add_button(d, b);
        }
    }
    for (int code = ABS_X; code <= ABS_THROTTLE; ++code) {
        if (!bit_set(abs, code)) {
            continue;
        }
        struct input_absinfo info{};
        joystick_axis_t *a = joystick_axis_new(nullptr);
        a->code = 0x30u + (uint32_t)code;
        a->name = "axis " + std::to_string(code);
        // Without a usable range the axis keeps the limits it was created with.
        if (joystick_evdev_sys.ioctl(fd, EVIOCGABS(code), &info) >= 0 && info.minimum < info.maximum) {
            a->minimum = info.minimum;
            a->maximum = info.maximum;
        }
        joystick_device_add_axis(d, a);
    }
    // One axis is enough for a hat; the position of the other then stays 0.
    if (bit_set(abs, ABS_HAT0X) || bit_set(abs, ABS_HAT0Y)) {
        joystick_hat_t *h = joystick_hat_new("hat 0");
        h->code = HAT_CODE;
        joystick_device_add_hat(d, h);
    }
    joystick_evdev_sys.close(fd);
    evdev_priv_t *p = new evdev_priv_t;
    p->path = path;
    d->priv = p;
    // Copied beforehand, so the warning after a failed registration need not touch the device.
    std::string shown = d->name;
    if (!joystick_device_register(d)) {
        log_warning(evlog, "failed to register device %s (\"%s\")", path.c_str(), shown.c_str());
    }
}

int event_node(const struct dirent *e)
{
    // Wants at least one character after "event", which leaves out other nodes such as "js0" and
    // "mouse0".
    return strncmp(e->d_name, "event", 5) == 0 && strlen(e->d_name) > 5;
}

}  // namespace

joystick_evdev_sys_t joystick_evdev_sys = {sys_open, sys_close, sys_read, sys_ioctl};

void joystick_evdev_init(const char *dir)
{
    if (evlog == LOG_DEFAULT) {
        evlog = log_open("Linux Joystick");
    }
    log_message(evlog, "Registering driver.");
    joystick_driver_register(&driver);
    log_message(evlog, "Scanning available devices:");
    struct dirent **list = nullptr;
    // The order is by text, not by number, so event10 comes before event2.
    int n = scandir(dir, &list, event_node, alphasort);
    if (n < 0) {
        log_warning(evlog, "scandir(\"%s/%s?*\") failed, giving up.", dir, "event");
        return;
    }
    if (n == 0) {
        log_message(evlog, "no devices found.");
    }
    for (int i = 0; i < n; ++i) {
        scan_node(std::string(dir) + "/" + list[i]->d_name);
        // scandir allocates each entry as well as the list, so both have to be freed.
        free(list[i]);
    }
    free(list);
}
