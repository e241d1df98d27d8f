// RAM power-on pattern: alternating blocks of 0x00 and 0xFF with optional
// noise, computed from eight parameters (the "RAMInit" settings for the
// machine's RAM; cartridges pass parameter sets of their own).
#pragma once

#include <cstdint>

typedef struct ram_init_param_s {
    int32_t start_value;           // XORed into every byte (0..255)
    int32_t value_invert;          // length of the blocks of equal value (0: off)
    int32_t value_offset;          // the block pattern is shifted by this many bytes
    int32_t pattern_invert;        // length of the blocks of the second pattern (0: off)
    int32_t pattern_invert_value;  // XORed into every second such block (0..255)
    int32_t random_start;          // random bytes at the start of each random period
    int32_t random_repeat;         // length of the random period (0: off)
    int32_t random_chance;         // chance for any bit to flip, per 10000
} ram_init_param_t;

int ram_resources_init(void);
int ram_cmdline_options_init(void);

void ram_init_with_pattern(uint8_t *memram, unsigned int ramsize, const ram_init_param_t *param);
// The pattern of the machine's settings.
void ram_init(uint8_t *memram, unsigned int ramsize);
// Hex dump of the first len bytes of the machine's pattern into s (16 bytes a
// line, an empty line after every 256 bytes); s must be large enough
// (ram_init_print_pattern_size tells how large).
void ram_init_print_pattern(char *s, int len, const char *eol);
int ram_init_print_pattern_size(int len, const char *eol);
