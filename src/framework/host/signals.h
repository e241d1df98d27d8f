// Host signals: the broken-pipe handling and the termination requests.
#pragma once

// Ignores SIGXFSZ (a write past the file-size limit fails with EFBIG) and
// installs the fatal broken-pipe handler unless core dumps are wanted.
void signals_init(int do_core_dump);
// Ignores the broken-pipe signal around socket I/O; unset puts the previous
// handler back.
void signals_pipe_set(void);
void signals_pipe_unset(void);

// SIGINT, SIGTERM and SIGHUP ask the UI loop for an orderly exit (status 0).
void signals_exit_init(void);
// Start-up is over and the UI loop takes SIGINT, SIGTERM and SIGHUP from now
// on; before, they end the process at once.
void signals_startup_done(void);
