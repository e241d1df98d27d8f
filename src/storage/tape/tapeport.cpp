// The tape port bus and its device registry.
#include "storage/tape/tapeport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape_rtc.h"
#include "storage/tape/tapecart.h"
#include "ui/core/ui.h"

namespace {

// The registry is indexed by device id, and selected holds one such id per port, with 0 for None.
// A line change from the machine looks up the port's id and calls that descriptor; a line driven
// by a device skips the table and goes straight to the machine. An entry with a null name counts
// as not registered.
tapeport_device_t devices[TAPEPORT_MAX_DEVICES];
int selected[TAPEPORT_MAX_PORTS];
int port_count = 0;
// The 64 has a tape port; a model without one (the GS) switches it off.
int port_present = 1;

// Indexed by the device kinds 0 to 4, so the order must follow the TAPEPORT_DEVICE_TYPE_ defines.
const char *const kind_names[] = {"None", "Tape", "Storage", "Real-time clock", "Dongle"};

const char SNAP_MODULE_NAME[] = "TAPEPORT";
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;

// Gives null for a port out of range, for None and for an id that is not registered, so callers
// need only test the one operation they want to call.
const tapeport_device_t *device_of(int port)
{
    if (port < 0 || port >= TAPEPORT_MAX_PORTS) {
        return nullptr;
    }
    int id = selected[port];
    return id > 0 && devices[id].name != nullptr ? &devices[id] : nullptr;
}

// Whether a registered id may be selected on the port; shows why not.
bool device_fits(int port, int id)
{
    // None needs no descriptor and fits any port. Other ids index the table directly, so the
    // caller must already have kept them within 0 to 7.
    if (id == 0) {
        return true;
    }
    if (devices[id].name == nullptr) {
        ui_error("Selected tapeport device %d is not registered", id);
        return false;
    }
    // Port 0 needs mask bit 1 and port 1 needs mask bit 2: a device with port_mask 1 is refused on
    // port 1, because 1 & 2 is 0.
    if ((devices[id].machine_mask & TAPEPORT_MACHINE_ALL) == 0
        || (devices[id].port_mask & (1 << port)) == 0) {
        ui_error("Selected tapoport device %d is not valid for port %d", id, port);
        return false;
    }
    return true;
}

// The old device is switched off before the new one is switched on. The stored id changes last, so
// during both callbacks device_of still finds the old device. The id must have passed device_fits.
void switch_device(int port, int id)
{
    const tapeport_device_t *old = device_of(port);
    if (old != nullptr && old->enable != nullptr) {
        old->enable(port, 0);
    }
    if (id > 0 && devices[id].enable != nullptr) {
        devices[id].enable(port, 1);
    }
    selected[port] = id;
}

// The resource hands over the port in its pointer parameter, and the two arguments change places
// on the way to tapeport_set_device.
int set_tapeport_device(int id, void *param)
{
    return tapeport_set_device((int)(intptr_t)param, id);
}

const resource_int_t resources_int_port1[] = {
    {"TapePort1Device", TAPEPORT_DEVICE_DATASETTE, RES_SHARING_LOCAL, 0, &selected[0],
     set_tapeport_device, (void *)0},
    RESOURCE_INT_LIST_END};

const resource_int_t resources_int_port2[] = {
    {"TapePort2Device", TAPEPORT_DEVICE_DATASETTE, RES_SHARING_LOCAL, 0, &selected[1],
     set_tapeport_device, (void *)1},
    RESOURCE_INT_LIST_END};

int option_device(const char *param, void *extra)
{
    return tapeport_device_option(param, (int)(intptr_t)extra);
}

// Reads the registry at the time of the call, so the text names just the devices registered by
// then. The result is a new lib_strdup copy.
char *build_help(int port)
{
    std::string text = "Set Tapeport " + std::to_string(port + 1) + " device (0: None";
    tapeport_device_list_t *list = tapeport_get_device_list(port, 0);
    // Entry 0 of the list is None, which the text already holds, so the walk starts at entry 1 and
    // stops at the null name.
    for (tapeport_device_list_t *p = list + 1; p->name != nullptr; ++p) {
        text += ", " + std::to_string(p->id) + ": " + p->name;
    }
    lib_free(list);
    text += ")";
    return lib_strdup(text.c_str());
}

const cmdline_option_t cmdline_options_port1[] = {
    {"-tapeport1device", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM | CMDLINE_HELP_FUNC,
     option_device, (void *)0, nullptr, nullptr, "Device", nullptr, build_help},
    CMDLINE_LIST_END};

const cmdline_option_t cmdline_options_port2[] = {
    {"-tapeport2device", CMDLINE_CALL_HANDLER,
     CMDLINE_NEEDS_PARAM | CMDLINE_HELP_FUNC | CMDLINE_HELP_ARG(1), option_device, (void *)1,
     nullptr, nullptr, "Device", nullptr, build_help},
    CMDLINE_LIST_END};

}  // namespace

