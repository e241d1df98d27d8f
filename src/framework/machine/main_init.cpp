// The three module lists of start-up: settings registration, option
// registration and module initialisation, each in its fixed order.
#include <cstddef>
#include <cstdio>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/machine/main_internal.h"
#include "framework/settings/initcmdline.h"
#include "framework/machine/machine_bus.h"
#include "framework/machine/ram.h"
#include "framework/files/sysfile.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "framework/settings/romset.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "drive/core/drive.h"
#include "monitor/monitor.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "sound/sound.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/vdrive/vdrive.h"
#include "ui/core/ui.h"
#include "ui/monitor/uimon.h"
#include "video/output/gfxoutput.h"
#include "video/canvas/palette.h"
#include "video/output/screenshot.h"
#include "video/canvas/video.h"

// Runs start-up from tables of labelled steps, then brings the modules up by direct calls.
// main_program_setup calls init_resources first and init_cmdline_options next, reads the settings
// file and the command line, and only then calls init_main. Settings therefore exist before
// anything assigns them, and hold their final values when the modules start. A failing step ends
// its list at once, and the steps before it are not undone here.
int do_core_dump = 0;

namespace {

// Becomes true only at the very end of init_main, so it stays false after a failed start-up.
bool init_done = false;

// The label serves only the failure message; a negative result from func means failure.
struct init_step_t {
    const char *label;
    int (*func)(void);
};

// The order of the rows is the order of the calls, with the log's settings registered first.
const init_step_t resource_steps[] = {
    {"log", log_resources_init},
    {"system file locator", sysfile_resources_init},
    {"romset", romset_resources_init},
    {"screenshot", screenshot_resources_init},
    {"UI", ui_resources_init},
    {"main cpu", maincpu_resources_init},
    {"machine common", machine_common_resources_init},
    {"vsync", vsync_resources_init},
    {"sound", sound_resources_init},
    {"keyboard", keyboard_resources_init},
    {"machine video", machine_video_resources_init},
    {"machine", machine_resources_init},
    {"RAM", ram_resources_init},
    {"monitor", monitor_resources_init},
    {"MONITOR_NETWORK", monitor_network_resources_init},
    {"MONITOR_BINARY", monitor_binary_resources_init},
    // The core-dump setting must exist before the settings file and the
    // command line are read.
    {"main", main_resources_init},
};

// Reached only when all rows of resource_steps have succeeded.
const init_step_t cmdline_steps[] = {
    {"log", log_cmdline_options_init},
    {"main", initcmdline_init},
    {"system file locator", sysfile_cmdline_options_init},
    {"UI", ui_cmdline_options_init},
    {"romset", romset_cmdline_options_init},
    {"monitor", monitor_cmdline_options_init},
    {"machine common", machine_common_cmdline_options_init},
    {"vsync", vsync_cmdline_options_init},
    {"sound", sound_cmdline_options_init},
    {"keyboard", keyboard_cmdline_options_init},
    {"video", video_cmdline_options_init},
    {"machine", machine_cmdline_options_init},
    {"RAM", ram_cmdline_options_init},
    {"MONITOR_NETWORK", monitor_network_cmdline_options_init},
    {"MONITOR_BINARY", monitor_binary_cmdline_options_init},
};

// Accepts any number and stores it as a flag: 5 and -1 both become 1, and 0 stays 0.
int set_do_core_dump(int value, void *param)
{
    (void)param;
    do_core_dump = value != 0 ? 1 : 0;
    return 0;
}

// Registration gets no count, so the end marker must remain the last row.
const resource_int_t main_resources_int[] = {
    {"DoCoreDump", 0, RES_SHARING_LOCAL, 0, &do_core_dump, set_do_core_dump, nullptr},
    RESOURCE_INT_LIST_END
};

// Step 7 of init_main: run each file-system device setter once with its
// final value.
void reapply_file_system_devices(void)
{
    for (int unit = 8; unit <= 11; ++unit) {
        // The longest name, "FileSystemDevice11", takes 19 bytes with its terminator.
        char name[32];
        snprintf(name, sizeof name, "FileSystemDevice%d", unit);
        int value = 0;
        // A unit whose device layer registers no setting has nothing to apply.
        if (!resources_exists(name) || resources_get_int(name, &value) < 0) {
            continue;
        }
        // Setting the same value again could pass as no change, so a different one goes in first:
        // a stored 1 is set as 0 and then 1, a stored 0 as 1 and then 0, a stored 2 as 1 and then
        // 2.
        resources_set_int(name, value != 1 ? 1 : 0);
        resources_set_int(name, value);
    }
}

}  // namespace

int main_resources_init(void)
{
    return resources_register_int(main_resources_int);
}

void init_resource_fail(const char *module)
{
    // Goes to the start-up error output because the module lists run before log_init.
    archdep_startup_log_error("Cannot initialize %s resources.\n", module);
}

void init_cmdline_options_fail(const char *module)
{
    archdep_startup_log_error("Cannot initialize %s command-line options.\n", module);
}

// Runs the steps in order; the first that fails is reported by its label
// and ends the run.
template <size_t N>
static int run_steps(const init_step_t (&steps)[N], void (*report_failure)(const char *))
{
    // The array's size is deduced, so a new row in a table needs no count to be updated.
    for (const init_step_t &step : steps) {
        // Only negative results stop the run; zero and positive ones count as success.
        if (step.func() < 0) {
            report_failure(step.label);
            return -1;
        }
    }
    return 0;
}

int init_resources(void)
{
    // Must precede the steps, which register their settings with it.
    if (resources_init(machine_get_name()) < 0) {
        archdep_startup_log_error("Cannot initialize resource handling.\n");
        return -1;
    }
    return run_steps(resource_steps, init_resource_fail);
}

int init_cmdline_options(void)
{
    // Likewise opens the option handling before the steps add options to it.
    if (cmdline_init() < 0) {
        archdep_startup_log_error("Cannot initialize command-line handling.\n");
        return -1;
    }
    return run_steps(cmdline_steps, init_cmdline_options_fail);
}

int init_main(void)
{
    // By now the settings file and the command line have been read, so the flag has its final
    // value.
    signals_init(do_core_dump);

    romset_init();
    palette_init();
    screenshot_init();
    drive_setup_all();

    // Has to come before any device is attached, since it resets every slot to empty.
    machine_bus_init();
    machine_early_init();

    // Returning here leaves init_done false and does not take back the set-up above.
    if (machine_init() < 0) {
        log_error(main_log, "Machine initialization failed.");
        return -1;
    }
    if (uimon_init() < 0) {
        log_error(main_log, "Console initialization failed.");
        return -1;
    }

    keyboard_init();
    vdrive_init();
    ui_init_finalize();

    // Comes after machine_init and vdrive_init, so the setters run again with those modules up.
    reapply_file_system_devices();
    // A host folder named for a unit that will not use it is told now.
    fsdevice_check_folders();

    init_done = true;
    return 0;
}

bool init_is_done(void)
{
    return init_done;
}
