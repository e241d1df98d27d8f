// DS1216E phantom clock: a clock hidden behind a ROM socket. It has no
// registers in the address map; it watches the ROM's read accesses. A 64-bit
// recognition pattern, one bit per access on A0 with A2 low, opens it; the
// next 64 accesses then move the 64 bits of its clock registers, one bit per
// access: reads in bit 0 of the ROM byte when A2 is high, writes from A0 when
// A2 is low. The owner calls ds1216e_read on every read of the ROM area and
// delivers the byte it returns.
#pragma once

#include <cstdint>
#include <ctime>

struct snapshot_s;

typedef struct rtc_ds1216e_s {
    int reset;
    int clock_halt;
    int am_pm;
    int pattern_pos;
    int pattern_ignore;
    int output;
    int output_pos;
    int clock_regs_latch;  // day offset: weekday minus host weekday while running
    int halted_latch;      // the same while halted
    time_t clock_halt_latch;
    int64_t offset;
    int64_t old_offset;
    uint8_t *clock_regs;
    uint8_t old_clock_regs[8];
    uint8_t clock_regs_changed[8];
    char *device;
} rtc_ds1216e_t;

rtc_ds1216e_t *ds1216e_init(const char *device);
// Saves the record of the device in "okra.rtc" when save is set and the
// registers or the offset changed.
void ds1216e_destroy(rtc_ds1216e_t *context, int save);
// addr: the low address bits of the access; data: the ROM's byte.
uint8_t ds1216e_read(rtc_ds1216e_t *context, uint16_t addr, uint8_t data);
int ds1216e_snapshot_write(rtc_ds1216e_t *context, struct snapshot_s *s);
int ds1216e_snapshot_read(rtc_ds1216e_t *context, struct snapshot_s *s);
