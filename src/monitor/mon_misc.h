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
// attach / detach by device: 1 tape, 8-11 disk drive 0, 32 cartridge.
void mon_file_attach(const char *file, int device);
void mon_file_detach(int device);
void mon_cart_freeze(void);
void mon_export(void);
