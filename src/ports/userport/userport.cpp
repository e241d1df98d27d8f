// The user port framework: the table of devices, the selection with its
// checks, the line routing to the active device and the "USERPORT" snapshot
// module.
#include "ports/userport/userport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/userport/userport_internal.h"
#include "ui/core/ui.h"

namespace {

// Keeps a table of device descriptors indexed by id and routes the port's lines to the selected
// one. Resource setup clears the table, registers the selection setting, and only then lets the
// machine and the devices register themselves. Selection, whether from the command line, the
// setting or a snapshot, runs through userport_set_device, which checks the newcomer and switches
// the old device off before the new one on. The line functions ask active() for the device, so
// they fall silent when the port is absent or id 0 is selected.
struct row_t {
    bool registered = false;
    userport_device_t device{};
};

row_t table[USERPORT_MAX_DEVICES];
// Indexes table without further checks, so it must stay within 0 to USERPORT_MAX_DEVICES - 1;
// userport_set_device enforces that.
int active_id = 0;
int present = 1;
void (*flag_callback)(uint8_t) = nullptr;
int reset_line = 0;

// Null covers three cases: port absent, nothing selected, or an unregistered row. Callers must
// still test the handler they want.
const userport_device_t *active(void)
{
    if (!present || active_id == 0 || !table[active_id].registered) {
        return nullptr;
    }
    return &table[active_id].device;
}

// Counts units 8 to 11 whose cable setting exists and is not zero; a machine without such a
// setting simply adds nothing.
int drive_parallel_cables(void)
{
    int n = 0;
    for (int unit = 8; unit <= 11; unit++) {
        int v = 0;
        std::string name = "Drive" + std::to_string(unit) + "ParallelCable";
        if (resources_exists(name.c_str()) && resources_get_int(name.c_str(), &v) >= 0 && v != 0) {
            n++;
        }
    }
    return n;
}

// Keeps the drives' cable settings in step with the selection. Choosing the cable device with no
// drive cable set brings a reminder, choosing id 0 clears the drive settings, and choosing another
// device while cables are set brings a warning. Messages wait until the machine has finished
// starting, so settings loaded at startup stay quiet; the clearing does not wait.
void remind_parallel_cable(int id)
{
    int cables = drive_parallel_cables();
    if (id == USERPORT_DEVICE_DRIVE_PAR_CABLE && cables == 0) {
        if (machine_init_finished()) {
            ui_message("Remember that you'll have to select a parallel cable in the drive settings.\n");
        }
    } else if (id == 0 && cables > 0) {
        for (int unit = 8; unit <= 11; unit++) {
            std::string name = "Drive" + std::to_string(unit) + "ParallelCable";
            if (resources_exists(name.c_str())) {
                resources_set_int(name.c_str(), 0);
            }
        }
    } else if (id != 0 && id != USERPORT_DEVICE_DRIVE_PAR_CABLE && cables > 0 && machine_init_finished()) {
        ui_message("Some drive(s) still have parallel cable enabled - remember you'll have to "
                   "change this setting back to parallel cable in order to use it\n");
    }
}

int userport_set_device(int id, void *)
{
    if (id < 0 || id >= USERPORT_MAX_DEVICES) {
        return -1;
    }
    // Selecting the current device again must not switch it off and on, which would drop its
    // state.
    if (id == active_id) {
        return 0;
    }
    const userport_device_t *next = &table[id].device;
    if (id != 0) {
        if (!table[id].registered) {
            ui_error("Selected userport device %d is not registered", id);
            return -1;
        }
        bool was_adapter = active_id != 0 && table[active_id].device.joystick_adapter_id != 0;
        // Only one joystick adapter may be active. If the outgoing device is itself an adapter the
        // check is skipped, because the slot in use is the one about to be given up.
        if (next->joystick_adapter_id != 0 && !was_adapter && joystick_adapter_get_id() != 0) {
            ui_error("Selected userport device %s is a joystick adapter, but joystick adapter %s "
                     "is already active.",
                     next->name, joystick_adapter_get_name());
            return -1;
        }
    }
    const userport_device_t &old = table[active_id].device;
    // The old device is switched off before the new one is switched on, and only after the checks
    // above, so a refused choice leaves the current device running.
    if (active_id != 0 && old.enable != nullptr) {
        old.enable(0);
    }
    if (id != 0 && next->enable != nullptr && next->enable(1) < 0) {
        return -1;
    }
    active_id = id;
    remind_parallel_cable(id);
    return 0;
}

// The setting stores into active_id, but changes go through the setter so that the devices are
// told.
const resource_int_t settings[] = {
    {"UserportDevice", 0, RES_SHARING_LOCAL, 0, &active_id, userport_set_device, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const struct {
    const char *name;
    int id;
} option_names[] = {
    {"none", 0},         {"printer", 1},      {"plotter", 1},           {"modem", 2},
    {"cga", 3},          {"cgajoy", 3},       {"cgajoystick", 3},       {"pet", 4},
    {"petjoy", 4},       {"petjoystick", 4},  {"oem", 6},               {"oemjoy", 6},
    {"oemjoystick", 6},  {"hit", 7},          {"dxs", 7},               {"hitjoy", 7},
    {"dxsjoy", 7},       {"hitjoystick", 7},  {"dxsjoystick", 7},       {"kingsoft", 8},
    {"kingsoftjoy", 8},  {"kingsoftjoystick", 8}, {"starbyte", 9},      {"starbytejoy", 9},
    {"starbytejoystick", 9}, {"dac", 12},     {"digimax", 13},          {"4bitsampler", 14},
    {"8bss", 15},        {"58321a", 16},      {"58321artc", 16},        {"58321rtc", 16},
    {"rtc58321a", 16},   {"rtc58321", 16},    {"ds1307", 17},           {"ds1307rtc", 17},
    {"rtcds1307", 17},   {"rtc1307", 17},     {"petscii", 18},          {"petsciisnes", 18},
    {"petsciisnespad", 18}, {"superpad", 19}, {"superpad64", 19},       {"parcable", 21},
    {"driveparcable", 21}, {"driveparallelcable", 21}, {"io", 22},      {"iosim", 22},
    {"iosimulation", 22}, {"wic64", 23},      {"space", 24},            {"spaceballs", 24},
};

// Names are tried before numbers, so "4bitsampler" gives 14 although it begins with a digit.
// Otherwise one or two digits are accepted: "7" selects 7, "123" fails here, and "99" passes here
// but lies outside the range userport_set_device allows. A null or empty parameter selects 0.
int option_device(const char *param, void *)
{
    std::string p = param != nullptr ? param : "";
    for (const auto &n : option_names) {
        if (p == n.name) {
            return resources_set_int("UserportDevice", n.id);
        }
    }
    if (p.size() > 2 || p.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return resources_set_int("UserportDevice", p.empty() ? 0 : atoi(p.c_str()));
}

// Built when asked for, so it lists the devices registered by then, for example "(0: None, 2:
// Userport RS232/Modem)". The text is duplicated because the local string ends with the function.
char *option_help(int)
{
    std::string text = "Set userport device (0: None";
    for (int id = 1; id < USERPORT_MAX_DEVICES; id++) {
        if (table[id].registered) {
            text += ", " + std::to_string(id) + ": " + table[id].device.name;
        }
    }
    text += ")";
    return lib_strdup(text.c_str());
}

}  // namespace

// Keeps just the FLAG handler and the reset-line property; the structure itself is not held on to.
int userport_port_register(userport_port_props_t *props)
{
    if (props == nullptr) {
        return -1;
    }
    flag_callback = props->set_flag;
    reset_line = props->has_reset;
    return 0;
}

// Id 0 is refused because it stands for no device. A name is required since the help text and the
// sorted list use it unchecked. The descriptor is copied, but the string behind its name is not
// and must outlive the table; a repeated id overwrites the earlier device.
int userport_device_register(int id, userport_device_t *device)
{
    if (id < 1 || id >= USERPORT_MAX_DEVICES || device == nullptr || device->name == nullptr) {
        return -1;
    }
    table[id].device = *device;
    table[id].registered = true;
    return 0;
}

// The table has to be cleared before any device registers, or its entry would be lost. Row 0 is
// filled in directly because userport_device_register rejects that id.
int userport_resources_init(void)
{
    for (row_t &r : table) {
        r = row_t{};
    }
    table[0].device.name = "None";
    table[0].registered = true;
    active_id = 0;
    if (resources_register_int(settings) < 0) {
        return -1;
    }
    machine_register_userport();
    return userport_devices_register();
}

// A handler is used instead of a plain setting so that names work as well as numbers.
int userport_cmdline_options_init(void)
{
    const cmdline_option_t rows[] = {
        {"-userportdevice", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM | CMDLINE_HELP_FUNC,
         option_device, nullptr, nullptr, nullptr, "<device>", nullptr, option_help},
        CMDLINE_LIST_END,
    };
    if (cmdline_register_options(rows) < 0) {
        return -1;
    }
    return userport_devices_cmdline_options_init();
}

void userport_resources_shutdown(void)
{
    userport_devices_shutdown();
}

// Cuts the lines off without touching the selection: active_id and the device's enabled state
// stay, so setting the flag again brings the same device back.
void userport_enable(int flag)
{
    present = flag != 0;
}

int userport_get_active_device(void)
{
    return active_id;
}

// Returns a new[] array that the caller must release with delete[]; the entry with id -1 marks its
// end. Names point at the devices' own strings. Unsorted, the order is by id.
struct userport_desc_s *userport_get_valid_devices(int sorted)
{
    std::vector<userport_desc_s> list;
    for (int id = 0; id < USERPORT_MAX_DEVICES; id++) {
        if (table[id].registered) {
            list.push_back({table[id].device.name, id, table[id].device.device_type});
        }
    }
    if (sorted) {
        std::stable_sort(list.begin(), list.end(), [](const userport_desc_s &a, const userport_desc_s &b) {
            // Orders by type, then by name; the stable sort leaves equal entries in id order.
            if (a.device_type != b.device_type) {
                return a.device_type < b.device_type;
            }
            return strcmp(a.name, b.name) < 0;
        });
    }
    auto *out = new userport_desc_s[list.size() + 1];
    std::copy(list.begin(), list.end(), out);
    out[list.size()] = {"", -1, -1};
    return out;
}

const char *userport_get_device_type_desc(int type)
{
    // Types 9 and 10 have no description, so callers must expect null for them as well as for
    // values outside 0 to 11.
    static const char *const names[] = {"None", "Printer", "Modem", "Parallel drive cable",
                                        "Joystick adapter", "Audio output", "Sampler",
                                        "Real-time clock", "WiFi modem", nullptr, nullptr,
                                        "Mouse adapter"};
    return type >= 0 && type <= 11 ? names[type] : nullptr;
}

// Forwarded only if the port was registered with a reset line; userport_powerup has no such
// condition.
void userport_reset(void)
{
    if (reset_line && active_id != 0 && table[active_id].registered
        && table[active_id].device.reset != nullptr) {
        table[active_id].device.reset();
    }
}

void userport_powerup(void)
{
    if (active_id != 0 && table[active_id].registered && table[active_id].device.powerup != nullptr) {
        table[active_id].device.powerup();
    }
}

// Runs the opposite way to the stores below: a device calls it to drive the machine's FLAG pin.
void userport_set_flag(uint8_t value)
{
    if (present && flag_callback != nullptr) {
        flag_callback(value);
    }
}

void userport_store_pbx(uint8_t value, int pulse)
{
    if (const userport_device_t *d = active(); d != nullptr && d->store_pbx != nullptr) {
        d->store_pbx(value, pulse);
    }
}

// Without a device or a handler, orig comes back unchanged, as in the other reads.
uint8_t userport_read_pbx(uint8_t orig)
{
    const userport_device_t *d = active();
    return d != nullptr && d->read_pbx != nullptr ? d->read_pbx(orig) : orig;
}

void userport_store_pa2(uint8_t value)
{
    if (const userport_device_t *d = active(); d != nullptr && d->store_pa2 != nullptr) {
        d->store_pa2(value);
    }
}

uint8_t userport_read_pa2(uint8_t orig)
{
    const userport_device_t *d = active();
    return d != nullptr && d->read_pa2 != nullptr ? d->read_pa2(orig) : orig;
}

void userport_store_pa3(uint8_t value)
{
    if (const userport_device_t *d = active(); d != nullptr && d->store_pa3 != nullptr) {
        d->store_pa3(value);
    }
}

uint8_t userport_read_pa3(uint8_t orig)
{
    const userport_device_t *d = active();
    return d != nullptr && d->read_pa3 != nullptr ? d->read_pa3(orig) : orig;
}

void userport_store_sp1(uint8_t value)
{
    if (const userport_device_t *d = active(); d != nullptr && d->store_sp1 != nullptr) {
        d->store_sp1(value);
    }
}

uint8_t userport_read_sp1(uint8_t orig)
{
    const userport_device_t *d = active();
    return d != nullptr && d->read_sp1 != nullptr ? d->read_sp1(orig) : orig;
}

void userport_store_sp2(uint8_t value)
{
    if (const userport_device_t *d = active(); d != nullptr && d->store_sp2 != nullptr) {
        d->store_sp2(value);
    }
}

uint8_t userport_read_sp2(uint8_t orig)
{
    const userport_device_t *d = active();
    return d != nullptr && d->read_sp2 != nullptr ? d->read_sp2(orig) : orig;
}

// Writes the presence flag and then the id, one byte each; ids stay below 64, so a byte is enough.
// The module is closed before the device adds its own data to the snapshot.
int userport_snapshot_write_module(struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "USERPORT", 1, 0);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, (uint8_t)present) < 0
        || snapshot_module_write_byte(m, (uint8_t)active_id) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    const userport_device_t &d = table[active_id].device;
    if (active_id != 0 && d.snapshot_write != nullptr && d.snapshot_write(s) < 0) {
        return -1;
    }
    return 0;
}

// Reads the fields in the order they were written, and lets the device load its data only after it
// has been selected.
int userport_snapshot_read_module(struct snapshot_s *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "USERPORT", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t flag = 0, id = 0;
    // The version is tested first, so no bytes are read from a module of another layout. Only a
    // version mismatch sets a specific error; a short read just fails.
    if (major != 1 || minor != 0 || snapshot_module_read_byte(m, &flag) < 0
        || snapshot_module_read_byte(m, &id) < 0) {
        if (major != 1 || minor != 0) {
            snapshot_set_error(snapshot_version_is_bigger(major, minor, 1, 0)
                                   ? SNAPSHOT_MODULE_HIGHER_VERSION
                                   : SNAPSHOT_MODULE_INCOMPATIBLE);
        }
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    present = flag != 0;
    // Going through the setting makes userport_set_device run, so the devices are switched off and
    // on as in a normal selection.
    resources_set_int("UserportDevice", id);
    const userport_device_t &d = table[active_id].device;
    if (active_id != 0 && d.snapshot_read != nullptr && d.snapshot_read(s) < 0) {
        return -1;
    }
    return 0;
}
