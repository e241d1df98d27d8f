// Joysticks: the settings and options of the key sets, of each port's input
// source and of autofire.
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick_host.h"
#include "ports/joyport/joystick_internal.h"

namespace {

// Names of the key-set slots, in the order the settings are registered.
struct slot_name_t {
    const char *name;
    // Second index into joy.keyset; it also goes into the setter's parameter.
    int slot;
};
// The sixteen names cover slots 0 to 15 once each, but not in table order. A name becomes part of
// a setting's name, so changing it renames the setting.
const slot_name_t slot_names[] = {
    {"NorthWest", 6}, {"North", 7}, {"NorthEast", 8}, {"East", 5}, {"SouthEast", 3},
    {"South", 2},     {"SouthWest", 1}, {"West", 4}, {"Fire", 0},  {"Fire2", 9},
    {"Fire3", 10},    {"Fire4", 11}, {"Fire5", 12}, {"Fire6", 13}, {"Fire7", 14},
    {"Fire8", 15},
};

// Texts handed to the registries live as long as the program.
void *arg(int v)
{
    return (void *)(intptr_t)v;
}

// Unpacks what joystick_resources_init packed as set << 8 | slot: for set 2, slot 9 the parameter
// is 0x209, which splits into 2 and 9. Neither part is range-checked, so the registration must
// supply valid indices.
int set_keyset(int value, void *param)
{
    int set = (int)(intptr_t)param >> 8;
    int slot = (int)(intptr_t)param & 0xff;
    joy.keyset[set][slot] = value;
    return 0;
}

// Unlike the other setters, this one gets the address of the variable as its parameter, not a
// number. A nonzero value is stored as 1.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value != 0;
    return 0;
}

// The parameter is the port counted from 0. Selection is left to the host code, and its result is
// returned as the setter's own, so a refusal there reaches whoever changed the setting.
int set_joystick_device(int value, void *param)
{
    return joystick_host_select((int)(intptr_t)param, value);
}

int set_autofire(int value, void *param)
{
    joy.autofire[(intptr_t)param] = value != 0;
    return 0;
}

int set_autofire_mode(int value, void *param)
{
    joy.autofire_mode[(intptr_t)param] = value != 0;
    return 0;
}

// A value outside 1 to 255 is refused and the old speed stays: 0 and 256 both return -1 without
// touching the array.
int set_autofire_speed(int value, void *param)
{
    if (value < 1 || value > 255) {
        return -1;
    }
    joy.autofire_speed[(intptr_t)param] = value;
    return 0;
}

