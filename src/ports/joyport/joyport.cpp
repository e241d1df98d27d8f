// Control ports: device and port registration, the settings and options that
// select each port's device, and the checks a selection must pass.
#include "ports/joyport/joyport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport_internal.h"
#include "ports/joyport/joyport_pads.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/lightpen.h"
#include "ports/joyport/mouse_internal.h"
#include "ports/joyport/paddles.h"
#include "ui/core/ui.h"

// Holds the tables of ports and devices and the device selected on each port, all in this one
// shared state. Ports have to be registered before joyport_resources_init, because settings are
// made only for named ports and device registration looks at the ports' pot lines. Settings,
// command-line options and clearing all change a selection through joyport_set_device, which
// checks the request, switches the old device off and the new one on, then records the id. The
// device lists are filtered by joyport_device_is_valid_for_port, a separate test that
// joyport_set_device does not call.
joyport_state_t joyport;

namespace {

// The devices this machine registers, in registration order.
struct device_row_t {
    int id;
    // Any of the three functions may be null, and the loops then skip it; a negative result from
    // either init function stops the loop and fails the whole step.
    int (*resources_init)(void);
    void (*resources_shutdown)(void);
    int (*cmdline_options_init)(void);
};
const device_row_t device_rows[] = {
    {JOYPORT_ID_JOYSTICK, joystick_joyport_register, nullptr, nullptr},
    {JOYPORT_ID_PADDLES, paddles_resources_init, nullptr, nullptr},
    {3, mouse_1351_register, nullptr, nullptr},
    {4, mouse_neos_register, nullptr, nullptr},
    {5, mouse_quadrature_register, nullptr, nullptr},
    {JOYPORT_ID_KOALAPAD, koalapad_resources_init, nullptr, nullptr},
    {11, lightpen_resources_init, nullptr, nullptr},
    {18, joyport_sampler_resources_init, nullptr, nullptr},
    {20, bbrtc_resources_init, bbrtc_resources_shutdown, bbrtc_cmdline_options_init},
    {22, keypads_resources_init, nullptr, nullptr},
    {30, joyport_snes_resources_init, nullptr, nullptr},
    {32, joyport_adapters_resources_init, nullptr, nullptr},
    {33, inception_resources_init, nullptr, nullptr},
    {36, protopad_resources_init, nullptr, nullptr},
    {37, io_sim_resources_init, nullptr, nullptr},
    {JOYPORT_ID_MICROFLYTE, microflyte_resources_init, nullptr, nullptr},
    {JOYPORT_ID_POWERPAD, powerpad_resources_init, nullptr, nullptr},
};

// Devices that may sit on several ports at once and skip the attach checks.
bool is_multi_device(int id)
{
    // Joysticks (1) on both control ports pass because of this list. The adapter test at the end
    // of check_attach still applies to these ids.
    static const int multi[] = {1, 2, 20, 30, 36, 37};
    return std::find(std::begin(multi), std::end(multi), id) != std::end(multi);
}

const char *resource_name(int resource_id)
{
    switch (resource_id) {
    case JOYPORT_RES_ID_MOUSE:
        return "host mouse";
    case JOYPORT_RES_ID_SAMPLER:
        return "host sampler (audio input device)";
    default:
        return "Unknown joyport resource";
    }
}

bool port_present(int port)
{
    // The range test comes first, so the table is indexed only with a port it accepts; a missing
    // name marks an absent port.
    return joyport_port_ok(port) && joyport.ports[port].name != nullptr;
}

// Steps 5a-5c and 6 of a selection: 0, or -1 after the error dialog.
int check_attach(int port, int id)
{
    const joyport_device_t &dev = joyport.devices[id];
    const char *port_name = joyport.ports[port].name;
    if (!is_multi_device(id)) {
        for (int p = 0; p < JOYPORT_MAX_PORTS; ++p) {
            // Id 35 is exempt from this duplicate test only, and still goes through the resource
            // and light-pen tests below.
            if (p != port && joyport.current[p] == id && id != 35) {
                ui_error("Selected control port device %s on %s is already attached to %s",
                         dev.name, port_name, joyport.ports[p].name);
                return -1;
            }
        }
        // Devices that use no host input must skip this loop: empty ports hold device 0, whose
        // resource is also none, and would otherwise count as a conflict.
        if (dev.resource_id != JOYPORT_RES_ID_NONE) {
            for (int p = 0; p < JOYPORT_MAX_PORTS; ++p) {
                if (p != port && joyport.devices[joyport.current[p]].resource_id == dev.resource_id) {
                    ui_error("Selected control port device %s on %s uses same host input resource "
                             "(%s) as the device attached to %s",
                             dev.name, port_name, resource_name(dev.resource_id),
                             joyport.ports[p].name);
                    return -1;
                }
            }
        }
        if (dev.is_lightpen && !joyport.ports[port].has_lightpen) {
            ui_error("Selected control port device %s cannot be attached to %s", dev.name,
                     port_name);
            return -1;
        }
    }
    // An adapter may replace another on the same port, since the old one is disabled before the
    // new one is enabled. The selection is refused only when this port holds no adapter while one
    // is active elsewhere.
    if (dev.joystick_adapter_id != 0
        && joyport.devices[joyport.current[port]].joystick_adapter_id == 0
        && joyport.adapter_id != 0) {
        ui_error("Selected control port device %s is a joystick adapter, but joystick adapter %s "
                 "is already active.",
                 dev.name, joyport.adapter_name);
        return -1;
    }
    return 0;
}

int set_joyport_device(int id, void *param)
{
    // The port number travels inside the pointer-sized parameter, packed that way when the setting
    // was registered.
    return joyport_set_device((int)(intptr_t)param, id);
}

// "JoyPort1Device" ... "JoyPort10Device"; names live as long as the program.
char setting_names[JOYPORT_MAX_PORTS][20];
// The longest possible name, "-controlport11device", takes 20 characters plus the terminator, so
// 24 bytes are enough.
char option_names[JOYPORT_MAX_PORTS][24];

struct cmdline_name_t {
    const char *name;
    int id;
};
// Several spellings may map to one id. The match is exact and case-sensitive.
const cmdline_name_t cmdline_names[] = {
    {"none", 0}, {"joy", 1}, {"joystick", 1}, {"paddles", 2}, {"1351", 3}, {"1351mouse", 3},
    {"neos", 4}, {"neosmouse", 4}, {"amiga", 5}, {"amigamouse", 5}, {"cx22", 6},
    {"cx22mouse", 6}, {"st", 7}, {"atarist", 7}, {"stmouse", 7}, {"ataristmouse", 7},
    {"smart", 8}, {"smartmouse", 8}, {"micromys", 9}, {"micromysmouse", 9}, {"koala", 10},
    {"koalapad", 10}, {"lpup", 11}, {"lightpenup", 11}, {"lpleft", 12}, {"lightpenleft", 12},
    {"lpdatel", 13}, {"lightpendatel", 13}, {"datellightpen", 13}, {"magnum", 14},
    {"stack", 15}, {"slr", 15}, {"lpinkwell", 16}, {"lightpeninkwell", 16},
    {"inkwelllightpen", 16}, {"2bitsampler", 18}, {"4bitsampler", 19}, {"bbrtc", 20},
    {"coplin", 22}, {"coplinkp", 22}, {"coplinkeypad", 22}, {"cx85", 24}, {"cx85kp", 24},
    {"cx85keypad", 24}, {"rushware", 25}, {"rushwarekp", 25}, {"rushwarekeypad", 25},
    {"cx21", 26}, {"cx21kp", 26}, {"cx21keypad", 26}, {"trapthem", 30}, {"trapthemsnes", 30},
    {"trapthemsnespad", 30}, {"ninja", 31}, {"ninjasnes", 31}, {"ninjasnespad", 31},
    {"spaceballs", 32}, {"inception", 33}, {"multijoy", 34}, {"protopad", 36}, {"io", 37},
    {"iosim", 37}, {"iosimulation", 37}, {"mfjoy", 38}, {"mfjoystick", 38},
};

int cmdline_device(const char *param, void *extra)
{
    return set_joyport_cmdline_device(param, (int)(intptr_t)extra);
}

char *joyport_help(int port)
{
    // The result is newly allocated, and ownership passes to the caller.
    return build_joyport_string(port);
}

}  // namespace

