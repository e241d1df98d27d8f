// MOS 6522 Versatile Interface Adapter core.
//
// One via_context_t per chip. The owner allocates it zeroed, fills in the
// names, the clock and read-modify-write pointers and the via_callbacks
// slots, then calls viacore_setup_context, viacore_init and viacore_reset.
// The core never touches a pin: port values, control line levels and the
// interrupt line go out through the slots; inputs come in through the slots
// or viacore_signal and viacore_set_sr.
//
// Timers are not counted cycle by cycle: their values are computed from the
// clocks at which they last passed a known point (t1zero, t1reload, t2zero),
// and five alarms fire only at the events that must happen at an exact cycle.
#pragma once

#include <cstdint>

#include "framework/core/log.h"

struct alarm_s;
struct alarm_context_s;
struct interrupt_status_s;
struct snapshot_s;

// Register numbers.
#define VIA_PRB     0
#define VIA_PRA     1
#define VIA_DDRB    2
#define VIA_DDRA    3
#define VIA_T1CL    4
#define VIA_T1CH    5
#define VIA_T1LL    6
#define VIA_T1LH    7
#define VIA_T2CL    8
#define VIA_T2CH    9
#define VIA_SR      10
#define VIA_ACR     11
#define VIA_PCR     12
#define VIA_IFR     13
#define VIA_IER     14
#define VIA_PRA_NHS 15

// Interrupt flag and enable bits.
#define VIA_IM_CA2 0x01u
#define VIA_IM_CA1 0x02u
#define VIA_IM_SR  0x04u
#define VIA_IM_CB2 0x08u
#define VIA_IM_CB1 0x10u
#define VIA_IM_T2  0x20u
#define VIA_IM_T1  0x40u

// Control lines for viacore_signal.
#define VIA_SIG_CA1 0
#define VIA_SIG_CA2 1
#define VIA_SIG_CB1 2
#define VIA_SIG_CB2 3

typedef struct via_context_s {
    uint8_t regs[16];    // 13 and 14 unused: IFR and IER live in ifr and ier
    uint32_t ifr;
    uint32_t ier;
    uint32_t t1_latch;
    uint16_t t2_word;    // pulse counter, or the high byte stepped by the T2 alarms
    uint64_t t1reload;
    uint64_t t2zero;
    uint64_t t1zero;     // 0 when no timer 1 event is pending
    uint8_t t2xx00;
    uint8_t t1_pb7;
    uint8_t old_pa;
    uint8_t old_pb;
    uint8_t line_a;      // kept only for the snapshot
    uint8_t line_b;
    uint8_t ca2_out;
    uint8_t cb1_in;
    uint8_t cb1_out;
    uint8_t cb2_in;
    uint8_t cb2_out;
    uint8_t cb1_is_input;
    uint8_t cb2_is_input;
    uint8_t shift_count; // half-bit steps 0-15, 16 = idle

    struct alarm_s *t1_zero_alarm;
    struct alarm_s *t2_zero_alarm;
    struct alarm_s *t2_underflow_alarm;
    struct alarm_s *t2_shift_alarm;
    struct alarm_s *phi2_sr_alarm;

    log_t log;
    uint64_t read_clk;
    int32_t read_offset;
    uint8_t last_read;
    uint8_t t2_irq_armed;
    int32_t irq_type;    // set by the owner; not read by the core
    uint32_t int_num;

    char *name;          // alarms and interrupt source
    char *module_name;   // snapshot module and log
    char *module_name_alt1;
    char *module_name_alt2;
    uint64_t *clk_ptr;
    int *rmw_flag;
    int32_t write_offset;
    uint8_t enabled;

    void *prv;
    void *context;
    struct alarm_context_s *alarm_context;

    // via_callbacks
    void (*undump_pra)(struct via_context_s *, uint8_t);
    void (*undump_prb)(struct via_context_s *, uint8_t);
    void (*undump_pcr)(struct via_context_s *, uint8_t);
    void (*undump_acr)(struct via_context_s *, uint8_t);
    void (*store_pra)(struct via_context_s *, uint8_t value, uint8_t old, uint16_t reg);
    void (*store_prb)(struct via_context_s *, uint8_t value, uint8_t old, uint16_t reg);
    void (*store_pcr)(struct via_context_s *, uint8_t byte, uint16_t reg);
    void (*store_acr)(struct via_context_s *, uint8_t byte);
    void (*store_sr)(struct via_context_s *, uint8_t byte);
    void (*sr_byte_done)(struct via_context_s *);
    void (*store_t2l)(struct via_context_s *, uint8_t byte);
    uint8_t (*read_pra)(struct via_context_s *, uint16_t reg);
    uint8_t (*read_prb)(struct via_context_s *);
    void (*set_int)(struct via_context_s *, unsigned int int_num, int level, uint64_t clk);
    void (*restore_int)(struct via_context_s *, unsigned int int_num, int value);
    void (*set_ca2)(struct via_context_s *, int level);
    void (*set_cb1)(struct via_context_s *, int level);
    void (*set_cb2)(struct via_context_s *, int level, int offset);
    void (*reset_hook)(struct via_context_s *);
} via_context_t;

// Life cycle.
void viacore_setup_context(via_context_t *via_context);
void viacore_init(via_context_t *via_context, struct alarm_context_s *alarm_context,
                  struct interrupt_status_s *int_status);
void viacore_reset(via_context_t *via_context);
void viacore_disable(via_context_t *via_context);
void viacore_shutdown(via_context_t *via_context);

// Register access (only the low 4 address bits count).
void viacore_store(via_context_t *via_context, uint16_t addr, uint8_t byte);
uint8_t viacore_read(via_context_t *via_context, uint16_t addr);
uint8_t viacore_peek(via_context_t *via_context, uint16_t addr);
int viacore_dump(via_context_t *via_context);

// Inputs from the owner: a level on CA1, CA2, CB1 or CB2 (VIA_SIG_*), and a
// byte shifted in by hardware outside the chip.
void viacore_signal(via_context_t *via_context, int line, int level);
void viacore_signal_cb2(via_context_t *via_context, int level);
void viacore_set_sr(via_context_t *via_context, uint8_t data);
// A falling edge on PB6: one count of timer 2 in pulse-counting mode.
void viacore_pb6_pulse(via_context_t *via_context);

// Snapshot module (named module_name, version 2.2).
int viacore_snapshot_write(via_context_t *via_context, struct snapshot_s *s);
int viacore_snapshot_read(via_context_t *via_context, struct snapshot_s *s);
