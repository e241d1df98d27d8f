// What the RAMLink files share: the module's state and the steps of its life
// cycle and its register set.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/bus/c64io.h"
#include "chips/io/i8255a.h"
#include "chips/rtc/rtc_digit.h"

namespace ramlink {

constexpr int kId = 73;
constexpr uint32_t kRomSize = 0x10000;
constexpr uint32_t kIntRamSize = 0x2000;
constexpr uint32_t kMiB = 0x100000;
constexpr unsigned int kSources = 10;
// Source indexes: the map register first, the $DE00 window second.
constexpr unsigned int kMapSource = 0;
constexpr unsigned int kIo1Source = 1;

// Another device's I/O source as it was when RAMLink took over the page.
struct Captured {
    io_source_t *source;
    io_source_t saved;
    bool io1;
};

struct State {
    // settings
    int enabled = 0;
    char *bios_filename = nullptr;
    char *card_filename = nullptr;
    int image_write = 0;
    int size_mib = 16;
    int mode = 1;  // 1 Normal, 0 Direct
    int rtc_save = 0;

    // memories
    std::vector<uint8_t> rom;  // 64 KiB once the settings are registered
    uint8_t int_ram[kIntRamSize] = {};
    std::vector<uint8_t> card;  // size_mib MiB while active, else empty
    // The card file was loaded or created in this activation: only then is
    // it written back.
    bool card_owned = false;
    uint32_t card_addr = 0;
    int8_t block_map[64] = {};
    int64_t card_window = -1;  // offset of the $DE00 page in the card, -1 none
    uint32_t rom_offset = 0;
    uint32_t int_page = 0;  // offset of the internal RAM page
    uint32_t reserved = 0;

    // flags
    bool io_mapped = false;
    bool dos_mapped = false;
    bool reu_pass = false;
    bool active = false;
    bool captured = false;
    // A snapshot's I/O and DOS mapping, applied at the first capture instead
    // of the unmap that follows an enable.
    bool pending_mapping = false;
    uint8_t in_exrom = 0;
    uint8_t in_game = 0;
    // slot-0 modes RAMLink sets (port B bit 0 switches the CPU side off)
    uint8_t slot0_phi1 = 2;
    uint8_t slot0_phi2 = 3;
    uint32_t io1_select = 7;

    // chips
    i8255a_state_t ppi = {};
    uint8_t ppi_in[3] = {0xff, 0xff, 0xff};
    uint8_t ppi_out[3] = {0xff, 0xff, 0xff};
    rtc_72421_t *rtc = nullptr;

    // sources of other devices taken over
    std::vector<Captured> others;
    int georam_io1 = -1;
    int georam_io2 = -1;
    int reu_io2 = -1;
};

extern State rl;

// ramlink_io.cpp
extern io_source_t sources[kSources];
void io_register_all(void);
void io_unregister_all(void);
void io_capture(void);
void io_unmap(void);
void io_map(void);
void io_update_io1(void);
void io_restore_captured(void);
void card_window_update(void);
void ppi_install(void);
int dump(void *context, uint16_t addr);

// ramlink.cpp
void set_block_map(int size_mib);
int activate(void);
int deactivate(void);
// Records, sources and activation without a file (attach and snapshot);
// reset asks for the machine reset of "CartridgeReset".
int attach_finish(bool reset);
bool size_valid(int size_mib);

}  // namespace ramlink
