// Host system layer: the only place where the program touches the POSIX host
// directly for files, directories, paths, processes, time and exit.
//
// Strings documented as "new" are lib_malloc allocations that the caller frees
// with lib_free; the cached paths (home, user directories, program path, the
// default system-file path list) belong to the layer and live until
// archdep_shutdown().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Start-up, shutdown and hooks

// The host layer's start: remembers argv[0], creates the user cache, config and
// state directories (exits with status 1 when one cannot be made) and starts
// the log's early scan. Always 0.
int archdep_init(int *argc, char **argv);
// Releases the cached paths.
void archdep_shutdown(void);

void archdep_create_user_cache_dir(void);
void archdep_create_user_config_dir(void);
void archdep_create_user_state_dir(void);

// Records the calling thread as the UI thread and forces the X11 back end.
void archdep_startup_gui(void);
// Sets OMP_WAIT_POLICY=PASSIVE (overwriting).
void archdep_set_openmp_wait_policy(void);
// Shows the text with ui_error and writes it to standard error.
void archdep_startup_log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Empty hooks.
void archdep_thread_init(void);
void archdep_thread_shutdown(void);
void archdep_early_init(void);
void archdep_sound_init_hook(void);
// Host network hooks: nothing to do on this host; init gives 0.
int archdep_network_init(void);
void archdep_network_shutdown(void);

// Always true here: the default sound device is "alsa".
int archdep_sound_prefers_alsa(void);

// ---------------------------------------------------------------------------
// Logging support

// Writes prefix, text and a newline to standard output; 0 or -1. A reader
// that went away fails the write without the broken-pipe signal, and the
// stream writes to nothing from then on.
int archdep_default_logger(const char *level_string, const char *txt);
// True when standard output is neither a pipe nor a regular file.
bool archdep_default_logger_is_terminal(void);
// The same for error lines, on standard error (standard output flushed first).
int archdep_error_logger(const char *level_string, const char *txt);
bool archdep_error_logger_is_terminal(void);
// Opens archdep_default_logfile() for writing; NULL (and an error logged) on failure.
FILE *archdep_open_default_log_file(void);

// ---------------------------------------------------------------------------
// Paths and user directories

// Cached, owned by the layer.
const char *archdep_home_path(void);
const char *archdep_user_cache_path(void);
const char *archdep_user_config_path(void);
const char *archdep_user_state_path(void);
// The ":"-separated default search list of system files (what "$$" stands for).
const char *archdep_default_sysfile_pathlist(void);

// New strings.
char *archdep_xdg_cache_home(void);
char *archdep_xdg_config_home(void);
char *archdep_xdg_data_home(void);
char *archdep_xdg_state_home(void);
// The installed data directory; when it is missing (running from the build
// tree) the source tree's data directory.
char *archdep_get_okra_datadir(void);
char *archdep_home_resource_file_name(void);
char *archdep_default_resource_file_name(void);
char *archdep_default_logfile(void);
char *archdep_default_fliplist_file_name(void);
char *archdep_default_autostart_disk_image_file_name(void);

// Program identity.
void archdep_set_argv0(char *argv0);
const char *archdep_program_path(void);
const char *archdep_program_dir(void);
const char *archdep_program_name(void);

// ---------------------------------------------------------------------------
// Files and paths

#define ARCHDEP_R_OK 4
#define ARCHDEP_W_OK 2
#define ARCHDEP_X_OK 1
#define ARCHDEP_F_OK 0

// mode: the low three bits (read 4, write 2, execute 1; 0 tests existence). 0 or -1.
int archdep_access(const char *pathname, int mode);
// 1 when it exists, else 0.
int archdep_file_exists(const char *path);
// 0; or -1 with *len = (size_t)-1 and *isdir = 0. Either receiver may be NULL.
int archdep_stat(const char *filename, size_t *len, unsigned int *isdir);
// Size of an open stream (the position is kept); -1 on failure.
int64_t archdep_file_size(FILE *stream);
int archdep_fseeko(FILE *stream, int64_t offset, int whence);
int64_t archdep_ftello(FILE *stream);
int archdep_remove(const char *path);
int archdep_rename(const char *oldpath, const char *newpath);
int archdep_mkdir(const char *pathname, int mode);
int archdep_rmdir(const char *pathname);
// Creates every missing component; 0 or -1 (errors logged).
int archdep_mkdir_recursive(const char *pathname, int mode);
// realpath(3): resolved_path must hold PATH_MAX bytes.
char *archdep_realpath(const char *pathname, char *resolved_path);
bool archdep_real_path_equal(const char *path1, const char *path2);
// 0 and a new absolute path ("~/" becomes the home directory, a relative path
// gets the working directory in front); -1 and NULL when the working
// directory cannot be read.
int archdep_expand_path(char **return_path, const char *orig_name);
// True for NULL or a path not starting with "/".
bool archdep_path_is_relative(const char *path);
// New: name + "~".
char *archdep_make_backup_filename(const char *fname);
// New copy, as handed to external programs.
char *archdep_filename_parameter(const char *name);
// New copies with every "[" preceded by a backslash (archive member names).
char *archdep_quote_parameter(const char *name);
char *archdep_quote_unzip(const char *name);
// New working-directory string; NULL on errors other than ERANGE.
char *archdep_current_dir(void);
char *archdep_getcwd(char *buf, size_t size);
int archdep_chdir(const char *path);

