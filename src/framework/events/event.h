// Event recording and playback: input and media events stamped with the
// main-CPU clock. A recording is a start snapshot (or a hard reset) and an
// end snapshot whose "EVENT" module carries the list; playback restores the
// start and hands every record to its owner at its clock through the "Event"
// alarm. Network play carries its per-frame input in the same lists.
//
// The control operations only check their preconditions and queue a CPU
// trap: snapshots and resets happen on the emulation thread between two
// instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/settings/resources.h"  // event_list_t

struct snapshot_s;

// Record types.
#define EVENT_REC_LIST_END           0
#define EVENT_REC_KEYBOARD_MATRIX    1
#define EVENT_REC_KEYBOARD_RESTORE   2
#define EVENT_REC_JOYSTICK_VALUE     3
#define EVENT_REC_DATASETTE          4
#define EVENT_REC_INITIAL            5
#define EVENT_REC_ATTACHDISK         6
#define EVENT_REC_ATTACHTAPE         7
#define EVENT_REC_RESETCPU           8
#define EVENT_REC_TIMESTAMP          9
#define EVENT_REC_ATTACHIMAGE        10
#define EVENT_REC_OVERFLOW           11
#define EVENT_REC_KEYBOARD_DELAY     12
#define EVENT_REC_JOYSTICK_DELAY     13
#define EVENT_REC_SYNC_TEST          14
#define EVENT_REC_KEYBOARD_CLEAR     15
#define EVENT_REC_RESOURCE           16

// Start modes (EventStartMode).
#define EVENT_START_MODE_FILE_SAVE 0
#define EVENT_START_MODE_FILE_LOAD 1
#define EVENT_START_MODE_RESET     2
#define EVENT_START_MODE_PLAYBACK  3

typedef struct event_record_s {
    uint32_t type;
    uint64_t clock;
    uint32_t size;
    uint8_t *data;  // owned; NULL when size is 0
    struct event_record_s *next;
} event_record_t;

// Never empty: the last record is an empty type-0 record, the append position.
struct event_list_s {
    event_record_t *base;
    event_record_t *current;
};

int event_resources_init(void);
int event_cmdline_options_init(void);
void event_init(void);
void event_shutdown(void);

// Control (user interface, main lock held): 0 accepted, -1 refused.
int event_record_start(void);
int event_record_stop(void);
int event_record_set_milestone(void);
int event_record_reset_milestone(void);
int event_playback_start(void);
int event_playback_stop(void);
bool event_record_active(void);
bool event_playback_active(void);

// Producers.
void event_record(unsigned int type, void *data, unsigned int size);
void event_record_attach_image(unsigned int unit, unsigned int drive, const char *path,
                               unsigned int read_only);
// Appends to any list (also network-play lists).
void event_record_in_list(event_list_t *list, unsigned int type, void *data, unsigned int size);
void event_record_attach_in_list(event_list_t *list, unsigned int unit, unsigned int drive,
                                 const char *path, unsigned int read_only);

// Lists.
void event_list_init(event_list_t *list);
void event_clear_list(event_list_t *list);
// Applies every record up to the first end record at once (network play).
void event_playback_event_list(event_list_t *list);
// Applies one media attach (type 10 payload).
void event_playback_attach_image(const void *data, unsigned int size);
void event_image_list_init(void);
void event_image_list_destroy(void);
// True when a record of the type carries at least what its consumer reads
// (and the NULs its names need); network lists carry the 28-byte joystick
// form. Logs the refusal.
bool event_payload_valid(unsigned int type, const uint8_t *data, unsigned int size, bool network);

// Machine snapshot hooks; nothing happens with event mode 0.
int event_snapshot_write(struct snapshot_s *s, int event_mode);
int event_snapshot_read(struct snapshot_s *s, int event_mode);
// Reads the body of an "EVENT" module into the module's lists (also the
// fuzz target's entry): 0, or -1 for a truncated or malformed body.
int event_snapshot_read_body(const uint8_t *data, size_t size);

// The machine acknowledges a reset.
void event_reset_ack(void);
