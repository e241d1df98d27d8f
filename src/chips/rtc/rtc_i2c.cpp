// The I2C clocks' bus engine, life cycle, saving and snapshot.
#include "chips/rtc/rtc_i2c.h"

#include <cstring>
#include <vector>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Runs the slave side of a two-wire bus for a clock chip and keeps its time, RAM and registers.
// The caller sets the data and clock levels; a data change under a high clock starts or stops a
// transfer, and each clock edge the chip acts on moves a state machine on. That state, with the
// shift register, bit count and register pointer, also decides the level read back from the data
// line. Register contents go through the chip's operation slots. Creation loads the saved context,
// and destruction can write it back if it changed.
uint8_t read_at(rtc_i2c_t *rtc, uint8_t pointer)
{
    return rtc->ops->read(rtc, pointer);
}

// Bytes arrive highest bit first: each edge shifts the data level into reg, and the eighth
// completes the byte. An acknowledge takes an edge of its own, which also prepares bit and reg for
// the next byte.
void clock_edge(rtc_i2c_t *rtc)
{
    const rtc_i2c_ops_t *ops = rtc->ops;
    switch (rtc->state) {
        case RTC_I2C_ADDRESS:
            rtc->reg = (uint8_t)((rtc->reg << 1) | (rtc->data_line & 1));
            if (++rtc->bit == 8) {
                if (rtc->reg == ops->write_address) {
                    rtc->state = RTC_I2C_ACK_WRITE_ADDRESS;
                } else if (rtc->reg == ops->read_address) {
                    // A chip with a bit-table read picks its own next state here; the others
                    // acknowledge and send from the current pointer.
                    rtc->state = ops->read_address_state != nullptr ? (uint8_t)ops->read_address_state(rtc)
                                                                    : RTC_I2C_ACK_READ_ADDRESS;
                    rtc->bit = 0;
                } else {
                    // Another device is addressed, so edges are ignored until the next START.
                    rtc->state = RTC_I2C_IDLE;
                }
            }
            break;
        case RTC_I2C_ACK_WRITE_ADDRESS:
            rtc->state = RTC_I2C_POINTER;
            rtc->bit = 0;
            rtc->reg = 0;
            break;
        case RTC_I2C_POINTER:
            rtc->reg = (uint8_t)((rtc->reg << 1) | (rtc->data_line & 1));
            if (++rtc->bit == 8) {
                rtc->reg_ptr = (uint8_t)(rtc->reg & ops->pointer_mask);
                rtc->state = RTC_I2C_ACK_POINTER;
            }
            break;
        case RTC_I2C_ACK_POINTER:
        case RTC_I2C_ACK_DATA:
            rtc->state = RTC_I2C_RECEIVE;
            rtc->bit = 0;
            rtc->reg = 0;
            break;
        case RTC_I2C_RECEIVE:
            rtc->reg = (uint8_t)((rtc->reg << 1) | (rtc->data_line & 1));
            if (++rtc->bit == 8) {
                // The write uses the pointer before it advances, so the first data byte lands on
                // the register just selected. The mask wraps the pointer: with 0x3f, register 0x3f
                // is followed by 0.
                ops->write(rtc, rtc->reg_ptr, rtc->reg);
                rtc->state = RTC_I2C_ACK_DATA;
                rtc->reg_ptr = (uint8_t)((rtc->reg_ptr + 1) & ops->pointer_mask);
            }
            break;
        case RTC_I2C_ACK_READ_ADDRESS:
            rtc->state = RTC_I2C_SEND;
            rtc->bit = 0;
            // The byte is fetched on the acknowledge edge, so its top bit can be read before the
            // next edge.
            rtc->reg = read_at(rtc, rtc->reg_ptr);
            break;
        case RTC_I2C_SEND:
            if (++rtc->bit == 8) {
                rtc->state = RTC_I2C_WAIT_MASTER_ACK;
            }
            break;
        case RTC_I2C_WAIT_MASTER_ACK:
            // A high level means the master wants no more bytes. A low one acknowledges, and the
            // same edge loads the next register.
            if (rtc->data_line) {
                rtc->state = RTC_I2C_IDLE;
            } else {
                rtc->reg_ptr = (uint8_t)((rtc->reg_ptr + 1) & ops->pointer_mask);
                rtc->reg = read_at(rtc, rtc->reg_ptr);
                rtc->state = RTC_I2C_SEND;
                rtc->bit = 0;
            }
            break;
        case RTC_I2C_START_OR_BITTABLE:
            // This state has two uses, told apart by the slot. Without a bit table, the first edge
            // after START carries no address bit and is used up here. With one, nine edges make up
            // each entry and the pointer wraps after 0x1f, whatever pointer_mask says.
            if (ops->bit_table_level == nullptr) {
                rtc->state = RTC_I2C_ADDRESS;  // the DS1307's START seen
            } else if (++rtc->bit == 9) {
                rtc->reg_ptr = (uint8_t)((rtc->reg_ptr + 1) & 0x1f);
                rtc->bit = 0;
            }
            break;
        default:
            break;
    }
}

}  // namespace

