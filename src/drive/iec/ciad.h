// The CIAs of the drives: the 1570/1571's 6526 (fast serial on its shift
// register, the standard parallel cable on port B), the 1573's MOS5710 (the
// serial port and part of the interrupt and control registers only) and the
// 1581's 6526 (IEC lines, fast serial, side and motor of the mechanism, the
// LED, the device-number jumpers, disk change and write protect).
//
// Life cycle per unit: cia1571_setup_context and cia1581_setup_context once
// at start-up (the contexts live in the unit: cia_1571, cia_1581), then
// cia1571_init and cia1581_init with the unit CPU's alarms, interrupts, bus
// value and read-modify-write flag. The memory maps place the windows at
// $4000. The 1581's CIA drives the unit's IEC lines itself; what it drives
// of the floppy controller goes through the hooks the controller fills with
// ciad1581_set_hooks.
#pragma once

#include <cstdint>

struct alarm_context_s;
struct cia_context_s;
struct drive_unit_context_s;
struct interrupt_status_s;

// What the 1581's CIA drives of its floppy controller.
typedef struct ciad1581_hooks_s {
    void (*set_side)(unsigned int dnr, int side);     // the controller's side
    void (*set_motor)(unsigned int dnr, int on);      // the controller's motor
    int (*disk_change)(unsigned int dnr);             // 1 after a disk change
} ciad1581_hooks_t;

void ciad1581_set_hooks(const ciad1581_hooks_t *hooks);

void cia1571_setup_context(struct drive_unit_context_s *unit);
void cia1581_setup_context(struct drive_unit_context_s *unit);
void cia1571_init(struct drive_unit_context_s *unit, struct alarm_context_s *alarms,
                  struct interrupt_status_s *irq, uint8_t *bus_value, int *rmw_flag);
void cia1581_init(struct drive_unit_context_s *unit, struct alarm_context_s *alarms,
                  struct interrupt_status_s *irq, uint8_t *bus_value, int *rmw_flag);
void cia1571_shutdown(struct drive_unit_context_s *unit);
void cia1581_shutdown(struct drive_unit_context_s *unit);

// Register windows (the address's low bits pick the register).
void cia1571_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t byte);
uint8_t cia1571_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t cia1571_peek(struct drive_unit_context_s *unit, uint16_t addr);
void cia1581_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t byte);
uint8_t cia1581_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t cia1581_peek(struct drive_unit_context_s *unit, uint16_t addr);
// The 1573's MOS5710 over the 32 bytes $4000-$401F (uses the 1571 context).
void mos5710_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t byte);
uint8_t mos5710_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t mos5710_peek(struct drive_unit_context_s *unit, uint16_t addr);
int cia1571_dump(struct drive_unit_context_s *unit);
int cia1581_dump(struct drive_unit_context_s *unit);
