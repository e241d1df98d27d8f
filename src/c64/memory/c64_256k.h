// The C64 256K expansion: its own view of the VIC-II bank.
#pragma once

// From the glue logic when CIA2 changes the VIC-II bank.
void c64_256k_set_vbank(int bank);
