// Autostart: the state machine, its settings, the screen tests and the
// settings it changes and restores.
#include "storage/autostart/autostart.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "c64/keyboard/kbdbuf.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/events/event.h"
#include "framework/settings/initcmdline.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart_internal.h"
#include "storage/tape/datasette.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"

namespace {

// Carries a program load through the emulated keyboard and screen, one CPU hook step at a time.
// autostart_start stores the program name, picks a state and resets the machine; autostart_advance
// then waits out a delay and runs the handler of the current state, which compares screen text,
// types commands and moves to the next state. A disk load can also end through serial bus
// callbacks. Device settings must be captured before they are changed, because every ending writes
// the captured values back and clears the capture. Steps that find nothing new sleep until what
// they read may have changed.
log_t autostart_log = LOG_ERR;

// Written through set_state only, so that the armed flag and the CPU hook follow it.
int state = AUTOSTART_NONE;
// Zero makes autostart_start, autostart_advance and autostart_reset return at once; autostart_init
// sets it from its default delay.
int enabled = 0;
// Set by autostart_start and cleared by the first step that sees the clock below start_delay. It
// holds back the handlers while the clock still shows the time before the reset.
int wait_for_reset = 0;
// An absolute CPU clock value, compared with maincpu_clock; it counts as a delay because the clock
// is expected to start again at the reset.
uint64_t start_delay = 0;
int default_seconds_ = 3;
int handle_tde_permitted = 1;
// An owned copy, released by drop_name. NULL means that no name was given: a disk load then types
// "*" and a tape load leaves the name out.
char *program_name = nullptr;
int load_only = 0;
// Marks the coming reset as the one autostart_start asked for. autostart_reset clears it, so it
// covers one reset and the next one cancels the run.
int own_reset = 0;
int return_to_monitor = 0;
// Whether the program counter has been seen at $E000 or above in the current phase. Until then
// left_rom_check cannot conclude that ROM was left, since the phase may begin outside it.
int entered_rom = 0;
// The screen bytes the last screen test compared (none: length 0).
uint16_t screen_read_addr = 0;
// Counts the bytes really compared, up to and including the first mismatch, so the store watch
// covers just the bytes that decided the answer.
unsigned int screen_read_len = 0;

// Settings.
int basic_load = 0;
int tape_basic_load = 0;
char *prg_disk_image = nullptr;
char *prg_disk_image_default = nullptr;
int run_with_colon = 0;
int handle_tde_setting = 0;
int warp_setting = 1;
int prg_mode = AUTOSTART_PRG_MODE_DISK;
int delay_seconds = 0;
int delay_random = 1;
int drop_mode = 2;

// Captured settings; -1 not captured.
int orig_tde = -1, orig_traps = -1, orig_bus = -1, orig_warp = -1, orig_fsdev = -1, orig_p00 = -1,
    orig_longnames = -1;

// Shared by the on/off settings: param is the address of the variable to write, and any non-zero
// value is stored as 1.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

// Out-of-range values are clamped and accepted: -3 becomes 0 and 5 becomes 2.
int set_prg_mode(int value, void *)
{
    prg_mode = value < 0 ? 0 : value > 2 ? 2 : value;
    return 0;
}

// Clamps to 0 to 1000 seconds. Zero is kept as it is and makes autostart_start use the default
// delay.
int set_delay(int value, void *)
{
    delay_seconds = value < 0 ? 0 : value > 1000 ? 1000 : value;
    return 0;
}

// Unlike the clamping setters above, this one refuses a value outside 0 to 2 and leaves the old
// mode in place.
int set_drop_mode(int value, void *)
{
    if (value < 0 || value > 2) {
        return -1;
    }
    drop_mode = value;
    return 0;
}

// Keeps an owned copy and stores NULL as an empty string, so the variable holds a string once the
// setting has been set.
int set_prg_disk_image(const char *value, void *)
{
    lib_free(prg_disk_image);
    prg_disk_image = lib_strdup(value != nullptr ? value : "");
    return 0;
}

const resource_int_t resources_int1[] = {
    {"AutostartBasicLoad", 0, RES_SHARING_LOCAL, 0, &basic_load, set_flag, &basic_load},
    {"AutostartTapeBasicLoad", 0, RES_SHARING_LOCAL, 1, &tape_basic_load, set_flag, &tape_basic_load},
    RESOURCE_INT_LIST_END};

const resource_int_t resources_int2[] = {
    {"AutostartRunWithColon", 0, RES_SHARING_LOCAL, 1, &run_with_colon, set_flag, &run_with_colon},
    {"AutostartHandleTrueDriveEmulation", 0, RES_SHARING_LOCAL, 0, &handle_tde_setting, set_flag,
     &handle_tde_setting},
    {"AutostartWarp", 1, RES_SHARING_LOCAL, 0, &warp_setting, set_flag, &warp_setting},
    {"AutostartPrgMode", AUTOSTART_PRG_MODE_DISK, RES_SHARING_LOCAL, 0, &prg_mode, set_prg_mode, nullptr},
    {"AutostartDelay", 0, RES_SHARING_LOCAL, 0, &delay_seconds, set_delay, nullptr},
    {"AutostartDelayRandom", 1, RES_SHARING_LOCAL, 0, &delay_random, set_flag, &delay_random},
    {"AutostartDropMode", 2, RES_SHARING_LOCAL, 0, &drop_mode, set_drop_mode, nullptr},
    RESOURCE_INT_LIST_END};

// Base 0 lets the prefix choose the number base: "256" and "0x100" both give 256, while "010"
// gives 8. Empty text, trailing characters as in "12k" and negative numbers are refused.
int option_tap_offset(const char *param, void *)
{
    char *end = nullptr;
    long long v = strtoll(param != nullptr ? param : "", &end, 0);
    if (param == nullptr || end == param || *end != '\0' || v < 0) {
        return -1;
    }
    autostart_set_tape_offset(v > 0 ? (uint64_t)v : 0);
    return 0;
}

// Takes the number or the word, matched exactly and with case: "2" and "run" both set mode 2. The
// value goes through the setting, so set_drop_mode checks it too.
int option_drop_mode(const char *param, void *)
{
    static const struct {
        const char *a, *b;
        int mode;
    } modes[] = {{"0", "attach", 0}, {"1", "load", 1}, {"2", "run", 2}};
    for (const auto &m : modes) {
        if (param != nullptr && (strcmp(param, m.a) == 0 || strcmp(param, m.b) == 0)) {
            return resources_set_int("AutostartDropMode", m.mode);
        }
    }
    return -1;
}

// Expands to two table entries, one writing 1 and one writing 0 to the same setting. The comma
// between them is inside the macro, so each use needs only its own trailing comma.
#define FLAG_OPTIONS(on, off, setting, help_on, help_off)                                         \
    {on, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting, (resource_value_t)1, \
     nullptr, help_on, nullptr},                                                                  \
    {off, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting, (resource_value_t)0, \
     nullptr, help_off, nullptr}

const cmdline_option_t cmdline_options[] = {
    FLAG_OPTIONS("-basicload", "+basicload", "AutostartBasicLoad",
                 "On autostart from disk, load to BASIC start (without ',1')",
                 "On autostart from disk, load with ',1'"),
    FLAG_OPTIONS("-tapebasicload", "+tapebasicload", "AutostartTapeBasicLoad",
                 "On autostart from tape, load to BASIC start (without ',1')",
                 "On autostart from tape, load with ',1'"),
    FLAG_OPTIONS("-autostartwithcolon", "+autostartwithcolon", "AutostartRunWithColon",
                 "On autostart, use the 'RUN' command with a colon, i.e., 'RUN:'",
                 "On autostart, do not use the 'RUN' command with a colon; i.e., 'RUN'"),
    FLAG_OPTIONS("-autostart-handle-tde", "+autostart-handle-tde", "AutostartHandleTrueDriveEmulation",
                 "Handle True Drive Emulation on autostart", "Do not handle True Drive Emulation on autostart"),
    FLAG_OPTIONS("-autostart-warp", "+autostart-warp", "AutostartWarp", "Enable warp mode during autostart",
                 "Disable warp mode during autostart"),
    {"-autostartprgmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "AutostartPrgMode",
     nullptr, "<Mode>", "Set autostart mode for PRG files (0: VirtualFS, 1: Inject, 2: Disk image)", nullptr},
    {"-autostartprgdiskimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "AutostartPrgDiskImage", nullptr, "<Name>", "Set disk image for autostart of PRG files", nullptr},
    {"-autostart-delay", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "AutostartDelay", nullptr,
     "<seconds>", "Set initial autostart delay (0: use default)", nullptr},
    FLAG_OPTIONS("-autostart-delay-random", "+autostart-delay-random", "AutostartDelayRandom",
                 "Enable random initial autostart delay.", "Disable random initial autostart delay."),
    {"-autostarttapoffset", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, option_tap_offset, nullptr, nullptr,
     nullptr, "<value>", "Set initial offset in .tap file", nullptr},
    {"-autostart-drop-mode", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, option_drop_mode, nullptr, nullptr,
     nullptr, "<Mode>",
     "Set autostart drop mode (0/attach: attach only, 1/load: attach and load, 2/run: attach, load and run)",
     nullptr},
    CMDLINE_LIST_END};

// AUTOSTART_ERROR counts as armed on purpose: abort_run only sets that state, and it takes one
// more step for run_handler to restore the settings and reach AUTOSTART_DONE.
void set_state(int s)
{
    state = s;
    autostart_set_armed(s != AUTOSTART_NONE && s != AUTOSTART_DONE);
    if (!autostart_armed) {
        // A finished run has no sleeping step left to wake, so its watch on screen stores is
        // dropped with the hook.
        mem_store_watch_clear();
    }
}

// Clearing the pointer after the free makes repeated calls harmless and gives later code the "no
// name" case.
void drop_name(void)
{
    lib_free(program_name);
    program_name = nullptr;
}

// A setting's value; 0 when it cannot be read (the machine may lack it).
int get_int(const std::string &name)
{
    int v = 0;
    return resources_exists(name.c_str()) && resources_get_int(name.c_str(), &v) == 0 ? v : 0;
}

// Acts only when warp was captured as off, which means that autostart turned it on; a user who
// already had warp on keeps it. Marking the capture as gone stops the later restore from handling
// warp a second time.
void warp_off_if_ours(void)
{
    if (warp_setting && orig_warp == 0) {
        log_message(autostart_log, "Turning Warp mode %s.", "off");
        vsync_set_warp_mode(0);
        orig_warp = -1;
    }
}

// The restore also puts the unit, drive, tape unit and kind back to their defaults, so code that
// needs those must read them before calling this.
void finish_done(void)
{
    autostart_restore_device_settings(autostart_unit);
    set_state(AUTOSTART_DONE);
    log_message(autostart_log, "Done.");
}

// Only moves to the error state; the device settings come back on the next step, when run_handler
// treats AUTOSTART_ERROR and calls finish_done. Warp is switched off right here, even when
// autostart is disabled.
void abort_run(void)
{
    warp_off_if_ours();
    if (enabled) {
        set_state(AUTOSTART_ERROR);
        return_to_monitor = 0;
        drop_name();
        log_error(autostart_log, "Turned off.");
    }
}

// Feeds RUN as typed text unless only loading was asked for. The setting for a random delay also
// chooses between the two feeding functions.
void start_program(void)
{
    if (load_only) {
        log_message(autostart_log, "Program loaded.");
    } else {
        log_message(autostart_log, "Starting program.");
        const char *cmd = run_with_colon ? "RUN:\r" : "RUN\r";
        if (delay_random) {
            kbdbuf_feed_runcmd(cmd);
        } else {
            kbdbuf_feed(cmd);
        }
    }
    // The text from the command line follows in both cases, after RUN where RUN was typed, so the
    // order of the two feeds matters.
    if (initcmdline_get_autostart_mode() != -1) {
        kbdbuf_feed_cmdline();
    }
}

// The normal end after "READY.": warp goes off before RUN is typed, and the settings are restored
// last.
void finish(void)
{
    warp_off_if_ours();
    start_program();
    finish_done();
}

// The program counter before the instruction the step runs at, and whether
// the step's left-ROM check did nothing there (then it sleeps on the counter
// too).
uint32_t step_pc = 0;
bool check_sleeps_on_pc = false;

// The 2 KiB blocks of the address space where the left-ROM check has nothing
// to do: before ROM is entered those below $E000, afterwards the ROMs' (with
// a cartridge also ROML's). The blocks of the character-fetch routine and of
// the cartridge's I/O pages stay out, so the check looks at those itself.
uint32_t quiet_pc_blocks(void)
{
    if (!entered_rom) {
        // One bit stands for 2 KiB, lowest address in bit 0. The 28 low bits cover 28 * 2 KiB = 56
        // KiB, which ends at $DFFF; $E000 is block 28.
        return 0x0fffffffu;  // $0000-$DFFF
    }
    // Bits 20 to 23 start at 20 * $0800 = $A000 and bits 28 to 31 at 28 * $0800 = $E000. These
    // must stay within the ranges that left_rom_check accepts, or the step would sleep through a
    // departure from ROM.
    uint32_t blocks = 0xf0f00000u;  // $A000-$BFFF, $E000-$FFFF
    return cart_get_main_id() != -1 ? blocks | 0x000f0000u : blocks;  // $8000-$9FFF
}

// The left-ROM check while a test is not yet answered, on the program
// counter before the step's instruction. True when it did nothing and does
// nothing again while that counter stays in the blocks above.
bool left_rom_check(void)
{
    uint32_t pc = step_pc;
    if (!entered_rom) {
        // The counter first has to reach $E000 or above: at $E5CF the flag is set, at $A483 the
        // check goes on waiting. False is returned so that the step stays awake and the next one
        // judges by the second rule.
        if (pc >= 0xe000) {
            log_message(autostart_log, "Entered ROM at $%04x", pc);
            entered_rom = 1;
            return false;
        }
        check_sleeps_on_pc = true;
        return true;
    }
    // The range $0073 to $008A is the BASIC character-fetch routine in zero page. BASIC runs it
    // from RAM all the time, so without this exception a plain LOAD would look like a started
    // program.
    bool in_rom = (pc >= 0xa000 && pc <= 0xbfff) || pc >= 0xe000 || (pc >= 0x0073 && pc <= 0x008a);
    // A cartridge's loader runs from ROML or its I/O pages.
    bool in_cart = (pc >= 0x8000 && pc <= 0x9fff) || (pc >= 0xde00 && pc <= 0xdfff);
    if (in_rom || (in_cart && cart_get_main_id() != -1)) {
        check_sleeps_on_pc = true;
        return true;
    }
    // Code running elsewhere, for example at $C000 without a cartridge range matching, means that
    // the program started itself. The run then ends in AUTOSTART_DONE without typing RUN, which
    // would otherwise land in the running program.
    log_message(autostart_log, "Left ROM for $%04x", pc);
    log_message(autostart_log, "aborting.");
    warp_off_if_ours();
    finish_done();
    return false;
}

// Builds the shortest command that works: LOAD alone, LOAD"GAME", or LOAD"GAME",2 for the second
// tape unit. Without a name that unit needs LOAD"",2, because the device number is the second
// argument.
void type_tape_load(void)
{
    std::string cmd = "LOAD";
    if (program_name != nullptr) {
        cmd += "\"" + std::string(program_name) + "\"";
        cmd += tape_unit == 2 ? ",2" : "";
    } else if (tape_unit == 2) {
        cmd += "\"\",2";
    }
    kbdbuf_feed((cmd + "\r").c_str());
}

// Both must agree: the user's setting and the permission given to autostart_init.
int handle_tde(void)
{
    return handle_tde_setting && handle_tde_permitted;
}

void set_unit_int(const char *pattern, unsigned int unit, int value)
{
    resources_set_int_sprintf(pattern, value, unit);
}

// Before the disk LOAD: the true drive or the traps serve the unit.
void disk_load_drive_setup(void)
{
    unsigned int unit = autostart_unit;
    std::string u = std::to_string(unit);
    if (!handle_tde()) {
        return;
    }
    // The unit was already served by traps or a bus device, so the true drive is switched off for
    // the load. If both were on, the traps go off as well and the bus device alone serves the
    // unit. These tests use the captured values, so the settings must have been saved before.
    if (orig_traps > 0 || orig_bus > 0) {
        log_message(autostart_log, "Turning TDE %s for unit %d.", "off", unit);
        set_unit_int("Drive%uTrueEmulation", unit, 0);
        if (orig_traps > 0 && orig_bus > 0) {
            log_message(autostart_log, "Turning virtual device traps %s.", "off");
            set_unit_int("TrapDevice%u", unit, 0);
        }
        return;
    }
    if (orig_tde == 0) {
        log_message(autostart_log, "Turning TDE %s for unit %d.", "on", unit);
        set_unit_int("Drive%uTrueEmulation", unit, 1);
    }
    // The setting is read back because switching the true drive on may not have worked. In that
    // case the traps are tried instead, and read back in the same way.
    if (get_int("Drive" + u + "TrueEmulation") == 0) {
        log_error(autostart_log, "True drive emulation is not enabled.");
        log_message(autostart_log, "Turning virtual device traps %s.", "on");
        set_unit_int("TrapDevice%u", unit, 1);
        if (get_int("TrapDevice" + u) == 0) {
            log_error(autostart_log, "Virtual device traps are not enabled.");
        }
    }
}

// Runs once "READY." is on screen. The drives are set up before the command is typed, so that the
// load already finds the device meant to serve it.
void disk_load(void)
{
    disk_load_drive_setup();
    std::string name = program_name != nullptr ? program_name : "*";
    std::string shown = name;
    for (char &c : shown) {
        // Only the logged copy loses its top bits; the typed name keeps all eight, since it has to
        // match the directory entry.
        c = (char)(c & 0x7f);
    }
    log_message(autostart_log, "Loading program '%s'", shown.c_str());
    std::string prefix;
    // Only a dual drive needs the drive number in the name: drive 1 of such a unit 9 gives
    // LOAD"1:GAME",9,1.
    if (drive_unit_is_dual(autostart_unit)) {
        prefix = autostart_drive == 1 ? "1:" : "0:";
    }
    // Without ",1" BASIC loads to its own start address instead of the one in the file. For unit
    // 8, "GAME" gives LOAD"GAME",8,1, or LOAD"GAME",8 with the BASIC setting on.
    std::string cmd = "LOAD\"" + prefix + name + "\"," + std::to_string(autostart_unit) + (basic_load ? "" : ",1") +
                      "\r";
    kbdbuf_feed(cmd.c_str());
    set_state(AUTOSTART_WAITSEARCHINGFOR);
    // Without true drive emulation the load passes through the serial traps, so its end can be
    // seen there as well as on screen. This is armed after the state is set, and the first
    // attention then installs the end-of-file callback.
    if (get_int("Drive" + std::to_string(autostart_unit) + "TrueEmulation") == 0 && autostart_kind != 1) {
        serial_trap_attention_callback_set(autostart_bus_attention);
    }
    drop_name();
}

// The end of a disk load seen on the bus; start_it is false when a reset
// cancelled the autostart.
void end_disk_load(bool start_it)
{
    // When the true drive was on before the load, the virtual drive did the reading in its place.
    // The disk ID, last track and sector, and the buffer are copied over so that the true drive
    // continues as if it had read the file itself. This has to come before the restore, which
    // clears orig_tde and the unit.
    if (handle_tde() && orig_tde > 0) {
        unsigned int track = 0, sector = 0;
        uint8_t *buffer = nullptr;
        uint8_t id[2] = {0, 0};
        vdrive_get_last_read(&track, &sector, &buffer);
        unsigned int unit = autostart_unit;
        // The range test guards the array index: unit - 8 is unsigned and would wrap to a huge
        // number for a unit below 8. A missing image or buffer only leaves a log line.
        if (file_system_bam_get_disk_id(unit, autostart_drive, id) == 0 && buffer != nullptr && unit >= 8 &&
            unit < 8 + NUM_DISK_UNITS && drive_unit_context[unit - 8] != nullptr) {
            log_message(autostart_log, "Restoring true drive state of drive %d:%d.", unit, autostart_drive);
            drive_set_disk_memory(id, track, sector, drive_unit_context[unit - 8]);
            drive_set_last_read(track, sector, buffer, drive_unit_context[unit - 8]);
        } else {
            log_message(autostart_log, "No Disk Image in drive %d:%d.", unit, autostart_drive);
        }
    }
    if (start_it && state != AUTOSTART_NONE) {
        start_program();
    }
    // The state changes only after the settings are back, and the callback is removed so that a
    // later end of file cannot end a run that is over.
    autostart_restore_device_settings(autostart_unit);
    set_state(AUTOSTART_DONE);
    log_message(autostart_log, "Done.");
    serial_trap_eof_callback_set(nullptr);
    warp_off_if_ours();
}

// Receives its own copy of the name and frees it. The request to return to the monitor is honoured
// even when the snapshot could not be read, and it is cleared first so that it works once.
void snapshot_trap(uint16_t, void *data)
{
    char *name = static_cast<char *>(data);
    if (machine_read_snapshot(name, 0) < 0) {
        snapshot_display_error();
    }
    lib_free(name);
    if (return_to_monitor) {
        return_to_monitor = 0;
        monitor_request_entry();
        log_message(autostart_log, "Returning to Monitor.");
    }
}

// The handler of the current state. True when it found nothing new: its
// screen test answered "not yet" and the left-ROM check, where it runs, did
// nothing (then the step may sleep until what they read changes).
bool run_handler(void)
{
    int r;
    // The screen tests answer 0 for a match, 1 for other text and 2 for not yet. Most states
    // advance on 0, abort on 1 and may sleep on 2.
    switch (state) {
        case AUTOSTART_ERROR:
            log_message(autostart_log, "Error");
            finish_done();
            return false;
        case AUTOSTART_HASTAPE:
            r = autostart_check_screen_text("READY.", 0, 1);
            if (r == 0) {
                log_message(autostart_log, "Loading file.");
                type_tape_load();
                set_state(AUTOSTART_PRESSPLAYONTAPE);
                // A new phase starts here, so the counter must be seen in ROM again before leaving
                // it counts as a started program.
                entered_rom = 0;
                drop_name();
            } else if (r == 1) {
                abort_run();
            }
            return r == 2;
        case AUTOSTART_PRESSPLAYONTAPE:
            r = autostart_check_screen_text("PRESS PLAY ON TAPE", 1, 0);
            if (r == 0) {
                set_state(AUTOSTART_LOADINGTAPE);
                // Tape unit 1 is port 0 and unit 2 is port 1.
                datasette_control(tape_unit == 2 ? 1 : 0, 1);
            } else if (r == 1) {
                abort_run();
            }
            return r == 2;
        case AUTOSTART_LOADINGTAPE:
            r = autostart_check_screen_text("READY.", 0, 1);
            if (r == 0) {
                finish();
            } else if (r == 1) {
                abort_run();
            } else {
                return left_rom_check();
            }
            return false;
        case AUTOSTART_HASDISK:
            r = autostart_check_screen_text("READY.", 0, 1);
            if (r == 0) {
                disk_load();
            } else if (r == 1) {
                // keep the drive settings as they are now
                std::string u = std::to_string(autostart_unit);
                // The error step that follows writes the captured values back. Capturing again
                // here makes that restore write the present values, so this failure changes
                // nothing for the three settings.
                orig_tde = get_int("Drive" + u + "TrueEmulation");
                orig_traps = get_int("TrapDevice" + u);
                orig_bus = get_int("BusDevice" + u);
                abort_run();
            } else {
                return left_rom_check();
            }
            return false;
        case AUTOSTART_HASSNAPSHOT:
            r = autostart_check_screen_text("READY.", 0, 1);
            if (r == 0) {
                // Settings and state are finished before the trap is requested, so reading the
                // snapshot happens outside the run and is not followed by a restore.
                autostart_restore_device_settings(autostart_unit);
                set_state(AUTOSTART_DONE);
                log_message(autostart_log, "Done.");
                log_message(autostart_log, "Restoring snapshot.");
                // The trap gets a copy because drop_name frees the original right afterwards,
                // possibly before the trap runs.
                interrupt_maincpu_trigger_trap(snapshot_trap, lib_strdup(program_name != nullptr ? program_name : ""));
                drop_name();
            } else if (r == 1) {
                // Does not go through abort_run: autostart_start leaves warp alone for a snapshot,
                // so there is none to switch off here.
                if (enabled) {
                    set_state(AUTOSTART_ERROR);
                    drop_name();
                    log_error(autostart_log, "Turned off.");
                }
            }
            return r == 2;
        case AUTOSTART_WAITLOADREADY:
            r = autostart_check_screen_text("READY.", 0, 1);
            if (r == 0) {
                log_message(autostart_log, "Ready");
                finish();
            } else if (r == 1) {
                log_message(autostart_log, "NO Ready");
                abort_run();
            } else {
                return left_rom_check();
            }
            return false;
        case AUTOSTART_WAITLOADING:
            r = autostart_check_screen_text("LOADING", 1, 0);
            if (r == 0) {
                log_message(autostart_log, "Loading");
                // The ROM check starts afresh for the loading phase, which ends either with
                // "READY." or with the program starting itself.
                entered_rom = 0;
                set_state(AUTOSTART_WAITLOADREADY);
            } else if (r == 1) {
                log_message(autostart_log, "NO Loading");
                abort_run();
            } else {
                return left_rom_check();
            }
            return false;
        case AUTOSTART_WAITSEARCHINGFOR:
            r = autostart_check_screen_text("SEARCHING FOR", 1, 0);
            if (r == 0) {
                log_message(autostart_log, "Searching for ...");
                set_state(AUTOSTART_WAITLOADING);
            } else if (r == 1) {
                log_message(autostart_log, "NO Searching for ...");
                abort_run();
            } else {
                return left_rom_check();
            }
            return false;
        case AUTOSTART_INJECT:
            // Nothing is typed and no screen text is awaited in this state. After the injection
            // the run joins the disk path at its last wait, which types RUN.
            if (autostart_prg_inject() < 0) {
                abort_run();
            } else {
                set_state(AUTOSTART_WAITLOADREADY);
            }
            return false;
        default:
            return false;
    }
}

// Sleeps the step until what its last screen test read can have changed:
// the cursor's bytes and the screen bytes it compared (stores into them),
// the typed-text queue, or, where the left-ROM check ran, the program
// counter leaving the blocks where the check would do nothing.
void sleep_until_changed(void)
{
    // If the watch cannot be set, the step stays awake and tests again next time, since nothing
    // would wake it.
    if (!mem_watch_cursor(screen_read_addr, screen_read_len)) {
        return;
    }
    // A sleep that ignored the counter would miss the moment a self-starting program leaves ROM,
    // because that need not touch the watched bytes.
    if (check_sleeps_on_pc) {
        maincpu_hooks_sleep_while_pc_in(MAINCPU_HOOK_AUTOSTART, quiet_pc_blocks());
    } else {
        maincpu_hooks_sleep(MAINCPU_HOOK_AUTOSTART);
    }
}

}  // namespace

// Shared with the entries.
unsigned int autostart_unit = 8;
unsigned int autostart_drive = 0;
unsigned int tape_unit = 1;
int autostart_kind = -1;

int autostart_armed = 0;

// The flag and the CPU hook change together, so an idle autostart costs no steps.
void autostart_set_armed(int on)
{
    autostart_armed = on;
    maincpu_hooks_set(MAINCPU_HOOK_AUTOSTART, on);
}

// The default image name is known only at run time, so this table is built here while the integer
// tables are constant. A failure stops the registration at once and gives -1.
int autostart_resources_init(void)
{
    prg_disk_image_default = archdep_default_autostart_disk_image_file_name();
    const resource_string_t resources_string[] = {
        {"AutostartPrgDiskImage", prg_disk_image_default, RES_SHARING_LOCAL, nullptr, &prg_disk_image,
         set_prg_disk_image, nullptr},
        RESOURCE_STRING_LIST_END};
    if (resources_register_int(resources_int1) < 0 || resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int2);
}

int autostart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void autostart_resources_shutdown(void)
{
    lib_free(prg_disk_image);
    prg_disk_image = nullptr;
}

// A default of 0 seconds disables autostart and keeps the earlier default; any other value enables
// it. The log is opened only if autostart_log_channel has not done so already.
int autostart_init(int default_seconds, int handle_drive_true_emulation)
{
    autostart_free_injected();
    handle_tde_permitted = handle_drive_true_emulation;
    if (default_seconds != 0) {
        default_seconds_ = default_seconds;
    }
    enabled = default_seconds != 0;
    if (autostart_log == LOG_ERR) {
        autostart_log = log_open("AUTOSTART");
    }
    return 0;
}

void autostart_shutdown(void)
{
    drop_name();
    autostart_free_injected();
}

int autostart_ignore_reset(void)
{
    return own_reset;
}

int autostart_get_state(void)
{
    return state;
}

// True in the error state as well, because the settings are not restored until that state has been
// handled.
bool autostart_in_progress(void)
{
    return state != AUTOSTART_NONE && state != AUTOSTART_DONE;
}

void autostart_set_return_to_monitor(int flag)
{
    return_to_monitor = flag;
}

bool autostart_session_forbids(void)
{
    return network_connected() || event_record_active() || event_playback_active();
}

log_t autostart_log_channel(void)
{
    if (autostart_log == LOG_ERR) {
        autostart_log = log_open("AUTOSTART");
    }
    return autostart_log;
}

int autostart_is_enabled(void)
{
    return enabled;
}

// For failures outside the state machine: the next step logs the error and restores the settings,
// provided autostart is enabled.
void autostart_set_error_state(void)
{
    set_state(AUTOSTART_ERROR);
    drop_name();
}

int autostart_basic_load(void)
{
    return basic_load;
}

int autostart_prg_mode(void)
{
    return prg_mode;
}

const char *autostart_prg_disk_image(void)
{
    return prg_disk_image != nullptr ? prg_disk_image : "";
}

// The step of the state machine; pc is the counter before the instruction. A step may sleep only
// if it found nothing new and left the state unchanged, otherwise the new state's handler would
// not get its first turn.
void autostart_advance(uint32_t pc)
{
    step_pc = pc;
    check_sleeps_on_pc = false;
    if (!enabled) {
        return;
    }
    // With 1,000,000 cycles per second and the default of 3 seconds, the steps sleep until the
    // clock is about 3,000,000. Seeing the clock below the limit is also the proof that the reset
    // has happened.
    if (maincpu_clock < start_delay) {
        wait_for_reset = 0;
        // nothing more to do before the delay has passed
        maincpu_hooks_sleep_until(MAINCPU_HOOK_AUTOSTART, start_delay);
        return;
    }
    if (wait_for_reset) {
        return;
    }
    int before = state;
    bool quiet;
    // Waiting for "READY." above a cursor that does not flash: the screen
    // comparison can only answer "not yet", so only the left-ROM check runs.
    switch (mem_cursor_blinking() ? AUTOSTART_NONE : state) {
        case AUTOSTART_WAITLOADREADY:
        case AUTOSTART_LOADINGTAPE:
        case AUTOSTART_HASDISK:
            // No screen bytes were compared, so the length is cleared; a stale one would make the
            // sleep watch the bytes of an earlier test.
            screen_read_len = 0;
            quiet = left_rom_check();
            break;
        case AUTOSTART_HASTAPE:
        case AUTOSTART_HASSNAPSHOT:
            screen_read_len = 0;
            quiet = true;
            break;
        default: quiet = run_handler(); break;
    }
    if (quiet && state == before) {
        sleep_until_changed();
    }
}

// Starts a run: the caller picks the first state, and the reset gives that state a fresh "READY."
// to wait for. An earlier run's name is replaced, while settings already captured stay captured.
void autostart_start(const char *name, int new_state, int only_load)
{
    if (!enabled) {
        return;
    }
    std::string shown = name != nullptr && name[0] != '\0' ? name : "*";
    for (char &c : shown) {
        c = (char)(c & 0x7f);
    }
    log_message(autostart_log, "Resetting the machine to autostart '%s'", shown.c_str());
    // Has to be set before the reset is triggered, or autostart_reset would take the reset for the
    // user's and cancel the run.
    own_reset = 1;
    drop_name();
    if (name != nullptr && name[0] != '\0') {
        program_name = lib_strdup(name);
    }
    load_only = only_load;
    wait_for_reset = 1;
    set_state(new_state);
    uint64_t cps = machine_get_cycles_per_second();
    start_delay = (uint64_t)(delay_seconds != 0 ? delay_seconds : default_seconds_) * cps;
    if (delay_random) {
        // Adds between 1 cycle and ten frames, so that programs do not start at the same cycle
        // each time.
        start_delay += lib_unsigned_rand(1, (unsigned int)(10 * machine_get_cycles_per_frame()));
    }
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    if (new_state != AUTOSTART_HASSNAPSHOT && warp_setting) {
        // A value captured earlier is kept, because warp may by now be on through autostart
        // itself. Warp that was already on is left alone, and warp_off_if_ours recognises that by
        // the same value.
        if (orig_warp == -1) {
            orig_warp = vsync_get_warp_mode();
        }
        if (!orig_warp) {
            log_message(autostart_log, "Turning Warp mode %s.", "on");
            vsync_set_warp_mode(1);
        }
    }
}

// Removes itself and waits for the end of file, so only the first attention of the load counts.
void autostart_bus_attention(void)
{
    serial_trap_attention_callback_set(nullptr);
    serial_trap_eof_callback_set(autostart_finish_disk_load);
}

void autostart_finish_disk_load(void)
{
    end_disk_load(true);
}

int autostart_handle_tde(void)
{
    return handle_tde();
}

int autostart_captured_tde(void)
{
    return orig_tde;
}

int autostart_captured_traps(void)
{
    return orig_traps;
}

void autostart_disable(void)
{
    abort_run();
}

// Compares text with the cursor's line or with the line above it, and answers 0, 1 or 2 as
// run_handler expects. While typed text is still pending the answer is "not yet", since the screen
// does not show its result.
int autostart_check_screen_text(const char *text, int on_cursor_line, int need_column_zero)
{
    uint16_t line_addr = 0;
    uint8_t column = 0, line_length = 40;
    int blinking = 0;
    mem_get_cursor_parameter(&line_addr, &column, &line_length, &blinking);
    screen_read_len = 0;
    // Every way out before the comparison says "not yet": the cheap tests
    // of the cursor go first, the read of the keyboard buffer's count last.
    if ((need_column_zero && column != 0) || (!on_cursor_line && !blinking) || !kbdbuf_queue_is_empty()
        || !kbdbuf_is_empty()) {
        return 2;
    }
    // "READY." stands one line above the cursor: with the cursor line at 1264 and 40 columns, the
    // comparison starts at 1224.
    uint16_t addr = on_cursor_line ? line_addr : (uint16_t)(line_addr - line_length);
    screen_read_addr = addr;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // Turns ASCII capitals into screen codes: "R" is 82 and becomes 18, while a space stays 32
        // and a full stop 46.
        uint8_t want = (uint8_t)(text[i] % 64);
        uint8_t have = mem_screen_peek((uint16_t)(addr + i));
        screen_read_len = (unsigned int)i + 1;
        if (have != want) {
            // By the same mapping 12 is "L" and 19 is "S". A blank, or the start of LOADING or
            // SEARCHING, means the expected text may still come; while waiting for LOADING, a line
            // that still begins with "S" gives 2. Any other character gives 1 and aborts the run.
            return have == 12 || have == 19 || have == 32 ? 2 : 1;
        }
    }
    return 0;
}

