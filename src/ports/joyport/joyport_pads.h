// Helpers and registration of the joystick adapters, pads and keypads.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/snapshot/snapshot.h"

// A module of single bytes: written in order; read into the given bytes
// only when the whole module was read (a newer version: error 24).
int joyport_pads_write_bytes(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                             std::initializer_list<const uint8_t *> bytes);
int joyport_pads_read_bytes(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                            std::initializer_list<uint8_t *> bytes);
// Logs why a module's field does not fit and answers -1 (error 25).
int joyport_pads_refuse(const char *module, const char *field);

int joyport_adapters_resources_init(void);
int joyport_snes_resources_init(void);
int protopad_resources_init(void);
int keypads_resources_init(void);
int bbrtc_resources_init(void);
int bbrtc_cmdline_options_init(void);
void bbrtc_resources_shutdown(void);
int inception_resources_init(void);
int io_sim_resources_init(void);
// The keyboard's keypad keys (row 0..3, column 0..4) for the enabled keypad.
void keypads_key_event(int row, int column, int pressed);
