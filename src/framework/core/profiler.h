// The CPU profiler's call tree, fed by the main CPU loop while profiling is on.
#pragma once

#include <cstdint>

// Non-zero while the monitor's profiler records; the CPU loop tests it first.
extern int profiler_enabled;
// Sets profiler_enabled and the CPU loop's hook for it.
void profiler_set_enabled(int on);

// One address's counter: executions, and cycles in bits 0-30 with bit 31
// marking the site of a call that has a child context.
typedef struct profiler_data_s {
    uint32_t count;
    uint32_t cycles;
} profiler_data_t;

#define PROFILER_CALL_SITE 0x80000000u

typedef struct profiler_page_s {
    profiler_data_t data[256];
} profiler_page_t;

// One node of the call tree: a distinct chain of calls in one memory
// configuration.
typedef struct profiler_context_s {
    profiler_page_t *page[256];
    uint16_t address;   // called address (0 for the root)
    uint16_t from;      // return address pushed, or the interrupt vector
    uint16_t memory_bank;
    uint32_t num_enter;
    uint32_t num_exit;
    struct profiler_context_s *parent;
    struct profiler_context_s *child;
    struct profiler_context_s *next;
    struct profiler_context_s *next_bank;
    uint32_t stolen_cycles;
    uint32_t total_cycles;
    uint32_t self_cycles;
    uint32_t total_stolen_cycles;
    uint32_t id;
} profiler_context_t;

extern profiler_context_t *profile_root;
extern profiler_context_t *profile_current;
extern uint16_t profile_current_pc;

void profiler_push_call(uint16_t target, uint16_t from, uint8_t sp);
void profiler_push_interrupt(uint16_t target, uint16_t vector, uint8_t sp, uint16_t cycles);
void profiler_pop(uint8_t sp);
void profiler_update_context(uint16_t pc);
void profiler_add_cycles(uint16_t cycles, uint16_t stolen);
void profiler_shutdown(void);

// The open calls and interrupts, oldest first: target, return address or
// vector, stack pointer and memory configuration of each.
typedef struct profiler_call_s {
    uint16_t target;
    uint16_t from;
    uint8_t sp;
    uint16_t bank;
} profiler_call_t;
unsigned int profiler_call_stack(const profiler_call_t **calls);

void profiler_start(void);
void profiler_stop(void);
void profiler_context_compute_totals(profiler_context_t *context);
uint32_t profiler_context_get_id(profiler_context_t *context);
profiler_context_t *profiler_context_by_id(uint32_t id);
profiler_page_t *profiler_context_get_page(profiler_context_t *context, unsigned int page);
profiler_context_t *profiler_context_for_bank(profiler_context_t *context, uint16_t bank);
profiler_context_t *profiler_context_new(profiler_context_t *parent, uint16_t address, uint16_t from,
                                         uint16_t bank);
void profiler_context_free(profiler_context_t *context);
