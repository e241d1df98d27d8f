// One ATA or ATAPI device behind the sixteen registers of an IDE channel: a
// hard disk, a CompactFlash card, an ATAPI removable disk or a CD/DVD drive on
// a host image file. The task file, the 16-bit data port, the ATA and ATAPI
// commands the cartridge software uses, IDENTIFY, CHS and LBA addressing with
// geometry translation, power management and the mechanical delays as busy
// time on alarms of the main CPU.
//
// An owner creates one record per drive (master and slave of a channel),
// passes every register write to both and chains reads through both (the
// value one drive returns is the bus value of the other).
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/core/log.h"

struct alarm_s;
struct snapshot_s;

enum ata_drive_type_t {
    ATA_DRIVE_NONE = 0,
    ATA_DRIVE_HDD = 1,
    ATA_DRIVE_FDD = 2,  // ATAPI removable disk
    ATA_DRIVE_CD = 3,   // ATAPI CD/DVD, read-only
    ATA_DRIVE_CF = 4,
};

struct ata_drive_geometry_t {
    int cylinders;
    int heads;
    int sectors;
    int size;  // total sectors
};

typedef struct ata_drive_s {
    uint8_t error;
    uint8_t features;
    uint8_t sector_count;
    uint8_t remaining;  // sectors left in the transfer, modulo 256
    uint8_t lba_low;
    uint16_t cylinder;
    uint8_t head;
    int lba_mode;
    int selected;
    int spare_bits;
    uint8_t device_control;
    uint8_t command;  // 0 none, 8 signature, 0xe6 sleeping, else the data phase's command
    uint8_t power;    // 0 standby, 0x80 idle, 0xff active
    uint8_t packet[12];
    int position;  // next data byte; the sector size when nothing is pending
    uint8_t *buffer;
    FILE *file;
    char *filename;
    char *name;
    ata_drive_geometry_t geometry;
    int cur_cylinders, cur_heads, cur_sectors;
    int drive_number;
    int read_only;
    int media_changed;
    int locked;
    int write_cache;
    int look_ahead;
    int type;
    int busy;  // bit 0 spindle, bit 1 head seek, bit 2 software reset held
    int head_position;
    int standby_countdown;
    int standby_timer;
    struct alarm_s *spindle_alarm;
    struct alarm_s *head_alarm;
    struct alarm_s *standby_alarm;
    log_t log;
    int sector_size;
    int atapi;
    int lba_supported;
    int pm_supported;
    int wb_supported;
    int rb_supported;
    int flush_supported;
    uint64_t seek_time;
    uint64_t spinup_time;
    uint64_t spindown_time;
    uint64_t cycles_per_second;
} ata_drive_t;

ata_drive_t *ata_drive_new(int number);
// The owner detaches the image first.
void ata_drive_destroy(ata_drive_t *drv);
void ata_update_timing(ata_drive_t *drv, uint64_t cycles_per_second);

void ata_image_attach(ata_drive_t *drv, const char *filename, int type, ata_drive_geometry_t geometry);
// 1 (nothing done) when the type differs or the medium is locked; else 0.
int ata_image_change(ata_drive_t *drv, const char *filename, int type, ata_drive_geometry_t geometry);
void ata_image_detach(ata_drive_t *drv);

uint16_t ata_register_read(ata_drive_t *drv, uint8_t addr, uint16_t bus);
uint16_t ata_register_peek(ata_drive_t *drv, uint8_t addr);
void ata_register_store(ata_drive_t *drv, uint8_t addr, uint16_t value);
int ata_register_dump(ata_drive_t *drv);

int ata_snapshot_write(ata_drive_t *drv, struct snapshot_s *s);
int ata_snapshot_read(ata_drive_t *drv, struct snapshot_s *s);
