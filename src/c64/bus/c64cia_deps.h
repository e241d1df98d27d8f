// What the CIA glue and the bus glue call in the VIC-II, the control and user
// ports, the keyboard matrix, the drives and the RAM expansions.
// Private to c64cia*, c64bus* and c64glue*.
#pragma once

#include <cstdint>

#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "drive/iec/iec.h"
#include "ports/joyport/joyport.h"
#include "ports/userport/userport.h"
#include "video/vicii/vicii.h"

// The keyboard module publishes the matrix CIA1 scans (rows 0-7 and columns
// 0-7, low 8 bits of each word) and the model's keyboard-present flag.
#include "c64/keyboard/keyboard.h"

// Drive VIAs (fast serial of the FD and CMD HD drives, parallel-cable strobes).
#include "chips/io/via.h"
#include "drive/cmd/cmdhd.h"
#define C64BUS_VIA_CB1 2  // line number of CB1 for viacore_signal

// The C64 256K expansion follows the VIC-II bank when it is active.
#include "c64/memory/c64_256k.h"
