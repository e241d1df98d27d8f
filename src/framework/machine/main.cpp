// Program start-up: the process entry and the start-up sequence on the UI
// thread, up to the creation of the emulation thread.
#include "framework/machine/main.h"
#include "framework/core/test_switches.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/machine/main_internal.h"
#include "framework/core/mainlock.h"
#include "framework/settings/initcmdline.h"
#include "framework/machine/machine_bus.h"
#include "framework/machine/ram.h"
#include "framework/files/sysfile.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "framework/host/signals.h"
#include "drive/core/drive.h"
#include "ui/core/ui.h"
#include "ui/core/uimainloop.h"
#include "ui/actions/uiactions.h"
#include "ui/core/uidata.h"
#include "ui/actions/uihotkeys.h"
#include "ui/window/videoarch.h"
#include "video/output/gfxoutput.h"
#include "video/output/screenshot.h"

bool console_mode = false;
bool help_requested = false;
bool default_settings_requested = false;
char *config_file_path = nullptr;
log_t main_log = LOG_DEFAULT;

pthread_t main_emu_thread;
bool main_emu_thread_created = false;

namespace {

// The early scan's findings that the rest of start-up acts on.
struct early_options_t {
    bool load_settings = true;
    bool list_features = false;  // "-features": a listing, no window
};

// argv[i] without a second leading dash ("--default" reads as "-default").
const char *single_dash(const char *arg)
{
    if (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') {
        return arg + 1;
    }
    return arg;
}

// Step 3: walks the leading start-up options and returns the index of the
// first argument it does not consume. "-version" ends the process here.
int early_scan(int argc, char **argv, early_options_t &early, char *cmdline)
{
    int i = 1;
    for (; i < argc; ++i) {
        const char *opt = single_dash(argv[i]);
        if (strcmp(opt, "-console") == 0) {
            console_mode = true;
        } else if (strcmp(opt, "-version") == 0) {
            log_message(LOG_DEFAULT, "%s (OKRA %s)\n", archdep_program_name(), "3.10");
            archdep_shutdown();
            lib_free(cmdline);
            exit(0);
        } else if (strcmp(opt, "-config") == 0) {
            if (i + 1 < argc) {
                lib_free(config_file_path);
                config_file_path = lib_strdup(argv[++i]);
                early.load_settings = true;
            }
        } else if (strcmp(opt, "-default") == 0) {
            default_settings_requested = true;
            early.load_settings = false;
        } else if (strcmp(opt, "-verbose") == 0) {
            log_set_limit_early(191);
        } else if (strcmp(opt, "-silent") == 0) {
            log_set_limit_early(95);
        } else if (strcmp(opt, "-debug") == 0) {
            log_set_limit_early(255);
        } else if (strcmp(opt, "-seed") == 0) {
            if (i + 1 < argc) {
                lib_rand_seed(strtoul(argv[++i], nullptr, 0));
            }
        } else {
            break;
        }
    }
    return i;
}

// Step 4: the unconsumed arguments move down behind the program name.
void remove_consumed(int &argc, char **argv, int first_unconsumed)
{
    int remaining = argc - first_unconsumed;
    if (remaining < 0) {
        remaining = 0;
    }
    memmove(&argv[1], &argv[first_unconsumed], static_cast<size_t>(remaining) * sizeof(char *));
    argc = 1 + remaining;
    argv[argc] = nullptr;
}

bool is_help_option(const char *arg)
{
    return strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0
           || strcmp(arg, "-?") == 0;
}

// Step 4, over what the early scan left: the options that decide how start-up
// goes on before the full parse, wherever they stand. The full parse accepts
// "-console" and "-config" anywhere, so they are taken here as well; the last
// "-config" names the settings file. "-help" and "-features" only list and
// end, so neither needs a display.
void scan_remaining(int argc, char **argv, early_options_t &early)
{
    for (int i = 1; i < argc; ++i) {
        const char *opt = single_dash(argv[i]);
        if (is_help_option(argv[i])) {
            help_requested = true;
        } else if (strcmp(opt, "-features") == 0) {
            early.list_features = true;
        } else if (strcmp(opt, "-console") == 0) {
            console_mode = true;
        } else if (strcmp(opt, "-config") == 0 && i + 1 < argc) {
            lib_free(config_file_path);
            config_file_path = lib_strdup(argv[++i]);
            early.load_settings = true;
        }
    }
}

char *build_command_line_text(int argc, char **argv)
{
    std::string text = argv[0] != nullptr ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        text += ' ';
        text += argv[i];
    }
    return lib_strdup(text.c_str());
}

// Step 6: the contexts that must exist before any module registers.
void early_contexts(void)
{
    log_debug_default("main:early init");
    archdep_early_init();
    maincpu_init();
    machine_setup_context();
    drive_unit_contexts_new();
    machine_alarm_init();
    log_debug_default("main:early init done");
    sysfile_init(machine_get_name());
}