int joyport_port_register(int port, const joyport_port_t *props)
{
    if (!joyport_port_ok(port) || props == nullptr) {
        return -1;
    }
    // Registering port 0 wipes the whole table, so it has to come first; ports registered before
    // it would be lost.
    if (port == 0) {
        std::fill(std::begin(joyport.ports), std::end(joyport.ports), joyport_port_t{});
    }
    joyport.ports[port] = *props;
    return 0;
}

int joyport_device_register(int id, const joyport_device_t *device)
{
    // Id 0 is refused because it is the "None" entry that joyport_resources_init fills in itself.
    if (id < 1 || id >= JOYPORT_MAX_DEVICES || device == nullptr) {
        return -1;
    }
    // A negative value means not yet worked out. The answer is computed at the first device
    // registration and then kept, so ports added later do not change it.
    if (joyport.some_port_has_pots < 0) {
        joyport.some_port_has_pots = 0;
        for (const joyport_port_t &p : joyport.ports) {
            joyport.some_port_has_pots |= p.has_pot ? 1 : 0;
        }
    }
    bool has_pots = device->read_potx != nullptr || device->read_poty != nullptr;
    // A device that depends on pot lines is left out when no port has them, yet 0 is returned so
    // that start-up goes on. Its table entry keeps a null name, and selecting it is then reported
    // as not registered.
    if (!joyport.some_port_has_pots && has_pots && !device->pot_optional) {
        return 0;
    }
    joyport.devices[id] = *device;
    return 0;
}

