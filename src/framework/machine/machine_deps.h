// What the machine-independent layer calls in the other modules. Private to
// machine*.cpp; each module's header is used where it exists.
#pragma once

#include <cstdint>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/initcmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/settings/romset.h"
#include "framework/files/sysfile.h"
#include "framework/core/traps.h"
#include "framework/core/vsync.h"
#include "framework/files/zfile.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "monitor/monitor.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "sound/sound.h"
#include "ui/core/ui.h"

struct video_canvas_s;

#include "framework/events/event.h"

#include "framework/events/network.h"

#include "framework/core/profiler.h"

#include "c64/keyboard/kbdbuf.h"

#include "c64/keyboard/keyboard.h"

#include "storage/autostart/autostart.h"

#include "storage/autostart/attach.h"

#include "storage/serial/serial.h"

#include "storage/autostart/fliplist.h"

#include "storage/tape/tape.h"

#include "drive/core/drive.h"

#include "video/output/screenshot.h"

#include "video/output/gfxoutput.h"

#include "video/canvas/palette.h"

#include "video/canvas/video.h"

#include "ports/joyport/joystick.h"

#include "ports/printer/printer.h"

#include "ui/monitor/uimon.h"

#include "ui/actions/uiactions.h"

#include "ui/actions/uihotkeys.h"

#include "ui/window/videoarch.h"
