// The RS232 front end: the device settings, and open, I/O and modem lines
// routed to the host driver (terminal devices, files, pipes) or the network
// driver.
#include "ports/rs232/rs232drv.h"

#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/net/socket.h"
#include "framework/core/util.h"
#include "ports/rs232/rs232_internal.h"

namespace {

// Holds the settings of the RS232 devices and sends each call to the host or the network driver.
// rs232drv_open chooses by the device's name and the handle records the choice: host handles carry
// HOST_FLAG, network handles are the bare slot number, so both drivers can number their slots from
// 0. The later calls test the flag and strip it before passing a host handle on. The drivers read
// the settings back through the rs232drv_device functions when they open a device.
constexpr int HOST_FLAG = 0x4000;

char *device_names[RS232_NUM_DEVICES] = {};
int bauds[RS232_NUM_DEVICES] = {};
int ip232[RS232_NUM_DEVICES] = {};

int set_name(const char *value, void *param)
{
    util_string_set(&device_names[(intptr_t)param], value != nullptr ? value : "");
    return 0;
}

// Takes any number; a terminal's rate is rounded to a supported speed only when the device is
// opened.
int set_baud(int value, void *param)
{
    bauds[(intptr_t)param] = value;
    return 0;
}

int set_ip232(int value, void *param)
{
    if (value != 0 && value != 1) {
        return -1;
    }
    ip232[(intptr_t)param] = value;
    return 0;
}

// Packs a device index into the callback parameter; the setters cast it back and never use it as a
// pointer.
void *arg(int n)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

const char *const ordinal[RS232_NUM_DEVICES] = {"first", "second", "third", "fourth"};

// A name is a network device when an address can be generated from it. The address serves only as
// the test and is released at once; rs232net_open generates its own.
bool is_network(int device)
{
    const char *name = rs232drv_device_name(device);
    log_debug_default("rs232_is_physical_device device:%d devfile:%s", device, name);
    okra_network_socket_address_t *a = okra_network_address_generate(name, 0);
    if (a == nullptr) {
        log_debug_default("rs232_is_physical_device: yes");
        return false;
    }
    okra_network_address_close(a);
    log_debug_default("rs232_is_physical_device: no (network)");
    return true;
}

}  // namespace

// The result is never null: a bad index or an unset name gives an empty string.
const char *rs232drv_device_name(int device)
{
    return device >= 0 && device < RS232_NUM_DEVICES && device_names[device] != nullptr
               ? device_names[device]
               : "";
}

int rs232drv_device_baud(int device)
{
    return device >= 0 && device < RS232_NUM_DEVICES ? bauds[device] : 2400;
}

int rs232drv_device_ip232(int device)
{
    return device >= 0 && device < RS232_NUM_DEVICES ? ip232[device] : 0;
}

