// The machine's settings and options, and the fixed orders in which every
// module registers its settings and options.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "c64/machine/c64_internal.h"
#include "c64/machine/c64_resources.h"
#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64export.h"
#include "c64/bus/c64glue.h"
#include "c64/bus/c64io.h"
#include "c64/machine/c64model.h"
#include "c64/memory/c64rom.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/c64memhacks.h"
#include "c64/bus/c64rsuser.h"
#include "c64/bus/c64sid.h"
#include "chips/sound/fmopl.h"
#include "framework/core/debug.h"
#include "framework/events/event.h"
#include "framework/events/network.h"
#include "storage/serial/serial.h"
#include "storage/tape/tape.h"
#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/settings/cmdline.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/mouse.h"
#include "ports/printer/printer.h"
#include "ports/rs232/rs232drv.h"
#include "ports/userport/userport.h"
#include "sound/sampler.h"
#include "sound/sid.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/disk/diskimage.h"
#include "storage/autostart/fliplist.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/serial/serial.h"
#include "storage/tape/tapecart.h"
#include "storage/tape/tapeport.h"
#include "video/vicii/vicii.h"

// Defines the machine's own settings and options and runs the registration steps of the other
// modules in a fixed order. A value from the command line or elsewhere goes by setting name to a
// setter here, which checks it, stores it and, if it changed, passes the effect on: new timing, a
// hard reset or a CIA model update. Registration walks two step tables, one for settings and one
// for options, and stops at the first step that fails. machine_resources_shutdown releases what
// the modules hold for their settings.
log_t c64res_log = LOG_DEFAULT;

