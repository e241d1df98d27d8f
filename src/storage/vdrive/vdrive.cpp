// The virtual drive core: the unit record's life cycle, image attach and
// detach, the DOS layout of each image type, drive and CMD partition
// selection, and the mapping of DOS blocks to image blocks.
#include "storage/vdrive/vdrive.h"

#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

// Every block access goes through the unit record, which holds the current image, partition,
// offset, format and BAM. Attaching ends in vdrive_select_part, which writes back the old BAM,
// switches image and offset, sets the geometry and then locates the new BAM; reads and writes then
// go through vdrive_map_sector, which depends on that state. On a plain image the partition number
// is the drive number, 0 or 1; a partitioned image sits in images[0] and takes its partitions from
// the table. A part_offset of -1 means that no blocks can be mapped, and a sys_offset of -1 makes
// the next switch read the partition table.
log_t vdrive_log = LOG_DEFAULT;

namespace {

// Indexed by unit number minus 8. The records are borrowed: a release clears the entry but does
// not free the record.
vdrive_t *units[4];

// One copy shared by all units, so a new read on one unit replaces what another left here.
struct last_read_t {
    unsigned int track = 0, sector = 0;
    uint8_t buffer[256] = {};
} last_read;

// Sectors per track of a 1541 disk (tracks 1-42).
unsigned int sectors_1541(unsigned int track)
{
    // The zones end at tracks 17, 24 and 30, so track 17 has 21 sectors and track 18 has 19. There
    // is no range check: track 0 would give 21, so callers test the track first.
    return track < 18 ? 21 : track < 25 ? 19 : track < 31 ? 18 : 17;
}

// Block of (track, sector) in a 1541 layout, -1 when outside 1..max_track.
int block_1541(unsigned int track, unsigned int sector, unsigned int max_track)
{
    if (track < 1 || track > max_track) {
        return -1;
    }
    // With 70 tracks the second side repeats the zones of the first, so track 36 is looked up as
    // track 1 and track 53 as track 18.
    unsigned int folded = track > 35 && max_track == 70 ? track - 35 : track;
    if (sector >= sectors_1541(folded)) {
        return -1;
    }
    // One side holds 17*21 + 7*19 + 6*18 + 5*17 = 683 blocks, which makes track 36, sector 0 block
    // 683. On the first side, track 18, sector 1 is 357 + 1 = 358.
    unsigned int block = track > 35 && max_track == 70 ? 683 : 0;
    for (unsigned int t = 1; t < folded; t++) {
        block += sectors_1541(t);
    }
    return (int)(block + sector);
}

// A header track of 0 marks a cache slot as empty, so after this vdrive_set_geometry starts again
// from the defaults of the format.
void clear_geometry_cache(vdrive_t *vdrive)
{
    memset(vdrive->cache_header_track, 0, sizeof vdrive->cache_header_track);
    memset(vdrive->cache_header_sector, 0, sizeof vdrive->cache_header_sector);
    memset(vdrive->cache_dir_track, 0, sizeof vdrive->cache_dir_track);
    memset(vdrive->cache_dir_sector, 0, sizeof vdrive->cache_dir_sector);
    memset(vdrive->cache_low_track, 0, sizeof vdrive->cache_low_track);
    memset(vdrive->cache_high_track, 0, sizeof vdrive->cache_high_track);
}

// The three states are -1 for no image, 0 for writable and 1 for write protected. Sector reads and
// writes call this each time, so a change of the image's own flag takes effect at the next access.
void refresh_read_only(vdrive_t *vdrive)
{
    vdrive->read_only = vdrive->image ? (vdrive->image->read_only ? 1 : 0) : -1;
}

void set_format(vdrive_t *vdrive, unsigned int format, unsigned int tracks, unsigned int bam_size)
{
    vdrive->image_format = format;
    vdrive->num_tracks = tracks;
    vdrive->bam_size = bam_size;
}

// Frees the BAM without writing it, so the caller must have flushed it before. The image pointer
// may stay set; the part_offset of -1 is what makes vdrive_map_sector refuse blocks afterwards.
void select_failed(vdrive_t *vdrive)
{
    lib_free(vdrive->bam);
    vdrive->bam = nullptr;
    set_format(vdrive, VDRIVE_IMAGE_FORMAT_NONE, 0, 0);
    vdrive->part_offset = -1;
    vdrive->current_part = -1;
}

// Turns the "nothing selected" value -1 into slot 0, so the result is a valid index into the
// 256-entry caches.
unsigned int geometry_cache_index(const vdrive_t *vdrive)
{
    return vdrive->current_part >= 0 && vdrive->current_part < 256 ? (unsigned int)vdrive->current_part : 0;
}

}  // namespace

