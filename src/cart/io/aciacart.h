// The ACIA RS-232 cartridge: a 6551 ACIA at $DE00 or $DF00 as a plain ACIA,
// a Swiftlink (doubled clock) or a Turbo232 (doubled clock and an enhanced
// speed register at base + 7), on one of the four RS232 host devices, with
// its interrupt on the NMI or the IRQ line; enabled by "Acia1Enable"
// (cartridge id -117).
#pragma once

struct snapshot_s;

int aciacart_resources_init(void);
int aciacart_cmdline_options_init(void);
void aciacart_resources_shutdown(void);
// Makes the interrupt source and the alarms in the main CPU's context.
void aciacart_init(void);
void aciacart_reset(void);
int aciacart_cart_enabled(void);
int aciacart_enable(void);
int aciacart_disable(void);
void aciacart_detach(void);
int aciacart_snapshot_write_module(struct snapshot_s *s);
int aciacart_snapshot_read_module(struct snapshot_s *s);
