// What the Magic Voice's control side and its memory map share.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"

namespace magicvoice {

constexpr uint32_t kRomSize = 0x4000;

// The control inputs of the map and the lines of the cartridges behind it.
struct MapInputs {
    bool cb_low = true;  // the TPI's CB line is low
    bool ca = false;     // the TPI's CA line
    bool pb5 = false, pb6 = false;
    uint16_t window = 0;  // port B bits 0-3 times $1000
    cart_port_lines_t behind = {0, 0, 0, 0};
};

extern MapInputs inputs;
extern std::vector<uint8_t> rom;  // empty while disabled
extern int enabled;

// The TPI's register source at $DF80-$DFFF.
extern io_source_t io_device;
// The speech chip sounds (and the NMI is released when off).
void chips_enabled(bool on);
// T6721, TPI and FIFO as after a machine reset.
void chips_reset(void);

// Recomputes what each area shows; with apply the machine's lines are set to
// Ultimax through the slot-0 configuration (the tables are rebuilt).
void map_update(bool apply);

}  // namespace magicvoice