// --- Small queries --------------------------------------------------------------

int vdrive_image_type(const vdrive_t *vdrive)
{
    // Images[0] comes first because a partitioned image is kept there even while no partition is
    // selected. With drive 0 empty, the currently selected image answers instead.
    const disk_image_t *image = vdrive->images[0] ? vdrive->images[0] : vdrive->image;
    return image ? (int)image->type : 0;
}

int vdrive_is_cmd_fd(const vdrive_t *vdrive)
{
    int type = vdrive_image_type(vdrive);
    return vdrive->has_part_table && (type == 1000 || type == 2000 || type == 4000);
}

int vdrive_is_dhd(const vdrive_t *vdrive)
{
    return vdrive->has_part_table && vdrive_image_type(vdrive) == 4844;
}

unsigned int vdrive_image_tracks(const vdrive_t *vdrive)
{
    const disk_image_t *image = vdrive->images[0] ? vdrive->images[0] : vdrive->image;
    return image ? image->tracks : 0;
}

unsigned int vdrive_first_track(const vdrive_t *vdrive)
{
    // This format counts its tracks from 0, so its num_tracks is the number of the last track and
    // not a count.
    return vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000 ? 0 : 1;
}

int vdrive_block_valid(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    if (track < vdrive_first_track(vdrive) || track > vdrive->num_tracks) {
        return 0;
    }
    // The sector count can be 0 or -1, so it is tested as a signed number before the cast; -1 cast
    // to unsigned would accept nearly any sector.
    int n = vdrive_sectors_in_track(vdrive, vdrive->image_format, track);
    return n > 0 && sector < (unsigned int)n;
}

// Empties one cache slot without touching the geometry in use. The defaults come back at the next
// vdrive_set_geometry for this partition.
void vdrive_forget_directory(vdrive_t *vdrive, int part)
{
    if (part < 0 || part > 255) {
        return;
    }
    vdrive->cache_header_track[part] = 0;
    vdrive->cache_header_sector[part] = 0;
    vdrive->cache_dir_track[part] = 0;
    vdrive->cache_dir_sector[part] = 0;
    vdrive->cache_low_track[part] = 0;
    vdrive->cache_high_track[part] = 0;
}

// --- Life cycle ---------------------------------------------------------------------

void vdrive_init(void)
{
    vdrive_log = log_open("VDrive");
    vdrive_command_log = log_open("VDriveCommand");
    vdrive_dir_log = log_open("VDriveDIR");
    vdrive_iec_init();
    vdrive_rel_init();
}

// Units outside 8 to 11 are ignored without an error, and an earlier record for the same unit is
// replaced.
void vdrive_register_unit(unsigned int unit, vdrive_t *vdrive)
{
    if (unit >= 8 && unit <= 11) {
        units[unit - 8] = vdrive;
    }
}

vdrive_t *vdrive_unit_get(unsigned int unit)
{
    return unit >= 8 && unit <= 11 ? units[unit - 8] : nullptr;
}

// Meant for a record that holds no open channels: the slot pointers are overwritten, not freed.
// Channel 15 gets its buffer here and stays open as the command channel, while channels 0 to 14
// start unused.
int vdrive_setup_unit(vdrive_t *vdrive, unsigned int unit)
{
    vdrive->unit = unit;
    vdrive->part_offset = 0;
    vdrive->sys_offset = -1;
    vdrive->image = nullptr;
    vdrive->read_only = -1;
    vdrive->image_format = VDRIVE_IMAGE_FORMAT_NONE;
    vdrive->current_part = -1;
    vdrive->images[0] = vdrive->images[1] = nullptr;
    for (unsigned int i = 0; i < 15; i++) {
        vdrive->buffers[i].mode = BUFFER_NOT_IN_USE;
        vdrive->buffers[i].slot = nullptr;
    }
    vdrive_buffer_t *cmd = &vdrive->buffers[15];
    vdrive_channel_buffer(cmd, VDRIVE_COMMAND_BUFFER_SIZE);
    memset(cmd->buffer, 0, cmd->buffer_size);
    cmd->mode = BUFFER_COMMAND_CHANNEL;
    vdrive_command_set_error(vdrive, CBMDOS_IPE_DOS_VERSION, 0, 0);
    vdrive->disk_half = 0;
    vdrive->dir_drive = 0;
    vdrive->last_error = 0;
    vdrive_register_unit(unit, vdrive);
    return 0;
}

