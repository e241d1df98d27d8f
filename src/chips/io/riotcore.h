// MOS 6532 RAM-I/O-Timer core.
//
// One riot_context_t per chip; the 128 bytes of RAM belong to the owner's
// memory map. The owner allocates the context zeroed, sets the name, the clock
// and read-modify-write pointers and every slot, then calls
// riotcore_setup_context, riotcore_init and riotcore_reset. The core has no
// interrupt source of its own: set_irq reports its IRQ output.
//
// The interval timer is not counted: its value follows from timer_start,
// timer_base and timer_divider. Once the count passes 0 the chip counts down
// one per cycle as a byte, which the core records by rebasing the timer to
// (zero clock, 255, 1).
#pragma once

#include <cstdint>

#include "framework/core/log.h"

struct alarm_s;
struct alarm_context_s;
struct snapshot_s;

// int_flags bits.
#define RIOT_FLAG_TIMER 0x80u
#define RIOT_FLAG_PA7   0x40u

typedef struct riot_context_s {
    uint8_t riot_regs[4];  // ORA, DDRA, ORB, DDRB
    uint8_t old_pa;
    uint8_t old_pb;
    log_t log;
    struct alarm_s *alarm;
    uint64_t read_clk;
    int32_t read_offset;
    uint8_t last_read;
    uint8_t edge_ctrl;     // bit 0: PA7 rising edge, bit 1: PA7 interrupt enabled
    uint8_t int_flags;
    uint8_t irq_line;
    uint64_t timer_start;
    int32_t timer_base;
    int32_t timer_divider;
    int32_t timer_irq_enabled;
    char *name;
    uint64_t *clk_ptr;
    int *rmw_flag;
    int32_t enabled;
    void *prv;
    void *context;

    // riot_callbacks
    void (*undump_pra)(struct riot_context_s *, uint8_t);
    void (*undump_prb)(struct riot_context_s *, uint8_t);
    void (*store_pra)(struct riot_context_s *, uint8_t);
    void (*store_prb)(struct riot_context_s *, uint8_t);
    uint8_t (*read_pra)(struct riot_context_s *);
    uint8_t (*read_prb)(struct riot_context_s *);
    void (*reset_hook)(struct riot_context_s *);
    void (*set_irq)(struct riot_context_s *, int level, uint64_t clk);
    void (*restore_irq)(struct riot_context_s *, int level);
} riot_context_t;

void riotcore_setup_context(riot_context_t *riot);
void riotcore_init(riot_context_t *riot, struct alarm_context_s *alarm_context);
void riotcore_reset(riot_context_t *riot);
void riotcore_disable(riot_context_t *riot);
// Frees prv, the name and the context itself.
void riotcore_shutdown(riot_context_t *riot);

void riotcore_store(riot_context_t *riot, uint16_t addr, uint8_t byte);
uint8_t riotcore_read(riot_context_t *riot, uint16_t addr);
uint8_t riotcore_peek(riot_context_t *riot, uint16_t addr);
// The PA7 input level; line is not used.
void riotcore_signal(riot_context_t *riot, int line, int level);

int riotcore_dump(riot_context_t *riot);
// Snapshot module named after the instance, version 0.0.
int riotcore_snapshot_write(riot_context_t *riot, struct snapshot_s *s);
int riotcore_snapshot_read(riot_context_t *riot, struct snapshot_s *s);