rtc_i2c_t *rtc_i2c_new(const rtc_i2c_ops_t *ops, const char *device, int ram_size, int reg_count)
{
    // The zeroed record leaves the clock running with offset 0 when no context can be loaded.
    auto *rtc = static_cast<rtc_i2c_t *>(lib_calloc(1, sizeof(rtc_i2c_t)));
    rtc->ops = ops;
    rtc->ram_size = ram_size;
    rtc->reg_count = reg_count;
    rtc->device = lib_strdup(device);
    rtc->ram = static_cast<uint8_t *>(lib_calloc(1, (size_t)ram_size));
    rtc->clock_regs = static_cast<uint8_t *>(lib_calloc(1, (size_t)reg_count));
    if (rtc_load_context(device, ram_size, reg_count)) {
        // The loaded buffers belong to the caller, so they are copied and freed here.
        uint8_t *ram = rtc_get_loaded_ram();
        uint8_t *regs = rtc_get_loaded_clockregs();
        if (ram != nullptr) {
            memcpy(rtc->ram, ram, (size_t)ram_size);
            lib_free(ram);
        }
        if (regs != nullptr) {
            memcpy(rtc->clock_regs, regs, (size_t)reg_count);
            lib_free(regs);
        }
        rtc->offset = rtc_get_loaded_offset();
    }
    rtc->old_ram = static_cast<uint8_t *>(lib_malloc((size_t)ram_size));
    rtc->old_clock_regs = static_cast<uint8_t *>(lib_malloc((size_t)reg_count));
    // The reference copies are taken after loading, so that destroying the clock can tell whether
    // anything changed since.
    memcpy(rtc->old_ram, rtc->ram, (size_t)ram_size);
    memcpy(rtc->old_clock_regs, rtc->clock_regs, (size_t)reg_count);
    rtc->old_offset = rtc->offset;
    rtc->state = RTC_I2C_IDLE;
    // Both lines rest high, so a first low data level under the high clock counts as a START.
    rtc->sclk_line = 1;
    rtc->data_line = 1;
    return rtc;
}

// Accepts null. The context is written only if save is set and the RAM, the registers or the
// offset differ from their reference copies; the record and its buffers are freed either way.
void rtc_i2c_destroy(rtc_i2c_t *rtc, int save)
{
    if (rtc == nullptr) {
        return;
    }
    if (save
        && (memcmp(rtc->ram, rtc->old_ram, (size_t)rtc->ram_size) != 0
            || memcmp(rtc->clock_regs, rtc->old_clock_regs, (size_t)rtc->reg_count) != 0
            || rtc->offset != rtc->old_offset)) {
        rtc_save_context(rtc->ram, rtc->ram_size, rtc->clock_regs, rtc->reg_count, rtc->device,
                         rtc->offset, 0);
    }
    lib_free(rtc->ram);
    lib_free(rtc->old_ram);
    lib_free(rtc->clock_regs);
    lib_free(rtc->old_clock_regs);
    lib_free(rtc->device);
    lib_free(rtc);
}