int tapeport_device_register(int id, const tapeport_device_t *device)
{
    if (id < 1 || id >= TAPEPORT_MAX_DEVICES || device == nullptr) {
        return -1;
    }
    // The descriptor is copied, so the caller's struct may go away, but the name it points to must
    // stay valid. Registering an id again replaces the old entry.
    devices[id] = *device;
    return 0;
}

int tapeport_resources_init(int amount)
{
    // Clearing the table comes first: a descriptor registered before this call is lost, so devices
    // must register afterwards.
    for (tapeport_device_t &d : devices) {
        d = tapeport_device_t{};
    }
    devices[0].name = "None";
    selected[0] = selected[1] = 0;
    // An amount of 5 becomes 2 and a negative one becomes 0, which leaves both port resources
    // unregistered.
    port_count = std::clamp(amount, 0, TAPEPORT_MAX_PORTS);
    if (port_count > 0 && resources_register_int(resources_int_port1) < 0) {
        return -1;
    }
    if (port_count > 1 && resources_register_int(resources_int_port2) < 0) {
        return -1;
    }
    (void)datasette_resources_init();
    if (tape_rtc_resources_init() < 0 || tapecart_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int tapeport_cmdline_options_init(void)
{
    if (port_count > 0 && cmdline_register_options(cmdline_options_port1) < 0) {
        return -1;
    }
    if (port_count > 1 && cmdline_register_options(cmdline_options_port2) < 0) {
        return -1;
    }
    if (tapecart_cmdline_options_init() < 0) {
        return -1;
    }
    return datasette_cmdline_options_init();
}

void tapeport_resources_shutdown(void)
{
    if (!port_present) {
        return;
    }
    // Goes through the registered devices, not the selected ones, so a device that was never
    // plugged in is shut down too.
    for (int id = 1; id < TAPEPORT_MAX_DEVICES; ++id) {
        if (devices[id].name != nullptr && devices[id].shutdown != nullptr) {
            devices[id].shutdown();
        }
    }
}

void tapeport_powerup(void)
{
    if (!port_present) {
        return;
    }
    // Unlike the shutdown, this reaches only the device selected on each port in use.
    for (int port = 0; port < port_count; ++port) {
        const tapeport_device_t *d = device_of(port);
        if (d != nullptr && d->reset != nullptr) {
            d->reset(port);
        }
    }
}

void tapeport_set_present(int flag)
{
    port_present = flag != 0;
}

int tapeport_is_enabled(void)
{
    return port_present;
}

// Tests against the number of ports set at init, while selecting a device accepts any port below
// TAPEPORT_MAX_PORTS.
int tapeport_valid_port(int port)
{
    return port >= 0 && port < port_count ? 1 : 0;
}

int tapeport_set_device(int port, int id)
{
    // The range test must come before device_fits, which uses the id as an index.
    if (id < 0 || id >= TAPEPORT_MAX_DEVICES || port < 0 || port >= TAPEPORT_MAX_PORTS) {
        return -1;
    }
    // Choosing the current device again succeeds without switching it off and on, so its state is
    // kept.
    if (id == selected[port]) {
        return 0;
    }
    if (!device_fits(port, id)) {
        return -1;
    }
    switch_device(port, id);
    return 0;
}

int tapeport_get_device(int port)
{
    return port >= 0 && port < TAPEPORT_MAX_PORTS ? selected[port] : 0;
}

int tapeport_device_option(const char *text, int port)
{
    if (text == nullptr) {
        return -1;
    }
    static const struct {
        const char *name;
        int id;
    } names[] = {{"none", TAPEPORT_DEVICE_NONE},        {"datasette", TAPEPORT_DEVICE_DATASETTE},
                 {"casette", TAPEPORT_DEVICE_DATASETTE}, {"tape", TAPEPORT_DEVICE_DATASETTE},
                 {"rtc", TAPEPORT_DEVICE_TAPE_RTC},      {"tapecart", TAPEPORT_DEVICE_TAPECART}};
    int id = -1;
    for (const auto &n : names) {
        if (strcmp(text, n.name) == 0) {
            id = n.id;
        }
    }
    if (id < 0) {
        // At most three digits are taken, which keeps atoi in range: "6" selects id 6, "1234" is
        // refused here, and "999" gets through but is refused by tapeport_set_device. An empty
        // text gives id 0.
        size_t len = strlen(text);
        if (len > 3 || strspn(text, "0123456789") != len) {
            return -1;
        }
        id = len == 0 ? 0 : atoi(text);
    }
    return tapeport_set_device(port, id);
}

tapeport_device_list_t *tapeport_get_device_list(int port, int sort)
{
    // Room for None, the seven other ids and an end mark. The zeroed memory provides the null name
    // that ends the list, so nothing has to write it.
    auto *list = static_cast<tapeport_device_list_t *>(
        lib_calloc(TAPEPORT_MAX_DEVICES + 1, sizeof(tapeport_device_list_t)));
    int n = 0;
    list[n++] = {devices[0].name != nullptr ? devices[0].name : "None", 0, 0};
    for (int id = 1; id < TAPEPORT_MAX_DEVICES; ++id) {
        const tapeport_device_t &d = devices[id];
        if (d.name != nullptr && (d.machine_mask & TAPEPORT_MACHINE_ALL) != 0
            && port >= 0 && port < TAPEPORT_MAX_PORTS && (d.port_mask & (1 << port)) != 0) {
            list[n++] = {d.name, id, d.device_type};
        }
    }
    if (sort) {
        // Sorting starts behind None to keep it first. Without sorting the devices stay in id
        // order.
        std::sort(list + 1, list + n, [](const tapeport_device_list_t &a,
                                         const tapeport_device_list_t &b) {
            if (a.device_type != b.device_type) {
                return a.device_type < b.device_type;
            }
            return strcmp(a.name, b.name) < 0;
        });
    }
    return list;
}

const char *tapeport_get_device_kind_name(int kind)
{
    return kind >= 0 && kind <= TAPEPORT_DEVICE_TYPE_DONGLE ? kind_names[kind] : nullptr;
}

// The three calls down to the device share one pattern: when the port has no device, or its
// descriptor lacks the operation, the change is dropped silently.
void tapeport_set_motor(int port, int flag)
{
    const tapeport_device_t *d = device_of(port);
    if (d != nullptr && d->set_motor != nullptr) {
        d->set_motor(port, flag);
    }
}

void tapeport_toggle_write_bit(int port, int write_bit)
{
    const tapeport_device_t *d = device_of(port);
    if (d != nullptr && d->toggle_write_bit != nullptr) {
        d->toggle_write_bit(port, write_bit);
    }
}

void tapeport_set_sense_out(int port, int sense)
{
    const tapeport_device_t *d = device_of(port);
    if (d != nullptr && d->set_sense_out != nullptr) {
        d->set_sense_out(port, sense);
    }
}

// In the calls up from a device the value comes first and the port last, the reverse of the
// machine calls they end in. Changes on port 1 are dropped.
void tapeport_trigger_flux_change(unsigned int on, int port)
{
    if (port == 0) {
        machine_trigger_flux_change(port, on);
    }
}

void tapeport_set_read_in(int val, int port)
{
    if (port == 0) {
        machine_set_tape_read_in(port, val);
    }
}

void tapeport_set_tape_sense(int sense, int port)
{
    if (port == 0) {
        machine_set_tape_sense(port, sense);
    }
}

void tapeport_set_write_in(int val, int port)
{
    if (port == 0) {
        machine_set_tape_write_in(port, val);
    }
}

void tapeport_set_motor_in(int val, int port)
{
    if (port == 0) {
        machine_set_tape_motor_in(port, val);
    }
}

int tapeport_snapshot_write_module(struct snapshot_s *s, int save_image)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_MODULE_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The second id is written only when two ports are in use. The reader applies the same test,
    // so both sides must run with the same port count to agree on the length.
    bool ok = snapshot_module_write_byte(m, (uint8_t)port_present) == 0
              && snapshot_module_write_byte(m, (uint8_t)selected[0]) == 0
              && (port_count < 2 || snapshot_module_write_byte(m, (uint8_t)selected[1]) == 0);
    // The close stands first in the test so that the module is closed even after a failed write.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    // Device state is written after the port module is closed, each device through its own
    // callback.
    for (int port = 0; port < port_count; ++port) {
        const tapeport_device_t *d = device_of(port);
        if (d != nullptr && d->write_snapshot != nullptr && d->write_snapshot(port, s, save_image) < 0) {
            return -1;
        }
    }
    return 0;
}

int tapeport_snapshot_read_module(struct snapshot_s *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, SNAP_MODULE_NAME, &major, &minor);
    if (m == nullptr) {
        // written without a tape port: the devices keep their state
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    if (snapshot_module_check_version(major, minor, SNAP_MAJOR, SNAP_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    uint8_t present = 0;
    uint8_t ids[TAPEPORT_MAX_PORTS] = {0, 0};
    bool ok = snapshot_module_read_byte(m, &present) == 0
              && snapshot_module_read_byte(m, &ids[0]) == 0
              && (port_count < 2 || snapshot_module_read_byte(m, &ids[1]) == 0);
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    // An id that is out of range or does not fit the port is passed over, and the port keeps its
    // present device without failing the load.
    for (int port = 0; port < port_count; ++port) {
        int id = ids[port];
        if (id < TAPEPORT_MAX_DEVICES && id != selected[port] && device_fits(port, id)) {
            switch_device(port, id);
        }
    }
    // Needs the selection restored above, because device_of decides whose read_snapshot runs.
    for (int port = 0; port < port_count; ++port) {
        const tapeport_device_t *d = device_of(port);
        if (d != nullptr && d->read_snapshot != nullptr && d->read_snapshot(port, s) < 0) {
            return -1;
        }
    }
    return 0;
}
