// The raw Ethernet front and its architecture layer: the driver in use, the
// "ETHERNET_DRIVER" setting and "-ethernetiodriver" option, the driver
// listing and the capture-rights rule.
#include "framework/net/rawnet.h"

#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/net/rawnet_internal.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"

// Routes raw Ethernet calls to whichever driver is selected. The front functions forward to the
// architecture layer, which calls through the current driver's function table or returns a neutral
// result when there is none. Setting the driver name picks the table; activation then opens the
// host interface, and frames pass only while that succeeded. The log channel starts as LOG_ERR,
// meaning not opened yet, until rawnet_arch_init opens it. The state is shared by all callers and
// has no locking.
log_t rawnet_arch_log = LOG_ERR;

namespace {

// Null stands for the driver "none", which has no function table.
const rawnet_arch_driver_t *current_driver = nullptr;
// Whether the current driver has the host interface open.
bool driver_active = false;
// Owned here and registered as the setting's variable; it holds the name of the driver really
// chosen, which can differ from the name asked for.
char *ethernet_driver = nullptr;
// Next row to hand out, or -1 while no listing is open.
int enumdriver_index = -1;
// The pcap row is dropped for good once a listing is opened without rights.
bool pcap_listed = true;
bool options_registered = false;
rawnet_should_accept_t should_accept = nullptr;

struct driver_row_t {
    const char *name;
    const char *description;
};
// "none" must stay first: without rights the listing drops "pcap" by shortening the row count.
constexpr driver_row_t driver_rows[] = {{"none", "none"}, {"pcap", "PCAP"}};

int set_ethernet_driver(const char *name, void *param)
{
    (void)param;
    if (name == nullptr) {
        return -1;
    }
    // Choosing the current driver again returns early and so leaves an open interface open.
    if (current_driver != nullptr && strcmp(name, current_driver->name) == 0) {
        return 0;
    }
    if (strcmp(name, "none") == 0) {
        // Must come before the pointer is cleared, since deactivation goes through current_driver.
        rawnet_arch_driver_deactivate();
        current_driver = nullptr;
        util_string_set(&ethernet_driver, "none");
        return 0;
    }
    // A name that is unknown or not permitted falls back to the current driver. With "pcap" in
    // use, "abc" succeeds and the setting stays "pcap"; with no driver it fails.
    const rawnet_arch_driver_t *wanted = current_driver;
    if (strcmp(name, "pcap") == 0 && rawnet_pcap_allowed()) {
        wanted = &rawnet_pcap_driver;
    }
    if (wanted == nullptr) {
        return -1;
    }
    util_string_set(&ethernet_driver, wanted->name);
    const rawnet_arch_driver_t *before = current_driver;
    if (before == nullptr || before == wanted) {
        current_driver = wanted;
        return 0;
    }
    // Another driver takes over an open interface.
    bool was_active = driver_active;
    rawnet_arch_driver_deactivate();
    current_driver = wanted;
    if (!was_active) {
        return 0;
    }
    const char *interface_name = nullptr;
    resources_get_string("ETHERNET_INTERFACE", &interface_name);
    return rawnet_arch_driver_activate(interface_name != nullptr ? interface_name : "") ? 0 : -1;
}

const cmdline_option_t cmdline_options[] = {
    {"-ethernetiodriver", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "ETHERNET_DRIVER", nullptr, "<Name>", "Set the system ethernet driver", nullptr},
    CMDLINE_LIST_END};

}  // namespace

/* ------------------------------------------------------------------------ */
/* Front */

int rawnet_resources_init(void)
{
    return rawnet_arch_resources_init();
}

int rawnet_cmdline_options_init(void)
{
    return rawnet_arch_cmdline_options_init();
}

void rawnet_resources_shutdown(void)
{
    rawnet_arch_resources_shutdown();
}

void rawnet_set_should_accept_func(rawnet_should_accept_t func)
{
    should_accept = func;
}

int rawnet_enumadapter_open(void)
{
    return rawnet_arch_driver_enumadapter_open();
}

int rawnet_enumadapter(char **name, char **description)
{
    return rawnet_arch_driver_enumadapter(name, description);
}

int rawnet_enumadapter_close(void)
{
    return rawnet_arch_driver_enumadapter_close();
}

char *rawnet_get_standard_interface(void)
{
    return rawnet_arch_driver_get_standard_interface();
}

int rawnet_enumdriver_open(void)
{
    return rawnet_arch_enumdriver_open();
}

int rawnet_enumdriver(char **name, char **description)
{
    return rawnet_arch_enumdriver(name, description);
}

int rawnet_enumdriver_close(void)
{
    return rawnet_arch_enumdriver_close();
}

/* ------------------------------------------------------------------------ */
/* Architecture layer */

int rawnet_arch_resources_init(void)
{
    // Asked for by every Ethernet device: registered once per settings
    // registry (a new registry has none of them).
    if (resources_exists("ETHERNET_DRIVER")) {
        return 0;
    }
    // Built at run time because the factory value depends on the rights of the process.
    const resource_string_t resources_string[] = {
        {"ETHERNET_DRIVER", rawnet_arch_get_standard_driver(), RES_SHARING_LOCAL, nullptr,
         &ethernet_driver, set_ethernet_driver, nullptr},
        RESOURCE_STRING_LIST_END};
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    // Runs the setter directly so that current_driver and the setting's string agree from the
    // start.
    return set_ethernet_driver(rawnet_arch_get_standard_driver(), nullptr) < 0 ? -1 : 0;
}

