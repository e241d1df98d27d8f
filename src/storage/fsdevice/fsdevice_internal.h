// State shared by the filesystem device's files: one record per unit 8-11 with
// its status message, command buffer, channels and block map, and the unit's
// root (the directory set from outside) and current directory (the setting,
// which follows CD but never leaves the root).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "storage/fsdevice/fsdevice_fileio.h"

struct vdrive_s;

#define FSDEVICE_BUFFER_SIZE 1024
#define FSDEVICE_FIRST_UNIT 8
#define FSDEVICE_NUM_UNITS 4

enum {
    FSDEVICE_MODE_WRITE = 0,
    FSDEVICE_MODE_READ = 1,
    FSDEVICE_MODE_APPEND = 2,
    FSDEVICE_MODE_DIRECTORY = 3,
    FSDEVICE_MODE_REL = 4,
};

struct fsdevice_channel_t {
    fileio_info_t *info = nullptr;
    archdep_dir_t *host_dir = nullptr;
    unsigned int mode = 0;
    std::string dir;              // directory being listed
    uint8_t name[FSDEVICE_BUFFER_SIZE] = {};  // current listing line
    int buflen = 0;
    uint8_t *bufp = nullptr;
    unsigned int eof = 0;
    unsigned int type = 0;
    uint8_t byte = 0;
    int isbuffered = 0;
    unsigned int iseof = 0;
    std::string pattern;
    int reclen = 0;
    int num_records = -1;
    int record = 0;
    int position = 0;
    int record_end = 0;
    int record_dirty = 0;
    bool is_tape = false;           // a host tape image: its first file
    std::vector<uint8_t> tape_bytes;  // start address (when it has one) and data
    size_t tape_pos = 0;
    bool write_failed = false;      // the host refused a byte: the file is dropped at close
};

struct fsdevice_unit_t {
    unsigned int eptr = 0;
    unsigned int elen = 0;
    char errorl[FSDEVICE_BUFFER_SIZE] = {};
    unsigned int cptr = 0;
    uint8_t cmdbuf[FSDEVICE_BUFFER_SIZE] = {};
    fsdevice_channel_t channels[16];
    unsigned int track = 0;
    unsigned int sector = 0;
    uint8_t blockmap[320] = {};
    int code = 0;           // status code last set
    std::string root;       // the directory set from outside
};

// The record of a unit 8-11, NULL otherwise.
fsdevice_unit_t *fsdevice_unit(unsigned int unit);
unsigned int fsdevice_unit_number(struct vdrive_s *vdrive);
// The unit's current directory; also bounds the host accesses to its root.
const char *fsdevice_dir_for(unsigned int unit);
// fileio format flags of the unit.
unsigned int fsdevice_format_of(unsigned int unit);
bool fsdevice_long_names(void);
// Sets the unit's current directory after a CD (the root stays).
void fsdevice_follow_dir(unsigned int unit, const std::string &dir);

// PETSCII name in; the PETSCII name of the host file it stands for.
std::string fsdevice_long_name_to_host(unsigned int unit, const std::string &name);
std::string fsdevice_cut_name(const std::string &name);

// Listing ("$").
int fsdevice_open_directory(struct vdrive_s *vdrive, unsigned int secondary, unsigned int readmode,
                            const std::string &name);
int fsdevice_read_directory(unsigned int unit, fsdevice_channel_t &ch, uint8_t *data);

// Relative files.
int fsdevice_rel_position(unsigned int unit, fsdevice_channel_t &ch, int record, int position);
int fsdevice_rel_read(unsigned int unit, fsdevice_channel_t &ch, uint8_t *data);
int fsdevice_rel_write(unsigned int unit, fsdevice_channel_t &ch, uint8_t data);
void fsdevice_rel_pad(fsdevice_channel_t &ch);

// Channel 15.
void fsdevice_error(struct vdrive_s *vdrive, int code);
void fsdevice_error_unit(unsigned int unit, int code);
int fsdevice_error_get_byte(struct vdrive_s *vdrive, uint8_t *data);
int fsdevice_command_put(unsigned int unit, uint8_t data);
void fsdevice_flush(struct vdrive_s *vdrive, unsigned int secondary);
void fsdevice_parse_numbers(const char *text, unsigned int *a, unsigned int *b, unsigned int *c,
                            unsigned int *d);
