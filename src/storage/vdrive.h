// The virtual drive DOS.
#pragma once

typedef struct vdrive_s vdrive_t;

void vdrive_init(void);
