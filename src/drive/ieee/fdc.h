// The disk controller of the IEEE-488 controller drives (1001, 2040-8250,
// D9090/60): a job interpreter on the unit's drive clock that carries out the
// DOS's jobs in the shared RAM directly on the attached images.
#pragma once

#include <cstdint>

struct disk_image_s;
struct drive_unit_context_s;
struct snapshot_s;

#define FDC_STATE_INACTIVE 0
#define FDC_STATE_RESET 1
#define FDC_STATE_WAIT 2
#define FDC_STATE_INIT 3
#define FDC_STATE_RUN 4

void fdc_init(struct drive_unit_context_s *unit);
void fdc_reset(unsigned int unit_index, unsigned int type);
void fdc_shutdown(unsigned int unit_index);
// Unit number 8-11, drive 0-1: 0 when the controller takes (or lets go of)
// the image, -1 otherwise.
int fdc_attach_image(struct disk_image_s *image, unsigned int unit, unsigned int drive);
int fdc_detach_image(struct disk_image_s *image, unsigned int unit, unsigned int drive);
int fdc_snapshot_write(struct snapshot_s *s, unsigned int unit_index);
int fdc_snapshot_read(struct snapshot_s *s, unsigned int unit_index);

// What the monitor and the tests look at.
int fdc_state(unsigned int unit_index);
struct disk_image_s *fdc_image(unsigned int unit_index, unsigned int drive);
void fdc_last_position(unsigned int unit_index, unsigned int drive, int *track, int *sector);
