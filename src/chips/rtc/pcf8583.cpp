// PCF8583: the register map and the bit-table read over the I2C engine.
#include "chips/rtc/pcf8583.h"

#include <cstring>

#include "chips/rtc/rtc.h"

namespace {

// Maps the clock's registers and RAM onto the shared I2C engine, with a second way of reading in
// which single bits come from a table. latch_image builds the register image from the current time
// and, when a read shift is set, spreads that image over the bit table. read_reg then serves whole
// bytes, while bit_table_level serves the table by register pointer and bit number. Writes go
// through write_reg to the offset, to the latch of a halted clock, to stored registers or to RAM.
constexpr int RAM_SIZE = 240;
constexpr int REG_COUNT = 16;
// The image fills 16 * 9 = 144 positions, so a shift of up to 36 fits whole.
constexpr int BIT_TABLE_SIZE = 180;

// Shared by every instance, rebuilt at each START of one with a shift.
uint8_t bit_table[BIT_TABLE_SIZE];

void build_bit_table(const rtc_i2c_t *rtc)
{
    memset(bit_table, 0, sizeof bit_table);
    for (int r = 0; r < REG_COUNT; ++r) {
        for (int b = 0; b < 9; ++b) {
            // Each register takes nine positions, highest bit first and then a 0. With a shift of
            // 1, bit 7 of register 2 lands at 1 + 18 + 0 = 19. Positions that the shift pushes out
            // of the table are dropped.
            int at = rtc->read_bit_shift + 9 * r + b;
            if (at < 0 || at >= BIT_TABLE_SIZE) {
                continue;
            }
            bit_table[at] = b < 8 ? (uint8_t)((rtc->image[r] >> (7 - b)) & 1) : 0;
        }
    }
}

void latch_image(rtc_i2c_t *rtc)
{
    time_t t = rtc_i2c_now(rtc);
    rtc->image[0] = rtc->clock_regs[0];
    rtc->image[1] = (uint8_t)rtc_get_centisecond(1);
    rtc->image[2] = (uint8_t)rtc_get_second(t, 1);
    rtc->image[3] = (uint8_t)rtc_get_minute(t, 1);
    if (rtc->am_pm) {
        int h = rtc_get_hour_am_pm(t, 1);
        // The time layer marks PM with 0x20, this register with 0x40, and 0x80 marks 12-hour mode:
        // 15:00 comes as 0x23 and is stored as 0xc3.
        rtc->image[4] = (uint8_t)(0x80 | (h & 0x1f) | ((h & 0x20) ? 0x40 : 0));
    } else {
        rtc->image[4] = (uint8_t)rtc_get_hour(t, 1);
    }
    rtc->image[5] = (uint8_t)(rtc_get_year(t, 1) * 64 | rtc_get_day_of_month(t, 1));
    // The weekday goes in the top three bits as 1 to 7, above a BCD month of at most 0x12, which
    // fits the lower five.
    rtc->image[6] = (uint8_t)((rtc_get_weekday(t) + 1) * 32 | rtc_get_month(t, 1));
    rtc->image[7] = 0;
    memcpy(rtc->image + 8, rtc->clock_regs + 8, 8);
    if (rtc->read_bit_shift != 0) {
        build_bit_table(rtc);
    }
}

uint8_t read_reg(rtc_i2c_t *rtc, uint8_t pointer)
{
    // A byte pointer reaches 255, which is RAM byte 239, the last one, so no further check is
    // needed.
    return pointer < REG_COUNT ? rtc->image[pointer] : rtc->ram[pointer - REG_COUNT];
}

void set_field(rtc_i2c_t *rtc, int64_t (*on_offset)(int, int64_t, int),
               time_t (*on_latch)(int, time_t, int), int value, int bcd)
{
    // bcd is a parameter here because the two year bits in register 5 are a plain number, while
    // the other fields are BCD.
    if (rtc->clock_halt) {
        rtc->clock_halt_latch = on_latch(value, rtc->clock_halt_latch, bcd);
    } else {
        rtc->offset = on_offset(value, rtc->offset, bcd);
    }
}

void set_weekday(rtc_i2c_t *rtc, int value)
{
    if (rtc->clock_halt) {
        rtc->clock_halt_latch = rtc_set_latched_weekday(value, rtc->clock_halt_latch);
    } else {
        rtc->offset = rtc_set_weekday(value, rtc->offset);
    }
}

void write_reg(rtc_i2c_t *rtc, uint8_t pointer, uint8_t value)
{
    switch (pointer) {
        case 0:
            // Bit 7 halts or restarts the clock; the whole byte is also kept, as latch_image reads
            // it back from clock_regs.
            rtc_i2c_halt(rtc, (value & 0x80) != 0);
            rtc->clock_regs[0] = value;
            break;
        case 1:
        // Writes to the hundredths and to register 7 are ignored; the image fills them from the
        // host's clock and with 0.
        case 7:
            break;
        case 2:
            set_field(rtc, rtc_set_second, rtc_set_latched_second, value, 1);
            break;
        case 3:
            set_field(rtc, rtc_set_minute, rtc_set_latched_minute, value, 1);
            break;
        case 4:
            // Moves the PM flag from 0x40 back to the 0x20 the setter expects: 0xc3 passes on
            // 0x23, which is 15:00.
            if (value & 0x80) {
                set_field(rtc, rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm,
                          (value & 0x1f) | ((value & 0x40) ? 0x20 : 0), 1);
                rtc->am_pm = 1;
            } else {
                set_field(rtc, rtc_set_hour, rtc_set_latched_hour, value & 0x3f, 1);
                rtc->am_pm = 0;
            }
            break;
        case 5:
            // The year goes first because the day is checked against the year then in force: 29
            // February passes only once the year is a leap year.
            set_field(rtc, rtc_set_year, rtc_set_latched_year, value >> 6, 0);
            set_field(rtc, rtc_set_day_of_month, rtc_set_latched_day_of_month, value & 0x3f, 1);
            break;
        case 6:
            // Stored days 1 to 7 become 0 to 6; a stored 0 becomes -1, and the setter leaves the
            // time alone.
            set_weekday(rtc, (value >> 5) - 1);
            set_field(rtc, rtc_set_month, rtc_set_latched_month, value & 0x1f, 1);
            break;
        default:
            if (pointer < REG_COUNT) {
                rtc->clock_regs[pointer] = value;
            } else {
                rtc->ram[pointer - REG_COUNT] = value;
            }
            break;
    }
}

int read_address_state(rtc_i2c_t *rtc)
{
    // A shift of 0 keeps the ordinary byte read, for which latch_image builds no table.
    return rtc->read_bit_shift != 0 ? RTC_I2C_START_OR_BITTABLE : RTC_I2C_ACK_READ_ADDRESS;
}

// Outside the table the line stays high.
int bit_table_level(rtc_i2c_t *rtc)
{
    // The same nine positions per register as in build_bit_table; pointer 2 with bit 1 reads
    // position 19.
    int at = rtc->reg_ptr * 9 + rtc->bit;
    return at < BIT_TABLE_SIZE ? bit_table[at] : 1;
}

const rtc_i2c_ops_t pcf8583_ops = {
    0xa0, 0xa1, 0, RTC_I2C_ADDRESS, 0xff, latch_image, read_reg, write_reg, read_address_state,
    bit_table_level,
};

}  // namespace

