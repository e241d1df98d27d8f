// SPI flash: commands and addresses shifted in on the rising clock edges,
// answers shifted out from the top of the output register.
#include "chips/memory/spi_flash.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Turns pin changes into flash operations on an array that the owner supplies. Each rising clock
// edge while selected moves one bit into the shift register; the eighth bit completes a command in
// byte_complete, and the thirty-second completes an address in address_complete. Read and program
// then restart the count, so each further eight bits handle one data byte, while an erase waits
// for the deselecting edge. All functions share the single state f, which the snapshot functions
// save along with the array.
enum : int {
    NONE = 0,
    PAGE_PROGRAM = 0x02,
    READ_DATA = 0x03,
    READ_STATUS = 0x05,
    WRITE_ENABLE = 0x06,
    REMS = 0x9f,
    BLOCK_ERASE = 0xd8,
};

constexpr uint32_t MODULE_ARRAY = 16u << 20;

// shift and bits hold what has come in since the last restart; output holds what has still to go
// out, its next bit on top.
struct Flash {
    int select = 1;
    int clock = 0;
    int data_in = 0;
    int data_out = 0;
    int state = NONE;
    uint32_t shift = 0;
    int bits = 0;
    uint32_t address = 0;
    uint32_t output = 0;
    int output_bits = 0;
    int write_enable = 0;
    // Touched by the snapshot functions alone, so the twelfth state byte survives a load followed
    // by a save.
    uint8_t spare = 1;
};

Flash f;
uint8_t *array = nullptr;
uint32_t array_size = 0;

void restart_shift()
{
    f.shift = 0;
    f.bits = 0;
}

// bits must be 1 to 32, since shifting a 32-bit value by 32 is undefined. The value is moved up
// against bit 31, where the clock takes it: 0x1c7018 with 24 bits becomes 0x1c701800.
void load_output(uint32_t value, int bits)
{
    f.output = value << (32 - bits);
    f.output_bits = bits;
}

// Wraps addresses correctly only for a size that is a power of two: 2 MiB gives 0x1fffff. With
// size 0 every address becomes 0.
uint32_t mask()
{
    return array_size ? array_size - 1 : 0;
}

// Runs on the last address bit and again after every eight clocks. The edge that loads a byte also
// sends its top bit, so consecutive bytes leave without a gap.
void read_next_byte()
{
    f.address &= mask();
    uint8_t v = array ? array[f.address] : 0xff;
    load_output(v, 8);
    log_debug(LOG_DEFAULT, "reading byte: %02x %08x", v, f.address);
    f.address++;
    restart_shift();
}

uint32_t identification()
{
    switch (array_size) {
        case 2u << 20: return 0x1c7003;
        case 4u << 20: return 0x1c7006;
        case 8u << 20: return 0x1c700c;
        case 16u << 20: return 0x1c7018;
        default:
            log_debug(LOG_DEFAULT, "unsupported flash size: %08x", array_size);
            return 0x1c7018;
    }
}

void address_complete()
{
    switch (f.state) {
        case PAGE_PROGRAM:
            log_debug(LOG_DEFAULT, "got addr command FLASH_CMD_PAGE_PROGRAM %08x", f.shift);
            // The command still sits above the 24 address bits and the mask removes it: 0x02012345
            // becomes 0x012345 with 16 MiB.
            f.address = f.shift & mask();
            restart_shift();
            break;
        case READ_DATA:
            log_debug(LOG_DEFAULT, "got addr command FLASH_CMD_READ_DATA %08x", f.shift);
            f.address = f.shift & mask();
            read_next_byte();
            break;
        case REMS:
            // The count is not restarted here: it runs on past 32, so no byte or address completes
            // while the 24 bits go out.
            load_output(identification(), 24);
            f.state = NONE;
            log_debug(LOG_DEFAULT, "executing command FLASH_CMD_REMS");
            break;
        case BLOCK_ERASE:
            // The address stays in the shift register, where deselected() picks it up to do the
            // erase.
            log_debug(LOG_DEFAULT, "got addr command FLASH_CMD_BLOCK_ERASE %08x", f.shift);
            break;
        default:
            log_error(LOG_DEFAULT, "spi_flash_write_clock: unknown flash command: %02x\n", f.shift);
            restart_shift();
            break;
    }
}

void byte_complete()
{
    if (f.state == READ_DATA) {
        read_next_byte();
        return;
    }
    if (f.state == PAGE_PROGRAM) {
        f.address &= mask();
        if (array) {
            uint8_t old = array[f.address];
            // Programming can only clear bits, as in NOR flash: 0x3c written over 0xf0 leaves
            // 0x30. Setting them again takes an erase.
            uint8_t now = uint8_t(old & f.shift);
            log_debug(LOG_DEFAULT, "writing byte: %02x->%02x %08x", old, now, f.address);
            array[f.address] = now;
        }
        f.address++;
        restart_shift();
        return;
    }
    uint8_t cmd = uint8_t(f.shift);
    switch (cmd) {
        case PAGE_PROGRAM:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_PAGE_PROGRAM");
            break;
        case READ_DATA:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_READ_DATA");
            break;
        case READ_STATUS:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_READ_STATUS");
            load_output(0x01, 8);
            break;
        case WRITE_ENABLE:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_WRITE_ENABLE");
            break;
        case REMS:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_REMS");
            break;
        case BLOCK_ERASE:
            log_debug(LOG_DEFAULT, "got cmd FLASH_CMD_BLOCK_ERASE");
            break;
        default:
            log_error(LOG_DEFAULT, "spi_flash_write_clock: unknown flash command: %02x\n", f.shift);
            restart_shift();
            return;
    }
    // The count stays at 8 for an accepted command, so that 24 address bits bring it to 32.
    f.state = cmd;
}

