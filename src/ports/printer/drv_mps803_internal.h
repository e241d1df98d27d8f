// The MPS-family printer models and where their ROMs keep the characters.
#pragma once

enum {
    MPS_MODEL_801 = 801,
    MPS_MODEL_802 = 802,
    MPS_MODEL_803 = 803,
    MPS_MODEL_2022 = 2022,
    MPS_MODEL_4023 = 4023,
    MPS_MODEL_8023 = 8023,
};

// The ROM offset of the first column of a code (32..63, 64..127, 160..255)
// in charset 0 (upper case and graphics) or 1 (lower and upper case); -1 for
// a code the printer never prints.
int mps_rom_offset(int model, int code, int charset);
