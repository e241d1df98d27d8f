// Shared steps of the ATA core: addressing, sector transfers, power modes and
// the type constants.
#pragma once

#include "chips/storage/ata.h"

namespace ata {

constexpr int MAX_SECTOR_SIZE = 2048;
constexpr uint16_t ATAPI_SIGNATURE = 0xeb14;

// Error register values.
constexpr uint8_t ERR_NONE = 0x01;
constexpr uint8_t ERR_ABORT = 0x04;
constexpr uint8_t ERR_ID_NOT_FOUND = 0x10;
constexpr uint8_t ERR_MEDIA = 0x44;
constexpr uint8_t ERR_NO_MEDIUM = 0x24;
constexpr uint8_t ERR_RANGE = 0x54;
constexpr uint8_t ERR_CHANGED = 0x64;
constexpr uint8_t ERR_WRITE_PROTECT = 0x74;
constexpr uint8_t ERR_BAD_OPCODE = 0xb4;

constexpr uint8_t POWER_STANDBY = 0x00;
constexpr uint8_t POWER_IDLE = 0x80;
constexpr uint8_t POWER_ACTIVE = 0xff;

void set_power_mode(ata_drive_t *drv, uint8_t mode);
// The drive's type constants and times for its clock rate.
void apply_type(ata_drive_t *drv, int type);
// Whether a medium of the type is read-only in itself (a CD).
int type_read_only(int type);
// The reset signature in the task file.
void signature(ata_drive_t *drv);
void end_transfer(ata_drive_t *drv);
// false when the command failed (error set, command ended).
bool seek(ata_drive_t *drv, int64_t address);
int64_t sector_address(const ata_drive_t *drv);
bool read_sector(ata_drive_t *drv);
bool write_sector(ata_drive_t *drv);
bool flush_image(ata_drive_t *drv);
void fail(ata_drive_t *drv, uint8_t error);
void identify(ata_drive_t *drv);
// The HDD and CF geometry for a size whose given geometry does not fit CHS.
ata_drive_geometry_t translate_geometry(ata_drive_geometry_t g);
void ata_command(ata_drive_t *drv, uint8_t cmd);
void atapi_command(ata_drive_t *drv, uint8_t cmd);
void run_packet(ata_drive_t *drv);

}  // namespace ata
