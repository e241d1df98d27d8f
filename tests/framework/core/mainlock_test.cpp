// The main lock between the UI thread and the emulation thread.
//
// The lock's state is process-wide and an exit request is final, so every
// scenario runs in a child process of its own (a death test that must end
// with status 0). A stand-in emulation thread counts its yields; the test
// thread plays the UI thread. Each child has an alarm so that a deadlock
// fails the test instead of hanging it.
//
// These tests (and the process tests of startup_test.cpp, whose program runs
// the real emulation thread) are also meant to run under ThreadSanitizer:
//   cmake -S . -B build-tsan -G Ninja -DOKRA_SANITIZE=thread
//   cmake --build build-tsan --target okra_test_framework
//   TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/okra_test_framework
//       --gtest_filter='Mainlock*:Startup*'   (one command line)
// halt_on_error makes a race end the child with a non-zero status, so that
// the death tests report it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "framework/core/mainlock.h"

namespace {

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);  \
            _exit(1);                                                            \
        }                                                                        \
    } while (0)

[[noreturn]] void pass()
{
    _exit(0);
}

// Waits (without a time limit: the child's alarm ends a hang) until pred holds.
template <typename Pred>
void spin_until(Pred pred)
{
    while (!pred()) {
        sched_yield();
    }
}

// Stand-in emulation thread.
struct Emu {
    pthread_t thread{};
    std::atomic<bool> hold_before_yield{false};  // spin (owning the lock) before the next yield
    std::atomic<bool> at_yield{false};           // has reached a yield point
    std::atomic<long> yields{0};                 // yields completed
    std::atomic<long> after_exit_point{0};       // code after a call that should end the thread
    std::atomic<bool> started{false};
    std::atomic<bool> is_emu{false};
    unsigned long sleep_us = 0;                  // use mainlock_yield_and_sleep
    bool shut_itself_down = false;
};

void *emu_body(void *arg)
{
    Emu *emu = static_cast<Emu *>(arg);
    mainlock_emu_thread_init();
    emu->is_emu = mainlock_is_emu_thread();
    emu->started = true;
    if (emu->shut_itself_down) {
        while (emu->hold_before_yield.load()) {
            sched_yield();
        }
        mainlock_initiate_shutdown();
        emu->after_exit_point++;
        return nullptr;
    }
    for (;;) {
        while (emu->hold_before_yield.load()) {
            sched_yield();
        }
        emu->at_yield = true;
        if (emu->sleep_us != 0) {
            mainlock_yield_and_sleep(emu->sleep_us);
            emu->after_exit_point++;
        } else {
            mainlock_yield();
        }
        emu->yields++;
    }
}

void start(Emu &emu)
{
    CHECK(pthread_create(&emu.thread, nullptr, emu_body, &emu) == 0);
    spin_until([&] { return emu.started.load(); });
}

void stop_and_join(Emu &emu)
{
    mainlock_initiate_shutdown();
    CHECK(pthread_join(emu.thread, nullptr) == 0);
}

void obtain_waits_for_yield_and_holds_the_emulation()
{
    alarm(20);
    mainlock_init();
    Emu emu;
    emu.hold_before_yield = true;
    start(emu);
    CHECK(emu.is_emu.load());
    CHECK(!mainlock_is_emu_thread());

    // Let the emulation reach its yield point only after the UI asked.
    pthread_t releaser;
    CHECK(pthread_create(&releaser, nullptr, [](void *arg) -> void * {
        static_cast<Emu *>(arg)->hold_before_yield = false;
        return nullptr;
    }, &emu) == 0);
    mainlock_obtain();
    CHECK(emu.at_yield.load());
    long held_at = emu.yields.load();

    // Nested obtain/release: the inner release keeps the lock.
    mainlock_obtain();
    mainlock_release();
    usleep(50000);
    CHECK(emu.yields.load() == held_at);

    // The outermost release lets the emulation go on.
    mainlock_release();
    spin_until([&] { return emu.yields.load() > held_at + 2; });

    pthread_join(releaser, nullptr);
    stop_and_join(emu);
    pass();
}

