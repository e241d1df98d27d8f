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
// does not within ten seconds.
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

}  // namespace

namespace okra_test {

void start_private_display()
{
    const char *wanted = getenv("OKRA_TEST_PRIVATE_DISPLAY");
    const char *display = getenv("DISPLAY");
    if (wanted == nullptr || *wanted == '\0' || display == nullptr || *display == '\0') {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    std::string number = read_display(fds[0]);
    close(fds[0]);
    server.pid = pid;
    if (!number.empty()) {
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
}

}  // namespace okra_test