// Wraps a single setting in the table form the registry takes; the row with the null name marks
// the end of the table.
int register_int(const char *name, int factory, int *variable, resource_set_func_int_t setter,
                 void *param)
{
    const resource_int_t rows[] = {
        {name, factory, RES_SHARING_LOCAL, 0, variable, setter, param},
        {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    return resources_register_int(rows);
}

// "native joystick port 1" or "joystick adapter port 1".
std::string port_words(int port)
{
    return port < 2 ? "native joystick port " + std::to_string(port + 1)
                    : "joystick adapter port " + std::to_string(port - 1);
}

// Prefix that keeps the option names of adapter ports apart from the native ones, since
// port_number starts again at 1 for them.
std::string extra(int port)
{
    return port < 2 ? "" : "extra";
}

// Number within the port's own group, matching the one in port_words: ports 0 and 1 give 1 and 2,
// port 2 gives 1 again.
int port_number(int port)
{
    return port < 2 ? port + 1 : port - 1;
}

// Has static storage, so the array passed to cmdline_register_options outlives the call that
// builds it.
std::vector<cmdline_option_t> options;

// A null param makes a plain switch that stores value; otherwise the option takes an argument and
// param is its help text. The name and help strings are temporaries at the call, so kept copies go
// into the table, while setting must already be a lasting string.
void add_setting_option(const std::string &name, const char *setting, resource_value_t value,
                        const char *param, const std::string &help)
{
    options.push_back({lib_keep_string(name), CMDLINE_SET_SETTING, param != nullptr ? CMDLINE_NEEDS_PARAM : 0,
                       nullptr, nullptr, setting, value, param, lib_keep_string(help), nullptr});
}

}  // namespace

// Registers the settings in a fixed sequence and stops with -1 at the first failure, leaving the
// earlier ones registered. The mapping settings come last, and their result becomes the result of
// the whole.
int joystick_resources_init(void)
{
    joy.keyset_enable = 1;
    for (int set = 1; set <= 2; ++set) {
        for (const slot_name_t &s : slot_names) {
            const char *name = lib_keep_string("KeySet" + std::to_string(set) + s.name);
            // The factory value 0 leaves each slot without a key. The name is built from set and
            // slot, for example "KeySet1NorthWest".
            if (register_int(name, 0, &joy.keyset[set][s.slot], set_keyset,
                             arg(set << 8 | s.slot)) < 0) {
                return -1;
            }
        }
    }
    if (register_int("KeySetEnable", 1, &joy.keyset_enable, set_flag, &joy.keyset_enable) < 0
        || register_int("JoyOpposite", 0, &joy.opposite_enable, set_flag, &joy.opposite_enable) < 0) {
        return -1;
    }
    for (int port = 0; port < JOYSTICK_NUM_PORTS; ++port) {
        // Set before the test for a missing port, so that ports without settings also hold a speed
        // within 1 to 255.
        joy.autofire_speed[port] = 10;
        if (joyport_get_port_name(port) == nullptr) {
            continue;
        }
        std::string n = std::to_string(port + 1);
        // Setting names count ports from 1 while the parameter counts from 0. Port 1 alone starts
        // with device 1, so "JoyDevice2" defaults to 1 and the others to 0.
        if (register_int(lib_keep_string("JoyDevice" + n), port == 1 ? 1 : 0, &joy.device[port],
                         set_joystick_device, arg(port)) < 0
            || register_int(lib_keep_string("JoyStick" + n + "AutoFire"), 0, &joy.autofire[port], set_autofire,
                            arg(port)) < 0
            || register_int(lib_keep_string("JoyStick" + n + "AutoFireMode"), 0, &joy.autofire_mode[port],
                            set_autofire_mode, arg(port)) < 0
            || register_int(lib_keep_string("JoyStick" + n + "AutoFireSpeed"), 10, &joy.autofire_speed[port],
                            set_autofire_speed, arg(port)) < 0) {
            return -1;
        }
    }
    // Both pots of each entry start at 0x80, the middle of the byte range, rather than at one end.
    for (auto &p : joy.axis_pot) {
        p[0] = p[1] = 0x80;
    }
    return joystick_mapping_resources_init();
}

int joystick_cmdline_options_init(void)
{
    // Emptied first so that a second call does not list each option twice.
    options.clear();
    add_setting_option("-joyopposite", "JoyOpposite", (resource_value_t)1, nullptr,
                       "Enable opposite joystick directions");
    add_setting_option("+joyopposite", "JoyOpposite", (resource_value_t)0, nullptr,
                       "Disable opposite joystick directions");
    add_setting_option("-keyset", "KeySetEnable", (resource_value_t)1, nullptr, "Enable keyset");
    add_setting_option("+keyset", "KeySetEnable", (resource_value_t)0, nullptr, "Disable keyset");
    for (int port = 0; port < JOYSTICK_NUM_PORTS; ++port) {
        if (joyport_get_port_name(port) == nullptr) {
            continue;
        }
        std::string n = std::to_string(port + 1);
        std::string k = std::to_string(port_number(port));
        std::string words = port_words(port);
        // The option carries the number within the port group, the setting the overall one: port 2
        // yields "-extrajoydev1", which sets "JoyDevice3". The range in the text is not enforced
        // here; the setter decides.
        add_setting_option("-" + extra(port) + "joydev" + k, lib_keep_string("JoyDevice" + n), nullptr,
                           "<0-13>",
                           "Set device for " + words
                               + " (0: None, 1: Numpad, 2: Keyset 1, 3: Keyset 2, 4: Analog "
                                 "joystick 0, 5: Analog joystick 1, 6: Analog joystick 2, 7: "
                                 "Analog joystick 3, 8: Analog joystick 4, 9: Analog joystick 5, "
                                 "10: Digital joystick 0, 11: Digital joystick 1, 12: USB joystick "
                                 "0, 13: USB joystick 1)");
        std::string stem = extra(port) + "joystick" + k + "autofire";
        const char *fire = lib_keep_string("JoyStick" + n + "AutoFire");
        // The minus and plus forms share one setting and differ in the stored value, 1 or 0.
        add_setting_option("-" + stem, fire, (resource_value_t)1, nullptr,
                           "Enable autofire for joystick/joypad in " + words);
        add_setting_option("+" + stem, fire, (resource_value_t)0, nullptr,
                           "Disable autofire for joystick/joypad in " + words);
        add_setting_option("-" + stem + "mode", lib_keep_string("JoyStick" + n + "AutoFireMode"), nullptr,
                           "<0-1>",
                           "Set autofire mode for joystick/joypad in " + words
                               + " (0: Autofire when fire button is pressed, 1: Permanently "
                                 "autofire (pressing fire overrides autofire)");
        add_setting_option("-" + stem + "speed", lib_keep_string("JoyStick" + n + "AutoFireSpeed"), nullptr,
                           "<1-255>",
                           "Set autofire speed for joystick/joypad in " + words
                               + " (amount of fire button presses per second)");
    }
    // The end marker must be the last entry, and data() is taken after it because a push may move
    // the array.
    options.push_back(CMDLINE_LIST_END);
    return cmdline_register_options(options.data());
}

void joystick_resources_shutdown(void)
{
}
