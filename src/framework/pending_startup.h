// Services that start-up calls and whose modules are not in the tree yet:
// their headers are used as soon as they exist.
#pragma once

#include <cstdint>

#include "framework/log.h"

#if __has_include("framework/initcmdline.h")
#include "framework/initcmdline.h"
#else
int initcmdline_init(void);
int initcmdline_check_args(int argc, char **argv);
int initcmdline_check_psid(void);
#endif

#if __has_include("framework/sysfile.h")
#include "framework/sysfile.h"
#else
int sysfile_init(const char *emu_id);
int sysfile_resources_init(void);
int sysfile_cmdline_options_init(void);
const char *sysfile_get_path(void);
#endif

#if __has_include("framework/ram.h")
#include "framework/ram.h"
#else
int ram_resources_init(void);
int ram_cmdline_options_init(void);
#endif

#if __has_include("framework/machine_bus.h")
#include "framework/machine_bus.h"
#else
void machine_bus_init(void);
#endif

#include "c64/maincpu.h"
extern log_t maincpu_log;

#if __has_include("c64/keyboard.h")
#include "c64/keyboard.h"
#else
int keyboard_resources_init(void);
int keyboard_cmdline_options_init(void);
void keyboard_init(void);
#endif

#if __has_include("c64/c64video.h")
#include "c64/c64video.h"
#else
int machine_video_resources_init(void);
#endif