int rs232drv_resources_init(void)
{
    static const char *const factory[RS232_NUM_DEVICES] = {"/dev/ttyS0", "/dev/ttyS1",
                                                           "127.0.0.1:25232",
                                                           "|nc 127.0.0.1 25232"};
    static const int factory_baud[RS232_NUM_DEVICES] = {2400, 38400, 2400, 38400};
    for (int i = 0; i < RS232_NUM_DEVICES; i++) {
        // Settings count from 1 while the arrays count from 0: i = 2 registers RsDevice3,
        // RsDevice3Baud and RsDevice3ip232.
        std::string n = std::to_string(i + 1);
        const resource_string_t s[] = {
            {lib_keep_string("RsDevice" + n), factory[i], RES_SHARING_LOCAL, nullptr, &device_names[i],
             set_name, arg(i)},
            {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
        };
        const resource_int_t ints[] = {
            {lib_keep_string("RsDevice" + n + "Baud"), factory_baud[i], RES_SHARING_LOCAL, 0, &bauds[i],
             set_baud, arg(i)},
            {lib_keep_string("RsDevice" + n + "ip232"), 0, RES_SHARING_FIXED, 0, &ip232[i], set_ip232,
             arg(i)},
            {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
        };
        if (resources_register_string(s) < 0 || resources_register_int(ints) < 0) {
            return -1;
        }
    }
    return 0;
}

int rs232drv_cmdline_options_init(void)
{
    // Gets four rows per device and the end marker, 17 in all. For i = 1 the options are -rsdev2,
    // -rsdev2ip232, +rsdev2ip232 and -rsdev2baud.
    std::vector<cmdline_option_t> rows;
    for (int i = 0; i < RS232_NUM_DEVICES; i++) {
        std::string n = std::to_string(i + 1);
        const char *setting = lib_keep_string("RsDevice" + n);
        const char *ip = lib_keep_string("RsDevice" + n + "ip232");
        const char *baud = lib_keep_string("RsDevice" + n + "Baud");
        std::string o = ordinal[i];
        rows.push_back({lib_keep_string("-rsdev" + n), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr,
                        nullptr, setting, nullptr, "<Name>",
                        lib_keep_string("Specify name of " + o + " RS232 device"), nullptr});
        rows.push_back({lib_keep_string("-rsdev" + n + "ip232"), CMDLINE_SET_SETTING, 0, nullptr, nullptr,
                        ip, (resource_value_t)1, nullptr,
                        lib_keep_string("Enable IP232 protocol on " + o + " RS232 device"), nullptr});
        rows.push_back({lib_keep_string("+rsdev" + n + "ip232"), CMDLINE_SET_SETTING, 0, nullptr, nullptr,
                        ip, (resource_value_t)0, nullptr,
                        lib_keep_string("Disable IP232 protocol on " + o + " RS232 device"), nullptr});
        rows.push_back({lib_keep_string("-rsdev" + n + "baud"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM,
                        nullptr, nullptr, baud, nullptr, "<baudrate>",
                        lib_keep_string("Specify baudrate of " + o + " RS232 device"), nullptr});
    }
    // Only a pointer is passed on, without a count, so this row must come last to mark the end.
    rows.push_back(CMDLINE_LIST_END);
    return cmdline_register_options(rows.data());
}

void rs232drv_resources_shutdown(void)
{
    rs232drv_shutdown();
}

void rs232drv_init(void)
{
    rs232dev_init();
    rs232net_init();
}

// Closes what is open in both drivers, so handles from before a reset are no longer valid and the
// devices must be opened again.
void rs232drv_reset(void)
{
    rs232dev_reset();
    rs232net_reset();
}

void rs232drv_shutdown(void)
{
    for (char *&name : device_names) {
        lib_free(name);
        // Cleared so that a later lookup finds an unset name instead of freed memory.
        name = nullptr;
    }
}

int rs232drv_open(int device)
{
    if (device < 0 || device >= RS232_NUM_DEVICES) {
        return -1;
    }
    if (is_network(device)) {
        return rs232net_open(device);
    }
    int fd = rs232dev_open(device);
    // Slot 2 becomes 0x4002; a failure is returned unchanged and stays negative.
    return fd < 0 ? fd : fd | HOST_FLAG;
}

void rs232drv_close(int fd)
{
    // A handle of -1 has this bit set too: it reaches the host driver as -16385 and is rejected
    // there as out of range.
    if (fd & HOST_FLAG) {
        rs232dev_close(fd & ~HOST_FLAG);
    } else {
        rs232net_close(fd);
    }
}

int rs232drv_putc(int fd, uint8_t b)
{
    return (fd & HOST_FLAG) ? rs232dev_putc(fd & ~HOST_FLAG, b) : rs232net_putc(fd, b);
}

int rs232drv_getc(int fd, uint8_t *b)
{
    return (fd & HOST_FLAG) ? rs232dev_getc(fd & ~HOST_FLAG, b) : rs232net_getc(fd, b);
}

// A host handle gets -1. An open network handle stores DTR from bit 1 and, with IP232, tells the
// peer when it changes.
int rs232drv_set_status(int fd, int status)
{
    return (fd & HOST_FLAG) ? rs232dev_set_status(fd & ~HOST_FLAG, status)
                            : rs232net_set_status(fd, status);
}

// A host device gives a fixed 3. An open network device gives 7 without IP232; with it, 3 plus 4
// when DCD and DTR are both set, plus 8 for RI.
int rs232drv_get_status(int fd)
{
    return (fd & HOST_FLAG) ? rs232dev_get_status(fd & ~HOST_FLAG) : rs232net_get_status(fd);
}

void rs232drv_set_bps(int fd, unsigned int bps)
{
    if (fd & HOST_FLAG) {
        rs232dev_set_bps(fd & ~HOST_FLAG, bps);
    } else {
        rs232net_set_bps(fd, bps);
    }
}
