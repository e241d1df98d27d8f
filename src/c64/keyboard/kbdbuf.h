// Typed-text buffer: text typed into the machine by writing it into the
// KERNAL's keyboard buffer while that buffer is empty.
#pragma once

#include <cstdint>

int kbdbuf_resources_init(void);
int kbdbuf_cmdline_options_init(void);
void kbdbuf_init(int location, int plocation, int size, uint64_t mincycles);
void kbdbuf_shutdown(void);
void kbdbuf_reset(void);
void kbdbuf_set_params(int location, int plocation, int size, uint64_t mincycles);

// Queue PETSCII text: 0 done, -1 when it does not fit or the buffer is off.
int kbdbuf_feed(const char *s);
int kbdbuf_feed_runcmd(const char *s);
int kbdbuf_feed_string(const char *string);
void kbdbuf_feed_cmdline(void);
void kbdbuf_flush(void);

int kbdbuf_is_empty(void);
int kbdbuf_queue_is_empty(void);