int joyport_resources_init(void)
{
    std::fill(std::begin(joyport.devices), std::end(joyport.devices), joyport_device_t{});
    // The name makes id 0 a registered entry, so it shows up in the lists of valid devices.
    joyport.devices[0].name = "None";
    std::fill(std::begin(joyport.current), std::end(joyport.current), 0);
    for (int port = JOYPORT_MAX_PORTS - 1; port >= 0; --port) {
        if (!port_present(port)) {
            continue;
        }
        snprintf(setting_names[port], sizeof setting_names[port], "JoyPort%dDevice", port + 1);
        // Each setting has the joystick as its default, while the stored selection starts at 0.
        // The port goes along as the parameter for set_joyport_device.
        const resource_int_t rows[] = {
            {setting_names[port], JOYPORT_ID_JOYSTICK, RES_SHARING_LOCAL, 0, &joyport.current[port],
             set_joyport_device, (void *)(intptr_t)port},
            {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
        };
        if (resources_register_int(rows) < 0) {
            return -1;
        }
    }
    for (const device_row_t &row : device_rows) {
        if (row.resources_init != nullptr && row.resources_init() < 0) {
            return -1;
        }
    }
    return 0;
}

int joyport_cmdline_options_init(void)
{
    for (int port = 0; port < JOYPORT_MAX_PORTS; ++port) {
        if (!port_present(port)) {
            continue;
        }
        snprintf(option_names[port], sizeof option_names[port], "-controlport%ddevice", port + 1);
        // The port is passed twice: in the flags for joyport_help, and as the extra value for
        // cmdline_device.
        const cmdline_option_t rows[] = {
            {option_names[port], CMDLINE_CALL_HANDLER,
             CMDLINE_NEEDS_PARAM | CMDLINE_HELP_FUNC | CMDLINE_HELP_ARG(port), cmdline_device,
             (void *)(intptr_t)port, nullptr, nullptr, "Device", nullptr, joyport_help},
            CMDLINE_LIST_END,
        };
        if (cmdline_register_options(rows) < 0) {
            return -1;
        }
    }
    for (const device_row_t &row : device_rows) {
        if (row.cmdline_options_init != nullptr && row.cmdline_options_init() < 0) {
            return -1;
        }
    }
    return 0;
}

void joyport_resources_shutdown(void)
{
    for (const device_row_t &row : device_rows) {
        if (row.resources_shutdown != nullptr) {
            row.resources_shutdown();
        }
    }
}

int joyport_set_device(int port, int id)
{
    // Ids below 0 would index before the table: refused like those past it.
    if (!joyport_port_ok(port) || !joyport_id_ok(id)) {
        return -1;
    }
    // Selecting the current device again succeeds without running the checks or its enable
    // function a second time. It also means that None on an absent port that holds nothing returns
    // 0 without a dialog.
    if (id == joyport.current[port]) {
        return 0;
    }
    if (!port_present(port)) {
        ui_error("Selected port (%d) is not present on this emulator", port);
        return -1;
    }
    // None skips the registration and attach checks, so a present port can be emptied whatever the
    // other ports hold.
    if (id != JOYPORT_ID_NONE) {
        if (joyport.devices[id].name == nullptr) {
            ui_error("Selected control port device %d is not registered", id);
            return -1;
        }
        if (check_attach(port, id) < 0) {
            return -1;
        }
    }
    // All refusals lie above this point, so a rejected request leaves the old device running. The
    // old device is disabled before the new one is enabled, so that anything both need is released
    // first.
    const joyport_device_t &old_dev = joyport.devices[joyport.current[port]];
    if (old_dev.enable != nullptr) {
        old_dev.enable(port, 0);
    }
    if (old_dev.hook != nullptr) {
        joystick_set_hook(port, 0, 0);
    }
    const joyport_device_t &new_dev = joyport.devices[id];
    if (new_dev.enable != nullptr) {
        new_dev.enable(port, id);
    }
    if (new_dev.hook != nullptr) {
        joystick_set_hook(port, 1, new_dev.hook_mask);
    }
    // Written last: during both enable calls joyport_get_device still reports the old id for this
    // port.
    joyport.current[port] = id;
    return 0;
}

int joyport_get_device(int port)
{
    // A port out of range reads as holding no device, so callers need no range test of their own.
    return joyport_port_ok(port) ? joyport.current[port] : JOYPORT_ID_NONE;
}

int set_joyport_cmdline_device(const char *text, int port)
{
    if (text == nullptr) {
        return -1;
    }
    // Names are tried before numbers because some consist of digits: "1351" selects id 3 and is
    // not read as device number 1351.
    for (const cmdline_name_t &n : cmdline_names) {
        if (strcmp(n.name, text) == 0) {
            return joyport_set_device(port, n.id);
        }
    }
    long id = 0;
    // Only plain decimal digits pass, so "-1" and " 3" are refused. "20" builds up as 2, then 2 *
    // 10 + 0 = 20.
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return -1;
        }
        id = id * 10 + (*c - '0');
        if (id > INT_MAX) {
            return -1;  // a digit string past int is no id
        }
    }
    return joyport_set_device(port, (int)id);
}

