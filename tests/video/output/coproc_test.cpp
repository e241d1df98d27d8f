// Child processes: the shell command with two pipes, and exit statuses of
// other children surviving it.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

#include "framework/host/archdep.h"
#include "video/output/coproc.h"

namespace {

TEST(Coproc, PipesBothWaysAndLeavesOtherChildrenAlone)
{
    int wr = -1, rd = -1;
    pid_t pid = -1;
    ASSERT_EQ(coproc_fork(&wr, &rd, "tr a-z A-Z", &pid), 0);
    ASSERT_EQ(write(wr, "hello\n", 6), 6);
    close(wr);
    char text[16] = {};
    ASSERT_EQ(read(rd, text, sizeof text - 1), 6);
    EXPECT_STREQ(text, "HELLO\n");
    close(rd);
    EXPECT_EQ(coproc_wait(pid, 5000), 0);

    ASSERT_EQ(coproc_fork(&wr, &rd, "sleep 30", &pid), 0);
    coproc_kill(pid);
    close(wr);
    close(rd);

    char sh[] = "sh", c[] = "-c", cmd[] = "exit 3";
    char *argv[] = {sh, c, cmd, nullptr};
    EXPECT_EQ(archdep_spawn("sh", argv, nullptr, nullptr), 3);

    char name[] = "/nonexistent/program";
    char *none[] = {name, nullptr};
    pid_t p = coproc_spawn(none, nullptr);
    ASSERT_GT(p, 0);
    EXPECT_EQ(coproc_wait(p, 5000), 127);
}

// The shell runs the real program as a child of its own: killing the child
// ends that too, which shows as the end of the output pipe it held.
TEST(Coproc, KillEndsWhatTheShellStarted)
{
    int wr = -1, rd = -1;
    pid_t pid = -1;
    ASSERT_EQ(coproc_fork(&wr, &rd, "sleep 60 & echo started; wait", &pid), 0);
    char text[16] = {};
    ASSERT_EQ(read(rd, text, 8), 8);
    EXPECT_STREQ(text, "started\n");
    coproc_kill(pid);
    struct pollfd p = {rd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the program the shell started still holds the pipe";
    EXPECT_EQ(read(rd, text, sizeof text), 0);
    close(wr);
    close(rd);
}

}  // namespace
