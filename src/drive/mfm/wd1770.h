// The WD1770 floppy disk controller of the 1570/1571 family and the 1581:
// four registers, a command engine run lazily up to the drive clock, and the
// MFM mechanism it reads and writes byte by byte.
#pragma once

#include <cstdint>
#include <string>

struct disk_image_s;
struct drive_unit_context_s;
struct fd_drive_s;
struct snapshot_s;

typedef struct wd1770_s {
    std::string name;     // "WD1770%u"
    uint8_t data;
    uint8_t track;
    uint8_t sector;
    uint8_t status;
    uint8_t command;      // 0 when no command is active
    uint16_t crc;
    int cmd;              // the active command's code
    int type;             // 0 idle, 1-4, -1 after a Type I command
    struct fd_drive_s *fdd;
    int step;             // micro-step of the engine
    int count;
    int aux;
    int direction;        // 1 inwards
    int clock_mult;       // drive cycles per microsecond
    uint64_t last_clock;
    uint64_t *clock;
    uint8_t intrq;
    uint8_t fm;
    uint8_t mark_seen;
    uint8_t step_table;   // 0 WD1770, 1 WD1772
    uint8_t id_field[6];  // the ID field being read
} wd1770_t;

// Status bits.
#define WD1770_BUSY 0x01
#define WD1770_DRQ 0x02
#define WD1770_INDEX 0x02
#define WD1770_LOST 0x04
#define WD1770_TRACK0 0x04
#define WD1770_CRC 0x08
#define WD1770_RNF 0x10
#define WD1770_SPINUP 0x20
#define WD1770_RECTYPE 0x20
#define WD1770_WPROT 0x40
#define WD1770_MOTOR 0x80

void wd1770_init(struct drive_unit_context_s *unit);
void wd1770_shutdown(wd1770_t *wd);
void wd1770_reset(wd1770_t *wd);
void wd1770_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
uint8_t wd1770_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t wd1770_peek(struct drive_unit_context_s *unit, uint16_t addr);
void wd1770_set_side(struct drive_unit_context_s *unit, int side);
void wd1770_set_motor(struct drive_unit_context_s *unit, int on);
int wd1770_disk_change(struct drive_unit_context_s *unit);
int wd1770_attach_image(struct disk_image_s *image, unsigned int unit);
int wd1770_detach_image(struct disk_image_s *image, unsigned int unit);
int wd1770_dump(struct drive_unit_context_s *unit, uint16_t addr);
int wd1770_snapshot_write_module(wd1770_t *wd, struct snapshot_s *s);
int wd1770_snapshot_read_module(wd1770_t *wd, struct snapshot_s *s);