// Judges only whether the device suits the port's wiring and the active adapter. Conflicts with
// devices on other ports are left to check_attach.
int joyport_device_is_valid_for_port(int port, int id)
{
    if (!joyport_port_ok(port) || !joyport_id_ok(id)) {
        return 0;
    }
    const joyport_port_t &p = joyport.ports[port];
    const joyport_device_t &d = joyport.devices[id];
    if (d.needs_native_feature && !p.native_feature) {
        return 0;
    }
    if (d.is_lightpen && !p.has_lightpen) {
        return 0;
    }
    // A device that reads pots needs them wired on this very port, unless it declares them
    // optional.
    if ((d.read_potx != nullptr || d.read_poty != nullptr) && !p.has_pot && !d.pot_optional) {
        return 0;
    }
    if ((d.joystick_adapter_id != 0 || id == 35) && !p.has_adapter_support) {
        return 0;
    }
    // With a SNES adapter active, the adapter ports offer only None and the joystick entry, which
    // the list then shows as "SNES Pad".
    if (port >= 2 && joystick_adapter_is_snes() && id > 1) {
        return 0;
    }
    if (d.output_bits != 0) {
        if (!p.has_output_support) {
            return 0;
        }
        // On an adapter port with an adapter active, the adapter's own check must also accept the
        // output bits; having no check function counts as a refusal.
        if (port >= 2 && joyport.adapter_id != 0
            && (joyport.adapter_output_check == nullptr
                || !joyport.adapter_output_check(port, d.output_bits))) {
            return 0;
        }
    }
    // The I/O simulation fits only the two control ports, indexes 0 and 1.
    if (d.device_type == JOYPORT_DEVICE_IO_SIMULATION && port > 1) {
        return 0;
    }
    return 1;
}

