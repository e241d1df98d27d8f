// The two-wire EEPROM: bus reset, sample histories, bit and byte assembly,
// addressing, and the image file.
#include "chips/memory/i2c_eeprom.h"

#include "chips/memory/eeprom_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "framework/core/util.h"

namespace {

constexpr int SIZE = 1024;

enum { INACTIVE = 0, IDLE = 1, STARTED = 2, WRITE_ADDRESSED = 3, WRITING = 4, READING = 6 };

constexpr uint8_t START = 0xb4;     // SDA high, SCL high, SDA falls, SCL falls
constexpr uint8_t STOP = 0x1e;      // SDA low, SCL rises, SDA rises, SCL falls
constexpr uint8_t BIT_0 = 0x10;     // SDA low through one SCL pulse
constexpr uint8_t BIT_1 = 0xb8;     // SDA high through one SCL pulse
constexpr uint8_t NO_BIT = 0xb0;    // SDA high through the pulse, then low

// Bytes assembled bit by bit from bit 7 down; `bits` of the current byte so
// far, `done` bytes completed since the last clear.
struct Shift {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int index = 0;
    int bits = 0;
    uint8_t current = 0;
    int done = 0;

    // Appends `width` bits of value; true when that completed a byte.
    bool push(uint8_t value, int width)
    {
        current = uint8_t(current | (value << (8 - width - bits)));
        bits += width;
        bytes[index] = current;
        if (bits < 8) {
            return false;
        }
        index = (index + 1) & 3;
        bits = 0;
        current = 0;
        ++done;
        return true;
    }
    // Back to the first byte; the bytes themselves stay for a later decode.
    void restart()
    {
        index = 0;
        bits = 0;
        current = 0;
        done = 0;
        bytes[0] = 0;
    }
};

struct Eeprom {
    uint8_t contents[SIZE];
    int bit_address = 0;
    int data_out = 1;
    Shift history;
    Shift received;
    int state = INACTIVE;
    int prev_scl = 1;
    int prev_sda = 1;
    int edges = 0;
};

Eeprom e;
bool contents_set = false;
eeprom_image_t image;

void erase_once()
{
    if (!contents_set) {
        std::memset(e.contents, 0xff, SIZE);
        contents_set = true;
    }
}

// 16 clock pulses with SDA held high reset the bus; true when this call did.
bool bus_reset(int scl, int sda)
{
    if (!sda) {
        e.edges = 0;
    } else if (scl && !e.prev_scl) {
        ++e.edges;
    } else if (!scl && e.prev_scl && e.prev_sda) {
        if (++e.edges == 32) {
            e.edges = 0;
            e.state = IDLE;
            e.history.restart();
            return true;
        }
    } else {
        e.edges = 0;
    }
    return false;
}

void decode()
{
    const uint8_t *rb = e.received.bytes;
    int index = e.received.index;
    if (rb[0] == 0xa1 && e.state == STARTED && index == 1) {
        e.bit_address = rb[1] << 3;
        e.state = READING;
    } else if (rb[0] == 0xa0 && index == 1) {
        if (e.state == STARTED) {
            e.state = WRITE_ADDRESSED;
        }
    } else if (rb[0] == 0xa0 && index == 2 && e.state == WRITE_ADDRESSED) {
        e.bit_address = rb[1] << 3;
        e.state = WRITING;
    } else if (rb[0] == 0xa0 && index == 3 && e.state == WRITING) {
        e.contents[(e.bit_address >> 3) & 0xff] = rb[2];
    }
}

void receive(int bit)
{
    if (bit) {
        e.bit_address = (e.bit_address + 1) & 0x1fff;
    }
    if (e.received.push(uint8_t(bit), 1) && e.received.index != 0) {
        decode();
    }
}

void on_bus(int scl, int sda)
{
    bool complete = e.history.push(uint8_t((sda << 1) | scl), 2);
    if (scl && sda) {
        e.data_out = 0;
        if (e.state == READING) {
            int byte = (e.bit_address >> 3) & 0x3ff;
            e.data_out = (e.contents[byte] & (0x80 >> (e.bit_address & 7))) ? 1 : 0;
        }
    }
    if (e.history.done == 0 && e.history.bits >= 6) {
        uint8_t h = e.history.bytes[0];
        if (h == BIT_0 || h == BIT_1 || h == NO_BIT) {
            e.history.restart();
            if (h != NO_BIT) {
                receive(h == BIT_1);
            }
        }
    } else if (complete) {
        uint8_t h = e.history.bytes[0];
        if (h == START || h == STOP) {
            e.state = h == START ? STARTED : IDLE;
            e.history.restart();
            e.received.restart();
        }
    }
}

}  // namespace

void i2c_eeprom_write_lines(int scl, int sda)
{
    erase_once();
    scl = scl ? 1 : 0;
    sda = sda ? 1 : 0;
    if (!bus_reset(scl, sda)) {
        if (e.state == IDLE) {
            if (e.history.push(uint8_t((sda << 1) | scl), 2) || e.history.done > 0) {
                if (e.history.bytes[0] == START) {
                    e.state = STARTED;
                    e.history.restart();
                }
            }
        } else if (e.state != INACTIVE) {
            on_bus(scl, sda);
        }
    }
    e.prev_scl = scl;
    e.prev_sda = sda;
}

int i2c_eeprom_read_data(void)
{
    return e.data_out;
}

uint8_t *i2c_eeprom_contents(void)
{
    erase_once();
    return e.contents;
}

int i2c_eeprom_open_image(const char *path, int rw)
{
    erase_once();
    return image.open(path, rw, e.contents, SIZE);
}

int i2c_eeprom_close_image(int write_back)
{
    int result = image.close(write_back, e.contents, SIZE);
    // The cartridge is gone and the chip without power: on its next use it
    // ignores the bus again until the bus reset.
    e.state = INACTIVE;
    e.data_out = 1;
    e.edges = 0;
    e.prev_scl = e.prev_sda = 1;
    e.history.restart();
    return result;
}
