// Snapshot container (".osf"): a file header with magic, machine name and the
// writing program's version, then named, versioned modules. Every number is
// little-endian. Reads never pass the end of the current module.
#pragma once

#include <cstddef>
#include <cstdint>

#define SNAPSHOT_MODULE_NAME_LEN 16
#define SNAPSHOT_MACHINE_NAME_LEN 16
#define SNAPSHOT_MODULE_HEADER_SIZE 22
#define SNAPSHOT_HEADER_SIZE 58

// Error codes (snapshot_get_error / snapshot_set_error).
#define SNAPSHOT_NO_ERROR 0
#define SNAPSHOT_WRITE_EOF_ERROR 1
#define SNAPSHOT_WRITE_BYTE_ARRAY_ERROR 2
#define SNAPSHOT_READ_EOF_ERROR 3
#define SNAPSHOT_READ_BYTE_ARRAY_ERROR 4
#define SNAPSHOT_WRITE_STRING_ERROR 5
#define SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR 6
#define SNAPSHOT_ILLEGAL_OFFSET_ERROR 7
#define SNAPSHOT_FIRST_MODULE_NOT_FOUND_ERROR 8
#define SNAPSHOT_MODULE_HEADER_READ_ERROR 9
#define SNAPSHOT_MODULE_NOT_FOUND_ERROR 10
#define SNAPSHOT_MODULE_CLOSE_ERROR 11
#define SNAPSHOT_MODULE_SKIP_ERROR 12
#define SNAPSHOT_CANNOT_CREATE_SNAPSHOT_ERROR 13
#define SNAPSHOT_CANNOT_WRITE_MAGIC_STRING_ERROR 14
#define SNAPSHOT_CANNOT_WRITE_VERSION_ERROR 15
#define SNAPSHOT_CANNOT_WRITE_MACHINE_NAME_ERROR 16
#define SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR 17
#define SNAPSHOT_MAGIC_STRING_MISMATCH_ERROR 18
#define SNAPSHOT_CANNOT_READ_VERSION_ERROR 19
#define SNAPSHOT_CANNOT_READ_MACHINE_NAME_ERROR 20
#define SNAPSHOT_MACHINE_MISMATCH_ERROR 21
#define SNAPSHOT_READ_CLOSE_EOF_ERROR 22
#define SNAPSHOT_WRITE_CLOSE_EOF_ERROR 23
#define SNAPSHOT_MODULE_HIGHER_VERSION 24
#define SNAPSHOT_MODULE_INCOMPATIBLE 25
#define SNAPSHOT_CANNOT_WRITE_SNAPSHOT 26
#define SNAPSHOT_CANNOT_READ_SNAPSHOT 27
#define SNAPSHOT_MODULE_NOT_IMPLEMENTED 28
#define SNAPSHOT_ATA_IMAGE_FILENAME_MISMATCH 29
#define SNAPSHOT_VICII_MODEL_MISMATCH 30

typedef struct snapshot_s snapshot_t;
typedef struct snapshot_module_s snapshot_module_t;

// File level.
snapshot_t *snapshot_create(const char *filename, uint8_t major_version, uint8_t minor_version,
                            const char *snapshot_machine_name);
snapshot_t *snapshot_open(const char *filename, uint8_t *major_version_return,
                          uint8_t *minor_version_return, const char *snapshot_machine_name);
int snapshot_close(snapshot_t *s);
// A snapshot being written is written to a new file that replaces the named
// one at snapshot_close(). snapshot_discard() drops it instead, leaving any
// older file of that name as it was (for a snapshot being read: closes it).
void snapshot_discard(snapshot_t *s);

// Module level.
snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name,
                                          uint8_t major_version, uint8_t minor_version);
snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name,
                                        uint8_t *major_version_return,
                                        uint8_t *minor_version_return);
int snapshot_module_close(snapshot_module_t *m);
// For a device whose parts write modules of one name: makes the lookups by
// name start after the first module called name. Gives the old start for
// snapshot_search_restore, or -1 (nothing changed) when there is no such module.
long snapshot_search_after(snapshot_t *s, const char *name);
void snapshot_search_restore(snapshot_t *s, long start);
// Opens a module that its reader reads up to version major.minor: a newer
// one is closed again with the snapshot error for a newer module. NULL when
// missing or refused.
snapshot_module_t *snapshot_module_open_upto(snapshot_t *s, const char *name, uint8_t major,
                                             uint8_t minor);

// A module a reader knows: the newest version it reads, and whether a
// snapshot must hold it.
typedef struct snapshot_module_version_s {
    const char *name;  // NULL ends a list
    uint8_t major;
    uint8_t minor;
    bool needed;
} snapshot_module_version_t;
// Before anything is read: every module header of the file is whole and the
// modules chain up to the end of the file, no listed module is newer than
// its reader (error 24) and every needed one is there.  0, or -1 with the
// snapshot error set.
int snapshot_check_modules(snapshot_t *s, const snapshot_module_version_t *known);
// After the readers are done: logs every module of the file that no reader
// opened ("unknown module ... skipped"), and warns where a module a reader
// asked for is missing while such an unknown one of nearly the same name is
// there (a damaged name). The number of modules skipped.
int snapshot_log_unread(snapshot_t *s, const char *filename);

