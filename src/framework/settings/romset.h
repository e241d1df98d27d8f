// ROM sets: named groups of the settings that choose ROM images, in ROM-set
// files (.ors) and a ROM-set archive (.ora) held in memory.
#pragma once

int romset_resources_init(void);
int romset_cmdline_options_init(void);
void romset_init(void);
void romset_shutdown(void);

int romset_file_load(const char *filename);
int romset_file_save(const char *filename, const char **resource_list);
char *romset_file_list(const char **resource_list);

int romset_archive_load(const char *filename, int autostart);
int romset_archive_save(const char *filename);
char *romset_archive_get_text(void);
int romset_archive_item_select(const char *romset_name);
void romset_archive_item_create(const char *romset_name, const char **resource_list);
int romset_archive_item_save(const char *filename, const char *romset_name);
int romset_archive_item_delete(const char *romset_name);
void romset_archive_clear(void);
int romset_archive_get_number_of_items(void);
const char *romset_archive_get_item_name(int romset_number);