namespace {

// These variables start at the same values as the defaults in resources_int. Setting a default at
// startup therefore finds no change, and the setters don't start a timing change or reset. Change
// a default in both places.
int video_standard = MACHINE_SYNC_PAL;
int power_frequency = 50;
int board_type = 0;
int iec_reset = 0;
int cia1_model = 1;
int cia2_model = 1;
int burst_mod = 0;

// The setting belongs to the VIC-II, whose step runs after this module's own, so it may not exist
// yet when a setter here asks for it. The mode is then 0.
int border_mode(void)
{
    int mode = 0;
    if (!resources_exists("VICIIBorderMode") || resources_get_int("VICIIBorderMode", &mode) < 0) {
        mode = 0;
    }
    return mode;
}

// A value outside the four standards is refused with -1, and an unchanged one returns early,
// because machine_change_timing always ends in a hard reset.
int set_video_standard(int val, void *param)
{
    (void)param;
    if (val < MACHINE_SYNC_PAL || val > MACHINE_SYNC_PALN) {
        return -1;
    }
    if (val == video_standard) {
        return 0;
    }
    video_standard = val;
    // The VIC-II hears of the new standard before the timing for it is handed on.
    vicii_video_standard_changed(val);
    if (power_frequency > 0) {
        machine_change_timing(video_standard, power_frequency, border_mode());
    }
    return 0;
}

// Only 50 and 60 are accepted. A change takes the same path as a new video standard, with the
// standard kept as it is, so it also hard-resets the machine.
int set_power_frequency(int val, void *param)
{
    (void)param;
    if (val != 50 && val != 60) {
        return -1;
    }
    if (val == power_frequency) {
        return 0;
    }
    power_frequency = val;
    if (video_standard > 0) {
        machine_change_timing(video_standard, power_frequency, border_mode());
    }
    return 0;
}

int set_board_type(int val, void *param)
{
    (void)param;
    if (val < 0 || val > 2) {
        return -1;
    }
    int old = board_type;
    board_type = val;
    // The reset is skipped while the ROMs are not loaded, so the board type can be set before the
    // machine is up.
    if (old != val && c64rom_loaded()) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
    return 0;
}

int set_iec_reset(int val, void *param)
{
    (void)param;
    // Stored as 0 or 1, so a value of 5 reads back as 1. Nothing happens at once;
    // machine_specific_reset looks the setting up by name at each reset.
    iec_reset = val ? 1 : 0;
    return 0;
}

// Serves both CIA settings. param is the variable of the CIA concerned, as given in the last field
// of its row in resources_int, and its address tells which chip to update.
int set_cia_model(int val, void *param)
{
    int *variable = static_cast<int *>(param);
    if (val < 0 || val > 1) {
        return -1;
    }
    // The old value is kept for the comparison because the new one has to be stored first: the
    // update functions take no argument.
    int old = *variable;
    *variable = val;
    if (old != val) {
        if (variable == &cia1_model) {
            cia1_update_model();
        } else {
            cia2_update_model();
        }
    }
    return 0;
}

int set_burst_mod(int val, void *param)
{
    (void)param;
    // burstmod_set decides whether the value is valid; burst_mod changes only after it accepts, so
    // a refused value leaves the setting as it was.
    if (burstmod_set(val) < 0) {
        return -1;
    }
    burst_mod = val;
    return 0;
}

// The last field of a row is handed to its setter as param, which is why only the two CIA rows
// fill it. BurstMod is the one local setting among shared ones. The end marker has to stay last,
// as no count is passed.
const resource_int_t resources_int[] = {
    {"MachineVideoStandard", MACHINE_SYNC_PAL, RES_SHARING_SHARED, 0, &video_standard,
     set_video_standard, nullptr},
    {"MachinePowerFrequency", 50, RES_SHARING_SHARED, 0, &power_frequency, set_power_frequency,
     nullptr},
    {"BoardType", 0, RES_SHARING_SHARED, 0, &board_type, set_board_type, nullptr},
    {"IECReset", 0, RES_SHARING_SHARED, 0, &iec_reset, set_iec_reset, nullptr},
    {"CIA1Model", 1, RES_SHARING_SHARED, 0, &cia1_model, set_cia_model, &cia1_model},
    {"CIA2Model", 1, RES_SHARING_SHARED, 0, &cia2_model, set_cia_model, &cia2_model},
    {"BurstMod", 0, RES_SHARING_LOCAL, 0, &burst_mod, set_burst_mod, nullptr},
    RESOURCE_INT_LIST_END
};

// Sets both CIA models from one parameter, going through the settings so that set_cia_model does
// the check and the update for each chip. atoi turns text that is not a number into 0. A model
// above 1 changes neither chip and still returns 0; a missing parameter gives -1.
int cia_both_option(const char *param, void *extra_param)
{
    (void)extra_param;
    if (param == nullptr) {
        return -1;
    }
    int model = atoi(param);
    if (model > 1) {
        return 0;
    }
    resources_set_int("CIA1Model", model);
    resources_set_int("CIA2Model", model);
    return 0;
}

// The four video standard options differ only in name, value and help text. The value is cast
// because options carry it in the generic resource_value_t.
#define SYNC_OPTION(name, value, text)                                                        \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "MachineVideoStandard", \
     (resource_value_t)(value), nullptr, text, nullptr}

