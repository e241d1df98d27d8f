// The CMD HD's disks: the DHD on SCSI target 0 and the further files beside
// it, the search for the HDDOS system area, and the SCSI hooks that guard
// its boot block and give the unit number to the system it loads.
#include <cstdio>
#include <cstring>
#include <string>

#include "chips/storage/scsi.h"
#include "drive/cmd/cmdbus.h"
#include "drive/cmd/cmdhd_internal.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "storage/disk/diskimage.h"

const uint8_t cmdhd_boot_signature[16] = {'C', 'M', 'D', ' ', 'H', 'D', ' ', ' ',
                                          0x8d, 0x03, 0x88, 0x8e, 0x02, 0x88, 0xea, 0x60};

namespace {

cmdhd_context_t *hd_of_scsi(scsi_context_t *scsi)
{
    return static_cast<cmdhd_context_t *>(scsi->owner);
}

bool on_system_disk(const scsi_context_t *scsi)
{
    return scsi->target_id == 0 && scsi->lun == 0;
}

// The head position shown on the status bar: a fraction of the disk.
void show_head(cmdhd_context_t *hd, uint32_t block)
{
    uint64_t half_track = (uint64_t)block * 200 / ((uint64_t)hd->image_blocks + 1);
    hd->unit->drives[0]->current_half_track = (int)(half_track > 199 ? 199 : half_track);
}

void after_read(scsi_context_t *scsi);

// FORMAT UNIT keeps the disk's contents and wipes the boot signature of an
// installed system.
void format_hook(scsi_context_t *scsi)
{
    cmdhd_context_t *hd = hd_of_scsi(scsi);
    if (!on_system_disk(scsi)) {
        return;
    }
    // 64 bits: the steps never wrap round on the largest disk.
    uint64_t block = 2;
    if (hd->boot_block >= 0 && (uint32_t)hd->boot_block < hd->image_blocks) {
        block = (uint64_t)hd->boot_block + 2;
    } else {
        hd->boot_block = -1;
    }
    for (; block < hd->image_blocks; block += 128) {
        scsi->block = (uint32_t)block;
        if (scsi_read_block(scsi) < 0) {
            return;
        }
        if (cmdhd_is_boot_block(scsi->data)) {
            hd->boot_block = (int32_t)block - 2;
            // The block goes back as the file holds it, not with the unit
            // number the after-read hook gave the drive.
            scsi->read_hook = nullptr;
            int raw = scsi_read_block(scsi);
            scsi->read_hook = after_read;
            if (raw < 0) {
                return;
            }
            memset(scsi->data + SCSI_BLOCK_SIZE - 16, 0, 16);
            scsi_write_block(scsi);
            return;
        }
    }
}

void after_read(scsi_context_t *scsi)
{
    cmdhd_context_t *hd = hd_of_scsi(scsi);
    show_head(hd, scsi->block);
    if (!on_system_disk(scsi) || hd->boot_block < 0 || scsi->block != (uint32_t)hd->boot_block + 2) {
        return;
    }
    if (!cmdhd_is_boot_block(scsi->data)) {
        hd->boot_block = -1;
        return;
    }
    // The HDDOS starts with the device number of the emulated unit; the
    // file keeps its own.
    uint8_t number = (uint8_t)(hd->unit->unit_index + 8);
    if (scsi->data[481] != number || scsi->data[484] != number) {
        scsi->data[481] = number;
        scsi->data[484] = number;
    }
}

void before_write(scsi_context_t *scsi)
{
    cmdhd_context_t *hd = hd_of_scsi(scsi);
    // Kept below 2^32 - 1: the head position divides by image_blocks + 1.
    if ((uint64_t)scsi->block + 1 > hd->image_blocks) {
        hd->image_blocks = scsi->block >= 0xfffffffeu ? 0xfffffffeu : scsi->block + 1;
    }
    show_head(hd, scsi->block);
}

// name.dhd gives name.s, NAME.DHD gives NAME.S; empty for other names.
std::string scsi_base_name(const char *file)
{
    std::string name = file != nullptr ? file : "";
    size_t n = name.size();
    if (n < 3) {
        return "";
    }
    auto lower = [](char c) { return (char)(c | 0x20); };
    if (lower(name[n - 3]) != 'd' || lower(name[n - 2]) != 'h' || lower(name[n - 1]) != 'd') {
        return "";
    }
    char s = (name[n - 3] == 'D') ? 'S' : 's';
    return name.substr(0, n - 3) + s;
}

void attach_scsi_files(cmdhd_context_t *hd, const char *file)
{
    scsi_context_t *scsi = hd->scsi;
    std::string base = scsi_base_name(file);
    for (unsigned int slot = 1; slot < SCSI_IMAGES; ++slot) {
        if (base.empty()) {
            scsi->images[slot] = nullptr;
            scsi->image_readonly[slot] = 0;
            continue;
        }
        char suffix[8];
        snprintf(suffix, sizeof suffix, "%u%u", slot >> 3, slot & 7);
        std::string path = base + suffix;
        if (scsi_image_attach(scsi, slot, path.c_str()) != 0) {
            continue;
        }
        int64_t size = archdep_file_size(scsi->images[slot]);
        if (size < 0 || size % SCSI_BLOCK_SIZE != 0) {
            scsi_image_detach(scsi, slot);
        }
    }
}

}  // namespace

