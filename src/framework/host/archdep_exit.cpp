// Host layer: the program's exit, decided once under the exit lock and
// always carried out on the UI thread.

#include "framework/host/archdep.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "ui/core/uimainloop.h"

namespace {

std::mutex exit_lock;
// Set once, under exit_lock; read without it (once per raster line).
std::atomic<bool> exit_started{false};
std::atomic<int> exit_status{0};

std::mutex ui_thread_lock;
std::thread::id ui_thread;
bool ui_thread_known = false;

// Before the UI thread is recorded (early start-up) the caller counts as it.
bool on_ui_thread(void)
{
    std::lock_guard<std::mutex> guard(ui_thread_lock);
    return !ui_thread_known || ui_thread == std::this_thread::get_id();
}

void exit_on_ui_thread(int status)
{
    {
        std::lock_guard<std::mutex> guard(exit_lock);
        if (exit_started) {
            log_message(LOG_DEFAULT, "Ignoring recursive call to archdep_okra_exit()");
            return;
        }
        exit_started = true;
    }
    if (!main_exit_sequence()) {
        // The emulation thread still runs (or waits) and may hold any lock:
        // no exit handlers, no destructors.
        fflush(nullptr);
        _exit(status);
    }
    exit(status);
}

}  // namespace

void archdep_record_ui_thread(void)
{
    std::lock_guard<std::mutex> guard(ui_thread_lock);
    ui_thread = std::this_thread::get_id();
    ui_thread_known = true;
}

void archdep_okra_exit(int exit_code)
{
    exit_status = exit_code;
    if (on_ui_thread()) {
        exit_on_ui_thread(exit_code);
        return;
    }
    ui_main_loop_post(archdep_okra_exit_on_ui_thread, nullptr);
    if (mainlock_is_emu_thread()) {
        mainlock_initiate_shutdown();  // ends this thread
    }
}

void archdep_okra_exit_on_ui_thread(void *unused)
{
    exit_on_ui_thread(exit_status);
}

bool archdep_is_exiting(void)
{
    return exit_started.load(std::memory_order_acquire);
}
