// SCSI disks: the host image files and their blocks.
#include "chips/storage/scsi.h"

#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/log.h"

namespace {

// Maps a target id and lun to one of 56 host image files and moves single 512-byte blocks between
// that file and the context's data buffer. Attach and detach fill and empty the image table. The
// size, check, read and write calls first turn target_id and lun into a table index, so both must
// be set before the call. Reads and writes also take their position from block, and leave it to
// the caller to advance.
bool unit_index(const scsi_context_t *scsi, unsigned int *index)
{
    if (scsi->target_id >= SCSI_TARGETS || scsi->lun >= SCSI_LUNS) {
        return false;
    }
    *index = (unsigned int)scsi->lun | ((unsigned int)scsi->target_id << 3);
    return true;
}

void warn_missing_disk0(scsi_context_t *scsi)
{
    // Bit 0 of warned limits the message to once. It is about image 0 even when another unit is
    // being accessed.
    if (scsi->images[0] == nullptr && !(scsi->warned & 1)) {
        log_error(LOG_DEFAULT, "SCSI: no image attached to disk 0; expect unusual results and/or hangs");
        scsi->warned |= 1;
    }
}

FILE *unit_file(scsi_context_t *scsi)
{
    warn_missing_disk0(scsi);
    unsigned int index;
    return unit_index(scsi, &index) ? scsi->images[index] : nullptr;
}

}  // namespace

int scsi_image_attach(scsi_context_t *scsi, unsigned int index, const char *path)
{
    if (index >= SCSI_IMAGES) {
        return 2;
    }
    // The old image goes first, so a failed open leaves the slot empty instead of keeping the
    // previous disk.
    scsi_image_detach(scsi, index);
    FILE *f = fopen(path, "rb+");
    uint8_t readonly = 0;
    if (f == nullptr) {
        f = fopen(path, "rb");
        readonly = 1;
    }
    if (f == nullptr) {
        return 1;
    }
    // The buffering mode has to be set before the first read or write on the stream.
    setvbuf(f, nullptr, _IONBF, 0);
    scsi->images[index] = f;
    scsi->image_readonly[index] = readonly;
    return 0;
}

int scsi_image_detach(scsi_context_t *scsi, unsigned int index)
{
    if (index >= SCSI_IMAGES) {
        return 2;
    }
    if (scsi->images[index] == nullptr) {
        return 1;
    }
    fclose(scsi->images[index]);
    scsi->images[index] = nullptr;
    scsi->image_readonly[index] = 0;
    return 0;
}

void scsi_image_detach_all(scsi_context_t *scsi)
{
    for (unsigned int i = 0; i < SCSI_IMAGES; i++) {
        scsi_image_detach(scsi, i);
    }
}

int scsi_check_image(scsi_context_t *scsi)
{
    warn_missing_disk0(scsi);
    unsigned int index;
    if (!unit_index(scsi, &index)) {
        return 1;
    }
    return scsi->images[index] ? 0 : 2;
}

uint32_t scsi_disk_size(scsi_context_t *scsi)
{
    unsigned int index;
    if (!unit_index(scsi, &index) || scsi->images[index] == nullptr) {
        return 0;
    }
    // The override replaces the computed size only for a unit that has an image; an empty unit has
    // already returned 0.
    if (scsi->size_override) {
        return scsi->size_override;
    }
    FILE *f = scsi->images[index];
    int64_t pos = archdep_ftello(f);
    if (archdep_fseeko(f, 0, SEEK_END) < 0) {
        return 0;
    }
    int64_t size = archdep_ftello(f);
    archdep_fseeko(f, pos < 0 ? 0 : pos, SEEK_SET);
    if (size <= 0) {
        return 0;
    }
    // Rounds up so that a partial last block counts: 1000 bytes give (1000 + 511) / 512 = 2
    // blocks.
    uint64_t blocks = ((uint64_t)size + SCSI_BLOCK_SIZE - 1) / SCSI_BLOCK_SIZE;
    return blocks > 0xffffffffu ? 0xffffffffu : (uint32_t)blocks;
}

int scsi_read_block(scsi_context_t *scsi)
{
    FILE *f = unit_file(scsi);
    if (f == nullptr) {
        return -1;
    }
    if (archdep_fseeko(f, (int64_t)scsi->block * SCSI_BLOCK_SIZE, SEEK_SET) < 0) {
        log_error(LOG_DEFAULT, "SCSI: error seeking disk %d at sector 0x%x", scsi->target_id, scsi->block);
        return -3;
    }
    size_t got = fread(scsi->data, 1, SCSI_BLOCK_SIZE, f);
    if (got < SCSI_BLOCK_SIZE) {
        if (ferror(f)) {
            clearerr(f);
            log_error(LOG_DEFAULT, "SCSI: error reading disk %d at sector 0x%x", scsi->target_id, scsi->block);
            return -4;
        }
        // Past the end of the file: a zero block.
        memset(scsi->data + got, 0, SCSI_BLOCK_SIZE - got);
        // Reaching the end sets the stream's end-of-file flag, which is cleared here. In a
        // 1000-byte file, block 1 yields 488 bytes and 24 zeros.
        clearerr(f);
    }
    if (scsi->read_hook) {
        scsi->read_hook(scsi);
    }
    return 0;
}

int scsi_write_block(scsi_context_t *scsi)
{
    FILE *f = unit_file(scsi);
    if (f == nullptr) {
        return -1;
    }
    // The hook runs before the data buffer is written, so changes it makes there reach the file.
    // It also runs for a read-only image, whose write is then refused.
    if (scsi->write_hook) {
        scsi->write_hook(scsi);
    }
    unsigned int index = 0;
    unit_index(scsi, &index);
    if (archdep_fseeko(f, (int64_t)scsi->block * SCSI_BLOCK_SIZE, SEEK_SET) < 0) {
        log_error(LOG_DEFAULT, "SCSI: error seeking disk %d at sector 0x%x", scsi->target_id, scsi->block);
        return -3;
    }
    if (scsi->image_readonly[index] || fwrite(scsi->data, 1, SCSI_BLOCK_SIZE, f) != SCSI_BLOCK_SIZE
        || fflush(f) != 0) {
        clearerr(f);
        log_error(LOG_DEFAULT, "SCSI: error writing disk %d at sector 0x%x", scsi->target_id, scsi->block);
        return -4;
    }
    return 0;
}
