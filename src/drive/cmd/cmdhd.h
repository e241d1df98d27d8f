// The CMD HD hard-disk drive (drive type 4844): a 65C02 with 64 KiB RAM and a
// 16 KiB boot ROM, VIA10 on the serial bus and the fast-serial line, VIA9 as
// the SCSI host interface, an 8255 PPI (the CMD parallel bus, the front-panel
// buttons, the memory and SCSI control lines) and a 72421 clock. Its disks
// are SCSI targets: the attached DHD is target 0, LUN 0; files beside it
// named like it with "S" and two digits (target, LUN) in place of the "DHD"
// extension are the others. The HDDOS is not in the ROM: the boot ROM loads it
// from the disk, and an empty disk starts the drive in installation mode.
#pragma once

#include <cstdint>

struct alarm_s;
struct disk_image_s;
struct drive_unit_context_s;
struct i8255a_state_s;
struct rtc_72421_s;
struct scsi_context_s;
struct snapshot_s;
struct via_context_s;

typedef struct cmdhd_context_s {
    char *name;                          // "CMDHD%u" with the unit index
    struct drive_unit_context_s *unit;
    struct via_context_s *via9;          // SCSI interface
    struct via_context_s *via10;         // serial bus
    struct scsi_context_s *scsi;
    struct rtc_72421_s *rtc;
    uint8_t control;                     // latch at $8F00-$8FFF
    uint32_t image_blocks;               // 512-byte blocks of the DHD; 0 without one
    int32_t boot_block;                  // start of the system area; -1 none
    struct alarm_s *exec_alarm;          // releases the front-panel buttons
    struct disk_image_s *image;
    struct i8255a_state_s *ppi;
    uint8_t ppi_in[3];
    uint8_t ppi_out[3];
    uint8_t scsi_pb3;
    uint8_t strobe_latch;                // kept by the parallel bus while running
    uint8_t attach_count;
} cmdhd_context_t;

void cmdhd_setup_context(struct drive_unit_context_s *unit);
void cmdhd_init(struct drive_unit_context_s *unit);
void cmdhd_reset(cmdhd_context_t *hd);
void cmdhd_shutdown(cmdhd_context_t *hd);

// Unit number 8-11: 0 when the CMD HD took (or let go of) the image, -1 when
// the image or the unit is not its own.
int cmdhd_attach_image(struct disk_image_s *image, unsigned int unit);
int cmdhd_detach_image(struct disk_image_s *image, unsigned int unit);
// "Drive%iFixedSize" in blocks; 0 takes the size from the file.
int cmdhd_set_fixed_size(uint32_t blocks, unsigned int unit);

int cmdhd_snapshot_write(cmdhd_context_t *hd, struct snapshot_s *s);
int cmdhd_snapshot_read(cmdhd_context_t *hd, struct snapshot_s *s);

// Memory handlers of pages $40-$FF.
void cmdhd_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
uint8_t cmdhd_read(struct drive_unit_context_s *unit, uint16_t addr);
