// Miscellaneous monitor commands, called by the command language.
#pragma once

#include "monitor/mon_internal.h"

void mon_print_convert(int value);
void mon_sidefx_command(int mode);
void mon_dummy_command(int mode);
void mon_radix_command(int radix);
void mon_warp_command(int mode);
void mon_show_screen(MON_ADDR addr);
void mon_ioreg_show(MON_ADDR addr);
void mon_resource_get(const char *name);
void mon_resource_set(const char *name, const char *value);
void mon_resource_load(const char *file);
void mon_resource_save(const char *file);
void mon_pwd(void);
void mon_cd(const char *path);
void mon_mkdir(const char *path);
void mon_rmdir(const char *path);
void mon_show_dir(const char *path);
void mon_keybuf(const char *text);
void mon_reset_machine(int type);
void mon_dump(const char *file);
void mon_undump(const char *file);
void mon_screenshot(const char *file, int format);
void mon_cart_freeze(void);
void mon_export(void);
void mon_backtrace(void);
// One labelled instruction line in a memory configuration; its length.
unsigned int mon_disassemble_one_line(int mem, int config, uint16_t addr);
int mon_userport_set(long value);
int mon_joyport_set(long port, long value);
void mon_tape_ctrl(long command);
// "tapeoffs": shows (offset below 0) or sets the TAP position of datasette 1.
void mon_tape_offset(long offset);
