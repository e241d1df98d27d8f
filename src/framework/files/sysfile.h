// System files: ROM images, keymaps, palettes and other data files that come
// with the program, found along the search path of the setting "Directory"
// ("$$" in it stands for the host's default data directories).
#pragma once

#include <cstdint>
#include <cstdio>

// Opens the "Sysfile" log, builds the default data path list and sets the
// search path to "$$". Returns 0.
int sysfile_init(const char *emu_id);
void sysfile_shutdown(void);

int sysfile_resources_init(void);
void sysfile_resources_shutdown(void);
int sysfile_cmdline_options_init(void);

// The expanded search path (absolute directories joined by ":"), owned by the module.
const char *sysfile_get_path(void);
// The same; NULL while unset.
const char *sysfile_search_path(void);

// Opens name along the search path, inside subpath of each element when
// subpath is given. *complete_path_return (may be NULL) gets the full path as a
// new string, only together with a stream.
FILE *sysfile_open(const char *name, const char *subpath, char **complete_path_return,
                   const char *open_mode);
// 0 and the full path (new string) when the file can be opened for reading, else -1.
int sysfile_locate(const char *name, const char *subpath, char **complete_path_return);
// Loads a ROM image into dest (maxsize bytes); returns the bytes loaded, or -1.
// A file shorter than |minsize| fails; one of maxsize + 2 bytes loses its first
// two bytes (a load address); a longer one is cut to maxsize; with minsize >= 0
// a shorter one goes to the end of the buffer, with minsize < 0 to its start.
int sysfile_load(const char *name, const char *subpath, uint8_t *dest, int minsize, int maxsize);

// Path search: a name containing "/" is made absolute and normalised (not
// searched); otherwise the first element of the ":"-separated path list (with
// subpath below it when given) where the name passes archdep_access(mode).
// A new string, or NULL.
char *findpath_locate(const char *name, const char *path, const char *subpath, int mode);