time_t rtc_i2c_now(const rtc_i2c_t *rtc)
{
    return rtc->clock_halt ? rtc->clock_halt_latch : rtc_get_time(rtc->offset);
}

// Acts only on a change of the halt bit, so halting twice keeps the first latched time and
// resuming a running clock leaves the offset alone.
void rtc_i2c_halt(rtc_i2c_t *rtc, int halt)
{
    if (halt && !rtc->clock_halt) {
        rtc->clock_halt_latch = rtc_get_time(rtc->offset);
        rtc->clock_halt = 1;
    } else if (!halt && rtc->clock_halt) {
        // The new offset makes the clock go on from the latched time. Latched at 1000 and resumed
        // when the unshifted time is 1600, it becomes -600.
        rtc->offset = (int64_t)rtc->clock_halt_latch - (int64_t)rtc_get_time(0);
        rtc->clock_halt = 0;
    }
}

// Data may change freely while the clock is low; under a high clock a rise is STOP and a fall is
// START, in whatever state the engine is. Neither touches reg_ptr, so a master can write the
// pointer, send another START and read from there.
void rtc_i2c_set_data_line(rtc_i2c_t *rtc, uint8_t level)
{
    level = level ? 1 : 0;
    if (rtc->sclk_line && level != rtc->data_line) {
        if (level) {
            rtc->state = RTC_I2C_IDLE;  // STOP
        } else {
            rtc->ops->latch_image(rtc);  // START
            rtc->bit = 0;
            rtc->reg = 0;
            rtc->state = (uint8_t)rtc->ops->start_state;
        }
    }
    rtc->data_line = level;
}

void rtc_i2c_set_clk_line(rtc_i2c_t *rtc, uint8_t level)
{
    level = level ? 1 : 0;
    // The edge is judged against the old level before that is overwritten; setting the same level
    // again does nothing.
    bool edge = rtc->ops->falling_edge ? (rtc->sclk_line && !level) : (!rtc->sclk_line && level);
    rtc->sclk_line = level;
    if (edge) {
        clock_edge(rtc);
    }
}

// Gives the level the chip drives: 0 for an acknowledge, 1 when it leaves the line alone.
uint8_t rtc_i2c_read_data_line(rtc_i2c_t *rtc)
{
    switch (rtc->state) {
        case RTC_I2C_ACK_READ_ADDRESS:
        case RTC_I2C_ACK_WRITE_ADDRESS:
        case RTC_I2C_ACK_POINTER:
        case RTC_I2C_ACK_DATA:
        case RTC_I2C_WAIT_MASTER_ACK:
            return 0;
        case RTC_I2C_SEND:
            // With bit at 0 this is bit 7 of reg, and with bit at 7 it is bit 0.
            return (uint8_t)((rtc->reg >> (7 - rtc->bit)) & 1);
        case RTC_I2C_START_OR_BITTABLE:
            return rtc->ops->bit_table_level != nullptr ? (uint8_t)rtc->ops->bit_table_level(rtc) : 1;
        default:
            return 1;
    }
}

