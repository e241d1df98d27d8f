// ATA core: images, geometry translation, addressing and sector transfers.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "chips/storage/ata.h"
#include "chips/storage/ata_internal.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"

namespace ata {

namespace {

// Opens and closes a drive's image file and moves single sectors between it and drv->buffer. An
// attach chooses the open mode, then either swaps the medium of an ATAPI drive of the same type or
// resets the whole drive and fits an HDD or CF geometry into CHS. For a transfer, sector_address
// turns the packet or task file into a sector number and seek places the stream and the head
// there. read_sector and write_sector work at the stream's current place, so seek has to come
// first and repeated calls walk through consecutive sectors.
constexpr int64_t CHS_LIMIT = 16514064;  // 16383 x 16 x 63

// Tells whether a geometry has too many cylinders for its head count. Up to 1032192 sectors (1024
// x 16 x 63) the bound is 1024 cylinders. Above that it is 65535 with up to 4 heads, 32767 with up
// to 8 and 16383 with more.
bool too_tall(int64_t total, int64_t cylinders, int heads)
{
    if (total <= 1032192) {
        return cylinders > 1024;
    }
    return !(cylinders <= 65535 && heads <= 4) && cylinders >= 16384 && !(cylinders < 32768 && heads <= 8);
}

}  // namespace

// Factors the size into sectors and heads, and what is left becomes the cylinders. 16384 sectors
// give 32 sectors, then 16 heads, then 32 cylinders. Sizes above CHS_LIMIT are cut to it for the
// geometry, while g.size keeps the full count.
ata_drive_geometry_t translate_geometry(ata_drive_geometry_t g)
{
    int64_t limit = std::min<int64_t>(g.size, CHS_LIMIT);
    int64_t rest = limit;
    int heads = 1, sectors = 1;
    for (int n = 63; n >= 2 && rest > 1;) {
        // A factor that fits goes to the sectors first and to the heads second. n stays the same
        // after a hit, so a repeated factor is found again.
        if (rest % n == 0 && sectors * n <= 63) {
            sectors *= n;
            rest /= n;
        } else if (rest % n == 0 && heads * n <= 16) {
            heads *= n;
            rest /= n;
        } else {
            --n;
        }
    }
    int64_t cylinders = rest;
    // Sizes with few small factors end here. The prime 1000003 starts as 1000003/1/1, and raising
    // sectors to 63 and then heads to 16 gives 992 cylinders. The division rounds down, so the
    // last 67 sectors lie outside CHS but still count in g.size.
    while (too_tall(g.size, cylinders, heads) && (sectors < 63 || heads < 16)) {
        if (sectors < 63) {
            ++sectors;
        } else {
            ++heads;
        }
        cylinders = limit / (heads * sectors);
    }
    g.cylinders = int(cylinders);
    g.heads = heads;
    g.sectors = sectors;
    return g;
}

namespace {

// The bounds a given geometry must meet to be kept. Otherwise the attach replaces it through
// translate_geometry.
bool chs_fits(const ata_drive_geometry_t &g)
{
    return g.sectors >= 1 && g.sectors <= 63 && g.cylinders >= 0 && g.cylinders <= 65535 &&
           int64_t(g.cylinders) * g.heads * g.sectors <= CHS_LIMIT;
}

// An ATA failure with the address of the sector in the task file.
void report_address(ata_drive_t *drv, int64_t address)
{
    // The inverse of sector_address. In LBA mode 0x1234567 becomes head 1, cylinder 0x2345 and
    // lba_low 0x67. In CHS with 16 heads and 63 sectors, address 1100 becomes cylinder 1, head 1,
    // sector 30. With no current geometry the registers stay as they are, which avoids a division
    // by zero.
    if (drv->lba_mode && drv->lba_supported) {
        drv->head = uint8_t((address >> 24) & 0x0f);
        drv->cylinder = uint16_t(address >> 8);
        drv->lba_low = uint8_t(address);
    } else if (drv->cur_sectors > 0 && drv->cur_heads > 0) {
        drv->lba_low = uint8_t(address % drv->cur_sectors + 1);
        drv->head = uint8_t((address / drv->cur_sectors) % drv->cur_heads);
        drv->cylinder = uint16_t(address / drv->cur_sectors / drv->cur_heads);
    }
}

void fail_at(ata_drive_t *drv, uint8_t error)
{
    report_address(drv, drv->head_position);
    fail(drv, error);
}

}  // namespace

// The packet holds the address with its high byte first. It is joined as unsigned, so a set top
// bit gives a large positive number and not a negative one.
int64_t sector_address(const ata_drive_t *drv)
{
    if (drv->atapi) {
        return int64_t((uint32_t(drv->packet[2]) << 24) | (uint32_t(drv->packet[3]) << 16) |
                       (uint32_t(drv->packet[4]) << 8) | drv->packet[5]);
    }
    if (drv->lba_supported && drv->lba_mode) {
        return ((int64_t(drv->cylinder) << 8) & 0xffffff) | drv->lba_low | (int64_t(drv->head) << 24);
    }
    // Sectors count from 1. Sector 0 of cylinder 0, head 0 gives -1, which seek rejects.
    return (int64_t(drv->cylinder) * drv->cur_heads + drv->head) * drv->cur_sectors + drv->lba_low - 1;
}

bool seek(ata_drive_t *drv, int64_t address)
{
    if (drv->file == nullptr) {
        fail(drv, drv->atapi ? ERR_NO_MEDIUM : ERR_ABORT);
        return false;
    }
    if (address < 0 || address >= drv->geometry.size) {
        fail(drv, drv->atapi ? ERR_RANGE : ERR_ID_NOT_FOUND);
        return false;
    }
    // Bit 2 of busy marks the moving head and goes together with head_alarm. The snapshot code
    // relies on that pairing.
    drv->busy |= 2;
    uint64_t distance = uint64_t(std::llabs(address - drv->head_position));
    // The travel time is the share of the disk crossed, so half the disk costs half of seek_time.
    // The range check above ensures that the size is at least 1 here, and head_position must still
    // hold the old place.
    alarm_set(drv->head_alarm, maincpu_clock + distance * drv->seek_time / uint64_t(drv->geometry.size));
    set_power_mode(drv, POWER_ACTIVE);
    // Repositioning also meets the C rule for streams opened for update, which need it between
    // reading and writing.
    if (fseeko(drv->file, off_t(address) * drv->sector_size, SEEK_SET) != 0) {
        fail(drv, drv->atapi ? ERR_RANGE : ERR_ID_NOT_FOUND);
        return false;
    }
    drv->head_position = int(address);
    return true;
}

bool read_sector(ata_drive_t *drv)
{
    // A position at the sector's end means that the buffer holds nothing to deliver. It goes back
    // to 0 only after a good read.
    drv->position = drv->sector_size;
    drv->error = 0;
    // A changed medium is reported once. The flag is cleared with the report, so the next attempt
    // goes through.
    if (drv->atapi && drv->media_changed) {
        drv->media_changed = 0;
        fail(drv, ERR_CHANGED);
        return false;
    }
    if (drv->file == nullptr) {
        if (drv->atapi) {
            fail(drv, ERR_NO_MEDIUM);
        } else {
            fail_at(drv, ERR_ABORT);
        }
        return false;
    }
    size_t n = fread(drv->buffer, 1, size_t(drv->sector_size), drv->file);
    if (n < size_t(drv->sector_size)) {
        if (ferror(drv->file)) {
            // The stream's error flag is sticky. Left set, it would make a later short read at the
            // end of the image look like a media error.
            clearerr(drv->file);
            if (drv->atapi) {
                fail(drv, ERR_RANGE);
            } else {
                fail_at(drv, ERR_MEDIA);
            }
            return false;
        }
        std::memset(drv->buffer + n, 0, size_t(drv->sector_size) - n);  // past the end of the image
        clearerr(drv->file);
    }
    drv->head_position++;
    drv->position = 0;
    return true;
}

bool flush_image(ata_drive_t *drv)
{
    return drv->file != nullptr && fflush(drv->file) == 0;
}

bool write_sector(ata_drive_t *drv)
{
    drv->position = drv->sector_size;
    drv->error = 0;
    if (drv->atapi && drv->media_changed) {
        drv->media_changed = 0;
        fail(drv, ERR_CHANGED);
        return false;
    }
    // Both error codes are set as a pair, and a nonzero atapi_error also serves as the sign of
    // failure for ATA drives.
    uint8_t atapi_error = 0, ata_error = 0;
    if (drv->file == nullptr) {
        atapi_error = ERR_NO_MEDIUM;
        ata_error = ERR_ABORT;
    } else if (drv->read_only) {
        atapi_error = ERR_WRITE_PROTECT;
        ata_error = ERR_MEDIA;
    } else if (fwrite(drv->buffer, 1, size_t(drv->sector_size), drv->file) != size_t(drv->sector_size)) {
        clearerr(drv->file);
        atapi_error = ERR_RANGE;
        ata_error = ERR_MEDIA;
    } else {
        drv->head_position++;
        // With the write cache off, a sector counts as written only once the stream's buffer has
        // been flushed.
        if (!drv->write_cache && !flush_image(drv)) {
            atapi_error = ERR_RANGE;
            ata_error = ERR_MEDIA;
        }
    }
    if (atapi_error) {
        if (drv->atapi) {
            fail(drv, atapi_error);
        } else {
            fail_at(drv, ata_error);
        }
        return false;
    }
    return true;
}

}  // namespace ata

