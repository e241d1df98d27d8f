// M93C86 serial EEPROM: the command decoder on the clock edges, the busy and
// ready answers on data out, the image file and the module.
#include "chips/memory/m93c86.h"

#include "chips/memory/eeprom_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"

namespace {

// Emulates the serial chip from the levels its owner sets on select, clock and data. Each rising
// clock edge while selected goes to rising_edge(), which shifts a bit in and lets decode() act on
// the bit count, or shifts a bit of a word out. Dropping select after a write, write-all or
// erase-all leaves the chip busy, and m93c86_read_data() then steps it through ready to idle. The
// state lives in one static chip and one contents array, which image and snapshot functions share.
constexpr int SIZE = 2048;
constexpr int WORDS = 1024;

// Stored as numbers in the snapshot, so the order must stay; STATE_COUNT is the bound checked on
// reading.
enum {
    IDLE = 0,
    EXTENDED,
    WRITE,
    READ,
    ERASE,
    EWEN,
    EWDS,
    ERAL,
    WRAL,
    READ_STARTED,
    READING,
    BUSY,
    READY,
    STATE_COUNT
};

struct Chip {
    int select = 0;
    int clock = 0;
    int data_in = 0;
    int data_out = 0;
    uint32_t input = 0;
    int input_count = 0;
    uint32_t output = 0;
    int output_count = 0;
    int state = IDLE;
    int address = 0;
    uint8_t last_written[2] = {0, 0};
    int write_enable = 0;
    int ready = 1;
};

Chip chip;
uint8_t contents[SIZE];
bool contents_set = false;
eeprom_image_t image;

void erase_contents_once()
{
    if (!contents_set) {
        std::memset(contents, 0xff, SIZE);
        contents_set = true;
    }
}

// Going to IDLE also means that no busy answer follows when select drops.
void refused(const char *what)
{
    log_error(LOG_DEFAULT, "EEPROM: write not permitted for CMD '%s'", what);
    chip.state = IDLE;
}

// A write command that went through: busy once deselected.
void written()
{
    chip.ready = 0;
    chip.input = 0;
}

void decode()
{
    int n = chip.input_count;
    uint32_t in = chip.input;
    // Bits are counted from the start bit: 3 complete the opcode, 5 the extended code, 13 the
    // address, 29 the data. The bits 1, 1, 0 make 6, and 6 & 3 selects READ. The count is not
    // cleared after a command, so the next one needs a new selection.
    if (n == 3) {
        static const int by_opcode[4] = {EXTENDED, WRITE, READ, ERASE};
        chip.state = by_opcode[in & 3];
    } else if (n == 5 && chip.state == EXTENDED) {
        static const int by_code[4] = {EWDS, WRAL, ERAL, EWEN};
        chip.state = by_code[in & 3];
        if (chip.state == EWEN) {
            chip.write_enable = 1;
        }
    } else if (n == 13) {
        int a = int(in & 0x3ff);
        switch (chip.state) {
            case READ:
                chip.address = a;
                chip.state = READ_STARTED;
                chip.input = 0;
                break;
            case ERASE:
                if (!chip.write_enable) {
                    refused("erase");
                    break;
                }
                contents[a * 2] = contents[a * 2 + 1] = 0xff;
                written();
                break;
            case EWEN:
            case EWDS:
                // The comparison needs the state before the next line resets it.
                chip.write_enable = chip.state == EWEN;
                chip.state = IDLE;
                chip.input = 0;
                break;
            case ERAL:
                if (!chip.write_enable) {
                    refused("erase all");
                    break;
                }
                std::memset(contents, 0xff, SIZE);
                written();
                break;
            default:
                break;
        }
    } else if (n == 29) {
        uint8_t hi = uint8_t(in >> 8), lo = uint8_t(in);
        if (chip.state == WRITE) {
            if (!chip.write_enable) {
                refused("write");
                return;
            }
            // The input holds start bit, opcode, 10 address bits and 16 data bits. Writing 0x1234
            // to word 5 arrives as 0x14051234 and puts 0x12 in contents[10] and 0x34 in
            // contents[11].
            chip.address = int((in >> 16) & 0x3ff);
            contents[chip.address * 2] = hi;
            contents[chip.address * 2 + 1] = lo;
        } else if (chip.state == WRAL) {
            if (!chip.write_enable) {
                refused("write all");
                return;
            }
            for (int w = 0; w < WORDS; ++w) {
                contents[w * 2] = hi;
                contents[w * 2 + 1] = lo;
            }
            chip.address = WORDS;
        } else {
            return;
        }
        chip.last_written[0] = hi;
        chip.last_written[1] = lo;
        written();
    }
}

void rising_edge()
{
    if (chip.state == READING) {
        chip.data_out = (chip.output >> 7) & 1;
        chip.output = (chip.output << 1) & 0xff;
        ++chip.output_count;
        // The high byte goes out first and the low byte is loaded after 8 bits. After 16 the read
        // runs on into the next word, wrapping from 1023 to 0.
        if (chip.output_count == 16) {
            chip.address = (chip.address + 1) % WORDS;
            chip.output = contents[chip.address * 2];
            chip.output_count = 0;
        } else if (chip.output_count == 8) {
            chip.output = contents[chip.address * 2 + 1];
        }
        return;
    }
    if (chip.state == READ_STARTED) {
        // The first edge after the address already delivers bit 7, so the count starts at 1. A
        // high byte of 0xa5 puts out 1 and leaves 0x4a.
        uint8_t hi = contents[chip.address * 2];
        chip.data_out = hi >> 7;
        chip.output = uint8_t(hi << 1);
        chip.output_count = 1;
        chip.state = READING;
        return;
    }
    chip.input = (chip.input << 1) | uint32_t(chip.data_in & 1);
    ++chip.input_count;
    // Leading zeros are not counted, so a command may follow any number of them.
    if (chip.input_count == 1 && !(chip.input & 1)) {
        chip.input = 0;
        chip.input_count = 0;  // waiting for the start bit
        return;
    }
    decode();
}


}  // namespace

