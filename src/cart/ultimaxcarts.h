// Ultimax utility cartridges: EXOS (a replacement KERNAL at $E000) and MAX
// Basic (ROM at $8000 and $E000 with 2 KiB of RAM at $0800); and the Zaxxon
// game cartridge, whose ROMH bank follows the last ROML read.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

#define ULTIMAXCART_ENTRIES(prefix)                                  \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart); \
    int prefix##_crt_attach(FILE *fd, uint8_t *rawcart);             \
    void prefix##_attach_setup(const uint8_t *rawcart);              \
    void prefix##_config_init(void);                                 \
    void prefix##_detach(void);                                      \
    int prefix##_snapshot_write_module(struct snapshot_s *s);        \
    int prefix##_snapshot_read_module(struct snapshot_s *s);

ULTIMAXCART_ENTRIES(exos)
ULTIMAXCART_ENTRIES(maxbasic)
ULTIMAXCART_ENTRIES(zaxxon)

#undef ULTIMAXCART_ENTRIES

uint8_t exos_romh_peek(uint16_t addr);
uint8_t maxbasic_0800_read(uint16_t addr);
void maxbasic_0800_store(uint16_t addr, uint8_t value);
void maxbasic_powerup(void);
uint8_t zaxxon_roml_read(uint16_t addr);

// MultiMAX: 64 banks of 16 KiB in Ultimax mode and 2 KiB of RAM at $0800
// once its register is locked.
int multimax_bin_attach(const char *filename, uint8_t *rawcart);
int multimax_crt_attach(FILE *fd, uint8_t *rawcart);
void multimax_attach_setup(const uint8_t *rawcart);
void multimax_config_init(void);
void multimax_detach(void);
void multimax_powerup(void);
int multimax_snapshot_write_module(struct snapshot_s *s);
int multimax_snapshot_read_module(struct snapshot_s *s);
int multimax_dump(void);
uint8_t multimax_roml_read(uint16_t addr);
uint8_t multimax_romh_read(uint16_t addr);
uint8_t multimax_0800_read(uint16_t addr);
void multimax_0800_store(uint16_t addr, uint8_t value);

// Pagefox: 64 KiB of ROM in 16 KiB banks and 32 KiB of RAM of its own.
int pagefox_bin_attach(const char *filename, uint8_t *rawcart);
int pagefox_crt_attach(FILE *fd, uint8_t *rawcart);
void pagefox_attach_setup(const uint8_t *rawcart);
void pagefox_config_init(void);
void pagefox_detach(void);
void pagefox_powerup(void);
int pagefox_snapshot_write_module(struct snapshot_s *s);
int pagefox_snapshot_read_module(struct snapshot_s *s);
int pagefox_dump(void);
uint8_t pagefox_roml_read(uint16_t addr);
uint8_t pagefox_romh_read(uint16_t addr);
// Stores to $8000-$BFFF also land in the RAM while it is selected.
void pagefox_ram_watch(uint16_t addr, uint8_t value);

// Profi-DOS: a KERNAL patch in Ultimax mode that shows its ROM only after a
// marked read sequence.
int profidos_bin_attach(const char *filename, uint8_t *rawcart);
int profidos_crt_attach(FILE *fd, uint8_t *rawcart);
void profidos_attach_setup(const uint8_t *rawcart);
void profidos_config_init(void);
void profidos_reset(void);
void profidos_detach(void);
int profidos_snapshot_write_module(struct snapshot_s *s);
int profidos_snapshot_read_module(struct snapshot_s *s);
int profidos_dump(void);
uint8_t profidos_romh_read(uint16_t addr);
uint8_t profidos_peek(uint16_t addr);

// Partner 64: a monitor with 8 KiB of RAM at $A000 in Ultimax mode.
int partner64_bin_attach(const char *filename, uint8_t *rawcart);
int partner64_crt_attach(FILE *fd, uint8_t *rawcart);
void partner64_attach_setup(const uint8_t *rawcart);
void partner64_config_init(void);
void partner64_detach(void);
void partner64_powerup(void);
int partner64_snapshot_write_module(struct snapshot_s *s);
int partner64_snapshot_read_module(struct snapshot_s *s);
uint8_t partner64_a000_read(uint16_t addr);
void partner64_a000_store(uint16_t addr, uint8_t value);
