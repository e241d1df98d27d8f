// The status bar. Without a window the indicators show nothing.
#include "ui/uistatusbar.h"

void ui_display_event_time(unsigned int current, unsigned int total)
{
    (void)current;
    (void)total;
}

void ui_display_playback(int playback_status, const char *version)
{
    (void)playback_status;
    (void)version;
}

void ui_display_recording(int recording_status)
{
    (void)recording_status;
}

void ui_display_statustext(const char *text, bool fade_out)
{
    (void)text;
    (void)fade_out;
}