rtc_pcf8583_t *pcf8583_init(const char *device, int read_bit_shift)
{
    rtc_i2c_t *rtc = rtc_i2c_new(&pcf8583_ops, device, RAM_SIZE, REG_COUNT);
    // The shared constructor takes no shift, so it is set here, before the caller can put the chip
    // on a bus.
    rtc->read_bit_shift = read_bit_shift;
    return rtc;
}

void pcf8583_destroy(rtc_pcf8583_t *context, int save)
{
    rtc_i2c_destroy(context, save);
}

void pcf8583_set_clk_line(rtc_pcf8583_t *context, uint8_t data)
{
    rtc_i2c_set_clk_line(context, data);
}

void pcf8583_set_data_line(rtc_pcf8583_t *context, uint8_t data)
{
    rtc_i2c_set_data_line(context, data);
}

uint8_t pcf8583_read_data_line(rtc_pcf8583_t *context)
{
    return rtc_i2c_read_data_line(context);
}

int pcf8583_write_snapshot(rtc_pcf8583_t *context, struct snapshot_s *s)
{
    return rtc_i2c_write_snapshot(context, s, "RTC_PCF8583", 1);
}

int pcf8583_read_snapshot(rtc_pcf8583_t *context, struct snapshot_s *s)
{
    return rtc_i2c_read_snapshot(context, s, "RTC_PCF8583", 1);
}
