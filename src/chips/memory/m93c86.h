// M93C86 Microwire serial EEPROM: 1024 words of 16 bits driven bit by bit
// through chip select, clock, data in and data out, with READ, WRITE, ERASE,
// EWEN, EWDS, ERAL and WRAL. One chip; its contents mirror a 2048-byte image
// file, written back through a temporary file so that a failed write keeps
// the old image.
#pragma once

#include <cstdint>

struct snapshot_s;

void m93c86_write_select(int level);
void m93c86_write_clock(int level);
void m93c86_write_data(int level);
int m93c86_read_data(void);
// The data-out line as it stands, without the busy/ready steps of a read.
int m93c86_peek_data(void);

void m93c86_set_image_rw(int rw);
// 0 (also when no path is given: the chip runs on its contents), or -1.
int m93c86_open_image(const char *path, int rw);
// Writes the contents back when asked and the image may be written; 0 or -1.
int m93c86_close_image(int write_back);
int m93c86_save_image(const char *path);
int m93c86_flush_image(void);

int m93c86_snapshot_write(struct snapshot_s *s);
int m93c86_snapshot_read(struct snapshot_s *s);

// The contents, word n in bytes 2n (high) and 2n + 1 (low).
uint8_t *m93c86_contents(void);
