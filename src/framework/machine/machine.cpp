// Machine-independent layer: the main CPU's early contexts, machine init,
// reset requests and the reset sequence, JAM handling and the common settings.
#include "framework/machine/machine.h"

#include <cstdarg>
#include <cstring>

#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine_deps.h"
#include "framework/machine/machine_internal.h"

// The main CPU's log channel.

static bool jammed = false;
// Owned here and allocated with the lib functions; NULL until a JAM is recorded and again after
// machine_clear_jam.
static char *jam_reason = nullptr;
// Never goes back to false, so the extra work of the first machine_reset is done once per process.
static bool first_reset_done = false;
static uint64_t last_powerup_clk = 0;
static int jam_action = MACHINE_JAM_ACTION_CONTINUE;
static char *exit_screenshot_name = nullptr;

bool machine_init_done = false;

// ---------------------------------------------------------------------------
// Start-up.

void machine_early_init(void)
{
    maincpu_early_init();
    maincpu_monitor_interface = monitor_interface_new();
}

void machine_alarm_init(void)
{
    maincpu_alarm_context = alarm_context_new("MainCPU");
}

bool machine_init_finished(void)
{
    return machine_init_done;
}

int machine_init(void)
{
    // Set before the steps below, so code they call already sees machine_init_finished() as true,
    // and it stays true if machine_specific_init fails.
    machine_init_done = true;
    serial_channels_init();
    file_system_init();
    mem_initialize_memory();
    return machine_specific_init();
}

void machine_maincpu_shutdown(void)
{
    // The checks and the reset to nullptr let this run after a partial start-up or a second time
    // without destroying a context twice.
    if (maincpu_alarm_context != nullptr) {
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
    }
    if (maincpu_monitor_interface != nullptr) {
        monitor_interface_destroy(maincpu_monitor_interface);
        maincpu_monitor_interface = nullptr;
    }
    maincpu_shutdown();
    machine_clear_jam();
}

// ---------------------------------------------------------------------------
// Resets.

void machine_clear_jam(void)
{
    jammed = false;
    lib_free(jam_reason);
    jam_reason = nullptr;
}

void machine_trigger_reset(int mode)
{
    // During playback resets come from the recording through machine_reset_event_playback, so a
    // live request is dropped to keep the replay in step.
    if (event_playback_active()) {
        return;
    }
    // The mode is stored as exactly 32 bits because the playback side copies that many bytes back.
    int32_t data = mode;
    if (network_connected()) {
        network_event_record(MACHINE_EVENT_RESETCPU, &data, sizeof(data));
        // With a network peer the request is only recorded as a network event; nothing is reset or
        // cleared by this call.
        return;
    }
    event_record(MACHINE_EVENT_RESETCPU, &data, sizeof(data));
    machine_reset_event(mode);
}

void machine_reset_event(int mode)
{
    machine_clear_jam();
    switch (mode) {
        case MACHINE_RESET_MODE_HARD:
            // A hard reset is a soft one with the power-up work done first. Any other mode
            // triggers no reset, but still clears the JAM and reaches the display call below.
            machine_powerup();
            interrupt_trigger_reset(maincpu_int_status, maincpu_clock);
            break;
        case MACHINE_RESET_MODE_SOFT:
            interrupt_trigger_reset(maincpu_int_status, maincpu_clock);
            break;
        default:
            break;
    }
    ui_display_reset(0, mode);
}

void machine_reset_event_playback(uint64_t offset, void *data)
{
    // Without data the mode stays 0, which is MACHINE_RESET_MODE_SOFT. memcpy is used because the
    // event data need not be aligned for an int32_t.
    int32_t mode = 0;
    if (data != nullptr) {
        std::memcpy(&mode, data, sizeof(mode));
    }
    machine_reset_event(mode);
}

void machine_powerup(void)
{
    machine_specific_powerup();
    // Two power-ups at the same clock value run mem_powerup once: after one at clock 5000, a
    // second at 5000 skips it, while one at 5001 does not. The saved clock starts at 0, so a
    // power-up at clock 0 skips it too.
    if (maincpu_clock != last_powerup_clk) {
        mem_powerup();
    }
    last_powerup_clk = maincpu_clock;
}

void machine_reset(void)
{
    log_message(maincpu_log, "RESET.");
    machine_clear_jam();

    machine_specific_reset();
    kbdbuf_reset();
    autostart_reset();
    mem_initialize_memory();
    event_reset_ack();
    monitor_reset_hook();
    vsync_on_vsync_flush();

    // The first reset also counts as switching the machine on. Here the power-up follows the reset
    // steps, whereas a hard reset does it before triggering the reset, and the command line's
    // attachments are looked at last.
    if (!first_reset_done) {
        first_reset_done = true;
        machine_powerup();
        initcmdline_check_attach();
    }
}

// ---------------------------------------------------------------------------
// JAM.

