// Child processes: a shell command with two pipes (the printer and RS232
// output pipes), and programs started on an argument vector (no shell) that
// the caller reaps itself.
#pragma once

#include <sys/types.h>

// Runs "/bin/sh -c command" with its standard input fed by *fd_wr and its
// standard output readable at *fd_rd; 0 or -1 (all three outputs -1).
int coproc_fork(int *fd_wr, int *fd_rd, const char *command, pid_t *pid);
// Kills the child and reaps it.
void coproc_kill(pid_t pid);

// Starts argv[0] (found on PATH) with standard input from /dev/null; its
// standard output and error go to a pipe whose read end is put into *fd_rd,
// or to /dev/null when fd_rd is NULL. The pid, or -1.
pid_t coproc_spawn(char *const *argv, int *fd_rd);
// Whether the child still runs (it is reaped when it has ended; its exit
// status, or 128 + signal, then goes to *status).
bool coproc_running(pid_t pid, int *status);
// Waits up to `timeout_ms` for the child to end; its status or -1 (still
// running).
int coproc_wait(pid_t pid, int timeout_ms);
