// The CS8900a's owner: lets one device at a time (the Ethernet cartridge, the
// RR-Net MK3, the RR-Net clock-port module) hold the controller, opens and
// closes the host interface ("ETHERNET_INTERFACE", "-ethernetioif") and
// forwards register accesses (I/O-space offsets 0-15; users with another
// wiring translate first). A device registers its I/O only after
// cs8900io_enable succeeded. "ETHERNET_DISABLED" is 1 after the interface
// failed to open, until its name changes: then every access reads 0.
#pragma once

#include <cstdint>

int cs8900io_resources_init(void);
int cs8900io_cmdline_options_init(void);
void cs8900io_resources_shutdown(void);
// Machine initialisation; opens the interface of an enable that came first.
void cs8900io_init(void);
// 0, or -1 when refused ("CS8900 already in use by %s." for a second holder).
int cs8900io_enable(const char *owner_name);
int cs8900io_disable(void);
void cs8900io_reset(void);
void cs8900io_store(uint16_t reg, uint8_t value);
uint8_t cs8900io_read(uint16_t reg);
// Without consuming received data or polling the driver.
uint8_t cs8900io_peek(uint16_t reg);
int cs8900io_dump(void);
// The holder's name, null when nobody holds the controller.
const char *cs8900io_owner(void);