// Fills only what is not yet captured, so a second call during a run cannot replace the user's
// values with those autostart has set.
void autostart_save_device_settings(unsigned int unit)
{
    if (orig_tde == -1) {
        orig_tde = get_int("Drive" + std::to_string(unit) + "TrueEmulation");
    }
    if (orig_traps == -1) {
        orig_traps = get_int("TrapDevice" + std::to_string(unit));
    }
    if (orig_bus == -1) {
        orig_bus = get_int("BusDevice" + std::to_string(unit));
    }
    if (orig_warp == -1) {
        orig_warp = vsync_get_warp_mode();
    }
    if (orig_fsdev == -1) {
        orig_fsdev = get_int("FileSystemDevice" + std::to_string(unit));
    }
    if (orig_p00 == -1) {
        orig_p00 = get_int("FSDevice" + std::to_string(unit) + "ConvertP00");
    }
    if (orig_longnames == -1) {
        orig_longnames = get_int("FSDeviceLongNames");
    }
}

// Writes back what was captured and forgets it, so a second call changes no device setting. It
// also resets the shared unit, drive, tape unit and kind.
void autostart_restore_device_settings(unsigned int unit)
{
    std::string u = std::to_string(unit);
    auto restore = [&](int &orig, const std::string &name, const char *message) {
        // A setting that was not captured, or that this machine lacks, is skipped.
        if (orig == -1 || !resources_exists(name.c_str())) {
            orig = -1;
            return;
        }
        if (get_int(name) != orig && message != nullptr) {
            log_message(autostart_log, message, orig ? "on" : "off", unit);
        }
        resources_set_int(name.c_str(), orig);
    };
    restore(orig_traps, "TrapDevice" + u, "Turning virtual device traps %s.");
    restore(orig_bus, "BusDevice" + u, "Turning BusDevice %s for unit %d.");
    restore(orig_tde, "Drive" + u + "TrueEmulation", "Turning TDE %s for unit %d.");
    if (orig_warp != -1) {
        if (vsync_get_warp_mode() != orig_warp) {
            log_message(autostart_log, "Turning Warp mode %s.", orig_warp ? "on" : "off");
            vsync_set_warp_mode(orig_warp);
        }
    }
    if (orig_fsdev != -1) {
        log_message(autostart_log, "Restoring FileSystemDevice%u to %d.", unit, orig_fsdev);
        resources_set_int(("FileSystemDevice" + u).c_str(), orig_fsdev);
    }
    if (orig_p00 != -1) {
        log_message(autostart_log, "Restoring FSDevice%uConvertP00 to %d.", unit, orig_p00);
        resources_set_int(("FSDevice" + u + "ConvertP00").c_str(), orig_p00);
    }
    if (orig_longnames != -1) {
        log_message(autostart_log, "Restoring FSDeviceLongNames to %d.", orig_longnames);
        resources_set_int("FSDeviceLongNames", orig_longnames);
    }
    orig_tde = orig_traps = orig_bus = orig_warp = orig_fsdev = orig_p00 = orig_longnames = -1;
    autostart_unit = 8;
    autostart_drive = 0;
    tape_unit = 1;
    autostart_kind = -1;
}