// Ends the use of a record but does not free the record itself, which stays with the caller. The
// BAM is dropped without being written, so vdrive_flush_unit has to come first if it holds
// changes.
void vdrive_release_unit(vdrive_t *vdrive)
{
    if (!vdrive) {
        return;
    }
    for (unsigned int i = 0; i < 16; i++) {
        vdrive_buffer_t *b = &vdrive->buffers[i];
        if (b->mode == BUFFER_RELATIVE) {
            vdrive_rel_free_buffers(b);
        }
        // In the read and EOF modes the slot is not freed, only forgotten. Both checks need mode
        // and readmode as the channel left them, so they come before the mode is reset.
        if (b->mode == BUFFER_SEQUENTIAL && b->readmode != CBMDOS_FAM_READ
            && b->readmode != CBMDOS_FAM_EOF) {
            lib_free(b->slot);
        }
        b->slot = nullptr;
        b->mode = BUFFER_NOT_IN_USE;
        lib_free(b->buffer);
        b->buffer = nullptr;
        b->buffer_size = 0;
    }
    lib_free(vdrive->bam);
    vdrive->bam = nullptr;
    // Searches by pointer and not by unit number, so an entry that now belongs to another record
    // is left alone.
    for (unsigned int i = 0; i < 4; i++) {
        if (units[i] == vdrive) {
            units[i] = nullptr;
        }
    }
}

// Puts the record back to "nothing selected" while images[] and default_part are kept. Because
// current_part becomes -1 and sys_offset becomes -1, the next vdrive_select_part does a full
// switch and reads a partition table afresh.
void vdrive_refresh_unit(unsigned int unit)
{
    vdrive_t *vdrive = vdrive_unit_get(unit);
    if (!vdrive) {
        return;
    }
    // Must run before the resets below, while image and part_offset still describe the old
    // selection.
    vdrive_bam_locate(vdrive);
    vdrive->part_offset = 0;
    vdrive->sys_offset = -1;
    vdrive->image = nullptr;
    vdrive->read_only = -1;
    vdrive->current_part = -1;
    vdrive->dir_drive = 0;
    clear_geometry_cache(vdrive);
}

void vdrive_flush_unit(unsigned int unit)
{
    vdrive_t *vdrive = vdrive_unit_get(unit);
    if (vdrive && vdrive->bam) {
        vdrive_bam_flush(vdrive);
    }
}

// The command channel is skipped and stays open. Detaching calls this before it flushes the BAM,
// so that changes made to the BAM by closing a file still reach the image.
void vdrive_close_all_channels(vdrive_t *vdrive)
{
    for (unsigned int i = 0; i < 16; i++) {
        int mode = vdrive->buffers[i].mode;
        if (mode != BUFFER_NOT_IN_USE && mode != BUFFER_COMMAND_CHANNEL) {
            vdrive_iec_close(vdrive, i);
        }
    }
}

// Goes by the partition noted in each channel's buffer, not by the current one, so files open on
// the other drive keep working.
void vdrive_close_channels_of_part(vdrive_t *vdrive, int part)
{
    for (unsigned int i = 0; i < 16; i++) {
        int mode = vdrive->buffers[i].mode;
        if (mode != BUFFER_NOT_IN_USE && mode != BUFFER_COMMAND_CHANNEL
            && vdrive->buffers[i].partition == part) {
            vdrive_iec_close(vdrive, i);
        }
    }
}

// --- Geometry -----------------------------------------------------------------------

int vdrive_sectors_in_track(vdrive_t *vdrive, unsigned int format, unsigned int track)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        return track >= 1 && track <= 42 ? (int)sectors_1541(track) : 0;
    case VDRIVE_IMAGE_FORMAT_1571:
        if (track < 1 || track > 70) {
            return 0;
        }
        return (int)sectors_1541(track > 35 ? track - 35 : track);
    case VDRIVE_IMAGE_FORMAT_1581:
        return 40;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        // Tracks above 77 are on the second side and repeat the first: track 78 has as many
        // sectors as track 1.
        unsigned int t = track > 77 ? track - 77 : track;
        return (int)disk_image_sector_per_track(8050, t);
    }
    case VDRIVE_IMAGE_FORMAT_2040:
        return (int)disk_image_sector_per_track(2040, track);
    case VDRIVE_IMAGE_FORMAT_4000:
        return 256;
    case VDRIVE_IMAGE_FORMAT_9000:
        return vdrive->image ? (int)vdrive->image->sectors : -1;
    default:
        log_error(vdrive_log, "Unknown disk type %u.  Cannot calculate max sectors", format);
        return -1;
    }
}

