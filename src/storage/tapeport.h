// The tape port and its devices.
#pragma once

struct snapshot_s;

// A tape-port device descriptor.
typedef struct tapeport_device_s tapeport_device_t;

int tapeport_resources_init(int amount);
int tapeport_cmdline_options_init(void);
void tapeport_resources_shutdown(void);
void tapeport_powerup(void);
void tapeport_set_present(int flag);

// The computer's lines to the port (port 0 is the machine's tape port).
void tapeport_set_motor(int port, int flag);
void tapeport_toggle_write_bit(int port, int write_bit);
void tapeport_set_sense_out(int port, int sense);

int tapeport_snapshot_write_module(struct snapshot_s *s, int save_image);
int tapeport_snapshot_read_module(struct snapshot_s *s);
