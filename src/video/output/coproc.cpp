// Child processes. The process's handling of ended children stays as it is:
// every child started here is reaped here with waitpid, so exit statuses of
// other children are never lost.
#include "video/output/coproc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "framework/core/log.h"

namespace {

void ignore_broken_pipe(void)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void close_pair(int p[2])
{
    for (int i = 0; i < 2; ++i) {
        if (p[i] >= 0) {
            close(p[i]);
            p[i] = -1;
        }
    }
}

// In the child: `fd` becomes `target` (the original closed).
void move_fd(int fd, int target)
{
    if (fd != target) {
        dup2(fd, target);  // the copy is kept across exec
        close(fd);
    } else {
        fcntl(fd, F_SETFD, 0);
    }
}

int status_of(int raw)
{
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

}  // namespace

int coproc_fork(int *fd_wr, int *fd_rd, const char *command, pid_t *pid)
{
    ignore_broken_pipe();
    *fd_wr = *fd_rd = -1;
    *pid = -1;
    int from_child[2] = {-1, -1}, to_child[2] = {-1, -1};
    // Close-on-exec: a second helper process must not hold this one's pipes
    // open, or this one never sees the end of its input.
    if (pipe2(from_child, O_CLOEXEC) < 0 || pipe2(to_child, O_CLOEXEC) < 0) {
        log_error(LOG_DEFAULT, "Coproc: Couldn't open pipe!");
        close_pair(from_child);
        close_pair(to_child);
        return -1;
    }
    log_message(LOG_DEFAULT, "Coproc: forking process '%s'", command);
    pid_t child = fork();
    if (child < 0) {
        log_error(LOG_DEFAULT, "Coproc: Couldn't fork()!");
        close_pair(from_child);
        close_pair(to_child);
        return -1;
    }
    if (child == 0) {
        // A group of its own: the shell may start the command as a child of
        // its own, and killing the group ends that too.
        setpgid(0, 0);
        close(from_child[0]);
        move_fd(from_child[1], STDOUT_FILENO);
        close(to_child[1]);
        move_fd(to_child[0], STDIN_FILENO);
        execl("/bin/sh", "sh", "-c", command, (char *)nullptr);
        _exit(127);
    }
    setpgid(child, child);  // also here, so that a kill right away finds the group
    close(from_child[1]);
    close(to_child[0]);
    *fd_rd = from_child[0];
    *fd_wr = to_child[1];
    *pid = child;
    log_message(LOG_DEFAULT, "forked process id is: %d", (int)child);
    return 0;
}

void coproc_kill(pid_t pid)
{
    log_message(LOG_DEFAULT, "terminating child process id: %d", (int)pid);
    if (pid <= 0) {
        return;  // no child: 0 and -1 would name this process's group and every process
    }
    // The group of a child of coproc_fork; a child without one (coproc_spawn)
    // by itself.
    if (kill(-pid, SIGKILL) < 0 && kill(pid, SIGKILL) < 0) {
        if (errno == ESRCH) {
            log_debug(LOG_DEFAULT, "child process id %d does not exist anymore.", (int)pid);
        } else {
            log_error(LOG_DEFAULT, "terminating child process id %d failed.", (int)pid);
        }
    }
    int raw;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

pid_t coproc_spawn(char *const *argv, int *fd_rd)
{
    int out[2] = {-1, -1};
    if (fd_rd != nullptr) {
        *fd_rd = -1;
        if (pipe2(out, O_CLOEXEC) < 0) {
            return -1;
        }
    }
    pid_t child = fork();
    if (child < 0) {
        close_pair(out);
        return -1;
    }
    if (child == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        int sink = fd_rd != nullptr ? out[1] : null_fd;
        dup2(null_fd, STDIN_FILENO);
        dup2(sink, STDOUT_FILENO);
        dup2(sink, STDERR_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (fd_rd != nullptr) {
        close(out[1]);
        *fd_rd = out[0];
    }
    return child;
}

bool coproc_running(pid_t pid, int *status)
{
    int raw;
    pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == 0) {
        return true;
    }
    if (status != nullptr) {
        *status = r == pid ? status_of(raw) : -1;
    }
    return false;
}

int coproc_wait(pid_t pid, int timeout_ms)
{
    for (int waited = 0;; waited += 5) {
        int status = -1;
        if (!coproc_running(pid, &status)) {
            return status;
        }
        if (waited >= timeout_ms) {
            return -1;
        }
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}
