// Start-up command line: the general start-up options, the options naming
// media to attach or autostart, the full parse of the command line and the
// attachment of those media at the first machine reset.
#pragma once

// One row of the compile-time feature list; the table ends with a NULL name.
typedef struct feature_list_s {
    const char *name;
    const char *description;
    int enabled;
} feature_list_t;

int initcmdline_init(void);
// Parses the whole command line (after every module registered its options);
// a single argument that is not an option names the image to autostart.
int initcmdline_check_args(int argc, char **argv);
int initcmdline_check_psid(void);
// Attaches and autostarts the media named on the command line; called once,
// from the first machine reset.
void initcmdline_check_attach(void);
// -1 when no start-up autostart was asked for, else 0 (run) or 1 (load only).
int initcmdline_get_autostart_mode(void);
void initcmdline_set_autostart_mode(int mode);
// Remembers a medium by unit code: 1 the tape, 8..11 drive 0 of that unit,
// 64..67 drive 1 of unit 8..11.  Always 0.
int cmdline_attach(const char *name, int unit);
void initcmdline_shutdown(void);

const feature_list_t *feature_list_get(void);

// Option handlers of "-help", "-version" and "-features".
int initcmdline_option_help(const char *param, void *extra_param);
int initcmdline_option_version(const char *param, void *extra_param);
int initcmdline_option_features(const char *param, void *extra_param);
