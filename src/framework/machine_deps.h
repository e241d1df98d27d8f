// What the machine-independent layer calls in the other modules. Private to
// machine*.cpp; each module's header is used where it exists.
#pragma once

#include <cstdint>

#include "framework/archdep.h"
#include "framework/cmdline.h"
#include "framework/initcmdline.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/main.h"
#include "framework/resources.h"
#include "framework/romset.h"
#include "framework/sysfile.h"
#include "framework/traps.h"
#include "framework/vsync.h"
#include "framework/zfile.h"
#include "c64/maincpu.h"
#include "c64/mem.h"
#include "monitor/monitor.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "sound/sound.h"
#include "ui/ui.h"

// Gathers the declarations the machine layer needs from many modules, mostly for shutting them
// down. For each module below, the preprocessor looks for its header: if it is found, that header
// is the only source of the declarations, otherwise the prototypes in the #else branch stand in.
// The choice is made per header, not per function, so a header that exists must declare whatever
// the machine layer calls from it. The prototypes here have to match the definitions elsewhere, as
// nothing in this header checks them.
struct video_canvas_s;

#if __has_include("framework/event.h")
#include "framework/event.h"
#else
bool event_playback_active(void);
// The untyped pointer carries no length of its own, so size travels beside it.
void event_record(unsigned int type, void *data, unsigned int size);
void event_reset_ack(void);
void event_shutdown(void);
#endif

#if __has_include("framework/network.h")
#include "framework/network.h"
#else
// With the usual Linux C++ name mangling a plain function's return type is not part of its symbol,
// so a wrong one here would still link; a wrong parameter type would not.
bool network_connected(void);
void network_event_record(unsigned int type, void *data, unsigned int size);
void network_shutdown(void);
#endif

#if __has_include("framework/profiler.h")
#include "framework/profiler.h"
#else
void profiler_shutdown(void);
#endif

#if __has_include("c64/kbdbuf.h")
#include "c64/kbdbuf.h"
#else
void kbdbuf_reset(void);
void kbdbuf_shutdown(void);
#endif

#if __has_include("c64/keyboard.h")
#include "c64/keyboard.h"
#else
void keyboard_shutdown(void);
#endif

#if __has_include("storage/autostart.h")
#include "storage/autostart.h"
#else
void autostart_reset(void);
void autostart_shutdown(void);
// Separate from autostart_shutdown: including this header calls neither, so the machine layer has
// to call both itself.
void autostart_resources_shutdown(void);
#endif

#if __has_include("storage/attach.h")
#include "storage/attach.h"
#else
void file_system_init(void);
void file_system_shutdown(void);
void file_system_detach_disk_shutdown(void);
#endif

#if __has_include("storage/serial.h")
#include "storage/serial.h"
#else
void serial_channels_init(void);
void serial_channels_shutdown(void);
#endif

#if __has_include("storage/fliplist.h")
#include "storage/fliplist.h"
#else
void fliplist_shutdown(void);
void fliplist_resources_shutdown(void);
#endif

#if __has_include("storage/tape.h")
#include "storage/tape.h"
#else
void tape_shutdown(void);
#endif

#if __has_include("drive/drive.h")
#include "drive/drive.h"
#else
void drive_shutdown(void);
#endif

#if __has_include("video/screenshot.h")
#include "video/screenshot.h"
#else
// The canvas is passed by pointer only, so the forward declaration above is enough and no video
// header is needed.
int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas);
void screenshot_shutdown(void);
#endif

#if __has_include("video/gfxoutput.h")
#include "video/gfxoutput.h"
#else
void gfxoutput_shutdown(void);
#endif

#if __has_include("video/palette.h")
#include "video/palette.h"
#else
void palette_shutdown(void);
#endif

#if __has_include("video/video.h")
#include "video/video.h"
#else
void video_resources_shutdown(void);
#endif

#if __has_include("ports/joystick.h")
#include "ports/joystick.h"
#else
void joystick_host_shutdown(void);
void joystick_resources_shutdown(void);
#endif

#if __has_include("ports/printer.h")
#include "ports/printer.h"
#else
void printer_shutdown(void);
#endif

#if __has_include("ui/uimon.h")
#include "ui/uimon.h"
#else
void uimon_shutdown(void);
#endif

#if __has_include("ui/uiactions.h")
#include "ui/uiactions.h"
#else
void ui_actions_shutdown(void);
#endif

#if __has_include("ui/uihotkeys.h")
#include "ui/uihotkeys.h"
#else
void ui_hotkeys_shutdown(void);
#endif

#if __has_include("ui/videoarch.h")
#include "ui/videoarch.h"
#else
void video_arch_shutdown(void);
#endif
