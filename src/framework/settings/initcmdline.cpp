// Start-up command line: general options (help, version, features, settings
// files, working directory, cycle limit, console mode, seed, core dumps), the
// media options, and the hand-over of the media to the storage layer at the
// first machine reset.

#include "framework/settings/initcmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "c64/cpu/maincpu.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"

#include "framework/files/sysfile.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "sound/sound.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/disk/diskimage.h"
#include "storage/autostart/fliplist.h"
#include "storage/tape/tape.h"
#include "ui/core/ui.h"
#include "ui/monitor/uimon.h"
#include "video/output/gfxoutput.h"

// Services of other modules used here; their headers are used once they exist.
#include "ports/printer/printer.h"
#include "c64/keyboard/keyboard.h"
#include "drive/core/drive.h"
#include "framework/events/event.h"
#include "framework/events/network.h"

namespace {

// Registers the general and media options, runs the full parse over argv and carries the named
// media over to the storage layer. The media handlers only copy names into the static slots below,
// because the images are attached later. initcmdline_init has to come before
// initcmdline_check_args, which also takes a leftover argument as the autostart image.
// initcmdline_check_attach then reads the slots, and initcmdline_shutdown frees them. The help,
// version and features handlers end the program themselves.
constexpr const char *OKRA_VERSION = "3.10";
constexpr int UNIT_TAPE = 1;
constexpr int FIRST_UNIT = 8;
constexpr int NUM_UNITS = 4;
constexpr int DRIVE1_CODE = 64;  // unit codes 64..67: drive 1 of units 8..11

// Each name slot owns a lib_strdup copy or is NULL and is changed only through replace, so a
// repeated option frees the earlier name and the last one wins.
char *autostart_string = NULL;
int autostart_mode = -1;
// The first index is the unit less FIRST_UNIT and the second the drive, so [3][1] is unit 11 drive
// 1.
char *disk_image[NUM_UNITS][2] = {};
char *tape_image = NULL;

// Frees the old copy before duplicating the new name, so name must not point into the string the
// slot already holds. A NULL name just empties the slot.
void replace(char **slot, const char *name)
{
    lib_free(*slot);
    *slot = name != NULL ? lib_strdup(name) : NULL;
}

// A number in base 0 ("0x" hexadecimal, leading "0" octal); false when the
// text is not entirely a number.
bool parse_number(const char *text, unsigned long long *value)
{
    // strtoull would accept a minus sign and wrap the number to a huge positive one. Empty text
    // would leave end at the terminator and pass as 0.
    if (text == NULL || *text == 0 || *text == '-') {
        return false;
    }
    char *end = NULL;
    errno = 0;
    *value = strtoull(text, &end, 0);
    // The conversion has to stop at the terminator: "0x10" gives 16 and "010" gives 8, while "12k"
    // stops at the k and fails. Overflow shows in errno, which is why it is cleared before the
    // call.
    return errno == 0 && *end == 0;
}

int option_default(const char *param, void *extra)
{
    return resources_set_defaults();
}

// The full parse meets the option again, so it needs a handler that succeeds and lets the file
// name be consumed.
int option_config(const char *param, void *extra)
{
    return 0;  // taken by the early scan of the command line
}

int option_addconfig(const char *param, void *extra)
{
    return resources_load(param) < 0 ? -1 : 0;
}

int option_dumpconfig(const char *param, void *extra)
{
    return resources_dump(param) < 0 ? -1 : 0;
}

int option_chdir(const char *param, void *extra)
{
    return archdep_chdir(param) < 0 ? -1 : 0;
}

// A malformed number returns -1 before maincpu_cycle_limit is touched, so the earlier limit
// stands.
int option_limitcycles(const char *param, void *extra)
{
    unsigned long long limit;
    if (!parse_number(param, &limit)) {
        return -1;
    }
    maincpu_cycle_limit = limit;
    return 0;
}

int option_console(const char *param, void *extra)
{
    console_mode = true;
    return 0;
}

int option_seed(const char *param, void *extra)
{
    unsigned long long seed;
    if (!parse_number(param, &seed)) {
        return -1;
    }
    lib_rand_seed((uint64_t)seed);
    return 0;
}

// Serves both -autostart and -autoload: extra carries the mode, 0 or 1, as an integer cast to a
// pointer and is cast back here. initcmdline_check_args also calls it directly for a bare
// argument.
int option_autostart(const char *param, void *extra)
{
    replace(&autostart_string, param);
    autostart_mode = (int)(intptr_t)extra;
    return 0;
}

int option_attach(const char *param, void *extra)
{
    return cmdline_attach(param, (int)(intptr_t)extra);
}

// Both macros fill a row in the field order of cmdline_option_t, so a change to that struct means
// changing them too.
#define HANDLER(name, fn, help) \
    { name, CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, fn, NULL, NULL, NULL, NULL, help, NULL }
#define HANDLER_P(name, fn, arg, label, help)                                                  \
    { name, CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, fn, (void *)(intptr_t)(arg), NULL, NULL, \
      label, help, NULL }

// The -core pair needs no handler: each row names the DoCoreDump setting and the value to store in
// it. CMDLINE_LIST_END must stay last because the table is passed without a length.
const cmdline_option_t general_options[] = {
    HANDLER("-help", initcmdline_option_help,
            "Show a list of the available options and exit normally"),
    HANDLER("-?", initcmdline_option_help,
            "Show a list of the available options and exit normally"),
    HANDLER("-h", initcmdline_option_help,
            "Show a list of the available options and exit normally"),
    HANDLER("-version", initcmdline_option_version, "Show the program name and version"),
    HANDLER("-features", initcmdline_option_features,
            "Show a list of the available compile-time options and their configuration."),
    HANDLER("-default", option_default, "Restore default settings"),
    HANDLER_P("-config", option_config, 0, "<filename>", "Specify config file"),
    HANDLER_P("-addconfig", option_addconfig, 0, "<filename>",
              "Specify extra config file for loading additional resources."),
    HANDLER_P("-dumpconfig", option_dumpconfig, 0, "<filename>",
              "Dump all resources to specified config file"),
    HANDLER_P("-chdir", option_chdir, 0, "Directory", "Change current working directory."),
    HANDLER_P("-limitcycles", option_limitcycles, 0, "<value>",
              "Specify number of cycles to run before quitting with an error."),
    HANDLER("-console", option_console, "Console mode (for music playback)"),
    HANDLER_P("-seed", option_seed, 0, "<value>", "Set random seed (for debugging)"),
    { "-core", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "DoCoreDump",
      (resource_value_t)1, NULL, "Allow production of core dumps", NULL },
    { "+core", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, NULL, NULL, "DoCoreDump",
      (resource_value_t)0, NULL, "Do not produce core dumps", NULL },
    CMDLINE_LIST_END
};

// The number in each attach row must be one that cmdline_attach knows. For drive 1 it is 64 plus
// the unit less 8, so unit 10 gives 66.
const cmdline_option_t media_options[] = {
    HANDLER_P("-autostart", option_autostart, 0, "<Name>",
              "Attach and autostart tape/disk image <name>"),
    HANDLER_P("-autoload", option_autostart, 1, "<Name>",
              "Attach and autoload tape/disk image <name>"),
    HANDLER_P("-1", option_attach, 1, "<Name>", "Attach <name> as a tape image"),
    HANDLER_P("-8", option_attach, 8, "<Name>", "Attach <name> as a disk image in unit #8"),
    HANDLER_P("-8d1", option_attach, 64, "<Name>",
              "Attach <name> as a disk image in unit #8 drive #1"),
    HANDLER_P("-9", option_attach, 9, "<Name>", "Attach <name> as a disk image in unit #9"),
    HANDLER_P("-9d1", option_attach, 65, "<Name>",
              "Attach <name> as a disk image in unit #9 drive #1"),
    HANDLER_P("-10", option_attach, 10, "<Name>", "Attach <name> as a disk image in unit #10"),
    HANDLER_P("-10d1", option_attach, 66, "<Name>",
              "Attach <name> as a disk image in unit #10 drive #1"),
    HANDLER_P("-11", option_attach, 11, "<Name>", "Attach <name> as a disk image in unit #11"),
    HANDLER_P("-11d1", option_attach, 67, "<Name>",
              "Attach <name> as a disk image in unit #11 drive #1"),
    CMDLINE_LIST_END
};

#undef HANDLER
#undef HANDLER_P

// The third column is written here by hand and not taken from preprocessor symbols, so it changes
// only when a row is edited. The NULL name ends the loop in initcmdline_option_features.
const feature_list_t features[] = {
    { "DEBUG", "Enables debugging code.", 0 },
    { "HAVE_DEBUG_THREADS", "Enables debugging of the threads.", 0 },
    { "FEATURE_CPUMEMHISTORY", "Enable the memmap/chis feature in the monitor.", 1 },
    { "HAS_USB_JOYSTICK", "Enable emulation of joysticks on the USB HID devices.", 1 },
    { "HAVE_HWSID_PCI", "Support for the PCI hardware SID cards.", 0 },
    { "HAVE_DYNLIB_SUPPORT", "Support for loading libraries at run time.", 1 },
    { "HAVE_EXPERIMENTAL_DEVICES", "Enable experimental devices.", 0 },
    { "HAVE_GIF", "Support for GIF screenshots.", 0 },
    { "HAVE_HWSID_CARD", "Support for the hardware SID cards.", 0 },
    { "HAVE_IPV6", "Support for IPv6 networking.", 1 },
    { "HAVE_LIBCURL", "Use libcurl for the network requests of the WiC64.", 1 },
    { "HAVE_LIBIEEE1284", "Support for parallel-port devices through libieee1284.", 0 },
    { "HAVE_MIDI", "Support for MIDI emulation.", 0 },
    { "HAVE_MOUSE", "Support for mouse emulation.", 1 },
    { "HAVE_LIGHTPEN", "Support for light pen and light gun emulation.", 1 },
    { "HAVE_NANOSLEEP", "Use nanosleep for frame pacing.", 1 },
    { "HAVE_NETWORK", "Support for network play and the remote monitors.", 1 },
    { "HAVE_REALDEVICE", "Support for real drives through OpenCBM.", 0 },
    { "HAVE_HWSID_PARPORT", "Support for hardware SIDs on the parallel port.", 0 },
    { "HAVE_HWSID_IOPORT", "Support for hardware SIDs on the I/O ports.", 0 },
    { "HAVE_HWSID_USB", "Support for hardware SIDs on USB.", 0 },
    { "HAVE_PNG", "Support for PNG screenshots.", 1 },
    { "HAVE_FAST_SID_ENGINE", "The fast SID engine.", 0 },
    { "HAVE_CSID", "The cycle-based SID engine.", 1 },
    { "HAVE_NEW_8580_FILTER", "The newer filter model of the 8580 SID.", 1 },
    { "HAVE_CSID_EXTRA", "Extra settings of the cycle-based SID engine.", 1 },
    { "HAVE_RS232DEV", "Support for RS232 on host serial devices.", 1 },
    { "HAVE_RS232NET", "Support for RS232 over TCP/IP.", 1 },
    { "HAVE_SYS_AUDIO_H", "The sys/audio.h sound interface.", 0 },
    { "HAVE_SYS_AUDIOIO_H", "The sys/audioio.h sound interface.", 0 },
    { "HAVE_RAWNET", "Support for raw Ethernet emulation.", 1 },
    { "HAVE_PCAP", "Use libpcap for raw Ethernet frames.", 1 },
    { "HAVE_LIBNET", "Use libnet for raw Ethernet frames.", 0 },
    { "HAVE_TUNTAP", "Use TUN/TAP devices for raw Ethernet frames.", 0 },
    { "HAVE_CAPABILITIES", "Use POSIX capabilities for raw Ethernet access.", 0 },
    { "HAVE_ZK3_IMAGE", "Support for ZK3 image files (deprecated)", 0 },
    { "LINUX_JOYSTICK", "Support for joysticks through the Linux joystick interface.", 0 },
    { "USE_ALSA", "The ALSA sound driver.", 1 },
    { "USE_LAMEMP3", "MP3 sound recording through LAME.", 1 },
    { "USE_PORTAUDIO", "Audio input for the samplers through PortAudio.", 1 },
    { "USE_MPG123", "MP3 sound input through mpg123.", 0 },
    { "USE_FLAC", "FLAC sound recording.", 0 },
    { "USE_VORBIS", "Ogg/Vorbis sound recording.", 0 },
    { "USE_OSS", "The OSS sound driver.", 0 },
    { "USE_PULSE", "The PulseAudio sound driver.", 0 },
    { "USE_SDL_AUDIO", "The SDL sound driver.", 1 },
    { "USE_OKRA_THREAD", "UI and emu each on different threads.", 1 },
    { "HAVE_FONTCONFIG", "Register the program's fonts through fontconfig.", 1 },
    { "HAVE_DEBUG_GTK3UI", "Enables debugging code of the GTK3 UI.", 0 },
    { NULL, NULL, 0 }
};

}  // namespace

