// MOS 6525 Tri-Port Interface core.
//
// One tpi_context_t per chip. The owner allocates it zeroed, sets the name,
// the clock and read-modify-write pointers, int_num, irq_type and every slot,
// then calls tpicore_setup_context and tpicore_reset. The core has no clock
// or alarms of its own. In mode 1 (CR bit 0) port C becomes the interrupt
// controller: PC bits 0-4 latch the inputs I0-I4, DDRC is their mask, AIR
// holds the active interrupt, and PC bits 6-7 are the CA and CB outputs.
#pragma once

#include <cstdint>

struct snapshot_s;

#define TPI_PA   0
#define TPI_PB   1
#define TPI_PC   2
#define TPI_DDRA 3
#define TPI_DDRB 4
#define TPI_DDRC 5
#define TPI_CR   6
#define TPI_AIR  7

typedef struct tpi_context_s {
    uint8_t tpi_regs[8];
    uint8_t line_levels;   // bit n: In high (inactive)
    uint8_t irq_stack;     // latched, enabled interrupts not (yet) active
    uint8_t last_read;
    uint32_t int_num;
    uint8_t old_pa;
    uint8_t old_pb;
    uint8_t old_pc;
    uint8_t ca_state;
    uint8_t cb_state;
    char *name;
    int32_t irq_type;
    uint64_t *clk_ptr;
    int *rmw_flag;
    char *second_name;
    void *prv;

    // tpi_callbacks
    void (*store_pa)(struct tpi_context_s *, uint8_t);
    void (*store_pb)(struct tpi_context_s *, uint8_t);
    void (*store_pc)(struct tpi_context_s *, uint8_t);
    uint8_t (*read_pa)(struct tpi_context_s *);
    uint8_t (*read_pb)(struct tpi_context_s *);
    uint8_t (*read_pc)(struct tpi_context_s *);
    void (*undump_pa)(struct tpi_context_s *, uint8_t);
    void (*undump_pb)(struct tpi_context_s *, uint8_t);
    void (*undump_pc)(struct tpi_context_s *, uint8_t);
    void (*reset_hook)(struct tpi_context_s *);
    void (*set_ca)(struct tpi_context_s *, int level);
    void (*set_cb)(struct tpi_context_s *, int level);
    void (*set_int)(unsigned int int_num, int value);
    void (*restore_int)(unsigned int int_num, int value);
} tpi_context_t;

void tpicore_setup_context(tpi_context_t *tpi);
void tpicore_reset(tpi_context_t *tpi);
// Frees the names and the context itself.
void tpicore_shutdown(tpi_context_t *tpi);

// Only the low 3 address bits count.
void tpicore_store(tpi_context_t *tpi, uint16_t addr, uint8_t byte);
uint8_t tpicore_read(tpi_context_t *tpi, uint16_t addr);
uint8_t tpicore_peek(tpi_context_t *tpi, uint16_t addr);

// Interrupt input In (0-4) asserted (1, pin low) or released (0, pin high).
void tpicore_set_int(tpi_context_t *tpi, int line, int active);
// Sets the stored level of In (1 = high) and nothing else.
void tpicore_restore_int(tpi_context_t *tpi, int line, int level);

int tpicore_dump(tpi_context_t *tpi);
// Snapshot module named after the instance, version 1.0.
int tpicore_snapshot_write(tpi_context_t *tpi, struct snapshot_s *s);
int tpicore_snapshot_read(tpi_context_t *tpi, struct snapshot_s *s);
