// The datasette on the tape port (device id 1): plays a TAP image as pulses
// on the read line, records the write line into it, reports the play button
// on the sense line, runs only while the machine's motor line is on and
// winds at a speed that depends on the tape on the reels. One alarm per port
// drives all timing.
#pragma once

#include <cstdint>

struct tap_s;
struct snapshot_s;

int datasette_resources_init(void);
int datasette_cmdline_options_init(void);
void datasette_init(void);
// The machine-reset hook: resets the decks when "DatasetteResetWithCPU" is on.
void datasette_reset(void);
// Resets one deck.
void datasette_reset_port(int port);
void datasette_sound_init(void);

// The public command (mode numbers of tap.h): recorded as an event, sent to
// the network peer instead while network play runs; nothing during playback.
void datasette_control(int port, int command);
void datasette_control_internal(int port, int command);
// Replays a recorded datasette command (the first 32-bit value of the data).
void datasette_event_playback(uint64_t offset, void *data);
// The tape image layer hands an image over on attach (NULL on detach).
void datasette_set_tape_image(int port, struct tap_s *image);

// The machine's motor and write lines (the tape-port slots).
void datasette_set_motor(int port, int flag);
void datasette_toggle_write_bit(int port, int write_bit);

// The deck's state as its front panel shows it.
int datasette_get_mode(int port);
int datasette_get_counter(int port);
int datasette_get_motor(int port);

// The tape sound: the played gaps become a square wave.
void datasette_sound_add_pulse(uint64_t cycles);
// Fills `frames` mono samples for `elapsed` cycles; the chip's state.
void datasette_sound_calculate_samples(int16_t *buffer, int frames, uint64_t elapsed);
int datasette_sound_enabled(void);

// Tape-port snapshot slots.
int datasette_snapshot_write(int port, struct snapshot_s *s, int write_image);
int datasette_snapshot_read(int port, struct snapshot_s *s);