int initcmdline_init(void)
{
    if (cmdline_register_options(general_options) < 0) {
        return -1;
    }
    return cmdline_register_options(media_options);
}

// Relies on cmdline_parse leaving the unconsumed arguments from argv[1] on and their count in
// argc. That count is a local copy, so the caller sees changes in the argv array but not in its
// own argc.
int initcmdline_check_args(int argc, char **argv)
{
    if (cmdline_parse(&argc, argv) < 0) {
        archdep_startup_log_error(
            "Error parsing command-line options, bailing out. For help use '-help'\n");
        return -1;
    }

    // A bare argument counts as an image only when no option has set autostart_string. After
    // "-autostart a b" the second name falls through to the extra-argument error.
    if (argc > 1 && autostart_string == NULL) {
        option_autostart(argv[1], (void *)(intptr_t)0);
        // Closes the gap left by the name just taken. The last round copies argv[argc], so that
        // element has to be readable: with argc 3, argv[2] moves to 1 and argv[3] to 2.
        for (int i = 1; i < argc; i++) {
            argv[i] = argv[i + 1];
        }
        argc--;
    }

    if (argc > 1) {
        std::string extra;
        for (int i = 1; i < argc; i++) {
            extra += " ";
            extra += argv[i];
        }
        archdep_startup_log_error("Extra arguments on command-line: %s\n", extra.c_str());
        return -1;
    }
    return 0;
}