// Differs from vdrive_sectors_in_track just for the 9000 format, where a track's count spans
// several heads of 32 sectors each.
int vdrive_sectors_per_head(vdrive_t *vdrive, unsigned int format, unsigned int track)
{
    if (format == VDRIVE_IMAGE_FORMAT_9000) {
        return 32;
    }
    return vdrive_sectors_in_track(vdrive, format, track);
}

// Loads the defaults of the format, then lets a filled cache slot override the header, directory
// and track limits. The caller must have set image_format, num_tracks and current_part, and for
// the 9000 format also image and part_offset, because the header block is read through
// vdrive_map_sector.
void vdrive_set_geometry(vdrive_t *vdrive)
{
    struct row_t {
        unsigned int bt, bs, name, id, ht, hs, dt, ds;
    };
    // The row number is the numeric value of the image format, so the order of the rows must
    // follow those constants.
    static const row_t rows[8] = {
        {18, 0, 144, 162, 18, 0, 18, 1}, {18, 0, 144, 162, 18, 0, 18, 1},
        {40, 0, 4, 22, 40, 0, 40, 3},    {38, 0, 6, 24, 39, 0, 39, 1},
        {38, 0, 6, 24, 39, 0, 39, 1},    {18, 0, 144, 162, 18, 0, 18, 1},
        {1, 1, 4, 22, 1, 1, 1, 34},      {0, 0, 0, 0, 0, 0, 1, 0},
    };
    vdrive->part_low_track = 1;
    unsigned int f = vdrive->image_format;
    if (f < 8) {
        const row_t &r = rows[f];
        vdrive->bam_track = r.bt;
        vdrive->bam_sector = r.bs;
        vdrive->bam_name = r.name;
        vdrive->bam_id = r.id;
        vdrive->header_track = r.ht;
        vdrive->header_sector = r.hs;
        vdrive->dir_track = r.dt;
        vdrive->dir_sector = r.ds;
    } else if (f == VDRIVE_IMAGE_FORMAT_9000) {
        // Starts zeroed and is zeroed again after a failed read, so in either case the check below
        // fails and the default layout is used.
        uint8_t buf[256] = {};
        unsigned int it, is;
        if (vdrive_map_sector(vdrive, &it, &is, 0, 0) == 0) {
            disk_addr_t addr = {it, is};
            if (disk_image_read_sector(vdrive->image, buf, &addr) != 0) {
                memset(buf, 0, sizeof buf);
            }
        }
        // The default layout puts directory and header on the middle track: with num_tracks at
        // 152, the directory is at 76/10, the header at 76/20 and the BAM at 1/0. Bytes 4 to 8 of
        // the block must match this, otherwise all six positions are replaced.
        unsigned int half = vdrive->num_tracks / 2;
        if (buf[6] != half || buf[4] != half || buf[7] != 20 || buf[5] != 10 || buf[8] != 1) {
            buf[4] = (uint8_t)half, buf[5] = 10, buf[6] = (uint8_t)half, buf[7] = 20, buf[8] = 1, buf[9] = 0;
        }
        vdrive->dir_track = buf[4];
        vdrive->dir_sector = buf[5];
        vdrive->header_track = buf[6];
        vdrive->header_sector = buf[7];
        vdrive->bam_track = buf[8];
        vdrive->bam_sector = buf[9];
        vdrive->bam_name = 6;
        vdrive->bam_id = 24;
        vdrive->part_low_track = 0;
    } else {
        log_error(vdrive_log, "Unknown disk type %u.  Cannot set disk geometry.", f);
        return;
    }
    vdrive->part_high_track = vdrive->num_tracks;
    unsigned int c = geometry_cache_index(vdrive);
    if (vdrive->cache_header_track[c]) {
        vdrive->header_track = vdrive->cache_header_track[c];
        vdrive->header_sector = vdrive->cache_header_sector[c];
        vdrive->dir_track = vdrive->cache_dir_track[c];
        vdrive->dir_sector = vdrive->cache_dir_sector[c];
        vdrive->part_low_track = vdrive->cache_low_track[c];
        vdrive->part_high_track = vdrive->cache_high_track[c];
        // In this format the BAM starts at the header block, so when the cache moves the header
        // the BAM position has to move with it.
        if (f == VDRIVE_IMAGE_FORMAT_1581) {
            vdrive->bam_track = vdrive->header_track;
            vdrive->bam_sector = vdrive->header_sector;
        }
    } else {
        vdrive->cache_header_track[c] = vdrive->header_track;
        vdrive->cache_header_sector[c] = vdrive->header_sector;
        vdrive->cache_dir_track[c] = vdrive->dir_track;
        vdrive->cache_dir_sector[c] = vdrive->dir_sector;
        vdrive->cache_low_track[c] = 1;
        vdrive->cache_high_track[c] = vdrive->num_tracks;
    }
}

