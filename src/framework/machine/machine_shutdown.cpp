// The shutdown sequence, run once on the UI thread after the emulation thread
// has ended.
#include "framework/machine/machine.h"

#include "framework/machine/machine_deps.h"
#include "framework/machine/machine_internal.h"

// Ends the machine in one fixed order. The settings and the exit screenshot are saved first, while
// the modules they draw on are still up; then the modules close, and the host layer goes last.
// main_exit_sequence joins the emulation thread before it calls in here, so the emulation no
// longer uses what is torn down.
static void save_settings_if_wanted(void)
{
    int save = 0;
    // A failed lookup counts as "do not save".
    if (resources_get_int("SaveResourcesOnExit", &save) == 0 && save != 0) {
        resources_save(nullptr);
    }
}

static void save_exit_screenshot(void)
{
    const char *name = machine_exit_screenshot_name();
    // Either NULL or an empty name means that no exit screenshot is wanted.
    if (name != nullptr && *name != 0) {
        screenshot_save("PNG", name, machine_video_canvas_get(0));
    }
}

void machine_shutdown(void)
{
    if (!machine_init_done) {
        return;
    }

    sound_stop_recording();
    // Has to stay ahead of resources_shutdown, just as the screenshot has to stay ahead of
    // screenshot_shutdown.
    save_settings_if_wanted();
    save_exit_screenshot();
    screenshot_shutdown();
    file_system_detach_disk_shutdown();

    machine_specific_shutdown();

    autostart_shutdown();
    joystick_host_shutdown();

    sound_close();
    printer_shutdown();
    gfxoutput_shutdown();

    fliplist_shutdown();
    file_system_shutdown();
    serial_channels_shutdown();
    tape_shutdown();

    traps_shutdown();
    kbdbuf_shutdown();
    keyboard_shutdown();

    monitor_shutdown();
    uimon_shutdown();

    cmdline_shutdown();
    initcmdline_shutdown();
    resources_shutdown();

    drive_shutdown();

    machine_maincpu_shutdown();

    profiler_shutdown();
    video_arch_shutdown();

    // Console mode skips ui_actions_init during start-up, so these calls are skipped too.
    if (!console_mode) {
        ui_dialogs_shutdown();
        ui_actions_shutdown();
        ui_hotkeys_shutdown();
    }

    palette_shutdown();
    sysfile_shutdown();
    log_close_all();

    event_shutdown();
    network_shutdown();

    // These follow the shutdown of the modules themselves: sound_close, for example, has run well
    // before sound_resources_shutdown.
    autostart_resources_shutdown();
    sound_resources_shutdown();
    video_resources_shutdown();
    machine_resources_shutdown();
    machine_common_resources_shutdown();

    vsync_shutdown();
    joystick_resources_shutdown();
    sysfile_resources_shutdown();
    zfile_shutdown();

    ui_resources_shutdown();
    log_resources_shutdown();
    fliplist_resources_shutdown();
    romset_shutdown();

    monitor_network_shutdown();
    monitor_binary_shutdown();
    monitor_resources_shutdown();

    archdep_shutdown();
}