int initcmdline_check_psid(void)
{
    return 0;
}

// Tries the autostart first, then drive 0 of units 8 to 11, drive 1 of the same units, and the
// tape. A failed autostart ends the program, but a disk or tape that cannot be attached is only
// logged and the rest still follow.
void initcmdline_check_attach(void)
{
    if (autostart_string != NULL) {
        if (autostart_autodetect_opt_prgname(autostart_string, 0, autostart_mode) < 0) {
            // The window says so too, and the program ends once it is read.
            log_error(LOG_DEFAULT, "Failed to autostart '%s'", autostart_string);
            ui_error_wait("Failed to autostart '%s'", autostart_string);
            replace(&autostart_string, NULL);
            archdep_okra_exit(1);
            return;
        }
    }
    for (int drive = 0; drive < 2; drive++) {
        for (int u = 0; u < NUM_UNITS; u++) {
            const char *name = disk_image[u][drive];
            if (name == NULL) {
                continue;
            }
            int unit = FIRST_UNIT + u;
            if (file_system_attach_disk((unsigned int)unit, (unsigned int)drive, name) < 0) {
                // The refusal ends with the image layer's reason, when it has one.
                const char *why = disk_image_open_refusal();
                // An empty string means that no reason is known. The space is added only together
                // with a reason, so the message has no trailing blank.
                const char *gap = *why != '\0' ? " " : "";
                if (drive == 0) {
                    log_error(LOG_DEFAULT, "Cannot attach disk image `%s' to unit %d.%s%s", name, unit, gap, why);
                } else {
                    log_error(LOG_DEFAULT, "Cannot attach disk image `%s' to unit %d drive 1.%s%s",
                              name, unit, gap, why);
                }
            }
        }
    }
    if (tape_image != NULL && tape_image_attach(UNIT_TAPE, tape_image) < 0) {
        log_error(LOG_DEFAULT, "Cannot attach tape image `%s'.", tape_image);
    }
    // With this name gone a second call would skip the autostart, but it would attach the disk and
    // tape images again, since their names stay until shutdown.
    replace(&autostart_string, NULL);
}

