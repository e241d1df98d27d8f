// Shared between the PC8477 controller's source files.
#pragma once

#include <cstdint>

#include "drive/mfm/pc8477.h"
#include "framework/core/log.h"

// Command codes.
enum {
    CMD_INVALID, CMD_READ_DATA, CMD_READ_ID, CMD_FORMAT, CMD_WRITE_DATA, CMD_SENSE_DRIVE, CMD_SPECIFY,
    CMD_SEEK, CMD_RECALIBRATE, CMD_SET_TRACK, CMD_SENSE_INT, CMD_VERSION, CMD_NSC, CMD_DUMPREG,
    CMD_PERPENDICULAR, CMD_COUNT
};

log_t pc8477_log(void);
uint64_t pc8477_byte_time(const pc8477_t *pc);
// Runs the current command on to the drive clock.
void pc8477_run(pc8477_t *pc);
// One byte time of FORMAT TRACK.
void pc8477_format_step(pc8477_t *pc);
void pc8477_end_format(pc8477_t *pc);
int pc8477_fifo_pop(pc8477_t *pc, uint8_t *b);

// The FD-4000's 2/4 MHz switch on slot 0's motor line.
void drive_4000_clock_select(struct drive_unit_context_s *unit, int on);
