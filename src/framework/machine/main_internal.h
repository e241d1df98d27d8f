// Start-up state shared by the files of the start-up module.
#pragma once

#include <pthread.h>

// The emulation thread; valid once main_emu_thread_created is set.
extern pthread_t main_emu_thread;
extern bool main_emu_thread_created;

// Setting "DoCoreDump".
extern int do_core_dump;
int main_resources_init(void);