// Returns a newly allocated array that the caller releases with lib_free. The names in it are
// borrowed pointers, not copies.
joyport_desc_t *joyport_get_valid_devices(int port, int sort)
{
    std::vector<joyport_desc_t> list;
    for (int id = 0; id < JOYPORT_MAX_DEVICES; ++id) {
        const joyport_device_t &d = joyport.devices[id];
        if (d.name == nullptr || !joyport_device_is_valid_for_port(port, id)) {
            continue;
        }
        const char *name = d.name;
        if (id == JOYPORT_ID_JOYSTICK && port >= 2) {
            uint8_t a = joyport.adapter_id;
            // Adapter ids 0, 1 and 5 to 7 give "Joystick", 2 to 4 "SNES Pad" and 8 upwards
            // "Unknown joystick". For example, 3 fails the first test and passes a <= 4.
            name = a <= 1 || (a >= 5 && a <= 7) ? "Joystick" : a <= 4 ? "SNES Pad" : "Unknown joystick";
        }
        list.push_back({name, id, d.device_type});
    }
    // Sorted lists are grouped by device type and ordered by name within a type; otherwise entries
    // stay in id order.
    if (sort) {
        std::stable_sort(list.begin(), list.end(), [](const joyport_desc_t &a, const joyport_desc_t &b) {
            if (a.device_type != b.device_type) {
                return a.device_type < b.device_type;
            }
            return strcmp(a.name, b.name) < 0;
        });
    }
    // The end marker is added after sorting, because the comparison passes names to strcmp and
    // must not meet a null one.
    list.push_back({nullptr, 0, 0});
    auto *out = static_cast<joyport_desc_t *>(lib_calloc(list.size(), sizeof(joyport_desc_t)));
    std::copy(list.begin(), list.end(), out);
    return out;
}

char *build_joyport_string(int port)
{
    // The "?" keeps a null port name out of the string. The text grows into a form such as "(0:
    // None, 1: Joystick, 2: ...)", with None written here and skipped in the loop.
    std::string text = std::string("Set ") + (port_present(port) ? joyport.ports[port].name : "?")
                       + " device (0: None";
    joyport_desc_t *list = joyport_get_valid_devices(port, 0);
    for (joyport_desc_t *e = list; e->name != nullptr; ++e) {
        if (e->id != JOYPORT_ID_NONE) {
            text += ", " + std::to_string(e->id) + ": " + e->name;
        }
    }
    // The list can go now because its names have already been copied into the text.
    lib_free(list);
    text += ")";
    return lib_strdup(text.c_str());
}

const char *joyport_get_port_name(int port)
{
    // The result may also be null for a port within range, when no port was registered there.
    return joyport_port_ok(port) ? joyport.ports[port].name : nullptr;
}

int joyport_port_has_pot(int port)
{
    return joyport_port_ok(port) ? joyport.ports[port].has_pot : 0;
}

int joyport_port_is_active(int port)
{
    return joyport_port_ok(port) ? joyport.ports[port].active : 0;
}

void joyport_clear_devices(void)
{
    for (int port = 0; port < JOYPORT_MAX_PORTS; ++port) {
        // Only named ports are visited. Clearing goes through joyport_set_device so that each
        // attached device gets its disable call and its joystick hook is removed.
        if (port_present(port)) {
            joyport_set_device(port, JOYPORT_ID_NONE);
        }
    }
}
