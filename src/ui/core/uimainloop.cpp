// The UI thread's event loop (see uimainloop.h): GTK's main loop once the
// toolkit runs, else a loop of its own.
//
// A pipe wakes the loop: a byte 'p' says that calls were posted, a byte 'x'
// comes from a signal handler and asks for the program's exit. Signal handlers
// may only write to the pipe; everything else happens on the UI thread.
#include "ui/core/uimainloop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "framework/host/archdep.h"
#include "ui/window/canvas_host.h"

namespace {

std::atomic<int> wake_read_fd{-1};
std::atomic<int> wake_write_fd{-1};
std::atomic<bool> quit_requested{false};

std::mutex queue_mutex;
std::deque<std::pair<void (*)(void *), void *>> queue;

void wake(char what)
{
    int fd = wake_write_fd.load();
    if (fd >= 0) {
        ssize_t n;
        do {
            n = write(fd, &what, 1);
        } while (n < 0 && errno == EINTR);
    }
}

void run_posted()
{
    for (;;) {
        std::pair<void (*)(void *), void *> call;
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (queue.empty()) {
                return;
            }
            call = queue.front();
            queue.pop_front();
        }
        call.first(call.second);
    }
}

// Drains the wake-up pipe; true when a signal asked for the exit.
bool drain_wakeups(int fd)
{
    char buf[64];
    ssize_t n;
    bool exit_wanted = false;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 'x') {
                exit_wanted = true;
            }
        }
    }
    return exit_wanted;
}

// With GTK the pipe is one more source of the toolkit's main loop.
gboolean on_wakeup(gint fd, GIOCondition condition, gpointer data)
{
    bool exit_wanted = drain_wakeups(fd);
    run_posted();
    if (exit_wanted) {
        archdep_okra_exit(0);
    }
    if (quit_requested.load()) {
        quit_requested = false;
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

void run_gtk_loop(void)
{
    static guint watch = 0;
    int fd = wake_read_fd.load();
    if (watch == 0 && fd >= 0) {
        watch = g_unix_fd_add(fd, G_IO_IN, on_wakeup, nullptr);
    }
    run_posted();
    gtk_main();
}

}  // namespace

void ui_main_loop_init(void)
{
    if (wake_read_fd.load() >= 0) {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    wake_read_fd = fds[0];
    wake_write_fd = fds[1];
}

void ui_main_loop_run(void)
{
    ui_main_loop_init();
    if (ui_gtk_active()) {
        run_gtk_loop();
        return;
    }
    int fd = wake_read_fd.load();
    while (!quit_requested.load()) {
        run_posted();
        if (quit_requested.load()) {
            break;
        }
        if (fd < 0) {
            usleep(10000);
            continue;
        }
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, -1) <= 0) {
            continue;
        }
        bool exit_wanted = drain_wakeups(fd);
        run_posted();
        if (exit_wanted) {
            archdep_okra_exit(0);
        }
    }
    quit_requested = false;
}

void ui_main_loop_quit(void)
{
    quit_requested = true;
    wake('p');
}

void ui_main_loop_post(void (*func)(void *), void *data)
{
    if (func == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        queue.emplace_back(func, data);
    }
    wake('p');
}

void ui_main_loop_request_exit_from_signal(void)
{
    int saved_errno = errno;
    wake('x');
    errno = saved_errno;
}