// A reset that autostart asked for only clears its mark and lets the run go on. Any other reset
// cancels the run, removes the callbacks and restores the settings without typing RUN.
void autostart_reset(void)
{
    if (!enabled) {
        return;
    }
    // The comparison relies on the order of the state values, so a new state has to be placed with
    // that in mind.
    if (!own_reset && state >= AUTOSTART_HASTAPE) {
        int was = state;
        set_state(AUTOSTART_NONE);
        if (was != AUTOSTART_DONE) {
            serial_trap_attention_callback_set(nullptr);
            // With false the program is not started, but the drive state and settings are still
            // put back.
            end_disk_load(false);
        }
        // Needed a second time because end_disk_load leaves the state at AUTOSTART_DONE.
        set_state(AUTOSTART_NONE);
        return_to_monitor = 0;
        drop_name();
        log_message(autostart_log, "Turned off.");
    }
    own_reset = 0;
}

// The pattern must hold exactly one unsigned conversion: "Drive%uTrueEmulation" with unit 8 reads
// Drive8TrueEmulation. A name longer than 63 characters is cut, and a setting that does not exist
// or cannot be read gives 0.
int autostart_unit_int(const char *pattern, unsigned int unit)
{
    char name[64];
    snprintf(name, sizeof name, pattern, unit);
    int v = 0;
    return resources_exists(name) && resources_get_int(name, &v) == 0 ? v : 0;
}
