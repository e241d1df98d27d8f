// The host video layer.
#pragma once

int video_arch_init(void);
void video_arch_shutdown(void);
