// Autostart. No image can be attached yet, so an autostart always fails.
#include "storage/autostart.h"

#include "c64/maincpu.h"
#include "framework/log.h"

namespace {

log_t autostart_log = LOG_DEFAULT;

}  // namespace

int autostart_armed = 0;

// Changes the flag and the CPU loop's hook together. Writing autostart_armed directly would leave
// the hook as it was, so callers should go through here.
void autostart_set_armed(int on)
{
    autostart_armed = on;
    maincpu_hooks_set(MAINCPU_HOOK_AUTOSTART, on);
}

int autostart_resources_init(void)
{
    return 0;
}

int autostart_cmdline_options_init(void)
{
    return 0;
}

void autostart_resources_shutdown(void)
{
}

int autostart_init(int default_seconds, int handle_drive_true_emulation)
{
    (void)default_seconds;
    (void)handle_drive_true_emulation;
    autostart_log = log_open("AUTOSTART");
    return 0;
}

void autostart_shutdown(void)
{
}

void autostart_reset(void)
{
}

void autostart_advance(void)
{
}

bool autostart_in_progress(void)
{
    // Derived from the armed flag, so there is no second state to keep in step.
    return autostart_armed != 0;
}

int autostart_autodetect_opt_prgname(const char *file_prog_name, unsigned int alt_prg_number,
                                     unsigned int runmode)
{
    (void)alt_prg_number;
    (void)runmode;
    // Fails before anything is armed, whatever the program number or run mode. A null name is
    // logged as an empty one.
    log_error(autostart_log, "`%s' is not a valid file.",
              file_prog_name != nullptr ? file_prog_name : "");
    return -1;
}

int autostart_ignore_reset(void)
{
    // Nothing here triggers a reset, so there is never one to ignore.
    return 0;
}
