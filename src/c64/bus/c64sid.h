// The SID glue of the 64: the sound chip registered with the sound core, the
// I/O sources of the extra SIDs and their address settings.
#pragma once

#include <cstdint>

struct sound_s;

void machine_sid_init(void);
int machine_sid_resources_init(void);
// Moves extra SID n (2..8) to address A; -1 when A lies outside $D400-$DFE0.
int machine_sid_check_range(int n, int addr);
// Registers the sources of SIDs 2 to c + 1.
void machine_sid_set_count(int c);
void machine_sid_shutdown(void);
int machine_sid_calculate_samples(struct sound_s **psid, int16_t *pbuf, int nr, int soc, int scc,
                                  uint64_t *delta_t);
void machine_sid_enable(int enable);
