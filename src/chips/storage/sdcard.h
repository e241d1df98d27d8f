// An MMC, SD or SDHC card in SPI mode at byte level: the owner hands over
// every byte the computer sends and asks for every byte the card returns.
// Blocks are read from and written to a host image file.
#pragma once

#include <cstdint>

enum { SDCARD_TYPE_AUTO = 0, SDCARD_TYPE_MMC = 1, SDCARD_TYPE_SD = 2, SDCARD_TYPE_SDHC = 3 };

void sdcard_write_byte(uint8_t value);
uint8_t sdcard_read_byte(void);

// 0, or 1 when no image could be opened (the card is then missing).
int sdcard_open_image(const char *path, int writable);
void sdcard_close_image(void);

int sdcard_is_card_missing(void);
int sdcard_is_writable(void);
int sdcard_is_busy(void);
int sdcard_get_spi_speed(void);
void sdcard_set_spi_speed(int speed);
int sdcard_get_card_select(void);
void sdcard_set_card_select(int select);
int sdcard_get_trigger_mode(void);
void sdcard_set_trigger_mode(int mode);
// Returns the previous type.
int sdcard_set_card_type(int type);