// Typed writes into a module.
int snapshot_module_write_byte(snapshot_module_t *m, uint8_t data);
int snapshot_module_write_word(snapshot_module_t *m, uint16_t data);
int snapshot_module_write_dword(snapshot_module_t *m, uint32_t data);
int snapshot_module_write_qword(snapshot_module_t *m, uint64_t data);
int snapshot_module_write_double(snapshot_module_t *m, double data);
int snapshot_module_write_padded_string(snapshot_module_t *m, const char *s, uint8_t pad_char, int len);
int snapshot_module_write_byte_array(snapshot_module_t *m, const uint8_t *data, unsigned int num);
int snapshot_module_write_word_array(snapshot_module_t *m, const uint16_t *data, unsigned int num);
int snapshot_module_write_dword_array(snapshot_module_t *m, const uint32_t *data, unsigned int num);
int snapshot_module_write_string(snapshot_module_t *m, const char *s);

// Typed reads from a module.
int snapshot_module_read_byte(snapshot_module_t *m, uint8_t *b_return);
int snapshot_module_read_word(snapshot_module_t *m, uint16_t *w_return);
int snapshot_module_read_dword(snapshot_module_t *m, uint32_t *dw_return);
int snapshot_module_read_qword(snapshot_module_t *m, uint64_t *qw_return);
int snapshot_module_read_double(snapshot_module_t *m, double *db_return);
int snapshot_module_read_byte_array(snapshot_module_t *m, uint8_t *b_return, unsigned int num);
int snapshot_module_read_word_array(snapshot_module_t *m, uint16_t *w_return, unsigned int num);
int snapshot_module_read_dword_array(snapshot_module_t *m, uint32_t *dw_return, unsigned int num);
int snapshot_module_read_string(snapshot_module_t *m, char **s);
// Bytes of a module being read that lie after the read position.
uint32_t snapshot_module_bytes_left(snapshot_module_t *m);
int snapshot_module_read_byte_into_int(snapshot_module_t *m, int *value_return);
int snapshot_module_read_byte_into_uint(snapshot_module_t *m, unsigned int *value_return);
int snapshot_module_read_word_into_int(snapshot_module_t *m, int *value_return);
int snapshot_module_read_word_into_uint(snapshot_module_t *m, unsigned int *value_return);
int snapshot_module_read_dword_into_int(snapshot_module_t *m, int *value_return);
int snapshot_module_read_dword_into_uint(snapshot_module_t *m, unsigned int *value_return);
int snapshot_module_read_dword_into_ulong(snapshot_module_t *m, unsigned long *value_return);
int snapshot_module_read_qword_into_int64(snapshot_module_t *m, int64_t *value_return);

// Header helpers without a module (the file's current position).
int snapshot_write_byte(snapshot_t *s, uint8_t data);
int snapshot_write_dword(snapshot_t *s, uint32_t data);
int snapshot_read_byte(snapshot_t *s, uint8_t *b_return);
int snapshot_read_dword(snapshot_t *s, uint32_t *dw_return);
int snapshot_read_byte_array(snapshot_t *s, uint8_t *b_return, unsigned int num);

// Errors.
void snapshot_set_error(int error);
int snapshot_get_error(void);
// The module the last error concerns ("" when none).
const char *snapshot_error_module(void);
// Keeps the whole error state (error, file, module, position) and puts it
// back, around a read whose errors must not replace it.
void snapshot_error_keep(void);
void snapshot_error_restore(void);
void snapshot_display_error(void);
// Shows text (one %s for the file name) with a line about the writing program.
void snapshot_display_version_error(const char *text, const char *filename);
// The text of an error code as snapshot_display_error() shows it (a new
// string, freed with lib_free); NULL for codes without a text.
char *snapshot_error_text(int error);

// Version comparisons of (major, minor) against the wanted pair.
int snapshot_version_is_equal(uint8_t major_version, uint8_t minor_version,
                              uint8_t major_version_required, uint8_t minor_version_required);
int snapshot_version_is_bigger(uint8_t major_version, uint8_t minor_version,
                               uint8_t major_version_required, uint8_t minor_version_required);
int snapshot_version_is_smaller(uint8_t major_version, uint8_t minor_version,
                                uint8_t major_version_required, uint8_t minor_version_required);

// A module reader's version check: refuses (error 24, result -1) a module
// whose version is newer than the one this reader writes; 0 otherwise.
int snapshot_module_check_version(uint8_t major_version, uint8_t minor_version,
                                  uint8_t major_version_written, uint8_t minor_version_written);
