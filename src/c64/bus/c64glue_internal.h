// Glue logic internals, for the CIA2 glue's tests.
#pragma once

// Applies a VIC-II bank: the C64 256K expansion's switch when it is active,
// else the memory map's. Tests may replace it to watch the bank changes.
extern void (*c64_glue_apply_bank)(int bank);
void c64_glue_apply_bank_default(int bank);
