// The main lock between the UI thread and the emulation thread.
//
// The emulation thread holds the lock whenever it emulates and offers it at
// its yield points; the UI thread takes it (nested calls counted) before it
// touches emulator state. The module also carries the request that ends the
// emulation thread.
#pragma once

// Emulation-thread side (call on the emulation thread only).
void mainlock_emu_thread_init(void);
void mainlock_yield(void);
void mainlock_yield_begin(void);
void mainlock_yield_end(void);
void mainlock_yield_and_sleep(unsigned long microseconds);
void mainlock_emu_thread_check_exit(void);
bool mainlock_is_emu_thread(void);

// UI-thread side.
void mainlock_obtain(void);
void mainlock_release(void);
void mainlock_initiate_shutdown(void);
// Sets the lock up for a program (or a test) that has no emulation thread
// running: every earlier thread's state is forgotten.
void mainlock_init(void);

// Drops every open mainlock_obtain of the calling UI thread and returns how
// many there were, so that the thread can wait for the emulation thread
// without owning the lock; mainlock_restore() takes them back.
int mainlock_release_all(void);
void mainlock_restore(int depth);