// Step 8.
int early_gfxoutput(void)
{
    log_debug_default("main:early gfxoutput init");
    gfxoutput_early_init(help_requested ? 1 : 0);
    gfxoutput_resources_init();
    if (gfxoutput_cmdline_options_init() < 0) {
        init_cmdline_options_fail("gfxoutput");
        return -1;
    }
    if (screenshot_cmdline_options_init() < 0) {
        init_cmdline_options_fail("screenshot");
        return -1;
    }
    log_debug_default("main:early gfxoutput init done");
    return 0;
}

// Step 10.
int ui_hotkeys_setup(void)
{
    if (console_mode || help_requested) {
        return 0;
    }
    ui_actions_init();
    if (ui_hotkeys_resources_init() < 0) {
        init_resource_fail("UI hotkeys");
        return -1;
    }
    if (ui_hotkeys_cmdline_options_init() < 0) {
        init_cmdline_options_fail("UI hotkeys");
        return -1;
    }
    return 0;
}

// Step 15, after the UI data: what the log shows about this run.
void log_start_messages(char *cmdline)
{
    main_log_banner();
    lib_rand_printseed(main_log);
    log_message(main_log, "command line was: %s", cmdline);
    char *datadir = archdep_get_okra_datadir();
    log_message(main_log, "OKRA system file directory: '%s'.", datadir);
    lib_free(datadir);
    log_message(main_log, "OKRA system file search path: '%s'.", sysfile_get_path());
}

// Step 16.
int launch_emulation_thread(void)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8388608);
    int rc = pthread_create(&main_emu_thread, &attr, main_emulation_thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_fatal(main_log, "failed to launch main thread");
        return 1;
    }
    main_emu_thread_created = true;
    return 0;
}

}  // namespace

int main_program_setup(int argc, char **argv)
{
    mainlock_init();
    archdep_set_openmp_wait_policy();
    lib_init();

    char *cmdline = build_command_line_text(argc, argv);
    log_set_limit_early(159);
    log_debug_default("main:early parse cmdline(argc:%d)", argc);
    // The program's name is known before the host layer starts, for "-version".
    archdep_set_argv0(argv[0]);

    early_options_t early;
    remove_consumed(argc, argv, early_scan(argc, argv, early, cmdline));
    if (test_switches_take(argc, argv) < 0) {
        archdep_startup_log_error("Malformed test switch.\n");
        lib_free(cmdline);
        return -1;
    }
    scan_remaining(argc, argv, early);

    log_debug_default("main:archdep_init(argc:%d)", argc);
    if (archdep_init(&argc, argv) != 0) {
        archdep_startup_log_error("archdep_init failed.\n");
        return -1;
    }

    early_contexts();

    if (init_resources() < 0 || init_cmdline_options() < 0) {
        return -1;
    }
    if (early_gfxoutput() < 0) {
        return -1;
    }
    resources_set_defaults();
    if (ui_hotkeys_setup() < 0) {
        return -1;
    }

    log_debug_default("main:ui_init(argc:%d)", argc);
    if (!console_mode && !early.list_features) {
        ui_init(&argc, argv);
    }

    if (early.load_settings && !help_requested) {
        int rc = resources_load(nullptr);
        if (rc < 0 && rc != RESERR_FILE_NOT_FOUND) {
            resources_set_defaults();
        }
    }

    log_debug_default("main:log init");
    log_init();
    main_log = log_open("Main");

    log_debug_default("main:initcmdline_check_args(argc:%d)", argc);
    if (initcmdline_check_args(argc, argv) < 0) {
        return -1;
    }

    log_debug_default("main:uidata_init(argc:%d)", argc);
    if (!console_mode && uidata_init() < 0) {
        archdep_startup_log_error("Cannot initialize the UI.\n");
        return -1;
    }
    log_start_messages(cmdline);
    lib_free(cmdline);

    if (video_arch_init() < 0 || initcmdline_check_psid() < 0 || init_main() < 0) {
        return -1;
    }
    return 0;
}

int main_program(int argc, char **argv)
{
    if (main_program_setup(argc, argv) < 0) {
        return -1;
    }
    // From here a termination signal goes through the UI loop's exit path: the
    // emulation thread may already log before the loop itself runs.
    signals_startup_done();
    return launch_emulation_thread();
}

int main_process(int argc, char **argv)
{
    // The log writes to standard output: keep its lines whole and prompt
    // also when the output is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();

    int rc = main_program(argc, argv);
    if (rc != 0) {
        return rc;
    }
    // The toolkit's main loop; the program ends from inside it through
    // archdep_okra_exit.
    signals_startup_done();
    ui_main_loop_run();
    return 0;
}
