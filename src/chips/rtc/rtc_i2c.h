// The two-wire bus engine shared by the I2C clocks (DS1307, PCF8583): START
// and STOP detection, the address, pointer and data bytes with their
// acknowledges, and reads with an auto-incrementing pointer. The chip gives
// its register map through the operation slots.
#pragma once

#include <cstdint>
#include <ctime>

struct rtc_i2c_s;

typedef struct rtc_i2c_ops_s {
    uint8_t write_address;
    uint8_t read_address;
    int falling_edge;    // 1: acts on falling clock edges, 0: on rising ones
    int start_state;     // the state a START leads to
    unsigned int pointer_mask;
    void (*latch_image)(struct rtc_i2c_s *rtc);  // fill the image at START
    uint8_t (*read)(struct rtc_i2c_s *rtc, uint8_t pointer);
    void (*write)(struct rtc_i2c_s *rtc, uint8_t pointer, uint8_t value);
    // after the read address: the state to go to (the bit-table read)
    int (*read_address_state)(struct rtc_i2c_s *rtc);
    int (*bit_table_level)(struct rtc_i2c_s *rtc);
} rtc_i2c_ops_t;

#define RTC_I2C_IDLE 0
#define RTC_I2C_ADDRESS 1
#define RTC_I2C_POINTER 2
#define RTC_I2C_SEND 3
#define RTC_I2C_RECEIVE 4
#define RTC_I2C_ACK_READ_ADDRESS 5
#define RTC_I2C_ACK_WRITE_ADDRESS 6
#define RTC_I2C_ACK_POINTER 7
#define RTC_I2C_ACK_DATA 8
#define RTC_I2C_WAIT_MASTER_ACK 9
#define RTC_I2C_START_OR_BITTABLE 10

typedef struct rtc_i2c_s {
    const rtc_i2c_ops_t *ops;
    int clock_halt;
    time_t clock_halt_latch;
    int am_pm;
    int read_bit_shift;  // PCF8583 only
    time_t reserved_time;
    int64_t offset;
    int64_t old_offset;
    int reg_count, ram_size;
    uint8_t *clock_regs;
    uint8_t *old_clock_regs;
    uint8_t image[16];
    uint8_t *ram;
    uint8_t *old_ram;
    uint8_t state;
    uint8_t reg;
    uint8_t reg_ptr;
    uint8_t bit;
    uint8_t io_byte;
    uint8_t sclk_line;
    uint8_t data_line;
    uint8_t clock_register;
    char *device;
} rtc_i2c_t;

rtc_i2c_t *rtc_i2c_new(const rtc_i2c_ops_t *ops, const char *device, int ram_size, int reg_count);
void rtc_i2c_destroy(rtc_i2c_t *rtc, int save);
void rtc_i2c_set_clk_line(rtc_i2c_t *rtc, uint8_t level);
void rtc_i2c_set_data_line(rtc_i2c_t *rtc, uint8_t level);
uint8_t rtc_i2c_read_data_line(rtc_i2c_t *rtc);
// The current time of the chip: the latch while halted.
time_t rtc_i2c_now(const rtc_i2c_t *rtc);
// Halting and resuming by the chip's halt bit.
void rtc_i2c_halt(rtc_i2c_t *rtc, int halt);

struct snapshot_s;
// The common fields in the module's order, around the chip's own extra one.
int rtc_i2c_write_snapshot(rtc_i2c_t *rtc, struct snapshot_s *s, const char *name, int with_shift);
int rtc_i2c_read_snapshot(rtc_i2c_t *rtc, struct snapshot_s *s, const char *name, int with_shift);
