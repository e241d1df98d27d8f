// Byte-wide JEDEC NOR flash chips (the 29F040 family and its relatives):
// unlock sequence, autoselect, byte program, chip erase, sector erase with
// suspend and resume, and the status bits a program polls while the chip is
// busy (DQ7 data polling, DQ6 toggle, DQ5 error, DQ3 erase timer). The owner
// keeps the array, routes its ROM-area accesses here and writes the array
// back to its image while `dirty` is set (clearing it itself).
#pragma once

#include <cstdint>

struct alarm_context_s;
struct alarm_s;
struct snapshot_s;

enum flash040_type_t {
    FLASH040_TYPE_NORMAL = 0,          // 29F040, 512 KiB, unlock at $5555/$2AAA
    FLASH040_TYPE_B = 1,               // 29F040B, 512 KiB, unlock at $555/$2AA
    FLASH040_TYPE_010 = 2,             // 29F010, 128 KiB in 16 KiB sectors
    FLASH040_TYPE_032B_A0_1_SWAP = 3,  // 29F032B wired with A0 and A1 swapped, 4 MiB
    FLASH040_TYPE_064 = 4,             // 8 MiB, device id at address 2
    FLASH040_TYPE_NUM
};

enum flash040_state_t {
    FLASH040_STATE_READ = 0,
    FLASH040_STATE_MAGIC_1,
    FLASH040_STATE_MAGIC_2,
    FLASH040_STATE_AUTOSELECT,
    FLASH040_STATE_BYTE_PROGRAM,
    FLASH040_STATE_BYTE_PROGRAM_ERROR,
    FLASH040_STATE_SECTOR_ERASE_MAGIC_1,
    FLASH040_STATE_SECTOR_ERASE_MAGIC_2,
    FLASH040_STATE_SECTOR_ERASE_SELECT,
    FLASH040_STATE_CHIP_ERASE,
    FLASH040_STATE_SECTOR_ERASE,
    FLASH040_STATE_SECTOR_ERASE_TIMEOUT,
    FLASH040_STATE_SECTOR_ERASE_SUSPEND,
    FLASH040_STATE_NUM
};

// One bit per sector (sector n: byte n / 8, bit n % 8); 128 sectors for the
// 8 MiB chip.
#define FLASH040_ERASE_MASK_SIZE 16

typedef struct flash040_context_s {
    uint8_t *data;
    int state;
    int base_state;
    uint8_t program_byte;
    uint8_t erase_mask[FLASH040_ERASE_MASK_SIZE];
    int dirty;
    int type;
    uint8_t last_read;
    struct alarm_s *alarm;
} flash040_context_t;

// The same machine at fixed constants: a 1 MiB chip in byte mode with 16
// sectors of 64 KiB, unlock at $AAA/$555 of the low 12 address bits. The type
// is kept but not consulted.
typedef struct flash800_context_s {
    uint8_t *data;
    int state;
    int base_state;
    uint8_t program_byte;
    uint8_t erase_mask[FLASH040_ERASE_MASK_SIZE];
    int dirty;
    int type;
    uint8_t last_read;
    struct alarm_s *alarm;
} flash800_context_t;

// The alarm is created in the given context and runs on the main CPU clock.
void flash040core_init(flash040_context_t *flash040_context, struct alarm_context_s *alarm_context,
                       int type, uint8_t *data);
void flash040core_reset(flash040_context_t *flash040_context);
// Frees the alarm.
void flash040core_shutdown(flash040_context_t *flash040_context);
void flash040core_store(flash040_context_t *flash040_context, uint32_t addr, uint8_t byte);
uint8_t flash040core_read(flash040_context_t *flash040_context, uint32_t addr);
// Module (version 2.0) named by the owner; 0 or -1.
int flash040core_snapshot_write(struct snapshot_s *s, flash040_context_t *flash040_context,
                                const char *name);
int flash040core_snapshot_read(struct snapshot_s *s, flash040_context_t *flash040_context,
                               const char *name);

void flash800core_init(flash800_context_t *flash800_context, struct alarm_context_s *alarm_context,
                       int type, uint8_t *data);
void flash800core_reset(flash800_context_t *flash800_context);
void flash800core_shutdown(flash800_context_t *flash800_context);
void flash800core_store(flash800_context_t *flash800_context, uint32_t addr, uint8_t byte);
uint8_t flash800core_read(flash800_context_t *flash800_context, uint32_t addr);
int flash800core_snapshot_write(struct snapshot_s *s, flash800_context_t *flash800_context,
                                const char *name);
int flash800core_snapshot_read(struct snapshot_s *s, flash800_context_t *flash800_context,
                               const char *name);
