// The monitor's file and drive commands: load, save and verify memory from
// host files, virtual drives and filesystem devices; disk blocks, DOS
// commands, directories; attach, detach and autostart.
#pragma once

#include "monitor/mon_internal.h"

int monitor_file_open(const char *name, bool for_writing, int device);
void monitor_file_load(const char *name, int device, MON_ADDR address, bool raw, bool basic);
void monitor_file_save(const char *name, int device, MON_ADDR start, MON_ADDR end, bool raw);
void monitor_file_verify(const char *name, int device, MON_ADDR address, bool raw);
void monitor_drive_block_rw(bool write, int track, int sector, MON_ADDR address);
void monitor_drive_command(const char *text);
void monitor_drive_list(int unit);
void monitor_file_attach(const char *name, int device);
void monitor_file_detach(int device);
int monitor_file_autostart(const char *name, int file_index, bool run);
bool monitor_drive_is_fsdevice(int unit);
const char *monitor_drive_get_fsdevice_path(int unit);
