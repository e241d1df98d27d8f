// While the monitor waits for a remote client's request, the emulation
// thread gives the main lock up, so that the user interface goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "framework/core/lib.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary.h"
#include "remote_client.h"

namespace {

// Runs one scenario in a death-test child, where a failed check must leave with its own exit code,
// so CHECK ends the process with 2 and success is an exit with 0. The emulation thread polls until
// the client has connected, then blocks in monitor_read_line. Meanwhile the main thread takes and
// drops the main lock, and only afterwards sends the request that ends the wait.
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            _exit(2);                                                 \
        }                                                             \
    } while (0)

void the_wait_yields_the_main_lock()
{
    alarm(30);  // a wait that kept the lock would hang the obtain below
    mainlock_init();
    // The child can inherit resources that another test in the process has registered, so they are
    // set up only when absent.
    if (!resources_exists("BinaryMonitorServer")) {
        CHECK(resources_init("C64") == 0);
        CHECK(monitor_binary_resources_init() == 0);
    }
    int port = remote_test::free_port();
    CHECK(resources_set_string("BinaryMonitorServerAddress", remote_test::address_of(port).c_str()) == 0);
    CHECK(resources_set_int("BinaryMonitorServer", 1) == 0);
    remote_test::BinaryClient client;
    CHECK(client.connect_to(port, 10));

    std::atomic<bool> waiting{false}, returned_null{false};
    std::thread emu([&] {
        mainlock_emu_thread_init();
        while (!monitor_binary_is_connected()) {
            monitor_binary_poll();
            usleep(10000);
        }
        // Cleared before the wait starts, so the 1 checked at the end was set during it.
        exit_mon = 0;
        waiting = true;
        char *line = monitor_read_line("(C:$0000) ");
        returned_null = line == nullptr;
        lib_free(line);
        mainlock_yield_begin();
    });
    while (!waiting) {
        usleep(10000);
    }
    // The flag goes up just before the call, so this pause gives the thread time to get into the
    // wait.
    usleep(300000);
    mainlock_obtain();  // the emulation thread stands in the wait
    mainlock_release();

    // The answer is looked up by the same 77.
    client.request(0xaa, {}, 77);
    remote_test::Response r;
    CHECK(client.answer(77, r));
    CHECK(r.type == 0xaa);
    emu.join();
    CHECK(returned_null);
    CHECK(exit_mon == 1);
    _exit(0);
}

}  // namespace

TEST(RemoteWaitDeathTest, TheWaitForARequestYieldsTheMainLock)
{
    EXPECT_EXIT(the_wait_yields_the_main_lock(), testing::ExitedWithCode(0), "");
}
