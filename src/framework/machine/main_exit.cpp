// The emulation thread's entry, its end, and the program's exit sequence.
#include <pthread.h>
#include <time.h>

#include <cstdio>

#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/machine/main_internal.h"
#include "framework/core/mainlock.h"
#include "framework/settings/initcmdline.h"
#include "framework/machine/machine_bus.h"
#include "framework/machine/ram.h"
#include "framework/files/sysfile.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "ui/window/renderthread.h"
#include "ui/core/ui.h"

namespace {

// The build's configuration, shown in the log at exit.
const char configure_flags[] =
    "C++20, POSIX threads, zlib, libpng, GTK3, OpenGL (GLEW), ALSA, SDL2, PortAudio; "
    "compiler " __VERSION__;

}  // namespace

void *main_emulation_thread(void *arg)
{
    (void)arg;
    mainlock_emu_thread_init();
    log_message(maincpu_log, "%s", "");
    log_message(maincpu_log, "starting at ($FFFC).");
    maincpu_mainloop();
    return nullptr;
}

bool main_exit(void)
{
    if (!main_emu_thread_created) {
        return true;
    }
    log_message(LOG_DEFAULT, "\n\033[97;40mConfigure Flags\033[0m:\n%s", configure_flags);
    resources_log_changed();
    cmdline_log_reconstructed();

    if (mainlock_is_emu_thread()) {
        printf("FIXME! OKRA thread is trying to shut itself down directly, this needs to be "
               "called from the ui thread for a correct shutdown!\n");
        fflush(stdout);
        mainlock_initiate_shutdown();
        return true;
    }

    // The emulation thread must retake the lock to see the request: a UI
    // handler that holds it (at any nesting depth) lets go while it waits.
    int depth = mainlock_release_all();
    mainlock_initiate_shutdown();
    // A thread stuck in a system call (an open that waits for a writer, a
    // device that never answers) never sees the request: the wait is bounded.
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += MAIN_EXIT_JOIN_SECONDS;
    if (pthread_timedjoin_np(main_emu_thread, nullptr, &until) != 0) {
        log_error(main_log, "The emulation thread did not stop within %d seconds; exiting without shutting the machine down.",
                  MAIN_EXIT_JOIN_SECONDS);
        return false;
    }
    main_emu_thread_created = false;
    log_verbose(main_log, "OKRA thread has been joined.");
    mainlock_restore(depth);
    return true;
}

bool main_exit_sequence(void)
{
    render_thread_shutdown_and_join_all();
    ui_shutdown();
    if (!main_exit()) {
        return false;
    }
    machine_shutdown();
    return true;
}