// Rows with CMDLINE_SET_SETTING name a setting and need no code: "-power60" puts 60 in
// MachinePowerFrequency, so set_power_frequency runs as for any other change. With
// CMDLINE_NEEDS_PARAM the value comes from the command line instead. Rows with
// CMDLINE_CALL_HANDLER are for options that touch more than one setting. A setting named here must
// match its registered name exactly.
const cmdline_option_t cmdline_options[] = {
    SYNC_OPTION("-pal", MACHINE_SYNC_PAL, "Use PAL sync factor"),
    SYNC_OPTION("-ntsc", MACHINE_SYNC_NTSC, "Use NTSC sync factor"),
    SYNC_OPTION("-ntscold", MACHINE_SYNC_NTSCOLD, "Use old NTSC sync factor"),
    SYNC_OPTION("-paln", MACHINE_SYNC_PALN, "Use PAL-N sync factor"),
    {"-power50", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MachinePowerFrequency", (resource_value_t)50, nullptr, "Use 50Hz Power-grid frequency",
     nullptr},
    {"-power60", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MachinePowerFrequency", (resource_value_t)60, nullptr, "Use 60Hz Power-grid frequency",
     nullptr},
    {"-acia1", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "Acia1Enable",
     (resource_value_t)1, nullptr, "Enable the ACIA RS232 interface emulation", nullptr},
    {"+acia1", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "Acia1Enable",
     (resource_value_t)0, nullptr, "Disable the ACIA RS232 interface emulation", nullptr},
    {"-ciamodel", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, cia_both_option, nullptr, nullptr,
     nullptr, "<Model>", "Set both CIA models (0 = old 6526, 1 = new 8521)", nullptr},
    {"-cia1model", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "CIA1Model",
     nullptr, "<Model>", "Set CIA 1 model (0 = old 6526, 1 = new 8521)", nullptr},
    {"-cia2model", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "CIA2Model",
     nullptr, "<Model>", "Set CIA 2 model (0 = old 6526, 1 = new 8521)", nullptr},
    {"-model", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, model_option, nullptr, nullptr, nullptr,
     "<Model>",
     "Set C64 model (c64/c64c/c64old, ntsc/newntsc/oldntsc, drean, jap, c64gs, pet64, ultimax)",
     nullptr},
    {"-burstmod", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "BurstMod", nullptr,
     "<value>", "Burst modification (0 = None, 1 = CIA1, 2 = CIA2)", nullptr},
    {"-iecreset", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "IECReset", nullptr,
     "<value>", "Computer reset goes to IEC bus (0 = No, 1 = Yes)", nullptr},
    CMDLINE_LIST_END
};

// The ten control ports: two native ports and eight adapter ports.
const joyport_port_t control_ports[] = {
    {"Control port 1", 1, 1, 1, 1, 1, 1},
    {"Control port 2", 1, 0, 1, 1, 1, 1},
    {"Joystick adapter port 1", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 2", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 3", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 4", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 5", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 6", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 7", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 8", 0, 0, 0, 1, 0, 0},
};

// The port number is the index in control_ports, so "Control port 1" is port 0 and the last
// adapter port is 9. Reordering the table renumbers the ports. The first port refused ends the
// loop with -1.
int joyport_ports_resources_init(void)
{
    for (int port = 0; port < (int)std::size(control_ports); ++port) {
        if (joyport_port_register(port, &control_ports[port]) < 0) {
            return -1;
        }
    }
    return 0;
}

// Allocates the ROM banks as a registration step; machine_resources_shutdown gives them back with
// cart_banks_free.
int rombanks_resources_init(void)
{
    return cart_banks_alloc();
}

// Step functions take no arguments, so this wrapper supplies the fixed one, as
// sid_machine_cmdline_options_init does for the SID options.
int tapeport_one_resources_init(void)
{
    return tapeport_resources_init(1);
}

int sid_machine_cmdline_options_init(void)
{
    return sid_cmdline_options_init(0);
}

// One registration step. func reports failure with a negative result, and label is used only to
// name the failed step.
struct module_step_t {
    const char *label;
    int (*func)(void);
};

// Modules that are not in the program yet have no step.
const module_step_t resource_steps[] = {
    {"traps", traps_resources_init},
    {"rombanks", rombanks_resources_init},
    {"c64", c64_machine_resources_init},
    {"c64export", export_resources_init},
    {"memory hacks", memhacks_resources_init},
    {"vicii", vicii_resources_init},
    {"sid", sid_resources_init},
    {"rs232drv", rs232drv_resources_init},
    {"userport devices", userport_resources_init},
    {"serial", serial_resources_init},
    {"printer", printer_resources_init},
    {"joyport ports", joyport_ports_resources_init},
    {"joyport devices", joyport_resources_init},
    {"joystick", joystick_resources_init},
    {"samplerdrv", sampler_resources_init},
    {"flip list", fliplist_resources_init},
    {"file system", file_system_resources_init},
    {"file system device", fsdevice_resources_init},
    {"disk image", disk_image_resources_init},
    {"event", event_resources_init},
    {"autostart", autostart_resources_init},
    {"network", network_resources_init},
    {"mouse", mouse_resources_init},
    {"tapeport", tapeport_one_resources_init},
    {"c64 glue", c64_glue_resources_init},
    {"cartio", cartio_resources_init},
    {"cartridge", cartridge_resources_init},
    {"drive", drive_resources_init},
};

// Kept apart from resource_steps because the modules differ: maincpu has options but no settings
// step, and rombanks the reverse. A module with both needs a row in each table.
const module_step_t cmdline_steps[] = {
    {"traps", traps_cmdline_options_init},
    {"maincpu", maincpu_cmdline_options_init},
    {"c64", c64_machine_cmdline_options_init},
    {"memory hacks", memhacks_cmdline_options_init},
    {"vicii", vicii_cmdline_options_init},
    {"sid", sid_machine_cmdline_options_init},
    {"rs232drv", rs232drv_cmdline_options_init},
    {"serial", serial_cmdline_options_init},
    {"printer", printer_cmdline_options_init},
    {"joyport", joyport_cmdline_options_init},
    {"joystick", joystick_cmdline_options_init},
    {"userport", userport_cmdline_options_init},
    {"samplerdrv", sampler_cmdline_options_init},
    {"flip list", fliplist_cmdline_options_init},
    {"attach", file_system_cmdline_options_init},
    {"file system device", fsdevice_cmdline_options_init},
    {"disk image", disk_image_cmdline_options_init},
    {"event", event_cmdline_options_init},
    {"autostart", autostart_cmdline_options_init},
    {"network", network_cmdline_options_init},
    {"mouse", mouse_cmdline_options_init},
    {"drive", drive_cmdline_options_init},
    {"tapeport", tapeport_cmdline_options_init},
    {"c64 glue", c64_glue_cmdline_options_init},
    {"cartio", cartio_cmdline_options_init},
    {"cartridge", cartridge_cmdline_options_init},
};

}  // namespace

