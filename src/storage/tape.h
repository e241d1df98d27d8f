// Tape images on the two tape ports and the KERNAL's tape routines.
#pragma once

#include <cstdint>

struct trap_s;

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

int tape_init(const tape_init_t *init);
void tape_shutdown(void);
// Attaches a tape image to tape port 1 or 2; negative on failure.
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach(unsigned int unit);
void tape_image_detach_all(void);
// Replays a recorded attach (a non-empty path) or detach (none or empty).
void tape_image_event_playback(unsigned int unit, const char *filename);

// KERNAL trap handlers of the tape routines: 1 when handled, 0 to run the
// KERNAL's own code.
int tape_trap_find_header(void);
int tape_trap_receive(void);