// ---------------------------------------------------------------------------
// Temporary files (TMPDIR or /tmp, "okra." + six unique characters)

// New name of a new, empty temporary file (created with mode 0600); an empty
// string when that fails.
char *archdep_tmpnam(void);
// A new temporary file opened as a stream with the mode (the mkstemp
// descriptor itself), its new name in *filename; NULL on failure.
FILE *archdep_mkstemp_fd(char **filename, const char *mode);
// For external programs that write a file by name: a new private directory
// (mkdtemp, mode 0700) and the new name of a not yet existing file "leaf"
// inside it. NULL on failure. Remove it with archdep_private_tmpnam_remove().
char *archdep_private_tmpnam(const char *leaf);
// Removes a name from archdep_private_tmpnam() and its private directory; 0 or -1.
int archdep_private_tmpnam_remove(const char *name);

// ---------------------------------------------------------------------------
// External programs

// Runs the program found along the executable search path with the argument
// vector (argv[0] first, NULL at the end; no shell is involved), waits for it
// and gives its exit status (0..255), or -1 when it could not be forked or
// waited for, or was ended by a signal. A program that cannot be run ends
// with 255.
// pstdout_redir: NULL keeps standard output; a receiver holding NULL gets the
// new name of a temporary file that holds the output; otherwise the named file
// is written. stderr_redir: NULL keeps standard error, else the file written.
int archdep_spawn(const char *name, char **argv, char **pstdout_redir, const char *stderr_redir);

// ---------------------------------------------------------------------------
// Directory listings: subdirectories first, then files, each sorted byte-wise.

#define ARCHDEP_OPENDIR_ALL_FILES 0
#define ARCHDEP_OPENDIR_NO_DOTFILES 1

typedef struct archdep_dir_s {
    char **dirs;
    char **files;
    int dir_amount;
    int file_amount;
    int pos;
} archdep_dir_t;

archdep_dir_t *archdep_opendir(const char *path, int mode);
const char *archdep_readdir(archdep_dir_t *dir);
void archdep_closedir(archdep_dir_t *dir);
void archdep_rewinddir(archdep_dir_t *dir);
void archdep_seekdir(archdep_dir_t *dir, int pos);
int archdep_telldir(const archdep_dir_t *dir);
const char *archdep_readdir_get_dir(const archdep_dir_t *dir, int index);
const char *archdep_readdir_get_file(const archdep_dir_t *dir, int index);
const char *archdep_readdir_get_entry(const archdep_dir_t *dir, int index);
int archdep_readdir_num_dirs(const archdep_dir_t *dir);
int archdep_readdir_num_files(const archdep_dir_t *dir);
int archdep_readdir_num_entries(const archdep_dir_t *dir);

// ---------------------------------------------------------------------------
// Exit

// The program's exit entry, callable on any thread; carried out once on the
// UI thread (a repeated call there only logs and returns).
void archdep_okra_exit(int exit_code);
bool archdep_is_exiting(void);
// Posted to the UI thread by archdep_okra_exit from other threads.
void archdep_okra_exit_on_ui_thread(void *unused);

// ---------------------------------------------------------------------------
// Keyboard

// The host locale's keyboard layout id (0 American, 1 British, ...).
int archdep_kbd_get_host_mapping(void);
// The layout id for a locale name such as "de_CH.UTF-8" (0 when unknown).
int archdep_kbd_layout_for_locale(const char *locale_name);

// ---------------------------------------------------------------------------
// Time: microseconds of the monotonic clock, 32 bits (wraps after ~71.6 min)

typedef uint32_t tick_t;

tick_t tick_per_second(void);
tick_t tick_now(void);
tick_t tick_now_after(tick_t previous_tick);
tick_t tick_now_delta(tick_t previous_tick);
void tick_sleep(tick_t sleep_ticks);
