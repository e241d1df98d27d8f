// The time layer shared by the real-time clock chips: a chip tells the host's
// local time shifted by its own offset (seconds), or, while halted, a latched
// absolute time. Getters turn a time into register values (binary or BCD),
// setters change one field and answer the new offset or latched time; a value
// out of range leaves the time as it is.
//
// The chips keep their battery-backed state in one text file "okra.rtc" in the
// user configuration directory, one record per machine and device.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

int rtc_get_centisecond(int bcd);
int rtc_get_second(time_t t, int bcd);
int rtc_get_minute(time_t t, int bcd);
int rtc_get_hour(time_t t, int bcd);
int rtc_get_hour_am_pm(time_t t, int bcd);
int rtc_get_day_of_month(time_t t, int bcd);
int rtc_get_month(time_t t, int bcd);
int rtc_get_year(time_t t, int bcd);
int rtc_get_century(time_t t, int bcd);
int rtc_get_weekday(time_t t);
int rtc_get_day_of_year(time_t t);
int rtc_get_dst(time_t t);
// The host's time plus `offset`.
time_t rtc_get_time(int64_t offset);
// For tests: a fixed host time instead of the system clock (0: the system
// clock again).
void rtc_set_host_time(time_t t);

int64_t rtc_set_second(int value, int64_t offset, int bcd);
int64_t rtc_set_minute(int value, int64_t offset, int bcd);
int64_t rtc_set_hour(int value, int64_t offset, int bcd);
int64_t rtc_set_hour_am_pm(int value, int64_t offset, int bcd);
int64_t rtc_set_day_of_month(int value, int64_t offset, int bcd);
int64_t rtc_set_month(int value, int64_t offset, int bcd);
int64_t rtc_set_year(int value, int64_t offset, int bcd);
int64_t rtc_set_century(int value, int64_t offset, int bcd);
int64_t rtc_set_weekday(int value, int64_t offset);
int64_t rtc_set_day_of_year(int value, int64_t offset);

time_t rtc_set_latched_second(int value, time_t latch, int bcd);
time_t rtc_set_latched_minute(int value, time_t latch, int bcd);
time_t rtc_set_latched_hour(int value, time_t latch, int bcd);
time_t rtc_set_latched_hour_am_pm(int value, time_t latch, int bcd);
time_t rtc_set_latched_day_of_month(int value, time_t latch, int bcd);
time_t rtc_set_latched_month(int value, time_t latch, int bcd);
time_t rtc_set_latched_year(int value, time_t latch, int bcd);
time_t rtc_set_latched_century(int value, time_t latch, int bcd);
time_t rtc_set_latched_weekday(int value, time_t latch);
time_t rtc_set_latched_day_of_year(int value, time_t latch);

// --- the data file ---

// A new string (lib_free): the user configuration directory + "okra.rtc".
char *rtc_get_file_path(void);
// Fills the loaded slots from this machine's record of `device`: 1 found.
int rtc_load_context(const char *device, int ram_size, int reg_size);
// The slots of the last successful load; the buffers pass to the caller.
uint8_t *rtc_get_loaded_ram(void);
uint8_t *rtc_get_loaded_clockregs(void);
int64_t rtc_get_loaded_offset(void);
int rtc_get_loaded_latch(void);
// Writes this chip's record, keeping every other record in its place; the
// file is replaced only once the new one is complete.
void rtc_save_context(const uint8_t *ram, int ram_size, const uint8_t *regs, int reg_size,
                      const char *device, int64_t offset, int latch);

// The reader and writer of records (exposed for tests and fuzzing).
struct rtc_record_s {
    std::string machine, device, offset, latch, ram, regs;
    bool has_latch = false;
};
// Parses a whole file text into `out` (any number of records): 1 or 0.
int rtc_parse_buffer(const std::string &text, struct rtc_record_s **out, int *count);
void rtc_free_records(struct rtc_record_s *records);
// Decodes a hex field into n bytes; a short field gives zeros for the rest.
void rtc_decode_field(const std::string &field, uint8_t *out, int n);
std::string rtc_record_text(const uint8_t *ram, int ram_size, const uint8_t *regs, int reg_size,
                            const char *machine, const char *device, int64_t offset, int latch);

// Snapshot form of a time value: a zero dword, then the low 32 bits.
struct snapshot_module_s;
int rtc_write_time(struct snapshot_module_s *m, int64_t value);
int rtc_read_offset(struct snapshot_module_s *m, int64_t *value);
int rtc_read_abs_time(struct snapshot_module_s *m, time_t *value);
