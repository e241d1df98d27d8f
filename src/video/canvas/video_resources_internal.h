// Inside the per-chip video settings: the setters of the host-side settings.
#pragma once

int video_set_aspect_mode(int value, void *param);
int video_set_aspect_ratio(const char *value, void *param);
int video_set_gl_filter(int value, void *param);
int video_set_flip_x(int value, void *param);
int video_set_flip_y(int value, void *param);
int video_set_rotate(int value, void *param);
int video_set_vsync(int value, void *param);
int video_set_fullscreen(int value, void *param);
int video_set_show_statusbar(int value, void *param);
