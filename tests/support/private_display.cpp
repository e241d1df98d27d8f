// A private X server for one test process, so that window tests can run side
// by side without sharing keyboard focus, pointer or windows.
#include "support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct Server {
    pid_t pid = -1;
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

Server server;

// The display number the server writes to `fd` once it listens; "" when it
// does not within ten seconds or ends first.
std::string read_display(int fd)
{
    std::string number;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            return "";
        }
        char c;
        if (read(fd, &c, 1) != 1) {
            return "";
        }
        if (c == '\n') {
            return number;
        }
        number += c;
    }
}

// One try: Xvfb on display `number` (empty: the server picks a free one).
std::string try_xvfb(const std::string &number, const char *screen, pid_t *pid)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "";
    }
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server ends with the test, however it ends
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        std::string display = ":" + number;
        // -noreset: by default the server starts over when its last client
        // goes, and a program that connects in that moment (the next test's,
        // right after the last one ended) is told it cannot open the display.
        if (number.empty()) {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char *>(nullptr));
        } else {
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen,
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        }
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return "";
    }
    std::string shown = read_display(fds[0]);
    close(fds[0]);
    if (shown.empty()) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return "";
    }
    *pid = child;
    return ":" + shown;
}

}  // namespace

namespace okra_test {

std::string start_xvfb(int slot, const char *screen, pid_t *pid)
{
    // A number of this process's own (process ids are unique while they
    // live), so that a server of an ending test cannot clean up after a new
    // one on the same number; the server's own pick when that one is taken.
    std::string number = std::to_string(1000 + (getpid() % 20000) * 2 + slot);
    std::string display = try_xvfb(number, screen, pid);
    return display.empty() ? try_xvfb("", screen, pid) : display;
}

void start_private_display()
{
    const char *wanted = getenv("OKRA_TEST_PRIVATE_DISPLAY");
    const char *display = getenv("DISPLAY");
    if (wanted == nullptr || *wanted == '\0' || display == nullptr || *display == '\0') {
        return;
    }
    std::string mine = start_xvfb(0, "1280x1024x24", &server.pid);
    if (!mine.empty()) {
        setenv("DISPLAY", mine.c_str(), 1);
    }
}

}  // namespace okra_test