// The field order here must match the reader's, and with_shift must be the same for both, as it
// adds a dword in the middle.
int rtc_i2c_write_snapshot(rtc_i2c_t *rtc, snapshot_t *s, const char *name, int with_shift)
{
    snapshot_module_t *m = snapshot_module_create(s, name, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    const uint8_t tail[8] = {rtc->state, rtc->reg,       rtc->reg_ptr,   rtc->bit,
                             rtc->io_byte, rtc->sclk_line, rtc->data_line, rtc->clock_register};
    bool ok = snapshot_module_write_byte(m, (uint8_t)rtc->clock_halt) == 0
              && rtc_write_time(m, rtc->clock_halt_latch) == 0
              && snapshot_module_write_byte(m, (uint8_t)rtc->am_pm) == 0
              && (!with_shift || snapshot_module_write_dword(m, (uint32_t)rtc->read_bit_shift) == 0)
              && rtc_write_time(m, rtc->reserved_time) == 0 && rtc_write_time(m, rtc->offset) == 0
              && rtc_write_time(m, rtc->old_offset) == 0;
    // The reader takes these as two blocks, three register arrays and then two RAM arrays. The
    // image holds 16 bytes, so reg_count must not exceed that.
    const uint8_t *arrays[] = {rtc->clock_regs, rtc->old_clock_regs, rtc->image, rtc->ram, rtc->old_ram};
    const int sizes[] = {rtc->reg_count, rtc->reg_count, rtc->reg_count, rtc->ram_size, rtc->ram_size};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; ok && j < sizes[i]; ++j) {
            ok = snapshot_module_write_byte(m, arrays[i][j]) == 0;
        }
    }
    for (uint8_t b : tail) {
        ok = ok && snapshot_module_write_byte(m, b) == 0;
    }
    ok = ok && snapshot_module_write_string(m, rtc->device) == 0;
    // The close comes first in the condition so that it runs even after a failed write.
    return snapshot_module_close(m) < 0 || !ok ? -1 : 0;
}

int rtc_i2c_read_snapshot(rtc_i2c_t *rtc, snapshot_t *s, const char *name, int with_shift)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, 0, 0) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Everything is read into temporaries first, so a failure returns -1 with the live clock
    // unchanged.
    rtc_i2c_t st = *rtc;
    std::vector<uint8_t> regs(2 * (size_t)rtc->reg_count + 16), ram(2 * (size_t)rtc->ram_size);
    uint8_t halt = 0, ampm = 0;
    uint32_t shift = 0;
    uint8_t tail[8];
    char *device = nullptr;
    bool ok = snapshot_module_read_byte(m, &halt) == 0 && rtc_read_abs_time(m, &st.clock_halt_latch) == 0
              && snapshot_module_read_byte(m, &ampm) == 0
              && (!with_shift || snapshot_module_read_dword(m, &shift) == 0)
              && rtc_read_abs_time(m, &st.reserved_time) == 0 && rtc_read_offset(m, &st.offset) == 0
              && rtc_read_offset(m, &st.old_offset) == 0
              && snapshot_module_read_byte_array(m, regs.data(), 3 * (unsigned int)rtc->reg_count) == 0
              && snapshot_module_read_byte_array(m, ram.data(), 2 * (unsigned int)rtc->ram_size) == 0
              && snapshot_module_read_byte_array(m, tail, 8) == 0
              && snapshot_module_read_string(m, &device) == 0;
    snapshot_module_close(m);
    // States beyond the last defined one and bit counts above 9 are refused.
    if (!ok || tail[0] > RTC_I2C_START_OR_BITTABLE || tail[3] > 9) {
        lib_free(device);
        return -1;
    }
    rtc->clock_halt = halt != 0;
    rtc->clock_halt_latch = st.clock_halt_latch;
    rtc->am_pm = ampm != 0;
    if (with_shift) {
        rtc->read_bit_shift = (int)shift;
    }
    rtc->offset = st.offset;
    rtc->old_offset = st.old_offset;
    size_t n = (size_t)rtc->reg_count;
    memcpy(rtc->clock_regs, regs.data(), n);
    memcpy(rtc->old_clock_regs, regs.data() + n, n);
    memcpy(rtc->image, regs.data() + 2 * n, n);
    memcpy(rtc->ram, ram.data(), (size_t)rtc->ram_size);
    memcpy(rtc->old_ram, ram.data() + rtc->ram_size, (size_t)rtc->ram_size);
    rtc->state = tail[0];
    rtc->reg = tail[1];
    // The mask brings a stored pointer back into the chip's register range.
    rtc->reg_ptr = (uint8_t)(tail[2] & rtc->ops->pointer_mask);
    rtc->bit = tail[3];
    rtc->sclk_line = tail[5] ? 1 : 0;
    rtc->data_line = tail[6] ? 1 : 0;
    lib_free(device);
    return 0;
}
