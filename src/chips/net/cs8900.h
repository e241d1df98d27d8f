// CS8900a revision D Ethernet controller in 8-bit I/O mode, as the 64 sees it
// through its 16-byte window: receive/transmit data ports (0, 2), TxCMD (4),
// TxLength (6), the interrupt status queue (8), the PacketPage pointer (0xA)
// and data ports (0xC, 0xE); an odd address is the high byte of its pair.
// One chip, held in module state; its buffers exist only while it is active
// (cs8900_activate .. cs8900_deactivate). Frames go through the raw Ethernet
// layer: reading RxEvent polls the driver. No interrupts, no timing, no
// snapshot.
#pragma once

#include <cstdint>

int cs8900_init(void);
// 0 on success (the chip is reset); -2 when the driver cannot open the
// interface, -1 when memory runs out. Both leave the chip inactive.
int cs8900_activate(const char *interface_name);
int cs8900_deactivate(void);
void cs8900_shutdown(void);
void cs8900_reset(void);
bool cs8900_is_active(void);

// The 64's accesses (address 0-15). A read may consume received data and
// poll the driver; cs8900_peek gives the same byte without either.
uint8_t cs8900_read(uint16_t address);
uint8_t cs8900_peek(uint16_t address);
void cs8900_store(uint16_t address, uint8_t value);
int cs8900_dump(void);

// The destination filter (also the raw Ethernet layer's accept function).
int cs8900_should_accept(const uint8_t *frame, int length, int *hashed, int *hash_index,
                         int *correct_mac, int *broadcast, int *multicast);
