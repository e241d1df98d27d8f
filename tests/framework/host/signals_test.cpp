// Termination requests: during start-up SIGTERM, SIGINT and SIGHUP end the
// process at once; once the UI loop runs they only ask it to exit.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <string>

#include "framework/host/signals.h"
#include "support/test_support.h"
#include "ui/core/uimainloop.h"

namespace {

// The child's fate after the signal: its exit status, or 128 + the signal.
// With `ignored`, the child starts with the signal ignored (as under nohup).
int child_after_signal(bool started, int signo, bool ignored = false)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (ignored) {
            signal(signo, SIG_IGN);
        }
        ui_main_loop_init();
        signals_exit_init();
        if (started) {
            signals_startup_done();
        }
        raise(signo);
        _exit(7);  // still alive: the request went to the UI loop
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Signals, TerminationEndsStartUpAtOnceAndLaterAsksTheLoop)
{
    // SIGHUP: the terminal was closed.
    for (int signo : { SIGTERM, SIGINT, SIGHUP }) {
        EXPECT_EQ(child_after_signal(false, signo), 128 + signo) << signo;
        EXPECT_EQ(child_after_signal(true, signo), 7) << signo;
    }
    // A hang-up ignored by whoever started the program (nohup) stays so.
    EXPECT_EQ(child_after_signal(false, SIGHUP, true), 7);
}

TEST(Signals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram)
{
    std::string file = okra_test::make_temp_dir("fsize") + "/f";
    pid_t pid = fork();
    if (pid == 0) {
        signals_init(0);
        struct rlimit lim {};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &lim);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t n = fd < 0 ? 0 : write(fd, "0123456789", 10);  // the first 4 bytes fit
        ssize_t more = fd < 0 ? 0 : write(fd, "x", 1);
        _exit(n == 4 && more < 0 && errno == EFBIG ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
