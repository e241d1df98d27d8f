// The tapecart (tape-port device id 6): a 2 MiB W25Q serial flash, a fast
// loader and a file name, held on the host in a TCRT image that is written
// back when the memory changed. The flash operations below are what the
// tapecart's commands do; the command protocol on the tape lines is not
// built yet, so the device answers nothing on the lines.
#pragma once

#include <cstddef>
#include <cstdint>

#define TAPECART_FLASH_SIZE 0x200000
#define TAPECART_LOADER_SIZE 171
#define TAPECART_FILENAME_SIZE 16
#define TCRT_HEADER_SIZE 216

typedef struct tapecart_memory_s {
    uint8_t *flash;  // TAPECART_FLASH_SIZE bytes, erased bytes are $FF
    uint8_t loader[TAPECART_LOADER_SIZE];
    uint8_t filename[TAPECART_FILENAME_SIZE];
    uint16_t data_offset;
    uint16_t data_length;
    uint16_t call_address;
    int changed;
} tapecart_memory_t;

int tapecart_resources_init(void);
int tapecart_cmdline_options_init(void);
void tapecart_resources_shutdown(void);

// 1 on success, 0 on failure (logged).
int tcrt_load(const char *filename, tapecart_memory_t *tcmem);
// Written to a new file beside it and put in place: a failure keeps the old file.
int tcrt_save(const char *filename, const tapecart_memory_t *tcmem);
int tcrt_probe(const char *filename);
// Writes the memory to the attached file now: 0, or -1.
int tapecart_flush_tcrt(void);
// The memory while the device is enabled, else NULL.
tapecart_memory_t *tapecart_get_memory(void);
void tapecart_blank_memory(tapecart_memory_t *tcmem);

// The flash operations of the commands ($10-$16, $22, $23, $40, $41).
// Out-of-range addresses are logged and the operation runs at address 0.
uint32_t tapecart_flash_read_address(uint32_t address, uint16_t length);
// A write of `length` bytes ($12): the address it programs, the request
// logged once (out of range, its size, a length of 0).
uint32_t tapecart_flash_write_address(uint32_t address, uint16_t length);
// Programs bytes from a checked address: only erased bytes take a value.
void tapecart_flash_program(uint32_t address, const uint8_t *data, uint16_t length);
// Both steps at once.
void tapecart_flash_write(uint32_t address, const uint8_t *data, uint16_t length);
void tapecart_flash_erase_64k(uint32_t address);
void tapecart_flash_erase_4k(uint32_t address);
uint32_t tapecart_flash_crc32(uint32_t address, uint32_t length);
void tapecart_write_loader(const uint8_t *loader);
void tapecart_write_loadinfo(const uint8_t *info);  // 22 bytes
void tapecart_dir_setparams(const uint8_t *params);  // 7 bytes
// The lookup's reply: 0 and the entry's data bytes, or the single byte 1;
// `examined` (may be NULL) gets the number of entries compared.
size_t tapecart_dir_lookup(const uint8_t *name, uint8_t *reply, size_t reply_size, uint32_t *examined);