int initcmdline_get_autostart_mode(void)
{
    return autostart_mode;
}

void initcmdline_set_autostart_mode(int mode)
{
    autostart_mode = mode;
}

// Stores a copy and attaches nothing. Code 8 lands in disk_image[0][0] and code 65 in
// disk_image[1][1]. A code outside the three ranges is logged and leaves the slots unchanged.
int cmdline_attach(const char *name, int unit)
{
    if (unit == UNIT_TAPE) {
        replace(&tape_image, name);
    } else if (unit >= FIRST_UNIT && unit < FIRST_UNIT + NUM_UNITS) {
        replace(&disk_image[unit - FIRST_UNIT][0], name);
    } else if (unit >= DRIVE1_CODE && unit < DRIVE1_CODE + NUM_UNITS) {
        replace(&disk_image[unit - DRIVE1_CODE][1], name);
    } else {
        archdep_startup_log_error("cmdline_attach(): unexpected unit number %d?!\n", unit);
    }
    return 0;
}

// Takes the slots by reference so that replace leaves NULL in each one, and a repeated call finds
// them empty.
void initcmdline_shutdown(void)
{
    replace(&autostart_string, NULL);
    replace(&tape_image, NULL);
    for (auto &unit : disk_image) {
        for (char *&name : unit) {
            replace(&name, NULL);
        }
    }
    autostart_mode = -1;
}