int rawnet_arch_cmdline_options_init(void)
{
    if (options_registered) {
        return 0;
    }
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    // Set only after success, so a failed registration can be tried again.
    options_registered = true;
    return 0;
}

// Closes the interface first, then frees the name and clears the pointer, so that the setting's
// variable does not point to freed memory.
void rawnet_arch_resources_shutdown(void)
{
    rawnet_arch_driver_deactivate();
    lib_free(ethernet_driver);
    ethernet_driver = nullptr;
}

int rawnet_arch_init(void)
{
    if (rawnet_arch_log == LOG_ERR) {
        rawnet_arch_log = log_open("TFEARCH");
    }
    return 1;
}

void rawnet_arch_driver_pre_reset(void)
{
    if (current_driver != nullptr) {
        current_driver->pre_reset();
    }
}

void rawnet_arch_driver_post_reset(void)
{
    if (current_driver != nullptr) {
        current_driver->post_reset();
    }
}

// A null interface name or a missing driver returns 0 and leaves driver_active as it was;
// otherwise the flag follows the driver's result, so a failed activation also blocks frames.
int rawnet_arch_driver_activate(const char *interface_name)
{
    if (current_driver == nullptr || interface_name == nullptr) {
        return 0;
    }
    driver_active = current_driver->activate(interface_name) != 0;
    return driver_active ? 1 : 0;
}

void rawnet_arch_driver_deactivate(void)
{
    if (current_driver != nullptr) {
        // Called even when no interface is open, so a driver's deactivate must cope with that; the
        // pcap driver checks for an open capture.
        current_driver->deactivate();
    }
    driver_active = false;
}

void rawnet_arch_driver_set_mac(const uint8_t mac[6])
{
    if (current_driver != nullptr) {
        current_driver->set_mac(mac);
    }
}

void rawnet_arch_driver_set_hashfilter(const uint32_t hash_mask[2])
{
    if (current_driver != nullptr) {
        current_driver->set_hashfilter(hash_mask);
    }
}

void rawnet_arch_driver_recv_ctl(int broadcast, int individual, int multicast, int correct,
                                 int promiscuous, int hashfilter)
{
    if (current_driver != nullptr) {
        current_driver->recv_ctl(broadcast, individual, multicast, correct, promiscuous, hashfilter);
    }
}

void rawnet_arch_driver_line_ctl(int transmitter, int receiver)
{
    if (current_driver != nullptr) {
        current_driver->line_ctl(transmitter, receiver);
    }
}

void rawnet_arch_driver_transmit(int force, int onecoll, int inhibit_crc, int tx_pad_dis,
                                 int txlength, const uint8_t *txframe)
{
    // Frames need an active interface as well as a driver; the control calls above need only a
    // driver.
    if (current_driver != nullptr && driver_active) {
        current_driver->transmit(force, onecoll, inhibit_crc, tx_pad_dis, txlength, txframe);
    }
}

int rawnet_arch_driver_receive(uint8_t *buffer, int *len, rawnet_rx_flags_t *flags)
{
    // On this path the buffer, length and flags are left untouched, so callers must look at the
    // return value first.
    if (current_driver == nullptr || !driver_active) {
        return 0;
    }
    return current_driver->receive(buffer, len, flags);
}

int rawnet_arch_driver_enumadapter_open(void)
{
    return current_driver != nullptr ? current_driver->enumadapter_open() : 0;
}

int rawnet_arch_driver_enumadapter(char **name, char **description)
{
    return current_driver != nullptr ? current_driver->enumadapter(name, description) : 0;
}

int rawnet_arch_driver_enumadapter_close(void)
{
    return current_driver != nullptr ? current_driver->enumadapter_close() : 0;
}

char *rawnet_arch_driver_get_standard_interface(void)
{
    return current_driver != nullptr ? current_driver->get_standard_interface() : nullptr;
}

int rawnet_arch_enumdriver_open(void)
{
    enumdriver_index = 0;
    if (!rawnet_arch_has_capture_rights()) {
        pcap_listed = false;
    }
    return 1;
}

// After opening, successive calls give "none", then "pcap" if listed, then 0. That last call
// resets the index, so further calls return 0 until the listing is opened again. The caller owns
// both strings.
int rawnet_arch_enumdriver(char **name, char **description)
{
    int rows = pcap_listed ? 2 : 1;
    if (enumdriver_index < 0 || enumdriver_index >= rows) {
        enumdriver_index = -1;
        return 0;
    }
    *name = lib_strdup(driver_rows[enumdriver_index].name);
    *description = lib_strdup(driver_rows[enumdriver_index].description);
    enumdriver_index++;
    return 1;
}

int rawnet_arch_enumdriver_close(void)
{
    enumdriver_index = -1;
    return 1;
}

const char *rawnet_arch_get_standard_driver(void)
{
    return rawnet_arch_has_capture_rights() ? "pcap" : "none";
}

bool rawnet_arch_is_root(void)
{
    return geteuid() == 0;
}

bool rawnet_arch_has_capture_rights(void)
{
    if (rawnet_arch_is_root()) {
        return true;
    }
    // Process id 0 asks about the calling thread. Version 3 splits each capability set into 32-bit
    // words, and the kernel fills as many as the array below holds.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        // If the query fails, the rights count as missing.
        return false;
    }
    auto effective = [&data](int cap) {
        // CAP_NET_RAW is 13, so it is tested as bit 13 of word 0.
        return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
    };
    return effective(CAP_NET_RAW) && effective(CAP_NET_ADMIN);
}
