// Shared set-up of the memory-map tests: a "BoardType" setting, recognisable
// ROM images and a freshly built set of tables.
#pragma once

#include <cstdint>

namespace mem_test {

// Byte values the test ROM images are filled with.
constexpr uint8_t BASIC_BYTE = 0xba;
constexpr uint8_t KERNAL_BYTE = 0xea;
constexpr uint8_t KERNAL_TRAP_BYTE = 0x7e;
constexpr uint8_t CHARGEN_BYTE = 0xca;
constexpr uint8_t RAM_BYTE = 0x55;

// Registers "BoardType" when nobody has, sets it, fills RAM and ROMs and
// builds the tables (VIC-II bank 0, no cartridge lines).
void build_memory(int board_type = 0);

// Selects a PLA configuration through the CPU port and the cartridge lines.
void select_config(int config);

}  // namespace mem_test
