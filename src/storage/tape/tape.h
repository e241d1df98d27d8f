// Tape images on the two tape units: TAP recordings go to the datasette, T64
// archives are served to the KERNAL through two traps that replace its tape
// header search and data load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/tape/tap.h"

struct trap_s;
struct snapshot_s;

// What the tape layer needs to know of the KERNAL.
typedef struct tape_init_s {
    uint16_t buffer_pointer_addr;  // $B2
    uint16_t st_addr;              // $90
    uint16_t verify_flag_addr;     // $93
    uint16_t irqtmp;               // $029F
    int irqval;
    int stack_adjust;
    uint16_t stal_addr;            // $C1
    uint16_t eal_addr;             // $AE
    uint16_t kbd_buf_addr;         // $0277
    uint16_t kbd_buf_pending_addr; // $C6
    const struct trap_s *trap_list;
    int pulse_short_min;
    int pulse_short_max;
    int pulse_middle_min;
    int pulse_middle_max;
    int pulse_long_min;
    int pulse_long_max;
} tape_init_t;

#define TAPE_TYPE_T64 0
#define TAPE_TYPE_TAP 1

typedef struct tape_image_s {
    char *name;  // NULL: nothing attached
    int read_only;
    int type;
    void *data;  // t64_t or tap_t
} tape_image_t;

int tape_init(const tape_init_t *init);
int tape_reinit(const tape_init_t *init);
int tape_deinstall(void);
void tape_shutdown(void);
void tape_traps_install(void);
void tape_traps_deinstall(void);

// Attaches a tape image to tape unit 1 or 2; negative on failure.
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach(unsigned int unit);
void tape_image_detach_all(void);
// Replays a recorded attach (a non-empty path) or detach (none or empty).
void tape_image_event_playback(unsigned int unit, const char *filename);
const char *tape_get_file_name(int index);
int tape_tap_attached(int index);
// The image of unit 1 or 2, NULL outside.
tape_image_t *tape_image_get(unsigned int unit);

// Free-standing images (listings).
int tape_image_open(tape_image_t *image);
int tape_image_close(tape_image_t *image);
tape_image_t *tape_internal_open_tape_image(const char *name, unsigned int read_only);
void tape_internal_close_tape_image(tape_image_t *image);
int tape_image_create(const char *name, unsigned int type);

void tape_get_header(tape_image_t *image, uint8_t *name);
tape_file_record_t *tape_get_current_file_record(tape_image_t *image);
int tape_seek_start(tape_image_t *image);
int tape_seek_to_file(tape_image_t *image, unsigned int file_number);
int tape_seek_to_next_file(tape_image_t *image, unsigned int allow_rewind);
int tape_read(tape_image_t *image, uint8_t *buf, size_t size);
int tape_seek_to_offset(tape_image_t *image, size_t offset);
int tape_get_offset(tape_image_t *image);
// The position of a TAP image's reader; -1 for other image kinds.
int tape_image_tell(tape_image_t *image);
int tape_image_seek(tape_image_t *image, int offset);

// KERNAL trap handlers of the tape routines: 1 when handled.
int tape_trap_find_header(void);
int tape_trap_receive(void);

// Per tape unit index (0 or 1); written only with an image attached.
int tape_snapshot_write_module(int port, struct snapshot_s *s, int save_image);
int tape_snapshot_read_module(int port, struct snapshot_s *s);
