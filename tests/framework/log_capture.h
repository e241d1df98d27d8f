// Test helper: captures what the log writes to the terminal (standard output,
// and standard error for error lines), by putting a regular file (not a
// terminal) or a pseudo terminal on file descriptors 1 and 2, and puts the
// log's settings into a known state (the terminal only, limit 255); at its
// end the descriptors and the log's settings are as they were before, so that
// a test that moved the limit leaves no silenced log to the tests after it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "support/test_support.h"

namespace okra_test {

class LogCapture {
public:
    enum target_t { to_file, to_terminal };

    explicit LogCapture(target_t target = to_file) : target_(target)
    {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        saved_limit_ = log_get_limit();
        for (size_t i = 0; i < kFlags.size(); ++i) {
            resources_get_int(kFlags[i], &saved_flags_[i]);
        }
        // the first set takes any pending early limit, the second one counts
        resources_set_int("LogLimit", 255);
        resources_set_int("LogLimit", 255);
        resources_set_int("LogToFile", 0);
        resources_set_int("LogToStdout", 1);
        resources_set_int("LogToMonitor", 0);
        resources_set_int("LogColorize", 1);

        fflush(stdout);
        fflush(stderr);
        saved_stdout_ = dup(STDOUT_FILENO);
        saved_stderr_ = dup(STDERR_FILENO);
        if (target == to_file) {
            path_ = make_temp_dir("log") + "/stdout";
            capture_fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
            dup2(capture_fd_, STDOUT_FILENO);
            dup2(capture_fd_, STDERR_FILENO);
        } else {
            master_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(master_fd_);
            unlockpt(master_fd_);
            capture_fd_ = open(ptsname(master_fd_), O_RDWR | O_NOCTTY);
            termios t;
            tcgetattr(capture_fd_, &t);
            cfmakeraw(&t);
            tcsetattr(capture_fd_, TCSANOW, &t);
            dup2(capture_fd_, STDOUT_FILENO);
            dup2(capture_fd_, STDERR_FILENO);
        }
    }

    ~LogCapture()
    {
        fflush(stdout);
        fflush(stderr);
        dup2(saved_stdout_, STDOUT_FILENO);
        dup2(saved_stderr_, STDERR_FILENO);
        close(saved_stdout_);
        close(saved_stderr_);
        close(capture_fd_);
        if (master_fd_ >= 0) {
            close(master_fd_);
        }
        // The first set takes an early limit the test left pending.
        resources_set_int("LogLimit", saved_limit_);
        resources_set_int("LogLimit", saved_limit_);
        for (size_t i = 0; i < kFlags.size(); ++i) {
            resources_set_int(kFlags[i], saved_flags_[i]);
        }
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Everything written to standard output and standard error so far.
    std::string text()
    {
        fflush(stdout);
        if (target_ == to_file) {
            return read_file(path_);
        }
        // Read the terminal up to an end marker written after the log's output.
        static const char marker[] = "\x01<end>\x01";
        if (write(STDOUT_FILENO, marker, sizeof marker - 1) < 0) {
            return terminal_;
        }
        for (;;) {
            size_t at = terminal_.find(marker);
            if (at != std::string::npos) {
                terminal_.erase(at, sizeof marker - 1);
                return terminal_;
            }
            pollfd p = {master_fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                ADD_FAILURE() << "terminal output did not arrive";
                return terminal_;
            }
            char buf[4096];
            ssize_t n = read(master_fd_, buf, sizeof buf);
            if (n <= 0) {
                return terminal_;
            }
            terminal_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    static constexpr std::array<const char *, 4> kFlags = {"LogToFile", "LogToStdout", "LogToMonitor",
                                                           "LogColorize"};
    target_t target_;
    int saved_limit_ = 0;
    std::array<int, 4> saved_flags_ = {};
    int saved_stdout_ = -1;
    int saved_stderr_ = -1;
    int capture_fd_ = -1;
    int master_fd_ = -1;
    std::string path_;
    std::string terminal_;
};

}  // namespace okra_test
