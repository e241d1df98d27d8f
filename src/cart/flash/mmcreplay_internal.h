// What the MMC Replay's register and memory side shares with its attach,
// settings and write-back side.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/io/clockport.h"
#include "cart/flash/flashcart_common.h"
#include "chips/memory/flash040.h"
#include "framework/core/log.h"

namespace mmcr {

constexpr int kId = 38;
constexpr const char *kName = "MMC Replay";
constexpr uint32_t kFlashSize = 0x80000;
constexpr uint32_t kRamSize = 0x80000;
constexpr uint32_t kTopSize = 0x10000;  // the last 64 KiB, banks 56-63

// The stored register bits (deNN_b is bit b of the last accepted $DENN
// write, dfNN_b likewise) and what a mapping change derives from them.
struct Regs {
    uint8_t de00_0 = 0, de00_1 = 1, de00_5 = 0, de00_6 = 0;
    uint8_t bank = 0;  // bits 0-1 from bits 3-4, bit 2 from bit 7
    uint8_t de01_0 = 0, de01_1 = 0, de01_2 = 0, de01_6 = 0;
    uint8_t de01_5_inverted = 0;  // kept only while DF12.6 or DF13.5 is set
    uint8_t df11_0 = 0, df11_5 = 0, df12_6 = 0, df13_5 = 0;
    uint8_t df13_bank = 7;  // the high bank bits
    bool regs_enabled = true, spi_enabled = true, de01_lock = false, frozen = false;

    // derived
    bool ultimax_emulation = false, roml_from_ram = false, romh_from_ram = false;
    bool io1_window = false, io2_window = false;
    int roml_ram_bank = 0, romh_ram_bank = 0, window_bank = 0, a000_bank = 0;
    int roml_bank = 0, romh_bank = 0, mode = 0;
};

extern Regs regs;
extern flash040_context_t flash;
extern bool flash_ready;
extern std::vector<uint8_t> ram;
extern flashcart_image_t image;
extern log_t mmcr_log;

// settings the register side reads
extern int rescue_mode;
extern int clockport_id;
extern clockport_device_t *clockport;

// The power-on state of the registers (DF11.5, the kept DE01.5 and the
// frozen flag stay).
void initial_state(void);
// Recomputes the mapping; `write` for a CPU store, `release` frees the NMI.
void config_changed(bool write, bool release);
void fill_ram(void);
void register_sources(void);
void unregister_sources(void);

}  // namespace mmcr
