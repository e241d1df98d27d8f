// The main lock between the UI thread and the emulation thread.
//
// `main_mutex` is the lock itself: the emulation thread owns it while it
// emulates. A UI thread that wants it announces itself (`ui_waiting`) and waits
// until the emulation thread has let go at a yield point; the emulation thread
// then stays in that yield until the UI thread owns the lock, and blocks on the
// lock until the UI thread's outermost release.
//
// The hand-over flags `yielded` and `taken` make both waits predicate loops,
// so a spurious wake-up cannot let either side run past the hand-over.
#include "framework/core/mainlock.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "framework/host/archdep.h"
#include "framework/core/log.h"

namespace {

struct mainlock_t {
    std::mutex state_mutex;
    std::mutex main_mutex;
    std::condition_variable yield_cond;  // emu thread has let go (or ended)
    std::condition_variable taken_cond;  // UI thread owns main_mutex
    bool emu_running = false;
    bool exit_requested = false;
    bool ui_waiting = false;
    bool yielded = false;  // hand-over: the emu thread released main_mutex for the UI
    bool taken = false;    // hand-over: the UI thread owns main_mutex
};

mainlock_t lock_state;
log_t mainlock_log = LOG_DEFAULT;

// Set on the emulation thread only; every other thread sees false.
thread_local bool on_emu_thread = false;
// Open mainlock_obtain calls of the UI thread (touched by that thread only).
int ui_depth = 0;

// Step Y2: when the UI thread waits, hand the lock over and wait until it
// owns it.
void yield_hand_over()
{
    std::unique_lock<std::mutex> state(lock_state.state_mutex);
    if (lock_state.ui_waiting) {
        lock_state.yielded = true;
        lock_state.taken = false;
        lock_state.yield_cond.notify_all();
        lock_state.taken_cond.wait(state, [] { return lock_state.taken; });
    }
}

}  // namespace

void mainlock_init(void)
{
    mainlock_log = log_open("Mainlock");
    // No emulation thread yet: nobody holds the lock and nothing is asked of it.
    std::lock_guard<std::mutex> state(lock_state.state_mutex);
    lock_state.emu_running = false;
    lock_state.exit_requested = false;
    lock_state.ui_waiting = false;
    lock_state.yielded = false;
    lock_state.taken = false;
    ui_depth = 0;
}

void mainlock_emu_thread_init(void)
{
    {
        std::lock_guard<std::mutex> state(lock_state.state_mutex);
        on_emu_thread = true;
        lock_state.emu_running = true;
    }
    lock_state.main_mutex.lock();
}

bool mainlock_is_emu_thread(void)
{
    return on_emu_thread;
}

void mainlock_yield_begin(void)
{
    lock_state.main_mutex.unlock();
    yield_hand_over();
}

void mainlock_yield_end(void)
{
    lock_state.main_mutex.lock();
    mainlock_emu_thread_check_exit();
}

void mainlock_yield(void)
{
    mainlock_yield_begin();
    mainlock_yield_end();
}

void mainlock_yield_and_sleep(unsigned long microseconds)
{
    mainlock_yield_begin();
    tick_sleep(static_cast<tick_t>(microseconds));
    mainlock_yield_end();
}

void mainlock_emu_thread_check_exit(void)
{
    if (!on_emu_thread) {
        return;
    }
    {
        std::lock_guard<std::mutex> state(lock_state.state_mutex);
        if (!lock_state.exit_requested) {
            return;
        }
        lock_state.emu_running = false;
        if (lock_state.ui_waiting) {
            lock_state.yield_cond.notify_all();
        }
    }
    lock_state.main_mutex.unlock();
    log_verbose(mainlock_log, "OKRA thread is exiting");
    archdep_thread_shutdown();
    pthread_exit(nullptr);
}

void mainlock_obtain(void)
{
    if (ui_depth++ > 0) {
        return;
    }
    {
        std::unique_lock<std::mutex> state(lock_state.state_mutex);
        if (lock_state.emu_running) {
            lock_state.ui_waiting = true;
            lock_state.yielded = false;
            lock_state.yield_cond.wait(state, [] {
                return lock_state.yielded || !lock_state.emu_running;
            });
            lock_state.ui_waiting = false;
        }
    }
    lock_state.main_mutex.lock();
    {
        std::lock_guard<std::mutex> state(lock_state.state_mutex);
        if (lock_state.yielded) {
            lock_state.yielded = false;
            lock_state.taken = true;
            lock_state.taken_cond.notify_all();
        }
    }
}

void mainlock_release(void)
{
    if (ui_depth <= 0) {
        return;
    }
    if (--ui_depth == 0) {
        lock_state.main_mutex.unlock();
    }
}

int mainlock_release_all(void)
{
    int depth = ui_depth;
    if (depth > 0) {
        ui_depth = 0;
        lock_state.main_mutex.unlock();
    }
    return depth;
}

void mainlock_restore(int depth)
{
    if (depth <= 0) {
        return;
    }
    mainlock_obtain();
    ui_depth = depth;
}

void mainlock_initiate_shutdown(void)
{
    bool first;
    {
        std::lock_guard<std::mutex> state(lock_state.state_mutex);
        first = !lock_state.exit_requested;
        lock_state.exit_requested = true;
    }
    if (first) {
        log_verbose(mainlock_log, "OKRA thread initiating shutdown");
    }
    // The emulation thread ends here even when the UI thread asked first:
    // its caller (the program exit on the emulation thread) must not go on
    // emulating.
    if (on_emu_thread) {
        mainlock_emu_thread_check_exit();
        log_error(mainlock_log, "OKRA thread didn't immediately exit when it should have");
    }
}