// --- Attach and detach -----------------------------------------------------------------

int vdrive_attach_image(disk_image_t *image, unsigned int unit, unsigned int drive, vdrive_t *vdrive)
{
    if (!image) {
        return -1;
    }
    if (drive >= 2) {
        log_error(vdrive_log, "unit %u >= %d (MAX SUPPORTED DRIVES)", drive, 2);
        return -1;
    }
    if (unit != vdrive->unit) {
        log_error(vdrive_log, "vdrive->unit %u != unit %u", vdrive->unit, unit);
        return -1;
    }
    // The XOR picks the opposite drive, 0 for 1 and 1 for 0. Both drives share one image_format,
    // num_tracks and bam_size in the record, which is why their image types must agree.
    disk_image_t *other = vdrive->images[drive ^ 1];
    if (other && other->type != image->type) {
        log_error(vdrive_log, "All images attached to unit %u must be the same type. %p %u %u", unit,
                  (void *)other, (unsigned int)other->type, (unsigned int)image->type);
        return -1;
    }
    disk_image_attach_log(image, vdrive_log, unit, drive);
    int part = (int)drive;
    switch (image->type) {
    case 100:
    case 1541:
        // A D64 keeps the track count of its file (35 to 42); G64 keeps 35.
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_1541,
                     image->type == 1541 && image->tracks >= 35 && image->tracks <= 42 ? image->tracks : 35, 256);
        break;
    case 101:
    case 1571:
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_1571, 70, 512);
        break;
    case 200:
        // This type can hold either layout, so the track count decides: up to 42 tracks is taken
        // as single-sided, 43 or more as double-sided.
        if (image->tracks < 43) {
            set_format(vdrive, VDRIVE_IMAGE_FORMAT_1541, 35, 256);
        } else {
            set_format(vdrive, VDRIVE_IMAGE_FORMAT_1571, 70, 512);
        }
        break;
    case 1581:
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_1581, image->tracks, 768);
        break;
    case 2040:
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_2040, image->tracks, 256);
        break;
    case 8050:
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_8050, image->tracks, 768);
        break;
    case 8250:
        set_format(vdrive, VDRIVE_IMAGE_FORMAT_8250, image->tracks, 1280);
        break;
    case 9000: {
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_9000;
        vdrive->num_tracks = image->tracks;
        // Tracks run from 0, hence the +1. The size is one header block plus one block for each
        // 1536 sectors, rounded up: 152 tracks of 128 sectors give n = 19584, so 13 blocks and 14
        // * 256 = 3584 bytes. The result is capped at 33 blocks.
        unsigned int n = (image->tracks + 1) * image->sectors;
        vdrive->bam_size = 256 + 256 * ((n + 1535) / 1536);
        if (vdrive->bam_size > 33 * 256) {
            vdrive->bam_size = 33 * 256;
        }
        break;
    }
    case 1000:
    case 2000:
    case 4000:
    case 4844:
        if (drive == 1) {
            log_error(vdrive_log, "Can not attach image multiple DHD or D?M images to one unit.");
            return -1;
        }
        // The old BAM is written back while part_offset still belongs to the old selection; once
        // it is -1 below, vdrive_map_sector refuses every block.
        if (vdrive->bam) {
            vdrive_bam_flush(vdrive);
        }
        vdrive->images[0] = image;
        vdrive->has_part_table = 1;
        vdrive->part_offset = -1;
        vdrive->sys_offset = -1;
        if (vdrive_read_partition_table(vdrive) != 0) {
            // For this type an unreadable table undoes the attach. The other partitioned types
            // stay attached with partition 1 as default, and if sys_offset is still -1 the
            // selection below tries the table again.
            if (image->type == 4844) {
                vdrive->images[0] = nullptr;
                vdrive->image = nullptr;
                vdrive->read_only = -1;
                vdrive->has_part_table = 0;
                vdrive->current_part = -1;
                return -1;
            }
            vdrive->sys_default_part = 1;
        }
        part = vdrive->sys_default_part;
        clear_geometry_cache(vdrive);
        vdrive->current_part = -1;
        vdrive->disk_half = 0;
        vdrive_select_part(vdrive, part);
        vdrive->default_part = part;
        return 0;
    default:
        vdrive->part_offset = -1;
        return -1;
    }
    vdrive->part_offset = 0;
    if (vdrive->bam) {
        vdrive_bam_flush(vdrive);
    }
    vdrive->images[drive] = image;
    vdrive->has_part_table = 0;
    clear_geometry_cache(vdrive);
    // Forces a full switch in vdrive_select_part. Without it, a new image on the drive already
    // selected would look like no change, and the old image pointer and geometry would stay.
    vdrive->current_part = -1;
    vdrive->disk_half = 0;
    vdrive_select_part(vdrive, part);
    vdrive->default_part = part;
    return 0;
}

