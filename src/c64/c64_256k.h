// The 256K memory expansion: its own view of the VIC-II bank.
#pragma once

void c64_256k_set_vbank(int bank);
