// MOS 6526 / 6526A Complex Interface Adapter core.
//
// One cia_context_t per chip. The owner allocates it zeroed, fills in the name,
// the clock and read-modify-write pointers, the TOD frequency and the slots,
// then calls ciacore_setup_context, ciacore_init and ciacore_reset. The core
// never touches a pin: port values, line levels and interrupts go out through
// the slots; inputs come in through the slots or the ciacore_set_* calls.
//
// The core is lazy: timers, the interrupt pipeline and the serial shifter are
// brought up to the owner's clock when a register is accessed or one of the
// chip's alarms fires.
#pragma once

#include <cstdint>

#include "framework/core/log.h"

struct alarm_s;
struct alarm_context_s;
struct interrupt_status_s;
struct snapshot_s;
struct cia_timer_s;

#define CIA_MODEL_6526  0   // the old chip
#define CIA_MODEL_6526A 1   // the new chip (8521)

// Register numbers.
#define CIA_PRA       0
#define CIA_PRB       1
#define CIA_DDRA      2
#define CIA_DDRB      3
#define CIA_TAL       4
#define CIA_TAH       5
#define CIA_TBL       6
#define CIA_TBH       7
#define CIA_TOD_TEN   8
#define CIA_TOD_SEC   9
#define CIA_TOD_MIN   10
#define CIA_TOD_HR    11
#define CIA_SDR       12
#define CIA_ICR       13
#define CIA_CRA       14
#define CIA_CRB       15

typedef struct cia_context_s {
    uint8_t regs[16];

    struct alarm_s *ta_alarm;
    struct alarm_s *tb_alarm;
    struct alarm_s *tod_alarm;
    struct alarm_s *idle_alarm;
    struct alarm_s *sdr_alarm;

    uint32_t irq_flags;       // ICR data; bit 8: 6526 timer B flag right after an ICR read
    uint32_t irq_clear_mask;
    uint32_t irq_new_flags;
    uint8_t irq_line;
    uint64_t icr_read_clk;
    uint64_t pipe_clk;
    uint32_t irq_pipe;

    uint32_t ta_toggle;
    uint32_t tb_toggle;

    uint64_t tod_clk;

    int32_t sr_bits;
    uint8_t sp_irq_on_output;
    uint8_t sdr_pending;
    uint16_t shift_reg;
    uint32_t sdr_pipe;

    uint8_t old_pa;
    uint8_t old_pb;

    uint8_t tod_stopped;
    uint8_t tod_latched;
    uint8_t tod_alarm_time[4];
    uint8_t tod_latch[4];
    uint64_t tod_ticks;
    uint8_t tod_prescaler;
    int32_t tod_ticks_per_sec;
    int32_t tod_tick_index;
    uint64_t tod_elapsed;
    uint64_t tod_cycles_per_sec;

    log_t log;

    struct cia_timer_s *ta;
    struct cia_timer_s *tb;

    uint64_t read_clk;
    int32_t read_offset;
    uint8_t last_read;

    int32_t owner_word;       // 0 in every owner; not read by the core
    int32_t irq_type;         // 1 = NMI, 2 = IRQ; not read by the core
    uint32_t int_num;

    char *name;
    uint64_t *clk_ptr;
    int *rmw_flag;
    int32_t write_offset;
    int32_t model;
    uint8_t enabled;

    uint8_t sp_in;
    uint8_t cnt_in;
    uint8_t cnt_out;

    void *prv;
    void *context;

    // cia_callbacks
    void (*undump_pa)(struct cia_context_s *, uint64_t, uint8_t);
    void (*undump_pb)(struct cia_context_s *, uint64_t, uint8_t);
    void (*store_pa)(struct cia_context_s *, uint64_t, uint8_t);
    void (*store_pb)(struct cia_context_s *, uint64_t, uint8_t);
    void (*store_sdr)(struct cia_context_s *, uint8_t);
    void (*set_sp)(struct cia_context_s *, uint64_t, uint8_t);
    void (*set_cnt)(struct cia_context_s *, uint64_t, uint8_t);
    uint8_t (*read_pa)(struct cia_context_s *);
    uint8_t (*read_pb)(struct cia_context_s *);
    void (*read_icr_hook)(struct cia_context_s *);
    void (*read_sdr)(struct cia_context_s *);
    void (*set_int)(struct cia_context_s *, int, uint64_t);
    void (*restore_int)(struct cia_context_s *, int);
    void (*reset_hook)(struct cia_context_s *);
    void (*pulse_pc)(struct cia_context_s *, uint64_t);
    void (*pre_store)(struct cia_context_s *, uint16_t, uint8_t);
    void (*pre_read)(void);
    void (*pre_peek)(void);
} cia_context_t;

// Life cycle.
void ciacore_setup_context(cia_context_t *cia_context);
void ciacore_init(cia_context_t *cia_context, struct alarm_context_s *alarm_context,
                  struct interrupt_status_s *int_status);
void ciacore_reset(cia_context_t *cia_context);
void ciacore_disable(cia_context_t *cia_context);
void ciacore_shutdown(cia_context_t *cia_context);

// Register access (only the low 4 address bits count).
void ciacore_store(cia_context_t *cia_context, uint16_t addr, uint8_t byte);
uint8_t ciacore_read(cia_context_t *cia_context, uint16_t addr);
uint8_t ciacore_peek(cia_context_t *cia_context, uint16_t addr);
int ciacore_dump(cia_context_t *cia_context);

// Inputs from the owner.
void ciacore_set_flag(cia_context_t *cia_context);
void ciacore_set_sdr(cia_context_t *cia_context, uint8_t data);
void ciacore_set_cnt(cia_context_t *cia_context, uint8_t level);
void ciacore_set_sp(cia_context_t *cia_context, uint8_t level);
void ciacore_set_int_bits(cia_context_t *cia_context, uint32_t bits);

// Snapshot module (named after the instance, version 2.5).
int ciacore_snapshot_write(cia_context_t *cia_context, struct snapshot_s *s);
int ciacore_snapshot_read(cia_context_t *cia_context, struct snapshot_s *s);