// Opens the channel once; later calls find the handle set and do nothing, so any code that logs to
// it may call this first.
void c64_open_res_log(void)
{
    if (c64res_log == LOG_DEFAULT) {
        c64res_log = log_open("C64RES");
    }
}

// Opens the log before registering, then adds this layer's settings and last the ROM settings,
// whose result becomes the result of the whole step.
int c64_machine_resources_init(void)
{
    c64_open_res_log();
    if (resources_register_int(resources_int) < 0) {
        return -1;
    }
    return c64rom_resources_init();
}

// Mirrors c64_machine_resources_init for the options: this layer's table first, then the ROM
// options.
int c64_machine_cmdline_options_init(void)
{
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    return c64rom_cmdline_options_init();
}

// Runs the steps in table order and stops at the first negative result, after reporting its label.
// Steps that already ran are not undone here. Order counts in the table: the joyport ports, for
// example, are registered before the joyport devices.
int machine_resources_init(void)
{
    for (const module_step_t &step : resource_steps) {
        if (step.func() < 0) {
            init_resource_fail(step.label);
            return -1;
        }
    }
    return 0;
}

// Works like machine_resources_init on the option table, with its own failure report.
int machine_cmdline_options_init(void)
{
    for (const module_step_t &step : cmdline_steps) {
        if (step.func() < 0) {
            init_cmdline_options_fail(step.label);
            return -1;
        }
    }
    return 0;
}

// The order here is its own and not the reverse of resource_steps, so a module added there needs
// its place chosen here as well if it holds anything to release.
void machine_resources_shutdown(void)
{
    serial_resources_shutdown();
    c64rom_resources_shutdown();
    memhacks_resources_shutdown();
    rs232drv_resources_shutdown();
    printer_resources_shutdown();
    drive_resources_shutdown();
    cartridge_shutdown_resources();
    // Follows cartridge_shutdown_resources, so the banks are still there while the cartridge code
    // lets go of its settings.
    cart_banks_free();
    userport_resources_shutdown();
    io_source_shutdown();
    fsdevice_resources_shutdown();
    disk_image_resources_shutdown();
    sampler_resources_shutdown();
    tapeport_resources_shutdown();
    tapecart_resources_shutdown();
    joyport_resources_shutdown();
}
