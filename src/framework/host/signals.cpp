// Host signals.
//
// The broken-pipe handler runs in signal context, where neither the log nor
// stdio may be used: it writes a fixed text with write(2) and ends the process
// with _exit(1). SIGINT, SIGTERM and SIGHUP (the terminal closed) only wake
// the UI loop, which then exits through the normal exit path on the UI
// thread, so that files being written are put in place; during start-up
// they end the process at once. SIGXFSZ is ignored: a write past the file-size limit
// fails like one on a full disk.
#include "framework/host/signals.h"

#include <signal.h>
#include <unistd.h>

#include "ui/core/uimainloop.h"

namespace {

struct sigaction pipe_saved_action;
bool pipe_saved = false;

void write_all(const char *text, size_t len)
{
    while (len > 0) {
        ssize_t n = write(STDERR_FILENO, text, len);
        if (n <= 0) {
            return;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
}

void signals_fatal_handler(int signo)
{
    // "OKRA Received signal %d, exiting." with the number written by hand.
    char buf[64];
    static const char head[] = "OKRA Received signal ";
    static const char tail[] = ", exiting.\n";
    size_t len = 0;
    for (char c : head) {
        if (c != '\0') {
            buf[len++] = c;
        }
    }
    char digits[12];
    int nd = 0;
    unsigned int v = signo < 0 ? 0u : static_cast<unsigned int>(signo);
    do {
        digits[nd++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && nd < 11);
    while (nd > 0) {
        buf[len++] = digits[--nd];
    }
    for (char c : tail) {
        if (c != '\0') {
            buf[len++] = c;
        }
    }
    write_all(buf, len);
    _exit(1);
}

// Until the UI loop runs nothing would see its wake-up (start-up may wait
// on a slow file for long): the signal then ends the process at once, as if
// it had no handler.
volatile sig_atomic_t loop_running = 0;

void signals_exit_handler(int signo)
{
    if (!loop_running) {
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    ui_main_loop_request_exit_from_signal();
}

}  // namespace

void signals_init(int do_core_dump)
{
    // A write beyond the file-size limit fails with EFBIG and takes the
    // caller's ordinary failure path (the old file kept, a message) instead
    // of ending the session.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (do_core_dump) {
        return;
    }
    struct sigaction sa {};
    sa.sa_handler = signals_fatal_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void signals_pipe_set(void)
{
    if (pipe_saved) {
        return;  // already ignored; keep the handler remembered first
    }
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGPIPE, &sa, &pipe_saved_action) == 0) {
        pipe_saved = true;
    }
}

void signals_pipe_unset(void)
{
    if (pipe_saved) {
        sigaction(SIGPIPE, &pipe_saved_action, nullptr);
        pipe_saved = false;
    }
}

void signals_startup_done(void)
{
    loop_running = 1;
}

void signals_exit_init(void)
{
    struct sigaction sa {};
    sa.sa_handler = signals_exit_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A hang-up ignored by whoever started us (nohup) stays ignored.
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) != 0 || hup.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &sa, nullptr);
    }
}
