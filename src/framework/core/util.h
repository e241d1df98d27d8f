// Utility library: string, buffer, file and byte-order helpers. Every string or
// array returned is a new lib_malloc allocation that the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/files/rawfile.h"

// Strings.
// Joins the strings up to the terminating NULL (at most 128 are taken).
char *util_concat(const char *s, ...) __attribute__((sentinel));
// Joins a NULL-terminated array with sep between (NULL or "" for none);
// NULL for an empty array.
char *util_join_strings(const char *const *strings, const char *sep);
// Joins path parts up to the terminating NULL with one "/" between (unless a
// part starts with "/"); NULL when the first is NULL.
char *util_join_paths(const char *path, ...) __attribute__((sentinel));
// *list becomes *list + line; line is freed.
void util_addline_free(char **list, char *line);
// -1 when both are the same text (nothing changes), else *str gets a copy
// of new_value (NULL frees it) and 0.
int util_string_set(char **str, const char *new_value);
// 0 when not NULL and not empty, else -1.
int util_check_null_string(const char *string);
// The text with every non-overlapping occurrence of pattern replaced.
char *util_subst(const char *text, const char *pattern, const char *replacement);
// Removes leading and trailing ' ' in place.
void util_remove_spaces(char *s);
// First character that is not white space.
char *util_skip_whitespace(const char *s);
// Last character that is not white space, or the start.
char *util_skip_whitespace_trailing(const char *s);
int util_tolower(int c);
int util_toupper(int c);
int util_strcasecmp(const char *s1, const char *s2);
int util_strncasecmp(const char *s1, const char *s2, size_t n);
// Pieces of str cut at sep (empty pieces skipped), NULL-terminated; with
// max > 0 the rest after max pieces is one last piece. NULL for a NULL or
// empty string. Free with util_free_split.
char **util_split_string(const char *str, const char *sep, int max);
void util_free_split(char **pieces);
// "0xDE00/0xDF00" for (0xde00, 0xe000, 0x100); NULL when start >= end.
char *util_gen_hex_address_list(int start, int end, int step);
// Position after the last "." (not a copy), NULL when there is none.
char *util_get_extension(const char *filename);
// Appends "." + extension unless the name already ends with it (any case).
void util_add_extension(char **name, const char *extension);
char *util_add_extension_const(const char *filename, const char *extension);
// Splits at the last "/"; either receiver may be NULL.
void util_fname_split(const char *path, char **directory_out, char **name_out);

// Buffers: appends len bytes at *pos, growing the buffer to the next multiple
// of 4096 when needed (*capacity is updated); returns the possibly moved buffer.
uint8_t *util_bufcat(uint8_t *buf, size_t *pos, size_t *capacity,
                     const uint8_t *data, size_t len);

// Byte order.
void util_dword_to_be_buf(uint8_t *buf, uint32_t value);
uint32_t util_be_buf_to_dword(const uint8_t *buf);
void util_dword_to_le_buf(uint8_t *buf, uint32_t value);
uint32_t util_le_buf_to_dword(const uint8_t *buf);
void util_int_to_be_buf(uint8_t *buf, int32_t value);
int32_t util_be_buf_to_int(const uint8_t *buf);
void util_int_to_le_buf(uint8_t *buf, int32_t value);
int32_t util_le_buf_to_int(const uint8_t *buf);
void util_word_to_be_buf(uint8_t *buf, uint16_t value);
uint16_t util_be_buf_to_word(const uint8_t *buf);
void util_word_to_le_buf(uint8_t *buf, uint16_t value);
uint16_t util_le_buf_to_word(const uint8_t *buf);

// Files.
#define UTIL_FILE_LOAD_RAW          0
#define UTIL_FILE_LOAD_SKIP_ADDRESS 1
// 0 when the file holds exactly size bytes (with UTIL_FILE_LOAD_SKIP_ADDRESS a
// file of size + 2 bytes, a multiple of 4 plus 2, has its load address skipped).
int util_file_load(const char *name, uint8_t *dest, size_t size, unsigned int flags);
// Writes the data to the file; 0, or -1 when it could not be written.
int save_file(const char *name, const void *data, size_t length);
// The rest of the stream in a new NUL-terminated buffer; 0 or -1.
int util_file_load_string(FILE *fd, char **dest);
// One line without line ends and surrounding spaces; its length, -1 at EOF.
int util_get_line(char *buf, int bufsize, FILE *f);
int util_file_read_at(FILE *fd, void *buf, size_t len, int64_t offset);
int util_file_write_at(FILE *fd, const void *buf, size_t len, int64_t offset);
// 1 when the file can be opened for reading.
int util_file_exists(const char *name);
// True when `name` exists and is neither a regular file nor a directory (a
// FIFO, a device, a socket): opening it may wait for ever or never end.
bool util_file_is_special(const char *name);
// Why writing `name` failed, for a message: "not a regular file" for a FIFO
// or a device, else the text of `err` (an errno value), "write failed" for 0.
const char *util_write_error_text(const char *name, int err);
// fopen for reading that takes regular files only: a FIFO, a device or a
// directory is refused (errno EINVAL or EISDIR) without waiting on it.
FILE *util_fopen_regular(const char *name, const char *mode);
// The file an atomic save (temporary file, then rename) must write for name:
// a symbolic link is followed to its target so that the link stays; name
// itself when nothing is there.  NULL (errno EINVAL, ELOOP, ...) when the
// name is, or leads to, something other than a regular file.  Free it with
// lib_free.
char *util_save_target(const char *name);
// Writes the bytes to a temporary file beside name (the link target for a
// symbolic link) and renames it over name, so that a failed or cut write
// leaves the old file as it was. 0, or -1 with errno set.
int util_file_save_atomic(const char *name, const void *data, size_t size);
// The same as a stream: util_save_begin opens a temporary file beside name
// (the link target for a symbolic link; with exclusive, fails with EEXIST
// when name exists), for reading and writing, unnamed where the file system
// allows it (nothing shows in the folder, and nothing stays when the program
// ends before util_save_end), else hidden; util_save_end closes it and, when
// keep is set (the caller's writes all went well) and the flush and the
// close went well too, moves it into place (exclusive: never over a file
// that appeared meanwhile). Either way the temporary is gone afterwards. 0,
// or -1 with errno set.
struct util_save_t {
    FILE *fd;
    char *temp;    // the hidden file being written, NULL for an unnamed one
    char *target;  // the name it gets at the end
    int exclusive;
};
util_save_t *util_save_begin(const char *name, int exclusive);
int util_save_end(util_save_t *save, int keep);
// 0 when the file is readable or, when missing, can be created; else -1.
int util_check_filename_access(const char *filename);
