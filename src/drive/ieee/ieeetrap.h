// The virtual devices of the serial-bus table as IEEE-488 devices: the
// bus's handshake machine hands every byte under ATN, every data byte and
// every byte it takes to these entries.
//
// Results: bits 0-7 the serial-bus status bits, bits 8-15 the addressed
// LISTEN or TALK byte (0 after UNLISTEN and UNTALK). 0x83 alone: a true
// drive serves the unit.
#pragma once

#include <cstdint>

#define IEEE_TRAP_TRUEDRIVE 0x83

int ieee_trap_attention(uint8_t b);
int ieee_trap_put_byte(uint8_t b);
// keep 1 leaves the byte pending, keep 0 consumes it.
int ieee_trap_get_byte(uint8_t *out, int keep);
void ieee_trap_eof_callback_set(void (*func)(void));
void ieee_trap_attention_callback_set(void (*func)(void));
