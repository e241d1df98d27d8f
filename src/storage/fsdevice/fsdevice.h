// The filesystem device: a host directory served as a drive on units 8-11.
// LOAD, SAVE, sequential and relative files, "$" listings and DOS commands act
// on the files of that directory (raw files and P00 containers). The directory
// set by "FSDevice%uDir" is the unit's root: program-given names never reach
// a host file outside it, and CD moves only below it.
#pragma once

#include <cstdint>
#include <string>

struct vdrive_s;
struct cbmdos_cmd_parse_plus_s;

int fsdevice_resources_init(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_resources_shutdown(void);
void fsdevice_init(void);
void fsdevice_shutdown(void);

// Puts the filesystem device of the unit on the serial bus; 0, or 1 when the
// bus refuses it.
int fsdevice_attach(unsigned int unit, unsigned int drive, const char *name);

void fsdevice_set_directory(const char *directory, unsigned int unit);
// Why the folder named for the unit is not in use (a true drive, no traps, a
// disk image), "" when it is or none was named; the check logs that reason.
// The start-up checks every unit once its settings are final; a folder set
// later is checked at once.
std::string fsdevice_folder_unused_reason(unsigned int unit);
void fsdevice_check_folder(unsigned int unit);
void fsdevice_check_folders(void);
const char *fsdevice_get_path(unsigned int unit);

// The bus operations.
int fsdevice_open(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                  unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse);
int fsdevice_close(struct vdrive_s *vdrive, unsigned int secondary);
int fsdevice_read(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary);
int fsdevice_write(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary);
void fsdevice_flush(struct vdrive_s *vdrive, unsigned int secondary);
void fsdevice_listen(struct vdrive_s *vdrive, unsigned int secondary);

// The short form of a long host name (ASCII in, ASCII out); the name itself
// when long names are on or it has at most 16 characters.
std::string fsdevice_limit_namelength(unsigned int unit, const std::string &host);