// The order matters: channels are closed first, then the BAM is flushed, and after that the image
// pointers are cleared, since writing needs them. The image itself is not freed.
void vdrive_detach_image(disk_image_t *image, unsigned int unit, unsigned int drive, vdrive_t *vdrive)
{
    if (drive >= 2 || !image) {
        return;
    }
    disk_image_detach_log(image, vdrive_log, unit, drive);
    if (vdrive->has_part_table) {
        vdrive_close_all_channels(vdrive);
    } else {
        vdrive_close_channels_of_part(vdrive, (int)drive);
        // The BAM and geometry belong to the other drive here, so removing the pointer is enough.
        if ((int)drive != vdrive->current_part) {
            vdrive->images[drive] = nullptr;
            return;
        }
    }
    if (vdrive->bam) {
        vdrive_bam_flush(vdrive);
    }
    lib_free(vdrive->bam);
    vdrive->bam = nullptr;
    vdrive->image = nullptr;
    vdrive->read_only = -1;
    vdrive->current_part = -1;
    vdrive->default_part = -1;
    vdrive->images[drive] = nullptr;
    if (vdrive->has_part_table) {
        vdrive->has_part_table = 0;
        vdrive->sys_offset = -1;
    }
}

disk_image_t *vdrive_get_image(vdrive_t *vdrive, unsigned int drive)
{
    return vdrive && drive < 2 ? vdrive->images[drive] : nullptr;
}

// --- Part selection -----------------------------------------------------------------

int vdrive_part_is_valid(vdrive_t *vdrive, int part)
{
    if (part < 0 || part > 255) {
        return 0;
    }
    if (vdrive->has_part_table) {
        if (part == 0) {
            return 1;
        }
        uint8_t t = vdrive->part_type[part];
        return (t >= 1 && t <= 4) || (part == 255 && t == 255);
    }
    return part < 2 && vdrive->images[part] != nullptr;
}

// Changes no state and does not check that the partition exists. On plain images any number other
// than 0 or 1 falls back to drive 0.
int vdrive_resolve_part(vdrive_t *vdrive, int part)
{
    if (vdrive->has_part_table) {
        return part == 0 ? vdrive->default_part : part;
    }
    return part == 0 || part == 1 ? part : 0;
}

