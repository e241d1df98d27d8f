// What the ACIA's chip core and its cartridge glue share.
#pragma once

#include <cstdint>

#include "c64/bus/c64io.h"
#include "framework/core/alarm.h"

struct acia_state_t {
    uint8_t cmd = 0;
    uint8_t ctrl = 0;
    uint8_t rxdata = 0;
    uint8_t txdata = 0;
    uint8_t status = 0x10;
    uint8_t ectrl = 0;  // Turbo232 enhanced speed register
    uint8_t word_mask = 0xff;
    uint8_t last_read = 0;
    int cycles_per_char = 21111;
    int fd = -1;       // RS232 handle, -1 while closed
    int in_tx = 0;     // 0 idle, 2 a byte waits, 1 the byte is on the line
    bool irq = false;  // interrupt pending
    alarm_t *alarm_tx = nullptr;
    alarm_t *alarm_rx = nullptr;
    bool alarm_active_tx = false;
    bool alarm_active_rx = false;
    uint64_t alarm_clk_tx = 0;
    uint64_t alarm_clk_rx = 0;
    int int_num = -1;
    int irq_type = 1;  // 0 none, 1 NMI, 2 IRQ
    int rs232_status_lines = 0;  // bit 0 RTS, bit 1 DTR
    int device = 1;
    int mode = 1;      // 0 ACIA, 1 Swiftlink, 2 Turbo232
};

extern acia_state_t acia;
// The register window, named and sized by the mode (aciacart_glue.cpp).
extern io_source_t acia_io_source;

// Chip core (aciacart.cpp).
void acia_reset(void);
void acia_store(uint16_t addr, uint8_t value);
uint8_t acia_read(uint16_t addr);
uint8_t acia_peek(uint16_t addr);
int acia_dump(void *context, uint16_t addr);
// Bit rate of the current control and mode.
double acia_get_bps(void);
// Recomputes the word mask and the cycles per character (and the host rate).
void acia_update_timing(void);
void acia_raise_irq(void);
void acia_release_irq(void);
// Moves a pending interrupt from one line type to another.
void acia_change_irq_type(int type);
void acia_set_output_lines(void);
// The status as a status read computes it, without releasing the interrupt.
uint8_t acia_status_value(void);
void acia_set_alarm_tx(uint64_t clk);
void acia_unset_alarm_tx(void);
void acia_set_alarm_rx(uint64_t clk);
void acia_unset_alarm_rx(void);
// Whether the host device is kept open through DTR changes (IP232).
bool acia_device_is_ip232(void);
void acia_alarms_init(void);