using namespace ata;

// Closes the image but keeps filename and type.
void ata_image_detach(ata_drive_t *drv)
{
    if (drv->file != nullptr) {
        fclose(drv->file);
        drv->file = nullptr;
        log_message(drv->log, "Detached.");
    }
}

void ata_image_attach(ata_drive_t *drv, const char *filename, int type, ata_drive_geometry_t geometry)
{
    if (drv->file != nullptr) {
        fclose(drv->file);
        drv->file = nullptr;
    }
    // The caller may pass drv->filename itself, so an equal pointer or equal text must not reach
    // the lib_free.
    if (filename != drv->filename && (drv->filename == nullptr || filename == nullptr ||
                                      std::strcmp(filename, drv->filename) != 0)) {
        lib_free(drv->filename);
        drv->filename = filename ? lib_strdup(filename) : nullptr;
    }
    drv->geometry = geometry;
    if (type < ATA_DRIVE_NONE || type > ATA_DRIVE_CF) {
        type = ATA_DRIVE_NONE;
    }
    int sector_size = type == ATA_DRIVE_CD ? 2048 : 512;
    bool opened_read_only = false;
    if (type != ATA_DRIVE_NONE && drv->filename != nullptr && *drv->filename) {
        if (type != ATA_DRIVE_CD) {
            // The update open is tried only after util_fopen_regular has accepted the file. Mode
            // rb+ needs an existing file and does not truncate it.
            FILE *probe = util_fopen_regular(drv->filename, "rb");
            if (probe != nullptr) {
                fclose(probe);
                drv->file = fopen(drv->filename, "rb+");
            }
        }
        // Reached by CDs and by files that refuse the update mode.
        if (drv->file == nullptr) {
            drv->file = util_fopen_regular(drv->filename, "rb");
            opened_read_only = drv->file != nullptr;
        }
        if (drv->geometry.size < 1) {
            // 256 x 4 x 16 is 16384 sectors, which is 8 MiB at 512 bytes and 32 MiB at 2048.
            drv->geometry = {256, 4, 16, 16384};
            drv->lba_supported = 1;
            log_warning(drv->log, "Image size invalid, using default %d MiB.", 16384 / (1048576 / sector_size));
        }
    }
    bool atapi_type = type == ATA_DRIVE_FDD || type == ATA_DRIVE_CD;
    // Compares with the type from before the attach. A medium swap keeps power mode, registers and
    // timers, while a different type gets the full reset below.
    if (atapi_type && drv->type == type) {
        drv->media_changed = 1;
        // each medium brings its own write protection (an unwritable file's below)
        drv->read_only = type_read_only(type);
    } else {
        drv->write_cache = drv->look_ahead = 0;
        drv->power = POWER_STANDBY;
        drv->media_changed = 1;
        drv->standby_timer = 0;
        drv->busy = 0;
        drv->head_position = 0;
        drv->device_control = 0;
        drv->command = 0;
        drv->lba_supported = drv->pm_supported = drv->wb_supported = drv->rb_supported =
            drv->flush_supported = 1;
        apply_type(drv, type);
        if ((type == ATA_DRIVE_HDD || type == ATA_DRIVE_CF) && !chs_fits(drv->geometry)) {
            drv->geometry = translate_geometry(drv->geometry);
        }
        signature(drv);
        drv->selected = 0;
        // Copied after the translation, so that CHS addressing starts with the geometry finally
        // chosen.
        drv->cur_cylinders = drv->geometry.cylinders;
        drv->cur_heads = drv->geometry.heads;
        drv->cur_sectors = drv->geometry.sectors;
        if (type != ATA_DRIVE_NONE) {
            set_power_mode(drv, POWER_ACTIVE);
        }
    }
    // Has to follow both branches, because the swap branch has just set read_only from the type
    // alone.
    if (opened_read_only) {
        drv->read_only = 1;  // a medium that cannot be written
    }
    if (drv->file != nullptr) {
        if (drv->atapi) {
            log_message(drv->log, "Attached `%s' %u sectors total.", drv->filename, unsigned(drv->geometry.size));
        } else {
            log_message(drv->log, "Attached `%s' %i/%i/%i CHS geometry, %u sectors total.", drv->filename,
                        drv->geometry.cylinders, drv->geometry.heads, drv->geometry.sectors,
                        unsigned(drv->geometry.size));
        }
    } else if (drv->filename != nullptr && *drv->filename && drv->type != ATA_DRIVE_NONE) {
        log_warning(drv->log, "Cannot use image file `%s', drive disabled.", drv->filename);
    }
}

// Returns 1 and changes nothing when the type differs or the drive is locked. 0 means that the
// attach ran, and drv->file shows whether the image opened.
int ata_image_change(ata_drive_t *drv, const char *filename, int type, ata_drive_geometry_t geometry)
{
    if (type != drv->type || drv->locked) {
        return 1;
    }
    ata_image_attach(drv, filename, type, geometry);
    return 0;
}