void obtain_before_start_and_after_end_does_not_wait()
{
    alarm(20);
    mainlock_init();
    mainlock_obtain();  // no emulation thread yet
    mainlock_release();

    Emu emu;
    start(emu);
    spin_until([&] { return emu.yields.load() > 0; });
    stop_and_join(emu);

    mainlock_obtain();  // the emulation thread has ended
    mainlock_obtain();
    mainlock_release();
    mainlock_release();
    pass();
}

void shutdown_while_sleeping_wakes_a_waiting_ui()
{
    alarm(20);
    mainlock_init();
    Emu emu;
    emu.sleep_us = 500000;
    start(emu);
    spin_until([&] { return emu.at_yield.load(); });

    // A UI thread waits for the lock while the emulation sleeps; the request
    // comes from another thread meanwhile.
    pthread_t requester;
    CHECK(pthread_create(&requester, nullptr, [](void *) -> void * {
        usleep(20000);
        mainlock_initiate_shutdown();
        mainlock_initiate_shutdown();  // a second request is ignored
        return nullptr;
    }, nullptr) == 0);
    mainlock_obtain();
    pthread_join(requester, nullptr);
    CHECK(pthread_join(emu.thread, nullptr) == 0);
    // The thread ended inside the sleeping yield, at the first retake.
    CHECK(emu.after_exit_point.load() == 0);
    mainlock_release();
    pass();
}

// Also when the UI thread has asked first: the emulation thread, which still
// holds the lock, must not return from its own request and go on.
void shutdown_on_the_emulation_thread_ends_it_inside_the_call(bool ui_asked_first)
{
    alarm(20);
    mainlock_init();
    Emu emu;
    emu.shut_itself_down = true;
    emu.hold_before_yield = true;
    start(emu);
    if (ui_asked_first) {
        mainlock_initiate_shutdown();
    }
    emu.hold_before_yield = false;
    CHECK(pthread_join(emu.thread, nullptr) == 0);
    CHECK(emu.after_exit_point.load() == 0);
    mainlock_obtain();  // the lock was given back
    mainlock_release();
    pass();
}

void join_while_holding_nested_lock_after_release_all()
{
    alarm(20);
    mainlock_init();
    Emu emu;
    start(emu);
    mainlock_obtain();
    mainlock_obtain();
    mainlock_obtain();

    int depth = mainlock_release_all();
    CHECK(depth == 3);
    stop_and_join(emu);  // hangs if the lock were still held
    mainlock_restore(depth);
    mainlock_release();
    mainlock_release();
    mainlock_release();
    CHECK(mainlock_release_all() == 0);
    pass();
}

}  // namespace

TEST(MainlockDeathTest, ObtainWaitsForYieldAndHoldsTheEmulation)
{
    EXPECT_EXIT(obtain_waits_for_yield_and_holds_the_emulation(), testing::ExitedWithCode(0), "");
}

TEST(MainlockDeathTest, ObtainBeforeStartAndAfterEndDoesNotWait)
{
    EXPECT_EXIT(obtain_before_start_and_after_end_does_not_wait(), testing::ExitedWithCode(0), "");
}

TEST(MainlockDeathTest, ShutdownWhileSleepingWakesAWaitingUi)
{
    EXPECT_EXIT(shutdown_while_sleeping_wakes_a_waiting_ui(), testing::ExitedWithCode(0), "");
}

TEST(MainlockDeathTest, ShutdownOnTheEmulationThreadEndsItInsideTheCall)
{
    EXPECT_EXIT(shutdown_on_the_emulation_thread_ends_it_inside_the_call(false),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(shutdown_on_the_emulation_thread_ends_it_inside_the_call(true),
                testing::ExitedWithCode(0), "");
}

TEST(MainlockDeathTest, JoinWhileHoldingNestedLockAfterReleaseAll)
{
    EXPECT_EXIT(join_while_holding_nested_lock_after_release_all(), testing::ExitedWithCode(0),
                "");
}
