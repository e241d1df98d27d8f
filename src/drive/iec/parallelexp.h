// Speeders built into 1541- and 1571-class drives: the parallel cable
// settings, the Professional DOS (1571), StarDOS and Supercard+ (1541) ROMs
// and the Dolphin DOS 3 parallel port.
#pragma once

#include <cstdint>

struct drive_unit_context_s;

#define PARALLELEXP_ROM_SIZE 0x2000

int parallelexp_resources_init(void);
int parallelexp_cmdline_options_init(void);
void parallelexp_resources_shutdown(void);
void parallelexp_init(struct drive_unit_context_s *unit);
void parallelexp_reset(struct drive_unit_context_s *unit);
// Puts the expansions' pages over the family's map of the unit's type.
void parallelexp_mem_init(struct drive_unit_context_s *unit, unsigned int type);

// The Professional DOS ROM read through its bank latch at a in $7000-$7FFF.
uint8_t parallelexp_profdos_banked_read(unsigned int unit_index, uint16_t a);
// The loaded images (zero until loaded), for the monitor and the tests.
const uint8_t *parallelexp_profdos_rom(void);
const uint8_t *parallelexp_stardos_rom(void);
const uint8_t *parallelexp_supercard_rom(void);
