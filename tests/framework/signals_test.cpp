// Termination requests: during start-up SIGTERM and SIGINT end the process
// at once; once the UI loop runs they only ask it to exit.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/signals.h"
#include "ui/uimainloop.h"

namespace {

// The child's fate after the signal: its exit status, or 128 + the signal.
int child_after_signal(bool started, int signo)
{
    pid_t pid = fork();
    if (pid == 0) {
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
    for (int signo : { SIGTERM, SIGINT }) {
        EXPECT_EQ(child_after_signal(false, signo), 128 + signo) << signo;
        EXPECT_EQ(child_after_signal(true, signo), 7) << signo;
    }
}

}  // namespace