void m93c86_write_select(int level)
{
    erase_contents_once();
    if (level && !chip.select) {
        if (!chip.clock) {
            chip.input = 0;
            chip.input_count = 0;
        }
    } else if (!level && chip.select) {
        if (chip.state == WRITE || chip.state == ERAL || chip.state == WRAL) {
            chip.state = BUSY;
        }
        if (chip.state == READ || chip.state == READ_STARTED || chip.state == READING) {
            chip.state = IDLE;
        }
    }
    chip.select = level ? 1 : 0;
}

void m93c86_write_clock(int level)
{
    erase_contents_once();
    level = level ? 1 : 0;
    // The level is tracked even when deselected, so selecting with the clock already high makes no
    // edge.
    if (chip.select && level && !chip.clock) {
        rising_edge();
    }
    chip.clock = level;
}

void m93c86_write_data(int level)
{
    if (chip.select) {
        chip.data_in = level ? 1 : 0;
    }
}

// Polling itself moves the chip on, not time: after a write the first read while selected gives 0,
// the second 1, and later ones the data output.
int m93c86_read_data(void)
{
    if (!chip.select) {
        return 0;
    }
    if (chip.state == BUSY) {
        chip.state = READY;
        return 0;
    }
    if (chip.state == READY) {
        chip.ready = 1;
        chip.state = IDLE;
        return 1;
    }
    return chip.data_out;
}

// Changes no state, so looking here does not use up a busy or ready answer.
int m93c86_peek_data(void)
{
    return chip.data_out;
}

uint8_t *m93c86_contents(void)
{
    erase_contents_once();
    return contents;
}

void m93c86_set_image_rw(int rw)
{
    image.rw = rw;
}

int m93c86_open_image(const char *path, int rw)
{
    erase_contents_once();
    return image.open(path, rw, contents, SIZE);
}

int m93c86_close_image(int write_back)
{
    return image.close(write_back, contents, SIZE);
}

int m93c86_save_image(const char *path)
{
    if (path == nullptr || *path == '\0') {
        log_debug(LOG_DEFAULT, "error: eeprom card image filename is NULL or empty");
        return -1;
    }
    if (util_file_save_atomic(path, contents, SIZE) != 0) {
        // Saved before logging, which may overwrite errno.
        int err = errno;
        log_error(LOG_DEFAULT, "error while writing eeprom card image: errno %d (%s)", err,
                  strerror(err));
        return -1;
    }
    return 0;
}

int m93c86_flush_image(void)
{
    return image.flush(contents, SIZE);
}

namespace {

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;
constexpr char MODULE_NAME[] = "M93C86";

}  // namespace

int m93c86_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, MODULE_NAME, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // m93c86_snapshot_read() picks these up by position, so the order is the module's format.
    const uint8_t fields[14] = {
        uint8_t(chip.select),     uint8_t(chip.clock),        uint8_t(chip.data_in),
        uint8_t(chip.data_out),   uint8_t(chip.input),        uint8_t(chip.input_count),
        uint8_t(chip.output),     uint8_t(chip.output_count), uint8_t(chip.state),
        uint8_t(chip.address),    chip.last_written[0],       chip.last_written[1],
        uint8_t(chip.write_enable), uint8_t(chip.ready)};
    erase_contents_once();
    bool ok = snapshot_module_write_byte_array(m, fields, sizeof fields) >= 0 &&
              snapshot_module_write_byte_array(m, contents, SIZE) >= 0;
    return (snapshot_module_close(m) < 0 || !ok) ? -1 : 0;
}

// The image stays open: the restored contents go to it at the next flush or
// close, and nothing reloads the file over them.
int m93c86_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, MODULE_NAME, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    uint8_t f[14] = {};
    // Read into a buffer first, so that a failure leaves the live contents alone.
    static uint8_t data[SIZE];
    bool ok = snapshot_module_read_byte_array(m, f, sizeof f) >= 0 &&
              snapshot_module_read_byte_array(m, data, SIZE) >= 0;
    // rising_edge() reloads at exactly 8 and 16 bits; a count already at 16 would step past both
    // tests.
    bool in_range = f[8] < STATE_COUNT && f[7] < 16;
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    if (!in_range) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    chip.select = f[0] & 1;
    chip.clock = f[1] & 1;
    chip.data_in = f[2] & 1;
    chip.data_out = f[3] & 1;
    chip.input = f[4];
    chip.input_count = f[5];
    chip.output = f[6];
    chip.output_count = f[7];
    chip.state = f[8];
    chip.address = f[9];
    chip.last_written[0] = f[10];
    chip.last_written[1] = f[11];
    chip.write_enable = f[12] & 1;
    chip.ready = f[13] & 1;
    std::memcpy(contents, data, SIZE);
    // Without this, the next call to erase_contents_once() could overwrite the restored bytes with
    // 0xff.
    contents_set = true;
    return 0;
}
