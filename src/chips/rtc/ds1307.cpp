// DS1307: the register map over the shared I2C engine.
#include "chips/rtc/ds1307.h"

#include "chips/rtc/rtc.h"

namespace {

// Supplies the shared I2C engine with this clock's registers through a table of hooks. latch_image
// copies the current time and flags into an image, read_reg serves bytes from that image or from
// RAM, and write_reg turns a written byte into a change of time, flag or RAM. A time write moves
// the clock's offset, or the latched time while the clock is halted, and leaves the image as it is
// until the next latch_image. The exported functions hand over to the engine.
constexpr int RAM_SIZE = 56;
constexpr int REG_COUNT = 8;

void latch_image(rtc_i2c_t *rtc)
{
    time_t t = rtc_i2c_now(rtc);
    // BCD seconds need only seven bits (59 is 0x59), which leaves bit 7 free for the halt flag.
    rtc->image[0] = (uint8_t)(rtc_get_second(t, 1) | (rtc->clock_halt ? 0x80 : 0));
    rtc->image[1] = (uint8_t)rtc_get_minute(t, 1);
    // In 12-hour mode 15:00 reads 0x63: 0x40 for the mode, 0x20 for PM and 3 for the hour. In
    // 24-hour mode it reads 0x15.
    rtc->image[2] = (uint8_t)(rtc->am_pm ? 0x40 | rtc_get_hour_am_pm(t, 1) : rtc_get_hour(t, 1));
    rtc->image[3] = (uint8_t)(rtc_get_weekday(t) + 1);
    rtc->image[4] = (uint8_t)rtc_get_day_of_month(t, 1);
    rtc->image[5] = (uint8_t)rtc_get_month(t, 1);
    rtc->image[6] = (uint8_t)rtc_get_year(t, 1);
    rtc->image[7] = rtc->clock_regs[7];
}

uint8_t read_reg(rtc_i2c_t *rtc, uint8_t pointer)
{
    // The modulo keeps larger pointers inside RAM: 63 gives byte 55, 64 gives byte 0 again.
    return pointer < REG_COUNT ? rtc->image[pointer] : rtc->ram[(pointer - REG_COUNT) % RAM_SIZE];
}

// Applies a time field to the running clock or to the latch while halted.
void set_field(rtc_i2c_t *rtc, int64_t (*on_offset)(int, int64_t, int),
               time_t (*on_latch)(int, time_t, int), int value)
{
    if (rtc->clock_halt) {
        rtc->clock_halt_latch = on_latch(value, rtc->clock_halt_latch, 1);
    } else {
        rtc->offset = on_offset(value, rtc->offset, 1);
    }
}

void write_reg(rtc_i2c_t *rtc, uint8_t pointer, uint8_t value)
{
    switch (pointer) {
        case 0:
            // A halt comes before the seconds are stored and a restart after them, so the seconds
            // that restart a halted clock still go to its latch.
            if (value & 0x80) {
                rtc_i2c_halt(rtc, 1);
            }
            set_field(rtc, rtc_set_second, rtc_set_latched_second, value & 0x7f);
            if (!(value & 0x80)) {
                rtc_i2c_halt(rtc, 0);
            }
            break;
        case 1:
            set_field(rtc, rtc_set_minute, rtc_set_latched_minute, value);
            break;
        case 2: {
            int v = value & 0x3f;
            // Bit 5 stays in the hour value for both modes: 0x63 passes on 0x23 as 3 PM, while a
            // written 0x23 means 23 hours. The mode changes even when the setter refuses the hour.
            if (value & 0x40) {
                set_field(rtc, rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm, v);
                rtc->am_pm = 1;
            } else {
                set_field(rtc, rtc_set_hour, rtc_set_latched_hour, v);
                rtc->am_pm = 0;
            }
            break;
        }
        case 3:
            // The register counts days from 1, the time layer from 0. A written 0 becomes -1,
            // which the setter refuses, so the time stays.
            if (rtc->clock_halt) {
                rtc->clock_halt_latch = rtc_set_latched_weekday(value - 1, rtc->clock_halt_latch);
            } else {
                rtc->offset = rtc_set_weekday(value - 1, rtc->offset);
            }
            break;
        case 4:
            set_field(rtc, rtc_set_day_of_month, rtc_set_latched_day_of_month, value);
            break;
        case 5:
            set_field(rtc, rtc_set_month, rtc_set_latched_month, value);
            break;
        case 6:
            set_field(rtc, rtc_set_year, rtc_set_latched_year, value);
            break;
        case 7:
            rtc->clock_regs[7] = value & 0x93;
            break;
        default:
            rtc->ram[(pointer - REG_COUNT) % RAM_SIZE] = value;
            break;
    }
}

// The entries are positional and must keep the order of the fields in rtc_i2c_ops_t.
const rtc_i2c_ops_t ds1307_ops = {
    0xd0, 0xd1, 1, RTC_I2C_START_OR_BITTABLE, 0x3f, latch_image, read_reg, write_reg, nullptr, nullptr,
};

}  // namespace

rtc_ds1307_t *ds1307_init(const char *device)
{
    return rtc_i2c_new(&ds1307_ops, device, RAM_SIZE, REG_COUNT);
}

void ds1307_destroy(rtc_ds1307_t *context, int save)
{
    rtc_i2c_destroy(context, save);
}

void ds1307_set_clk_line(rtc_ds1307_t *context, uint8_t data)
{
    rtc_i2c_set_clk_line(context, data);
}

void ds1307_set_data_line(rtc_ds1307_t *context, uint8_t data)
{
    rtc_i2c_set_data_line(context, data);
}

uint8_t ds1307_read_data_line(rtc_ds1307_t *context)
{
    return rtc_i2c_read_data_line(context);
}

int ds1307_write_snapshot(rtc_ds1307_t *context, struct snapshot_s *s)
{
    return rtc_i2c_write_snapshot(context, s, "RTC_DS1307", 0);
}

int ds1307_read_snapshot(rtc_ds1307_t *context, struct snapshot_s *s)
{
    return rtc_i2c_read_snapshot(context, s, "RTC_DS1307", 0);
}
