// The status bar's indicators that the framework drives.
#pragma once

void ui_display_event_time(unsigned int current, unsigned int total);
void ui_display_playback(int playback_status, const char *version);
void ui_display_recording(int recording_status);
void ui_display_statustext(const char *text, bool fade_out);