// Gives 0 once the partition is current, also when it already was, and a DOS error code otherwise.
// Reselecting the current partition skips the switch, so its BAM stays in memory.
int vdrive_select_part(vdrive_t *vdrive, int part)
{
    int rc = 0;
    if (part < 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (vdrive->has_part_table) {
        if (part == 0) {
            part = vdrive->default_part;
        }
        if (part != vdrive->current_part) {
            if (vdrive->bam) {
                vdrive_bam_flush(vdrive);
            }
            // The range is tested after 0 has been replaced, because default_part can itself be
            // out of range, such as the -1 set by a detach.
            if (part < 0 || part > 255) {
                select_failed(vdrive);
                return CBMDOS_IPE_NOT_READY;
            }
            vdrive->image = vdrive->images[0];
            // The table is read on demand after an attach or refresh left it unread. A negative
            // result becomes "not ready", while a positive one is passed on as the DOS error.
            if (vdrive->sys_offset == -1) {
                rc = vdrive_read_partition_table(vdrive);
                if (rc) {
                    select_failed(vdrive);
                    return rc < 0 ? CBMDOS_IPE_NOT_READY : rc;
                }
            }
            uint8_t type = vdrive->part_type[part];
            if (type >= 1 && type <= 4) {
                static const unsigned int formats[5] = {0, VDRIVE_IMAGE_FORMAT_4000, VDRIVE_IMAGE_FORMAT_1541,
                                                        VDRIVE_IMAGE_FORMAT_1571, VDRIVE_IMAGE_FORMAT_1581};
                static const unsigned int bam_sizes[5] = {0, 8448, 256, 512, 768};
                static const unsigned int tracks[5] = {0, 0, 35, 70, 80};
                vdrive->image_format = formats[type];
                vdrive->part_offset = (int)vdrive->part_start[part];
                vdrive->current_part = part;
                vdrive->bam_size = bam_sizes[type];
                // Partition sizes are in units of 512 bytes, and 128 of them make one native track
                // of 256 blocks. A size of 1600 gives 12 tracks, with the remainder unused; a size
                // under 128 gives none and is refused below.
                vdrive->num_tracks = type == 1 ? vdrive->part_size[part] / 128 : tracks[type];
                if (type == 1 && vdrive->num_tracks > 255) {
                    vdrive->num_tracks = 255;
                }
                if (type == 1 && vdrive->num_tracks == 0) {
                    select_failed(vdrive);
                    return CBMDOS_IPE_NOT_READY;
                }
            } else if (type == 255 && part == 255) {
                vdrive->image_format = VDRIVE_IMAGE_FORMAT_SYS;
                vdrive->part_offset = vdrive->sys_offset;
                vdrive->current_part = 255;
                vdrive->bam_size = 0;
                vdrive->num_tracks = 1;
            } else {
                select_failed(vdrive);
                return CBMDOS_IPE_NOT_READY;
            }
            refresh_read_only(vdrive);
            // Geometry picks its cache slot by current_part, and the BAM is located from the
            // position that geometry sets, so these steps must stay in this order.
            vdrive_set_geometry(vdrive);
            vdrive_bam_locate(vdrive);
        }
    } else {
        if (part >= 2) {
            part = 0;
        }
        if (part != vdrive->current_part) {
            if (vdrive->bam) {
                vdrive_bam_flush(vdrive);
            }
            if (!vdrive->images[part]) {
                vdrive->part_offset = -1;
                vdrive->current_part = -1;
                return CBMDOS_IPE_NOT_READY;
            }
            vdrive->image = vdrive->images[part];
            vdrive->part_offset = 0;
            vdrive->current_part = part;
            refresh_read_only(vdrive);
            vdrive_set_geometry(vdrive);
            vdrive_bam_locate(vdrive);
        }
    }
    // The track limits in use can differ from the cached ones even when the partition did not
    // change. Selecting it again then returns to the cached area, with the old BAM written back
    // before the geometry changes.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        unsigned int c = geometry_cache_index(vdrive);
        if (vdrive->cache_header_track[c]
            && (vdrive->part_low_track != vdrive->cache_low_track[c]
                || vdrive->part_high_track != vdrive->cache_high_track[c])) {
            if (vdrive->bam) {
                vdrive_bam_flush(vdrive);
            }
            vdrive_set_geometry(vdrive);
            vdrive_bam_locate(vdrive);
        }
    }
    return rc;
}

// --- Sector mapping --------------------------------------------------------------------

