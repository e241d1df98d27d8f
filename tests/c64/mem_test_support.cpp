/*
 * Gives the memory-map tests a known starting state. build_memory registers the board setting if
 * needed, fills RAM and each ROM image with its own byte, then rebuilds the tables. select_config
 * runs after it and picks one of 32 maps through the CPU port and the cartridge lines.
 */
#include "mem_test_support.h"

#include <cstring>

#include "c64/bus/c64export.h"
#include "c64/memory/mem.h"
#include "framework/settings/resources.h"

namespace mem_test {

static int board_type_value;

static int set_board_type(int value, void *param)
{
    (void)param;
    board_type_value = value;
    return 0;
}

static const resource_int_t board_type_resource[] = {
    { "BoardType", 0, RES_SHARING_FIXED, 0, &board_type_value, set_board_type, nullptr },
    RESOURCE_INT_LIST_END
};

void build_memory(int board_type)
{
    if (!resources_exists("BoardType")) {
        // The registry may not be set up yet in this test program.
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        resources_register_int(board_type_resource);
    }
    resources_set_int("BoardType", board_type);

    std::memset(mem_ram, RAM_BYTE, sizeof mem_ram);
    std::memset(c64memrom_basic64_rom, BASIC_BYTE, sizeof c64memrom_basic64_rom);
    std::memset(c64memrom_kernal64_rom, KERNAL_BYTE, sizeof c64memrom_kernal64_rom);
    std::memset(c64memrom_kernal64_trap_rom, KERNAL_TRAP_BYTE, sizeof c64memrom_kernal64_trap_rom);
    std::memset(mem_chargen_rom, CHARGEN_BYTE, sizeof mem_chargen_rom);
    // One odd last byte lets a test tell offset $FFF, seen at $DFFF, from the rest of the fill.
    mem_chargen_rom[0xfff] = 0xc0;

    mem_set_vbank(0);
    mem_initialize_memory();
    mem_toggle_watchpoints(0, nullptr);
}

void select_config(int config)
{
    // Direction bits 0-2 must be outputs for the value in $01 to count. Config 27 splits into port
    // value 3 with both line flags set to 1.
    mem_store(0x0000, 0x07);
    mem_store(0x0001, (uint8_t)(config & 7));
    export_lines.exrom = (config & 8) ? 1 : 0;
    export_lines.game = (config & 16) ? 1 : 0;
    mem_pla_config_changed();
}

}  // namespace mem_test
