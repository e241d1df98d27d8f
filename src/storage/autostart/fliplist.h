// Fliplists: per-unit rings of disk images (units 8 to 11) to step through,
// the current one attached to drive 0; saved to and loaded from a small text
// file ("; Okra fliplist file"). Also the m3u playlist reader and writer.
// Paths in a fliplist file are relative to the file's own directory; the
// process's working directory is never changed.
#pragma once

#include <cstddef>

#define FLIPLIST_ALL_UNITS -1
#define FLIPLIST_FIRST_UNIT 8
#define FLIPLIST_LAST_UNIT 11

typedef struct fliplist_entry_s fliplist_entry_t;

int fliplist_resources_init(void);
int fliplist_cmdline_options_init(void);
void fliplist_resources_shutdown(void);
void fliplist_shutdown(void);

// The attach layer reports every image it attached.
void fliplist_note_attached(unsigned int unit, const char *path);
void fliplist_add_image(unsigned int unit);
void fliplist_remove(unsigned int unit, const char *path);
// Steps forward (direction 1) or back (0) and attaches; 1 when attached.
int fliplist_attach_head(unsigned int unit, int direction);
const char *fliplist_get_head(unsigned int unit);
const char *fliplist_get_next(unsigned int unit);
const char *fliplist_get_prev(unsigned int unit);
fliplist_entry_t *fliplist_init_iterate(unsigned int unit);
fliplist_entry_t *fliplist_next_iterate(unsigned int unit);
const char *fliplist_get_image(const fliplist_entry_t *entry);
unsigned int fliplist_get_unit(const fliplist_entry_t *entry);
void fliplist_clear_list(unsigned int unit);
int fliplist_load_file(int unit, const char *path, int autoattach);
int fliplist_save_list(int unit, const char *path);

// --- m3u playlists ---

typedef enum m3u_ext_type_e {
    M3U_EXTM3U = 0,
    M3U_EXTINF = 1,
    M3U_PLAYLIST = 2,
    M3U_EXTALB = 3,
    M3U_EXTART = 4,
    M3U_NONE = -1
} m3u_ext_type_t;

// Callbacks return false to stop reading.
typedef bool (*m3u_entry_cb)(const char *path, size_t len);
typedef bool (*m3u_directive_cb)(m3u_ext_type_t id, const char *text, size_t len);

bool m3u_reader_open(const char *path, m3u_entry_cb entry, m3u_directive_cb directive);
bool m3u_reader_run(void);
long m3u_reader_line_number(void);
bool m3u_writer_create(const char *path);
bool m3u_write_line(const char *text);
bool m3u_write_blank_line(void);
bool m3u_write_title(const char *title);
bool m3u_write_entry(const char *path);
bool m3u_write_comment(const char *text);
void m3u_file_close(void);
const char *m3u_directive_name(int id);
