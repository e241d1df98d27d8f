// Glue logic between CIA2's VIC-II bank lines and the memory map: discrete
// logic (immediate) or the 252535-01 custom chip (some changes a cycle late).
#pragma once

#include "framework/snapshot/snapshot.h"

#define GLUE_LOGIC_DISCRETE 0
#define GLUE_LOGIC_CUSTOM_IC 1

int c64_glue_resources_init(void);
int c64_glue_cmdline_options_init(void);
void c64_glue_init(void);
void c64_glue_reset(void);
void c64_glue_set_vbank(int vbank, int ddr_changed);
void c64_glue_undump(int vbank);
int c64_glue_snapshot_write_module(snapshot_t *s);
int c64_glue_snapshot_read_module(snapshot_t *s);
