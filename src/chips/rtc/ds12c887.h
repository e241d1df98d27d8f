// DS12C887 parallel-bus real-time clock: an address register selects one of
// 128 locations (clock, alarms, control registers A-D, the century and RAM),
// a data access reads or writes it. The time is the host's time plus an
// offset (or a latched time while the oscillator is off); RAM, clock bytes
// and offset live in "okra.rtc" under the device name. The chip drives no
// interrupt line: its alarm and update-ended flags are only seen in
// register C.
#pragma once

#include <cstdint>

struct snapshot_s;

typedef struct rtc_ds12c887_s rtc_ds12c887_t;

// RAM, clock bytes and offset come from "okra.rtc" when the device has a
// record there, else they are zero.
rtc_ds12c887_t *ds12c887_init(const char *device);
// With `save`, changed RAM, clock bytes or offset go to "okra.rtc".
void ds12c887_destroy(rtc_ds12c887_t *rtc, int save);
// Clears the periodic and update-ended interrupt enables and the flags.
void ds12c887_reset(rtc_ds12c887_t *rtc);
// Stops the oscillator at the clock's current time (register A := 0).
void ds12c887_stop_oscillator(rtc_ds12c887_t *rtc);

void ds12c887_set_address(rtc_ds12c887_t *rtc, uint8_t value);
uint8_t ds12c887_read(rtc_ds12c887_t *rtc);
// As a read, except that register C keeps its flags.
uint8_t ds12c887_peek(rtc_ds12c887_t *rtc);
void ds12c887_write(rtc_ds12c887_t *rtc, uint8_t value);

// Monitor output of all 128 locations as reads see them (register C keeps
// its flags).
int ds12c887_dump(rtc_ds12c887_t *rtc);

int ds12c887_snapshot_write(rtc_ds12c887_t *rtc, struct snapshot_s *s);
// Reads module "RTC_DS12C887" whole and checks it before the clock takes it.
int ds12c887_snapshot_read(rtc_ds12c887_t *rtc, struct snapshot_s *s);