void deselected()
{
    log_debug(LOG_DEFAULT, "spi_flash_write_select falling edge (deselect) command %02x",
              unsigned(f.state));
    switch (f.state) {
        case PAGE_PROGRAM:
            log_debug(LOG_DEFAULT, "executing command FLASH_CMD_PAGE_PROGRAM");
            f.state = NONE;
            break;
        case READ_DATA:
            log_debug(LOG_DEFAULT, "closing command FLASH_CMD_READ_DATA");
            f.state = NONE;
            break;
        case READ_STATUS:
            break;
        case WRITE_ENABLE:
            log_debug(LOG_DEFAULT, "executing command FLASH_CMD_WRITE_ENABLE");
            f.write_enable = 1;
            break;
        case BLOCK_ERASE: {
            // Any address inside a block selects the whole block: 0xd8123456 with 16 MiB gives
            // 0x120000.
            uint32_t block = f.shift & mask() & 0xff0000;
            f.address = block;
            log_debug(LOG_DEFAULT, "executing command FLASH_CMD_BLOCK_ERASE %08x (addr:%08x)", f.shift,
                      block);
            if (array) {
                std::memset(array + block, 0xff, std::min<uint32_t>(0x10000, array_size - block));
            }
            f.state = NONE;
            break;
        }
        default:
            log_error(LOG_DEFAULT, "spi_flash_write_select: unknown flash command: %02x",
                      unsigned(f.state));
            break;
    }
}

}  // namespace

// Keeps the pointer, not a copy: the array must stay valid while it is set, and program, erase and
// snapshot loading change it in place.
void spi_flash_set_image(uint8_t *data, uint32_t size)
{
    array = data;
    array_size = size;
}

void spi_flash_write_select(int level)
{
    level = level ? 1 : 0;
    // Only a change of level acts. Selecting drops a partly received byte and unsent output, so a
    // command starts with a count of 0.
    if (!level && f.select) {
        log_debug(LOG_DEFAULT, "spi_flash_write_select raising edge (select)");
        restart_shift();
        f.output = 0;
        f.output_bits = 0;
    } else if (level && !f.select) {
        deselected();
    }
    f.select = level;
}

void spi_flash_write_clock(int level)
{
    level = level ? 1 : 0;
    // The data line is sampled on this edge, so it must be set before the clock rises.
    if (!f.select && level && !f.clock) {
        f.shift = (f.shift << 1) | uint32_t(f.data_in);
        ++f.bits;
        if (f.bits == 32) {
            address_complete();
        } else if (f.bits == 8) {
            byte_complete();
        }
        // Comes after the completion calls, so that an answer loaded on this edge shows its first
        // bit at once.
        if (f.output_bits > 0) {
            f.data_out = int(f.output >> 31);
            f.output <<= 1;
            --f.output_bits;
        } else {
            f.data_out = 0;
        }
    }
    f.clock = level;
}

void spi_flash_write_data(int level)
{
    if (!f.select) {
        f.data_in = level ? 1 : 0;
    }
}

int spi_flash_read_data(void)
{
    return f.select ? 0 : f.data_out;
}

namespace {

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;
constexpr char MODULE_NAME[] = "EN25QH128A";

}  // namespace

int spi_flash_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, MODULE_NAME, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // spi_flash_snapshot_read picks these bytes by index, so the order must change in both places
    // together.
    const uint8_t fields[12] = {uint8_t(f.select),   uint8_t(f.clock),     uint8_t(f.data_in),
                                uint8_t(f.data_out), uint8_t(f.shift),     uint8_t(f.bits),
                                uint8_t(f.output >> 24), uint8_t(f.output_bits), uint8_t(f.state),
                                uint8_t(f.address),  uint8_t(f.write_enable), f.spare};
    bool ok = snapshot_module_write_byte_array(m, fields, sizeof fields) >= 0;
    uint32_t have = array ? std::min(array_size, MODULE_ARRAY) : 0;
    ok = ok && (have == 0 || snapshot_module_write_byte_array(m, array, have) >= 0);
    // Padding gives the module one length for every array size: 2 MiB of array is followed by 14
    // MiB of 0xff.
    if (ok && have < MODULE_ARRAY) {
        std::vector<uint8_t> pad(MODULE_ARRAY - have, 0xff);
        ok = snapshot_module_write_byte_array(m, pad.data(), unsigned(pad.size())) >= 0;
    }
    // The close stands first in the test so that it also runs after a failed write.
    return (snapshot_module_close(m) < 0 || !ok) ? -1 : 0;
}

int spi_flash_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, MODULE_NAME, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    uint8_t v[12] = {};
    std::vector<uint8_t> data(MODULE_ARRAY);
    // Everything goes into locals first, so a failed read or close leaves the chip and the array
    // as they were.
    bool ok = snapshot_module_read_byte_array(m, v, sizeof v) >= 0 &&
              snapshot_module_read_byte_array(m, data.data(), MODULE_ARRAY) >= 0;
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    f.select = v[0] & 1;
    f.clock = v[1] & 1;
    f.data_in = v[2] & 1;
    f.data_out = v[3] & 1;
    f.shift = v[4];
    f.bits = v[5];
    f.output = uint32_t(v[6]) << 24;  // the byte being shifted out
    f.output_bits = v[7];
    f.state = v[8];
    f.address = v[9];
    f.write_enable = v[10] & 1;
    f.spare = v[11];
    if (array) {
        std::memcpy(array, data.data(), std::min(array_size, MODULE_ARRAY));
    }
    return 0;
}