static int jam_ask(const char *text)
{
    int answer = -1;
    bool asked = false;

    if (monitor_network_is_connected()) {
        answer = monitor_network_jam_dialog("%s", text);
        asked = true;
    }
    // Both remote monitors are asked when both are connected, and the binary one's answer replaces
    // the other's. The user interface is asked only when neither is there.
    if (monitor_binary_is_connected()) {
        answer = monitor_binary_jam_dialog("%s", text);
        asked = true;
    }
    if (!asked) {
        // In console mode there is no dialog to show, so the machine is reset.
        if (console_mode) {
            return JAM_RESET;
        }
        answer = ui_jam_dialog("%s", text);
    }
    // Answers: 0 reset, 1 power cycle, 2 monitor, anything else continue.
    return (answer >= 0 && answer <= 2) ? answer + 1 : JAM_NONE;
}

int machine_jam_decide(const char *text)
{
    log_message(LOG_DEFAULT, "*** %s", text);

    // Done for every action, even "continue", and before a dialog can hold up emulation for an
    // unknown time.
    vsync_suspend_speed_eval();
    sound_suspend();

    switch (jam_action) {
        case MACHINE_JAM_ACTION_QUIT:
            archdep_okra_exit(0);
            return JAM_RESET;
        case MACHINE_JAM_ACTION_CONTINUE:
            return JAM_NONE;
        case MACHINE_JAM_ACTION_MONITOR:
            return JAM_MONITOR;
        case MACHINE_JAM_ACTION_RESET:
            return JAM_RESET;
        case MACHINE_JAM_ACTION_HARD_RESET:
            return JAM_HARD_RESET;
        // MACHINE_JAM_ACTION_DIALOG has no case of its own and arrives here, which leads to
        // jam_ask.
        default:
            break;
    }
    return jam_ask(text);
}

int machine_jam(const char *format, ...)
{
    // Only the first JAM is logged and decided. Later calls return JAM_NONE at once until
    // machine_clear_jam, which each reset runs, lifts the flag; answering "continue" does not lift
    // it.
    if (jammed) {
        return JAM_NONE;
    }
    jammed = true;

    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    lib_free(jam_reason);
    // The formatted text is kept without a copy and freed later. The fallback to "" means the
    // reason is not NULL while the machine is jammed.
    jam_reason = text != nullptr ? text : lib_strdup("");
    return machine_jam_decide(jam_reason);
}

bool machine_is_jammed(void)
{
    return jammed;
}

const char *machine_jam_reason(void)
{
    // The caller must not free this or keep it past the next machine_clear_jam, which releases the
    // text.
    return jam_reason;
}

// ---------------------------------------------------------------------------
// Settings and options.

const char *machine_exit_screenshot_name(void)
{
    return exit_screenshot_name;
}

static int set_jam_action(int value, void *param)
{
    // Accepts 0 to 5, relying on DIALOG being the lowest and QUIT the highest value; a rejected
    // value leaves the old action in force.
    if (value < MACHINE_JAM_ACTION_DIALOG || value > MACHINE_JAM_ACTION_QUIT) {
        return -1;
    }
    jam_action = value;
    return 0;
}

static int set_exit_screenshot_name(const char *value, void *param)
{
    lib_free(exit_screenshot_name);
    // The setting keeps its own copy, and NULL is stored as "", so "no name" reads as an empty
    // string once the setter has run.
    exit_screenshot_name = lib_strdup(value != nullptr ? value : "");
    return 0;
}

// Each entry ties a setting to the variable that holds it and the setter that checks or copies a
// new value. A changed default must also fit the variable's initial value above.
static const resource_int_t resources_int[] = {
    { "JAMAction", MACHINE_JAM_ACTION_CONTINUE, RES_SHARING_SHARED, 0, &jam_action, set_jam_action,
      nullptr },
    RESOURCE_INT_LIST_END
};

static const resource_string_t resources_string[] = {
    { "ExitScreenshotName", "", RES_SHARING_LOCAL, nullptr, &exit_screenshot_name,
      set_exit_screenshot_name, nullptr },
    RESOURCE_STRING_LIST_END
};

int machine_common_resources_init(void)
{
    // The string setting is not registered when the integer one fails, and either failure is
    // passed on as -1.
    if (resources_register_int(resources_int) < 0
        || resources_register_string(resources_string) < 0) {
        return -1;
    }
    return 0;
}

// The options have no variables of their own; they refer to settings by name, so these names must
// match the two tables above. The numbers in the help text follow the MACHINE_JAM_ACTION_ values.
static const cmdline_option_t cmdline_options[] = {
    { "-jamaction", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "JAMAction", nullptr,
      "<Type>",
      "Set action on CPU JAM: (0: Ask, 1: continue, 2: Monitor, 3: Reset, 4: Power cycle, 5: Quit Emulator)",
      nullptr },
    { "-exitscreenshot", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
      "ExitScreenshotName", nullptr, "<Name>", "Set name of screenshot to save when emulator exits.",
      nullptr },
    CMDLINE_LIST_END
};

int machine_common_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options) < 0 ? -1 : 0;
}

void machine_common_resources_shutdown(void)
{
    lib_free(exit_screenshot_name);
    // Clearing the pointer keeps machine_exit_screenshot_name from handing out freed memory, so
    // the name must be read before this runs.
    exit_screenshot_name = nullptr;
}