const feature_list_t *feature_list_get(void)
{
    return features;
}

// Prints the help first, while the options are still registered, then shuts the modules down
// itself. It runs as an option handler, and cmdline_shutdown has been called by the end, so the
// exit is needed to keep control from going back to the parser.
int initcmdline_option_help(const char *param, void *extra_param)
{
    cmdline_show_help(NULL);

    machine_specific_shutdown();
    printer_shutdown();
    gfxoutput_shutdown();
    keyboard_shutdown();
    monitor_shutdown();
    uimon_shutdown();
    cmdline_shutdown();
    initcmdline_shutdown();
    resources_shutdown();
    drive_shutdown();
    machine_maincpu_shutdown();
    sysfile_shutdown();
    log_close_all();
    event_shutdown();
    network_shutdown();
    autostart_resources_shutdown();
    sound_resources_shutdown();
    machine_resources_shutdown();
    machine_common_resources_shutdown();
    vsync_shutdown();
    sysfile_resources_shutdown();
    ui_resources_shutdown();
    log_resources_shutdown();
    fliplist_resources_shutdown();
    monitor_network_shutdown();
    monitor_binary_shutdown();
    monitor_resources_shutdown();
    archdep_shutdown();

    archdep_okra_exit(0);
    return 0;
}

// Writes to stdout directly and not through the log, then leaves with exit, without the module
// shutdowns of the help handler.
int initcmdline_option_version(const char *param, void *extra_param)
{
    printf("%s (OKRA %s)\n", archdep_program_name(), OKRA_VERSION);
    fflush(stdout);
    exit(0);
}

int initcmdline_option_features(const char *param, void *extra_param)
{
    log_message(LOG_DEFAULT, "Compile time options:");
    for (const feature_list_t *f = features; f->name != NULL; f++) {
        // The name column is 25 wide, the length of HAVE_EXPERIMENTAL_DEVICES, the longest name; a
        // longer one would push its row out of line.
        log_message(LOG_DEFAULT, "%-25s %4s %s", f->name, f->enabled ? "yes " : "no  ",
                    f->description);
    }
    archdep_okra_exit(0);
    return 0;
}
