// Serial (SPI) NOR flash of the EN25QH128A kind, 2 to 16 MiB, driven bit by
// bit: page program, read data, read status, write enable, identification and
// 64 KiB block erase. The array belongs to the owner, who writes it back.
#pragma once

#include <cstddef>
#include <cstdint>

struct snapshot_s;

void spi_flash_set_image(uint8_t *data, uint32_t size);
// Chip select is active low.
void spi_flash_write_select(int level);
void spi_flash_write_clock(int level);
void spi_flash_write_data(int level);
int spi_flash_read_data(void);

// The module carries 16 MiB of array: a smaller array is padded with $FF.
int spi_flash_snapshot_write(struct snapshot_s *s);
int spi_flash_snapshot_read(struct snapshot_s *s);
