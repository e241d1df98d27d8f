// Commodore DOS helpers: the drive status texts, file type names, 16-byte
// name patterns and the parsers of OPEN names and command-channel strings.
// Everything here works on PETSCII bytes as the emulated machine sends them;
// nothing is converted.
#pragma once

#include <cstdint>
#include <string>

// Status codes of the drive DOS (the ones the virtual drive sets).
enum {
    CBMDOS_IPE_OK = 0,
    CBMDOS_IPE_DELETED = 1,
    CBMDOS_IPE_SEL_PARTN = 2,
    CBMDOS_IPE_UNIMPL = 3,
    CBMDOS_IPE_WRITE_ERROR_VER = 25,
    CBMDOS_IPE_WRITE_PROTECT_ON = 26,
    CBMDOS_IPE_SYNTAX = 30,
    CBMDOS_IPE_INVAL = 31,
    CBMDOS_IPE_LONG_LINE = 32,
    CBMDOS_IPE_BAD_NAME = 33,
    CBMDOS_IPE_NO_NAME = 34,
    CBMDOS_IPE_PATH_NOT_FOUND = 39,
    CBMDOS_IPE_NO_RECORD = 50,
    CBMDOS_IPE_OVERFLOW = 51,
    CBMDOS_IPE_TOOLARGE = 52,
    CBMDOS_IPE_NOT_WRITE = 60,
    CBMDOS_IPE_NOT_OPEN = 61,
    CBMDOS_IPE_NOT_FOUND = 62,
    CBMDOS_IPE_FILE_EXISTS = 63,
    CBMDOS_IPE_BAD_TYPE = 64,
    CBMDOS_IPE_NO_BLOCK = 65,
    CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR = 66,
    CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S = 67,
    CBMDOS_IPE_NO_CHANNEL = 70,
    CBMDOS_IPE_DIRECTORY_ERROR = 71,
    CBMDOS_IPE_DISK_FULL = 72,
    CBMDOS_IPE_DOS_VERSION = 73,
    CBMDOS_IPE_NOT_READY = 74,
    CBMDOS_IPE_FORMAT_ERROR = 75,
    CBMDOS_IPE_BAD_PARTN = 77,
    CBMDOS_IPE_NOT_EMPTY = 80,
    CBMDOS_IPE_PERMISSION = 81,
};

// File types (bits 0-2 of a directory entry's type byte).
enum {
    CBMDOS_FT_DEL = 0,
    CBMDOS_FT_SEQ = 1,
    CBMDOS_FT_PRG = 2,
    CBMDOS_FT_USR = 3,
    CBMDOS_FT_REL = 4,
    CBMDOS_FT_CBM = 5,
    CBMDOS_FT_DIR = 6,
    CBMDOS_FT_REPLACEMENT = 0x20,
    CBMDOS_FT_LOCKED = 0x40,
    CBMDOS_FT_CLOSED = 0x80,
};

// Open modes.
enum {
    CBMDOS_FAM_READ = 0,
    CBMDOS_FAM_WRITE = 1,
    CBMDOS_FAM_APPEND = 2,
    CBMDOS_FAM_EOF = 4,
};

// Length of a directory name or pattern; the fill byte is 0xA0.
#define CBMDOS_SLOT_NAME_LENGTH 16

// An OPEN name for the filesystem device: input name/length/secondary, the rest
// results. `parsename` is owned (length + 2 zero-filled bytes); free it with
// cbmdos_file_spec_free.
typedef struct cbmdos_cmd_parse_s {
    const uint8_t *cmd;
    unsigned int cmdlength;
    int secondary;
    uint8_t *parsecmd;
    int parselength;
    int readmode;
    int filetype;
    int recordlength;
    int drive;
    int unused;
} cbmdos_file_spec_t;

// A command-channel string or a file name for the virtual drive. Input: `full`
// with `fulllength`, `secondary` and `mode` (0 file name, 1 command, 2 file
// name keeping the caller's `drive`). The strings are owned and may hold any
// byte (binary command arguments included).
typedef struct cbmdos_cmd_parse_plus_s {
    const uint8_t *full = nullptr;
    unsigned int fulllength = 0;
    int secondary = 0;
    int mode = 0;
    std::string command;  // command word as typed
    std::string abbrv;    // the letters that identify the command
    std::string path;     // text between the drive number and the colon
    std::string file;     // file name
    std::string more;     // from the '=' or ',' after the file name on
    int drive = 0;        // drive or partition 0-255
    int readmode = 0;
    int filetype = 0;
    int recordlength = 0;
    int colon = 0;
} cbmdos_command_t;

const char *cbmdos_error_message(int code);
const char *cbmdos_file_type_name(unsigned int type);
int cbmdos_name_has_wildcards(const uint8_t *name, unsigned int length);
int cbmdos_name_matches(const uint8_t *pattern16, const uint8_t *name16);
// A new 16-byte field (free with lib_free) filled with 0xA0 and the name.
uint8_t *cbmdos_name_slot_new(const uint8_t *name, unsigned int length);
// Fills a caller's 16-byte field the same way.
void cbmdos_name_slot_fill(uint8_t *slot16, const uint8_t *name, unsigned int length);

int cbmdos_parse_file_name(cbmdos_file_spec_t *spec);
void cbmdos_file_spec_free(cbmdos_file_spec_t *spec);
int cbmdos_parse_command(cbmdos_command_t *command);

// The same services under the names other modules know them by.
inline const char *cbmdos_message_text(int code) { return cbmdos_error_message(code); }
inline const char *cbmdos_filetype_get(unsigned int type) { return cbmdos_file_type_name(type); }
inline int cbmdos_name_match(const uint8_t *p, const uint8_t *n) { return cbmdos_name_matches(p, n); }
inline uint8_t *cbmdos_name_padded(const uint8_t *name, unsigned int length)
{
    return cbmdos_name_slot_new(name, length);
}
inline int cbmdos_parse_open_name(cbmdos_command_t *command) { return cbmdos_parse_command(command); }
inline int cbmdos_parse_fs_name(cbmdos_file_spec_t *spec) { return cbmdos_parse_file_name(spec); }
