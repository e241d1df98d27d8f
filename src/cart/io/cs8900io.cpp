// The CS8900a's owner: one holder at a time, the host interface and its
// settings, and the forwarded register accesses.
#include "cart/io/cs8900io.h"

#include <cstring>
#include <string>

#include "chips/net/cs8900.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/net/rawnet.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"

namespace {

bool enabled = false;
bool pending = false;
bool initialised = false;
log_t glue_log = LOG_DEFAULT;
const char *owner = nullptr;
int ethernet_disabled = 0;
char *interface_name = nullptr;
char *default_interface = nullptr;
bool options_registered = false;

void activation_failed_dialog(void)
{
    const char *n = interface_name != nullptr ? interface_name : "";
    ui_error("Failed to initialize ethernet cartridge emulation using the system interface "
             "'%s'.\n\nTroubleshooting:\n\n - is '%s' the correct system interface for ethernet "
             "cartridge emulation? If not, you need to change the ethernet device settings;\n\n"
             " - if you are on Windows, make sure the pcap DLL is installed;\n\n - if you are on "
             "Unix, make sure to either have TUN/TAP support, or that you have the permissions "
             "to use raw net (if using libpcap);\n\n - if you are on MacOS, you're on your own.",
             n, n);
}

// Opens the interface for the holder: 0 on success; -2 (the interface
// cannot be opened) also disables the controller until the name changes.
// A failure leaves the hold with its holder, whose device stays on the bus
// until it lets go: another device taking the controller meanwhile would
// have its hold ended by the first one's release.
int activate(void)
{
    int result = cs8900_activate(interface_name != nullptr ? interface_name : "");
    if (result == -2) {
        ethernet_disabled = 1;
        log_error(glue_log, "cannot open the host interface '%s'",
                  interface_name != nullptr ? interface_name : "");
        activation_failed_dialog();
    }
    return result;
}

// A name whose interface does not open is refused: the holder goes on with
// the interface it had.
int set_interface(const char *name, void *param)
{
    (void)param;
    if (name == nullptr) {
        name = "";
    }
    if (interface_name != nullptr && strcmp(name, interface_name) == 0) {
        return 0;
    }
    std::string before = interface_name != nullptr ? interface_name : "";
    util_string_set(&interface_name, name);
    ethernet_disabled = 0;
    if (!enabled || pending) {
        return 0;
    }
    if (cs8900_is_active() && cs8900_deactivate() < 0) {
        util_string_set(&interface_name, before.c_str());
        return -1;
    }
    if (activate() == 0) {
        cs8900_reset();
        return 0;
    }
    util_string_set(&interface_name, before.c_str());
    if (cs8900_activate(interface_name) == 0) {
        ethernet_disabled = 0;
        cs8900_reset();
    }
    return -1;
}

int set_disabled(int value, void *param)
{
    (void)value;
    (void)param;
    return 0;
}

const resource_int_t resources_int[] = {
    {"ETHERNET_DISABLED", 0, RES_SHARING_LOCAL, 0, &ethernet_disabled, set_disabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-ethernetioif", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "ETHERNET_INTERFACE", nullptr, "<Name>", "Set the system ethernet interface", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int cs8900io_resources_init(void)
{
    // Shared by every cartridge with the chip: registered once per
    // settings registry (a new registry has none of them).
    if (resources_exists("ETHERNET_INTERFACE")) {
        return 0;
    }
    if (rawnet_resources_init() < 0) {
        return -1;
    }
    lib_free(default_interface);
    default_interface = rawnet_get_standard_interface();
    if (default_interface == nullptr) {
        default_interface = lib_strdup("eth0");
    }
    const resource_string_t resources_string[] = {
        {"ETHERNET_INTERFACE", default_interface, RES_SHARING_LOCAL, nullptr, &interface_name,
         set_interface, nullptr},
        RESOURCE_STRING_LIST_END};
    if (resources_register_string(resources_string) < 0
        || resources_register_int(resources_int) < 0) {
        return -1;
    }
    util_string_set(&interface_name, default_interface);
    return 0;
}

int cs8900io_cmdline_options_init(void)
{
    if (rawnet_cmdline_options_init() < 0) {
        return -1;
    }
    if (options_registered) {
        return 0;
    }
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    options_registered = true;
    return 0;
}

void cs8900io_resources_shutdown(void)
{
    cs8900_shutdown();
    lib_free(interface_name);
    interface_name = nullptr;
    lib_free(default_interface);
    default_interface = nullptr;
    rawnet_resources_shutdown();
}

void cs8900io_init(void)
{
    if (initialised) {
        return;
    }
    glue_log = log_open("CS8900 I/O");
    rawnet_set_should_accept_func(cs8900_should_accept);
    if (cs8900_init() < 0) {
        enabled = false;
        ethernet_disabled = 1;
        pending = false;
        owner = nullptr;
    }
    if (pending) {
        pending = false;
        activate();
    }
    initialised = true;
}

int cs8900io_enable(const char *owner_name)
{
    if (ethernet_disabled) {
        return -1;
    }
    if (enabled) {
        ui_error("CS8900 already in use by %s.", owner != nullptr ? owner : "");
        return -1;
    }
    if (!initialised) {
        pending = true;
    } else {
        if (activate() < 0) {
            return -1;
        }
        cs8900_reset();
    }
    enabled = true;
    owner = owner_name;
    return 0;
}

// The hold ends also while the controller is disabled: the holder may
// have kept it through a failed interface.
int cs8900io_disable(void)
{
    if (!enabled) {
        return 0;
    }
    enabled = false;
    if (!pending && initialised && cs8900_is_active() && cs8900_deactivate() < 0) {
        return -1;
    }
    pending = false;
    owner = nullptr;
    return 0;
}

void cs8900io_reset(void)
{
    if (enabled && !pending) {
        cs8900_reset();
    }
}

void cs8900io_store(uint16_t reg, uint8_t value)
{
    if (!ethernet_disabled) {
        cs8900_store(reg, value);
    }
}

uint8_t cs8900io_read(uint16_t reg)
{
    return ethernet_disabled ? 0 : cs8900_read(reg);
}

uint8_t cs8900io_peek(uint16_t reg)
{
    return ethernet_disabled ? 0 : cs8900_peek(reg);
}

int cs8900io_dump(void)
{
    return cs8900_dump();
}

const char *cs8900io_owner(void)
{
    return enabled ? owner : nullptr;
}
