// The Ethernet cartridge (TFE, RR-Net and their kin, cartridge id -116): the
// CS8900a in a 16-byte window of I/O-1 or I/O-2 ("ETHERNETCARTBase"). In TFE
// mode the controller's I/O space appears in order; in RR-Net mode its two
// halves are swapped and the first two bytes are not the controller's.
// Switched on by "ETHERNETCART_ACTIVE" ("-ethernetcart", "-tfe", "-rrnet").
#pragma once

#include <cstdint>

struct snapshot_s;

constexpr int CARTRIDGE_ETHERNET = -116;

int ethernetcart_resources_init(void);
int ethernetcart_cmdline_options_init(void);
void ethernetcart_resources_shutdown(void);
// Also initialises the CS8900a's owner, whether or not the cartridge is on.
void ethernetcart_init(void);
void ethernetcart_reset(void);
int ethernetcart_cart_enabled(void);
int ethernetcart_enable(void);
int ethernetcart_disable(void);
void ethernetcart_detach(void);
// Snapshots are refused while the cartridge is on.
int ethernetcart_snapshot_write_module(struct snapshot_s *s);
int ethernetcart_snapshot_read_module(struct snapshot_s *s);