bool cmdhd_is_boot_block(const uint8_t *data)
{
    return memcmp(data + SCSI_BLOCK_SIZE - 16, cmdhd_boot_signature, 16) == 0;
}

void cmdhd_find_boot_block(cmdhd_context_t *hd)
{
    hd->boot_block = -1;
    if (hd->image == nullptr) {
        return;
    }
    if (hd->image_blocks >= 3) {
        uint8_t sector[256];
        for (uint64_t block = 2; block < hd->image_blocks; block += 128) {
            uint64_t n = 2 * block + 1;
            disk_addr_t dadr{(unsigned int)(n / 65536 + 1), (unsigned int)(n % 65536)};
            if (disk_image_read_sector(hd->image, sector, &dadr) != 0) {
                break;
            }
            if (memcmp(sector + 240, cmdhd_boot_signature, 16) == 0) {
                hd->boot_block = (int32_t)(block - 2);
                break;
            }
        }
    }
    // Without the RAMLink cartridge's setting there is no RAMLink.
    int ramlink = 0;
    if (!resources_exists("RAMLINK") || resources_get_int("RAMLINK", &ramlink) < 0) {
        ramlink = 0;
    }
    if (ramlink != 0 && hd->unit->parallel_cable == 0) {
        hd->unit->parallel_cable = 1;
        log_message(LOG_DEFAULT, "CMDHD: RAMLink detected. Drive %u 'parallel cable' set to 'standard'.",
                    hd->unit->unit_index + 8);
    }
}

void cmdhd_install_scsi_hooks(cmdhd_context_t *hd)
{
    hd->scsi->format_hook = format_hook;
    hd->scsi->read_hook = after_read;
    hd->scsi->write_hook = before_write;
}

cmdhd_context_t *cmdhd_of_unit(unsigned int unit)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr) {
        return nullptr;
    }
    return drive_unit_context[unit - 8]->cmdhd;
}

int cmdhd_attach_image(disk_image_t *image, unsigned int unit)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || image == nullptr || image->type != DISK_IMAGE_TYPE_DHD) {
        return -1;
    }
    disk_image_attach_log(image, LOG_DEFAULT, unit, 0);
    cmdhd_context_t *hd = cmdhd_of_unit(unit);
    FILE *fd = disk_image_fsimage_fd_get(image);
    if (hd == nullptr || fd == nullptr) {
        return -1;
    }
    // Nothing changes before the size is known.
    int64_t size = archdep_file_size(fd);
    if (size < 0) {
        return -1;
    }
    uint64_t blocks = (uint64_t)size / SCSI_BLOCK_SIZE;
    hd->image = image;
    hd->image_blocks = blocks >= 0xffffffffu ? 0xfffffffeu : (uint32_t)blocks;
    hd->scsi->images[0] = fd;
    hd->scsi->image_readonly[0] = image->read_only ? 1 : 0;
    cmdhd_find_boot_block(hd);
    attach_scsi_files(hd, disk_image_fsimage_name_get(image));
    if (++hd->attach_count >= 2) {
        hd->attach_count = 2;
        log_message(LOG_DEFAULT, "CMDHD: Attaching a new DHD normally requires the drive to be manually reset as");
        log_message(LOG_DEFAULT, "CMDHD: the HDDOS is not designed to detect this. Exceptions are when handling");
        log_message(LOG_DEFAULT, "CMDHD: removable media on SCSI IDs other than 0 (ie. changing .S?? files).");
    }
    return 0;
}

int cmdhd_detach_image(disk_image_t *image, unsigned int unit)
{
    if (image == nullptr || image->type != DISK_IMAGE_TYPE_DHD || unit < 8 || unit >= 8 + NUM_DISK_UNITS) {
        return -1;
    }
    disk_image_detach_log(image, LOG_DEFAULT, unit, 0);
    cmdhd_context_t *hd = cmdhd_of_unit(unit);
    if (hd == nullptr) {
        return -1;
    }
    hd->image = nullptr;
    hd->image_blocks = 0;
    hd->boot_block = -1;
    // The image layer closes the DHD's own file.
    hd->scsi->images[0] = nullptr;
    hd->scsi->image_readonly[0] = 0;
    for (unsigned int slot = 1; slot < SCSI_IMAGES; ++slot) {
        scsi_image_detach(hd->scsi, slot);
    }
    cmdbus_drive_release(hd->unit->unit_index);
    return 0;
}

int cmdhd_set_fixed_size(uint32_t blocks, unsigned int unit)
{
    cmdhd_context_t *hd = cmdhd_of_unit(unit);
    if (hd == nullptr) {
        return -1;
    }
    hd->scsi->size_override = blocks;
    return 0;
}
