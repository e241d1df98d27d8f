// DS12C887 real-time clock cartridge: the clock's address register at an
// even and its data register at the following odd address of $D500, $D600,
// $D700, $DE00 or $DF00; enabled by the "DS12C887RTC" setting (cartridge
// id -113). The clock is kept in "okra.rtc" as "DS12C887".
#pragma once

struct snapshot_s;

int ds12c887rtc_resources_init(void);
int ds12c887rtc_cmdline_options_init(void);
void ds12c887rtc_resources_shutdown(void);
int ds12c887rtc_cart_enabled(void);
void ds12c887rtc_reset(void);
int ds12c887rtc_enable(void);
int ds12c887rtc_disable(void);
void ds12c887rtc_detach(void);
int ds12c887rtc_snapshot_write_module(struct snapshot_s *s);
int ds12c887rtc_snapshot_read_module(struct snapshot_s *s);
