// The host video layer: its log channel.
#include "ui/window/videoarch.h"

#include "framework/core/log.h"

namespace {

log_t gtk3video_log = LOG_DEFAULT;

}  // namespace

int video_arch_init(void)
{
    gtk3video_log = log_open("Gtk3Video");
    return 0;
}

void video_arch_shutdown(void)
{
}
