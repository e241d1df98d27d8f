// The digit-register clocks 58321A and 72421: every time register holds one
// decimal digit. Reads convert the clock's current time into the digit asked
// for; writes replace one digit and set the changed field (binary) through
// the time layer, on the halt latch while the clock stands.
#pragma once

#include <cstdint>
#include <ctime>

struct snapshot_s;

typedef struct rtc_58321a_s {
    int stopped;    // restored from snapshots only
    int hour24;
    uint8_t address;
    time_t latch;
    int64_t offset;
    int64_t old_offset;
    char *device;
} rtc_58321a_t;

typedef struct rtc_72421_s {
    int stopped;
    int hour24;
    int day_offset;
    int old_day_offset;  // as loaded, for the record
    int halted_day_offset;
    time_t latch;
    int64_t offset;
    int64_t old_offset;
    uint8_t reg_d, reg_e, reg_f;
    uint8_t weekday;
    char *device;
} rtc_72421_t;

rtc_58321a_t *rtc58321a_init(const char *device);
void rtc58321a_destroy(rtc_58321a_t *context, int save);
void rtc58321a_set_address(rtc_58321a_t *context, uint8_t value);
uint8_t rtc58321a_read(rtc_58321a_t *context);
void rtc58321a_write(rtc_58321a_t *context, uint8_t value);
int rtc58321a_snapshot_write(rtc_58321a_t *context, struct snapshot_s *s);
int rtc58321a_snapshot_read(rtc_58321a_t *context, struct snapshot_s *s);

rtc_72421_t *rtc72421_init(const char *device);
void rtc72421_destroy(rtc_72421_t *context, int save);
uint8_t rtc72421_read(rtc_72421_t *context, uint8_t address);
void rtc72421_write(rtc_72421_t *context, uint8_t address, uint8_t value);
int rtc72421_snapshot_write(rtc_72421_t *context, struct snapshot_s *s);
int rtc72421_snapshot_read(rtc_72421_t *context, struct snapshot_s *s);