int vdrive_map_sector(vdrive_t *vdrive, unsigned int *image_track, unsigned int *image_sector,
                      unsigned int track, unsigned int sector)
{
    if (vdrive->part_offset == -1 || !vdrive->image) {
        return -1;
    }
    if (!vdrive->has_part_table) {
        if (vdrive->image->type == 101) {
            if (track > 70) {
                return -1;
            }
            // The sides of this image type are 42 tracks long, but DOS counts 35 per side: track
            // 36 becomes image track 43 and track 70 becomes 77.
            if (track >= 36) {
                track += 7;
            }
        }
        *image_track = track;
        *image_sector = sector;
        return 0;
    }
    // Partition tracks start at 1, and track - 1 would wrap around in the unsigned arithmetic
    // below. The system partition is the exception, with tracks 0 and 1.
    if (track == 0 && vdrive->image_format != VDRIVE_IMAGE_FORMAT_SYS) {
        return -1;
    }
    int block;
    int type = vdrive_image_type(vdrive);
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        block = block_1541(track, sector, 35);
        break;
    case VDRIVE_IMAGE_FORMAT_1571:
        block = block_1541(track, sector, 70);
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        block = track >= 1 && track <= 80 && sector < 40 ? (int)((track - 1) * 40 + sector) : -1;
        break;
    case VDRIVE_IMAGE_FORMAT_4000:
        block = sector < 256 && track <= vdrive->num_tracks ? (int)((track - 1) * 256 + sector) : -1;
        break;
    case VDRIVE_IMAGE_FORMAT_SYS: {
        if (track > 1) {
            return -1;
        }
        if (type == 4844) {
            block = sector < 256 ? (int)(track * 256 + sector) : -1;
            break;
        }
        // Track 0 has just sectors 0 to 7 here and track 1 follows directly, so track 1, sector 0
        // is block 8. The limit on track 1 depends on the image type.
        unsigned int limit = type == 1000 ? 32 : type == 2000 ? 72 : type == 4000 ? 152 : 0;
        if (limit == 0 || sector >= limit || (track == 0 && sector > 7)) {
            return -1;
        }
        block = (int)(track * 8 + sector);
        break;
    }
    default:
        log_error(vdrive_log, "Unknown disk type %u.  Cannot set disk geometry.", vdrive->image_format);
        return -1;
    }
    if (block < 0) {
        return -1;
    }
    unsigned int offset = (unsigned int)vdrive->part_offset;
    if (type == 4844) {
        // An image track holds 65536 blocks of 256 bytes, which is 32768 offset units of 512
        // bytes. Offset 40000 with block 5 gives track 2 and sector 7232 * 2 + 5 = 14469.
        unsigned int t = offset / 32768 + 1;
        unsigned int s = (offset % 32768) * 2 + (unsigned int)block;
        // The block number can run past the end of the image track: offset 32767 with block 300
        // gives 65834, which becomes sector 298 of the next track. A partition block stays below
        // 65536, so one carry is enough.
        if (s > 65535) {
            s %= 65536;
            t++;
        }
        *image_track = t;
        *image_sector = s;
    } else {
        // Image tracks hold 256 blocks and start at 1, and the offset is doubled because it counts
        // 512-byte units. Offset 4 with block 250 gives 258, so track 2, sector 2.
        unsigned int b = (unsigned int)block + 2 * offset;
        *image_track = b / 256 + 1;
        *image_sector = b % 256;
    }
    return 0;
}

int vdrive_read_sector(vdrive_t *vdrive, uint8_t *buffer, unsigned int track, unsigned int sector)
{
    refresh_read_only(vdrive);
    unsigned int it, is;
    if (vdrive->read_only < 0 || vdrive_map_sector(vdrive, &it, &is, track, sector) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    disk_addr_t addr = {it, is};
    return disk_image_read_sector(vdrive->image, buffer, &addr);
}

int vdrive_write_sector(vdrive_t *vdrive, const uint8_t *buffer, unsigned int track, unsigned int sector)
{
    refresh_read_only(vdrive);
    // Tested before the mapping, so a write-protected image reports that error even for a block
    // that does not exist.
    if (vdrive->read_only > 0) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    unsigned int it, is;
    if (vdrive->read_only < 0 || vdrive_map_sector(vdrive, &it, &is, track, sector) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    disk_addr_t addr = {it, is};
    return disk_image_write_sector(vdrive->image, buffer, &addr);
}

// The partition stays selected afterwards, so a caller working on another one must select it
// again. Whatever error the selection gives, the caller sees "not ready".
int vdrive_read_part_sector(vdrive_t *vdrive, int part, uint8_t *buffer, unsigned int track, unsigned int sector)
{
    if (vdrive_select_part(vdrive, part) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_read_sector(vdrive, buffer, track, sector);
}

int vdrive_write_part_sector(vdrive_t *vdrive, int part, const uint8_t *buffer, unsigned int track,
                             unsigned int sector)
{
    if (vdrive_select_part(vdrive, part) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_write_sector(vdrive, buffer, track, sector);
}

// Copies a full 256 bytes, so the source must be at least that long.
void vdrive_set_last_read(unsigned int track, unsigned int sector, const uint8_t *buffer)
{
    last_read.track = track;
    last_read.sector = sector;
    memcpy(last_read.buffer, buffer, 256);
}

// Hands out a pointer to the shared buffer, not a copy: its contents change with the next
// vdrive_set_last_read, and writing through it changes the stored block.
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, uint8_t **buffer)
{
    *track = last_read.track;
    *sector = last_read.sector;
    *buffer = last_read.buffer;
}
