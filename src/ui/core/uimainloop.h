// The UI thread's event loop (GTK's main loop, or without a window one of its own): it
// runs calls posted from other threads (zero-delay timeouts) and the exit
// request of a termination signal, until the program ends.
#pragma once

// Creates the loop's wake-up channel; call once on the UI thread, before
// signal handlers that use it are installed.
void ui_main_loop_init(void);
// Runs the loop on the UI thread until ui_main_loop_quit().
void ui_main_loop_run(void);
void ui_main_loop_quit(void);
// Queues func(data) to run on the UI thread; callable on any thread.
void ui_main_loop_post(void (*func)(void *), void *data);
// Async-signal-safe: asks the loop to end the program (archdep_okra_exit(0)).
void ui_main_loop_request_exit_from_signal(void);
