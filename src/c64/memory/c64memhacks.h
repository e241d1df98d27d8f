// The memory expansion hacks (C64 256K, +60K, +256K): RAM beyond the 64's own,
// selected with "MemoryHack".
#pragma once

#include <cstdint>

struct snapshot_s;

int memhacks_resources_init(void);
int memhacks_cmdline_options_init(void);
void memhacks_resources_shutdown(void);
// Machine start (after the VIC-II), reset and shutdown.
void memhacks_init(void);
void memhacks_reset(void);
void memhacks_shutdown(void);
// The table build: the active expansion takes over the RAM handlers.
void memhacks_install_handlers(void);
// The VIC-II's module refers to the 64's RAM only: around writing it the
// VIC-II is pointed back there, and after reading it the expansion's view
// is set again.
void memhacks_vicii_plain(void);
void memhacks_vicii_view(void);

// Stores into the active expansion's RAM where it replaces the 64's RAM at
// `addr`; returns 0 when no expansion is active there (the caller stores).
int c64_memhack_store(uint16_t addr, uint8_t value);
// The byte of the active expansion's RAM where it replaces the 64's RAM at
// `addr`, without side effects; the 64's RAM when none does.
uint8_t c64_memhack_peek(uint16_t addr);

int memhack_snapshot_write_module(struct snapshot_s *s);
int memhack_snapshot_read_module(struct snapshot_s *s);
