// The CPU history ring and the memory map of the monitor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "monitor/mon_internal.h"


// (Re)sizes the ring for `lines` shown lines; 0 or -1.
int monitor_cpuhistory_allocate(int lines);
size_t monitor_cpuhistory_capacity(void);
// Walk the ring over up to five memspaces (MEMSPACE_INVALID for none).
int monitor_cpuhistory_seek(int count, const int mems[5]);
int monitor_cpuhistory_next(int pos, const int mems[5]);
const monitor_cpuhistory_entry_t *monitor_cpuhistory_entry(int pos);
void monitor_cpuhistory_show(int count, const int mems[5]);

void monitor_memmap_init(void);
void monitor_memmap_shutdown(void);
void monitor_memmap_zap(void);
uint16_t monitor_memmap_get(uint16_t addr);
void monitor_memmap_show(int mask, MON_ADDR start, MON_ADDR end);
void monitor_memmap_save(const char *filename, int format);
