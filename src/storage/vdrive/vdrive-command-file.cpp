// File and disk commands of the virtual drive: NEW, RENAME, RENAME-HEADER,
// SCRATCH, COPY and LOCK.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// Lends a string's characters to the drive calls as bytes; the pointer is good only while the
// string is neither changed nor moved. RENAME, LOCK, SCRATCH and COPY refuse a write-protected
// disk, resolve the path to make its partition and directory current, and then work on directory
// entries found through a search context. SCRATCH sets the status itself, because it reports a
// count; the others return their code.
const uint8_t *bytes(const std::string &s) { return (const uint8_t *)s.data(); }
// Names are cut to the 16 characters a directory slot holds.
unsigned int len16(const std::string &s) { return (unsigned int)(s.size() > 16 ? 16 : s.size()); }

bool read_only(vdrive_t *vdrive)
{
    return vdrive->read_only > 0 || (vdrive->image && vdrive->image->read_only);
}

// Entries returned by find belong to this context, so it must outlive them, and another search
// replaces what it holds.
std::unique_ptr<vdrive_dir_context_t> new_dir() { return std::make_unique<vdrive_dir_context_t>(); }

// Looks a name up in the current directory; the entry or NULL.
uint8_t *find(vdrive_t *vdrive, vdrive_dir_context_t *dir, const std::string &name, unsigned int type)
{
    if (vdrive_dir_search_start(vdrive, bytes(name), (int)len16(name), type, dir) != 0) {
        return nullptr;
    }
    return vdrive_dir_search_next(dir);
}

// --- CMD FD media format -----------------------------------------------------------

int format_media(vdrive_t *vdrive, const std::string &name, const uint8_t *id, const std::string &type)
{
    // Works in three stages: write a system area behind the data area, read it back as the
    // partition table, then format the partitions one by one.
    int image_type = vdrive_image_type(vdrive);
    unsigned int parts, ptype;
    bool native = type == "SN" || (type.size() == 3 && type[2] == 'N' && type[1] == 'D');
    if (native) {
        parts = 1, ptype = 1;
    } else if (type == "S8") {
        // Partitions of type 4 are 1600 units long, so a 1000 image holds one, a 2000 two and a
        // 4000 four.
        parts = image_type == 1000 ? 1 : image_type == 2000 ? 2 : 4, ptype = 4;
    } else if ((type == "DD8" && image_type == 1000) || (type == "HD8" && image_type == 2000)
               || (type == "ED8" && image_type == 4000)) {
        parts = image_type == 1000 ? 1 : image_type == 2000 ? 2 : 4, ptype = 4;
    } else {
        return CBMDOS_IPE_FORMAT_ERROR;
    }
    unsigned int size = image_type == 1000 ? 1600 : image_type == 2000 ? 3200 : 6400;
    unsigned int l = image_type == 1000 ? 32 : image_type == 2000 ? 72 : 152;
    vdrive_close_all_channels(vdrive);
    // Entry 255 is set up by hand to reach the system area, which starts right behind the data
    // area. The old selection is dropped before 255 is selected.
    vdrive->sys_offset = (int)size;
    vdrive->part_type[255] = 255;
    vdrive->part_start[255] = size;
    vdrive->current_part = -1;
    if (vdrive_select_part(vdrive, 255) != 0) {
        return CBMDOS_IPE_FORMAT_ERROR;
    }
    uint8_t b[256] = {};
    bool ok = true;
    for (unsigned int s = 0; s < 8 && ok; s++) {
        // Sector 5 is left out because it gets the "CMD FD SERIES" block, the last system sector
        // to be written.
        if (s != 5) {
            ok = vdrive_write_sector(vdrive, b, 0, s) == 0;
        }
    }
    for (unsigned int s = 4; s < l && ok; s++) {
        ok = vdrive_write_sector(vdrive, b, 1, s) == 0;
    }
    // Sectors 0 to 3 of track 1 form the chained partition directory. Sector 3 closes the chain
    // with 0 and 0xff, 1 links to 2, 2 links to 3, and 0, written further down, links to 1.
    b[0] = 0x00, b[1] = 0xff;
    ok = ok && vdrive_write_sector(vdrive, b, 1, 3) == 0;
    b[0] = 0x01, b[1] = 0x02;
    ok = ok && vdrive_write_sector(vdrive, b, 1, 1) == 0;
    b[0] = 0x01, b[1] = 0x03;
    ok = ok && vdrive_write_sector(vdrive, b, 1, 2) == 0;
    memset(b, 0, sizeof b);
    b[0] = 0x01, b[1] = 0x01;
    b[2] = 0xff;
    cbmdos_name_slot_fill(b + 5, (const uint8_t *)"SYSTEM", 6);
    for (unsigned int k = 1; k <= parts; k++) {
        // Entries are 32 bytes long and number 0 is the system entry, so partition k sits at 32 *
        // k.
        uint8_t *e = b + 32 * k;
        e[2] = (uint8_t)ptype;
        char pname[16];
        snprintf(pname, sizeof pname, "PARTITION %u", k);
        cbmdos_name_slot_fill(e + 5, (const uint8_t *)pname, (unsigned int)strlen(pname));
        // A 2000 image with two partitions gets starts 0 and 1600 and a size of 1600 for both.
        // These values are stored high byte first.
        unsigned int start = (k - 1) * size / parts, psize = size / parts;
        e[21] = (uint8_t)(start >> 16), e[22] = (uint8_t)(start >> 8), e[23] = (uint8_t)start;
        e[29] = (uint8_t)(psize >> 16), e[30] = (uint8_t)(psize >> 8), e[31] = (uint8_t)psize;
    }
    ok = ok && vdrive_write_sector(vdrive, b, 1, 0) == 0;
    memset(b, 0, sizeof b);
    memset(b + 1, 0xff, 55);
    memset(b + 58, 0xff, 54);
    memset(b + 114, 0xff, 54);
    memset(b + 170, 0xff, 54);
    b[226] = 1;
    b[227] = 1;
    // Low byte first here, unlike in the directory entries: 1600 is stored as 0x40, 0x06.
    b[112] = (uint8_t)size;
    b[113] = (uint8_t)(size >> 8);
    memcpy(b + 240, "CMD FD SERIES   ", 16);
    ok = ok && vdrive_write_sector(vdrive, b, 0, 5) == 0;
    // Done after a failed write too, so that the hand-made setup does not stay; after success the
    // table is read back from the disk.
    vdrive->sys_offset = -1;
    vdrive->current_part = -1;
    ok = ok && vdrive_read_partition_table(vdrive) == 0;
    if (!ok) {
        return CBMDOS_IPE_FORMAT_ERROR;
    }
    vdrive->default_part = 1;
    for (unsigned int k = 1; k <= parts; k++) {
        vdrive_forget_directory(vdrive, (int)k);
        if (vdrive_select_part(vdrive, (int)k) != 0) {
            // Once partition 1 is formatted, a later one that cannot be selected ends the job with
            // 0.
            return k == 1 ? CBMDOS_IPE_FORMAT_ERROR : 0;
        }
        std::string pname = name;
        if (k > 1) {
            // Further partitions carry their number in the last of 16 characters: GAMES is padded
            // to 14, then a blank and 2 follow.
            pname = name.substr(0, 14);
            pname.resize(14, ' ');
            pname += ' ';
            pname += (char)('0' + k);
        }
        int rc = vdrive_format_disk(vdrive, bytes(pname), (unsigned int)pname.size(), id);
        if (rc) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

int vdrive_has_wildcards(const uint8_t *text, unsigned int length)
{
    return cbmdos_name_has_wildcards(text, length);
}

// --- NEW -----------------------------------------------------------------------------------

int vdrive_format_disk(vdrive_t *vdrive, const uint8_t *name, unsigned int name_length, const uint8_t *id)
{
    vdrive_close_channels_of_part(vdrive, vdrive->current_part);
    if (!vdrive->bam) {
        return CBMDOS_IPE_NOT_READY;
    }
    uint8_t keep_id[2] = {0, 0};
    uint8_t zero[256] = {};
    // With an ID the sectors are cleared first; without one the old ID is kept and the data blocks
    // are not overwritten.
    if (id) {
        unsigned int first = vdrive_first_track(vdrive), last = vdrive->num_tracks;
        // On a 1581 the limits of the current partition keep the clearing inside it.
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
            first = vdrive->part_low_track;
            last = vdrive->part_high_track;
        }
        for (unsigned int t = first; t <= last; t++) {
            int m = vdrive_sectors_in_track(vdrive, vdrive->image_format, t);
            for (int s = 0; s < m; s++) {
                if (vdrive_write_sector(vdrive, zero, t, (unsigned int)s) != 0) {
                    return CBMDOS_IPE_WRITE_ERROR_VER;
                }
            }
        }
    }
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000) {
        // The root becomes current, and its header holds the partition's ID.
        vdrive_forget_directory(vdrive, vdrive->current_part);
        vdrive_set_geometry(vdrive);
    }
    if (!id) {
        // The ID lives in the header block, which on the 8050, 8250 and
        // 9000 is not the first BAM block.
        uint8_t header[256];
        if (vdrive_read_sector(vdrive, header, vdrive->header_track, vdrive->header_sector) == 0) {
            // Without 0x44, the letter D, at byte 2 this is no 1581 header to take an ID from.
            if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581 && header[2] != 0x44) {
                return CBMDOS_IPE_DOS_VERSION;
            }
            // If the header cannot be read, the ID stays two zero bytes.
            keep_id[0] = header[vdrive->bam_id];
            keep_id[1] = header[vdrive->bam_id + 1];
        }
        id = keep_id;
    }
    uint8_t dirblock[256] = {};
    // Link bytes 0 and 0xff make this a last directory block, without entries.
    dirblock[1] = 0xff;
    if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_9000
        && vdrive_write_sector(vdrive, dirblock, vdrive->dir_track, vdrive->dir_sector) != 0) {
        return CBMDOS_IPE_WRITE_ERROR_VER;
    }
    uint8_t id_bytes[3] = {id[0], id[1], 0};
    vdrive_bam_format_empty(vdrive, name, name_length, id_bytes);
    // The 9000 gets its directory block after the BAM has been built, the other formats before.
    // The two tests are opposites, so the block is written once.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000
        && vdrive_write_sector(vdrive, dirblock, vdrive->dir_track, vdrive->dir_sector) != 0) {
        return CBMDOS_IPE_WRITE_ERROR_VER;
    }
    if (vdrive_bam_flush(vdrive) != 0) {
        return CBMDOS_IPE_WRITE_ERROR_VER;
    }
    return vdrive_command_validate(vdrive, nullptr);
}

int vdrive_command_new(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    if (cmd->file.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    uint8_t id[3] = {0, 0, 0};
    bool have_id = false;
    std::string media;
    // For ",A1,DD8" the ID is A1 and the media type DD8. Without a leading comma have_id stays
    // false and the disk keeps its old ID.
    if (!cmd->more.empty() && cmd->more[0] == ',') {
        have_id = true;
        std::string rest = cmd->more.substr(1);
        size_t comma = rest.find(',');
        std::string idtext = rest.substr(0, comma);
        if (idtext.empty()) {
            // An empty ID field counts as two blanks; a single character is followed by a zero
            // byte.
            id[0] = id[1] = ' ';
        } else {
            id[0] = (uint8_t)idtext[0];
            id[1] = idtext.size() > 1 ? (uint8_t)idtext[1] : 0;
        }
        if (comma != std::string::npos) {
            media = rest.substr(comma + 1);
        }
    }
    // Leaves before a partition is selected, since the whole medium gets a new partition table.
    // Other drives ignore the media type.
    if (!media.empty() && vdrive_is_cmd_fd(vdrive)) {
        return format_media(vdrive, cmd->file, have_id ? id : nullptr, media);
    }
    if (cmd->drive == 255 || vdrive_select_part(vdrive, cmd->drive) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    // Asked again because the first test ran before the drive number had selected its disk.
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    return vdrive_format_disk(vdrive, bytes(cmd->file), (unsigned int)cmd->file.size(), have_id ? id : nullptr);
}

// --- RENAME, RENAME-HEADER, LOCK ----------------------------------------------------------------

int vdrive_command_rename(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    int rc = vdrive_resolve_path(vdrive, cmd);
    if (rc) {
        return rc;
    }
    // The command has the form new=old, and neither side may be a pattern.
    if (cmd->more.empty() || cmd->more[0] != '='
        || vdrive_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())
        || vdrive_has_wildcards(bytes(cmd->more), (unsigned int)cmd->more.size())) {
        return CBMDOS_IPE_SYNTAX;
    }
    auto dir = new_dir();
    // An empty new name is stored as "=", and the test for an existing file is skipped for it.
    std::string newname = cmd->file.empty() ? std::string("=") : cmd->file;
    if (!cmd->file.empty() && find(vdrive, dir.get(), cmd->file, 0)) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    std::string oldname = cmd->more.substr(1);
    // Keeps what stands between a drive prefix and a comma: 0:OLD,X becomes OLD.
    size_t colon = oldname.find(':');
    if (colon != std::string::npos) {
        oldname = oldname.substr(colon + 1);
    }
    oldname = oldname.substr(0, oldname.find_first_of(",="));
    if (oldname.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    // Must be the last search: it leaves dir on the old entry, which is the one
    // vdrive_dir_write_current writes back.
    uint8_t *entry = find(vdrive, dir.get(), oldname, 0);
    if (!entry) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    cbmdos_name_slot_fill(entry + 5, bytes(newname), len16(newname));
    return vdrive_dir_write_current(dir.get()) == 0 ? 0 : CBMDOS_IPE_WRITE_ERROR_VER;
}

int vdrive_command_rename_header(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    int rc = vdrive_resolve_path(vdrive, cmd);
    if (rc) {
        return rc;
    }
    if (vdrive_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())) {
        return CBMDOS_IPE_SYNTAX;
    }
    // Pending BAM changes go to the disk before the header is read. Where both share a sector, the
    // write below would otherwise put old allocation data back.
    vdrive_bam_flush(vdrive);
    uint8_t header[256];
    rc = vdrive_read_sector(vdrive, header, vdrive->header_track, vdrive->header_sector);
    if (rc) {
        return rc < 0 ? CBMDOS_IPE_NOT_READY : rc;
    }
    // Skipped when a 16-byte name field would not fit inside the sector.
    if (vdrive->bam_name + 16 <= 256) {
        cbmdos_name_slot_fill(header + vdrive->bam_name, bytes(cmd->file), len16(cmd->file));
    }
    if (vdrive_write_sector(vdrive, header, vdrive->header_track, vdrive->header_sector) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    vdrive_bam_locate(vdrive);
    return 0;
}

int vdrive_command_lock(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    int rc = vdrive_resolve_path(vdrive, cmd);
    if (rc) {
        return rc;
    }
    if (vdrive_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())) {
        return CBMDOS_IPE_SYNTAX;
    }
    auto dir = new_dir();
    uint8_t *entry = find(vdrive, dir.get(), cmd->file, 0);
    if (!entry) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    // Toggles the bit, so the same command locks a file and unlocks it again.
    entry[2] ^= CBMDOS_FT_LOCKED;
    return vdrive_dir_write_current(dir.get()) == 0 ? 0 : CBMDOS_IPE_WRITE_ERROR_VER;
}

// --- SCRATCH ------------------------------------------------------------------------------------

namespace {

// Frees what a walk along the chain from entry[3] would miss: the info block and, for a file made
// of records, the chain of each record.
void free_geos(vdrive_t *vdrive, uint8_t *entry)
{
    if (entry[21]) {
        vdrive_dir_free_chain(vdrive, entry[21], entry[22]);
    }
    if (entry[23] == 1) {
        uint8_t record[256];
        if (vdrive_read_sector(vdrive, record, entry[3], entry[4]) == 0) {
            for (unsigned int i = 2; i < 256; i += 2) {
                // The pair 0, 0xff is an empty record and is passed over; 0, 0 ends the table.
                if (record[i] == 0 && record[i + 1] == 0xff) {
                    continue;
                }
                if (record[i] == 0 && record[i + 1] == 0) {
                    break;
                }
                vdrive_dir_free_chain(vdrive, record[i], record[i + 1]);
            }
        }
    }
    // A relative file keeps its side sector address and record length in bytes 21 to 23, so GEOS
    // values must not be left there when the entry goes on to be removed.
    entry[21] = entry[22] = entry[23] = entry[24] = 0;
}

// Frees a contiguous run, not a chain: bytes 30 and 31 give its length, and tracks have 40
// sectors. From 3/30 with 20 blocks it frees 3/30 to 3/39 and 4/0 to 4/9.
void free_subpartition(vdrive_t *vdrive, uint8_t *entry)
{
    unsigned int t = entry[3], s = entry[4];
    unsigned int blocks = entry[30] | (entry[31] << 8);
    for (unsigned int i = 0; i < blocks && t <= 80; i++) {
        // Track 40 holds the 1581's own directory and BAM, so it stays allocated, yet its sectors
        // count towards the length.
        if (t != 40) {
            vdrive_bam_mark_free(vdrive, t, s);
        }
        if (++s > 39) {
            s = 0;
            t++;
        }
    }
    entry[3] = entry[4] = entry[21] = entry[22] = entry[30] = entry[31] = 0;
}

}  // namespace

int vdrive_command_scratch(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
    }
    unsigned int removed = 0;
    // A private copy, because the further names of a list are parsed into it; holder owns the text
    // that current.full then points to.
    cbmdos_command_t current = *cmd;
    std::string holder;
    bool geos = false;
    for (unsigned int guard = 0; guard < 64; guard++) {
        // Done anew for each name, so one list may reach several partitions or directories.
        int rc = vdrive_resolve_path(vdrive, &current);
        if (rc) {
            return vdrive_command_set_error(vdrive, rc, 0, 0);
        }
        geos = vdrive_bam_has_geos_signature(vdrive) != 0;
        unsigned int type = 0;
        std::string rest = current.more;
        if (!rest.empty() && rest[0] == '=' && rest.size() > 1) {
            static const char letters[] = "SPURCD";
            const char *p = strchr(letters, rest[1]);
            // The position gives the type: S is 1, P is 2, up to D with 6; an unknown letter gives
            // 0, which stands for any type. rest[1] is tested too because strchr also finds the
            // terminating zero.
            type = p && rest[1] ? (unsigned int)(p - letters) + 1 : 0;
            size_t comma = rest.find(',');
            rest = comma == std::string::npos ? std::string() : rest.substr(comma);
        }
        auto dir = new_dir();
        if (!current.file.empty()
            && vdrive_dir_search_start(vdrive, bytes(current.file), (int)len16(current.file), type, dir.get()) == 0) {
            uint8_t *entry;
            while ((entry = vdrive_dir_search_next(dir.get())) != nullptr) {
                // Locked files and directories are left alone and not counted.
                if ((entry[2] & CBMDOS_FT_LOCKED) || (entry[2] & 7) == CBMDOS_FT_DIR) {
                    continue;
                }
                if (geos && entry[24] != 0) {
                    free_geos(vdrive, entry);
                }
                if ((entry[2] & 7) == CBMDOS_FT_CBM) {
                    free_subpartition(vdrive, entry);
                }
                if (vdrive_dir_remove_entry(dir.get()) != 0) {
                    return vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER, dir->track, dir->sector);
                }
                removed++;
            }
        }
        if (rest.size() < 2 || rest[0] != ',') {
            break;
        }
        holder = rest.substr(1);
        current = cbmdos_command_t();
        current.full = bytes(holder);
        current.fulllength = (unsigned int)holder.size();
        current.mode = 1;
        // A bare name is parsed as a file name, not as a command word.
        std::string named = holder.find(':') == std::string::npos ? "S:" + holder : holder;
        holder = named;
        // Assigning holder may have moved its characters, so the pointer is taken again.
        current.full = bytes(holder);
        current.fulllength = (unsigned int)holder.size();
        // A piece that cannot be parsed or has no name ends the list; files removed so far are
        // still reported.
        if (cbmdos_parse_command(&current) != 0 || current.file.empty()) {
            break;
        }
    }
    vdrive_bam_flush(vdrive);
    // The count travels in the track field, so three files read as 01, FILES SCRATCHED,03,00.
    return vdrive_command_set_error(vdrive, CBMDOS_IPE_DELETED, removed, 0);
}

// --- COPY ---------------------------------------------------------------------------------------

namespace {

// One file to be read. cmd.full points into text, so it must be set again after the object has
// moved. The directory data is kept so that the copying pass needs no second lookup.
struct copy_source_t {
    cbmdos_command_t cmd;
    std::string text;
    int part = 0;
    unsigned int track = 0, sector = 0, blocks = 0;
    uint8_t type = 0, record_length = 0;
};

// State of the file being written. fill is the next free index in block, from 2 to 256; allocated
// lists the blocks taken so far, so that a failed copy can give them back.
struct copy_writer_t {
    vdrive_t *vdrive;
    uint8_t block[256] = {};
    unsigned int fill = 2;
    unsigned int track = 0, sector = 0;  // block being filled; 0 none yet
    unsigned int blocks = 0;
    std::vector<std::pair<unsigned int, unsigned int>> allocated;
    // Relative copies: the side sectors built as data blocks are written.
    unsigned int record_length = 0;
    bool super = false;
    // One 256-byte image for each side sector; side_ts holds its address at the same index.
    std::vector<std::vector<uint8_t>> sides;
    std::vector<std::pair<unsigned int, unsigned int>> side_ts;
    unsigned int super_t = 0, super_s = 0;
};

bool alloc(copy_writer_t &w, unsigned int *t, unsigned int *s)
{
    // After the first block, t and s come in as the previous block, and the search goes on from
    // there.
    int rc = w.track == 0 ? vdrive_bam_alloc_first(w.vdrive, t, s) : vdrive_bam_alloc_next(w.vdrive, t, s);
    if (rc == 0) {
        w.allocated.emplace_back(*t, *s);
    }
    return rc == 0;
}

// Notes data block (t, s) in the side sectors of a relative copy.
int add_pointer(copy_writer_t &w, unsigned int t, unsigned int s)
{
    if (!w.record_length) {
        return 0;
    }
    // Byte 1 of the current side sector is the index of its last used byte: 15 when empty, 255
    // after 120 pointers.
    if (w.sides.empty() || w.sides.back()[1] >= 15 + 2 * 120) {
        // The limit is 126 groups of six, as many as a super side sector can list.
        if (w.sides.size() >= 6 * 126) {
            return CBMDOS_IPE_TOOLARGE;
        }
        unsigned int st = t, ss = s;
        if (vdrive_bam_alloc_next(w.vdrive, &st, &ss) != 0) {
            return CBMDOS_IPE_DISK_FULL;
        }
        w.allocated.emplace_back(st, ss);
        std::vector<uint8_t> side(256, 0);
        side[1] = 15;
        side[2] = (uint8_t)(w.sides.size() % 6);
        side[3] = (uint8_t)w.record_length;
        // Links the full side sector to the new one; its byte 1 is now a sector number and no
        // longer an index.
        if (!w.sides.empty()) {
            w.sides.back()[0] = (uint8_t)st;
            w.sides.back()[1] = (uint8_t)ss;
        }
        w.sides.push_back(side);
        w.side_ts.emplace_back(st, ss);
        if (w.sides.size() == 1 && w.super) {
            w.super_t = st;
            w.super_s = ss;
            if (vdrive_bam_alloc_next(w.vdrive, &w.super_t, &w.super_s) != 0) {
                return CBMDOS_IPE_DISK_FULL;
            }
            w.allocated.emplace_back(w.super_t, w.super_s);
        }
    }
    std::vector<uint8_t> &side = w.sides.back();
    // With byte 1 at 19 two pointers are stored, so the next goes to bytes 20 and 21 and byte 1
    // becomes 21.
    unsigned int n = (side[1] - 15) / 2;
    side[16 + 2 * n] = (uint8_t)t;
    side[17 + 2 * n] = (uint8_t)s;
    side[1] = (uint8_t)(17 + 2 * n);
    return 0;
}

// Appends one data byte. A full block is written only when a further byte arrives, so the last
// block is still in memory at the end and the caller must write it.
int put_byte(copy_writer_t &w, uint8_t byte)
{
    if (w.track == 0) {
        if (!alloc(w, &w.track, &w.sector)) {
            return CBMDOS_IPE_DISK_FULL;
        }
        int rc = add_pointer(w, w.track, w.sector);
        if (rc) {
            return rc;
        }
    }
    if (w.fill > 255) {
        unsigned int t = w.track, s = w.sector;
        // The next block is taken before the full one is written, because its address goes into
        // bytes 0 and 1 of the full one.
        if (!alloc(w, &t, &s)) {
            return CBMDOS_IPE_DISK_FULL;
        }
        int rc = add_pointer(w, t, s);
        if (rc) {
            return rc;
        }
        w.block[0] = (uint8_t)t;
        w.block[1] = (uint8_t)s;
        if (vdrive_write_sector(w.vdrive, w.block, w.track, w.sector) != 0) {
            return CBMDOS_IPE_WRITE_ERROR_VER;
        }
        w.blocks++;
        w.track = t;
        w.sector = s;
        memset(w.block, 0, sizeof w.block);
        w.fill = 2;
    }
    w.block[w.fill++] = byte;
    return 0;
}

// Writes the side sectors (and the super side sector) of a relative copy.
int write_sides(copy_writer_t &w)
{
    size_t n = w.sides.size();
    for (size_t i = 0; i < n; i++) {
        std::vector<uint8_t> &side = w.sides[i];
        // A side sector lists its whole group in bytes 4 to 15: number 8 lists those of 6 to 11
        // that exist. This is why writing waits until the last address is known.
        size_t group = i / 6 * 6;
        for (size_t m = 0; m < 6 && group + m < n; m++) {
            side[4 + 2 * m] = (uint8_t)w.side_ts[group + m].first;
            side[5 + 2 * m] = (uint8_t)w.side_ts[group + m].second;
        }
        if (i + 1 == n) {
            // Byte 1 still holds the index of the last pointer byte, as the end of a chain needs.
            side[0] = 0;
        }
        if (vdrive_write_sector(w.vdrive, side.data(), w.side_ts[i].first, w.side_ts[i].second) != 0) {
            return CBMDOS_IPE_DISK_FULL;
        }
    }
    if (w.super && n) {
        uint8_t super[256] = {};
        super[0] = (uint8_t)w.side_ts[0].first;
        super[1] = (uint8_t)w.side_ts[0].second;
        super[2] = 0xfe;
        // One pair for each group, pointing at its first side sector; 126 pairs fill bytes 3 to
        // 254.
        for (size_t g = 0; g * 6 < n && g < 126; g++) {
            super[3 + 2 * g] = (uint8_t)w.side_ts[g * 6].first;
            super[4 + 2 * g] = (uint8_t)w.side_ts[g * 6].second;
        }
        if (vdrive_write_sector(w.vdrive, super, w.super_t, w.super_s) != 0) {
            return CBMDOS_IPE_DISK_FULL;
        }
    }
    return 0;
}

}  // namespace

// Copies one file or joins up to six. A first pass looks the sources up and checks them, a second
// moves the data, and the directory entry is written last, so that it can hold the final addresses
// and block count.
int vdrive_command_copy(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    if (vdrive_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size()) || cmd->more.empty()
        || cmd->more[0] != '=') {
        return CBMDOS_IPE_SYNTAX;
    }
    // Sources: split at '=' and ',' (at most six).
    std::vector<copy_source_t> sources;
    std::string rest = cmd->more;
    while (!rest.empty() && sources.size() < 6) {
        char sep = rest[0];
        rest.erase(0, 1);
        size_t next = rest.find_first_of(",=");
        copy_source_t src;
        std::string piece = rest.substr(0, next);
        // Gives the piece a command letter to be parsed with: A becomes C:A and 0:B becomes C0:B.
        src.text = piece.find(':') == std::string::npos ? "C:" + piece : "C" + piece;
        rest = next == std::string::npos ? std::string() : rest.substr(next);
        src.cmd.full = bytes(src.text);
        src.cmd.fulllength = (unsigned int)src.text.size();
        src.cmd.mode = 1;
        if (cbmdos_parse_command(&src.cmd) != 0) {
            return CBMDOS_IPE_SYNTAX;
        }
        src.type = (uint8_t)sep;  // separator until looked up
        sources.push_back(std::move(src));
    }
    if (sources.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    // Moving the elements may have moved their text, since a short string keeps its characters
    // inside the object.
    for (auto &src : sources) {
        src.cmd.full = bytes(src.text);
    }
    auto dir = new_dir();
    unsigned int total = 0;
    bool relative = false;
    for (size_t i = 0; i < sources.size(); i++) {
        copy_source_t &src = sources[i];
        char sep = (char)src.type;
        if (i > 0 && (sep != ',' || vdrive_has_wildcards(bytes(src.cmd.file), (unsigned int)src.cmd.file.size()))) {
            return 0;
        }
        int rc = vdrive_resolve_path(vdrive, &src.cmd);
        if (rc) {
            return rc;
        }
        uint8_t *entry = find(vdrive, dir.get(), src.cmd.file, 0);
        if (!entry) {
            return CBMDOS_IPE_NOT_FOUND;
        }
        // Admits closed, unlocked SEQ, PRG, USR and REL files: 0x82 passes, an unclosed 0x02 or a
        // locked 0xc2 does not.
        if (entry[2] < 0x81 || entry[2] > 0x84) {
            return 0;
        }
        src.type = entry[2];
        src.track = entry[3];
        src.sector = entry[4];
        src.blocks = entry[30] | (entry[31] << 8);
        src.record_length = entry[23];
        src.part = vdrive->current_part;
        // The first source decides whether the result is relative; the others must then share its
        // record length.
        if (i == 0 && (src.type & 7) == CBMDOS_FT_REL && src.record_length != 0) {
            relative = true;
        }
        if (relative && i > 0 && src.record_length != sources[0].record_length) {
            return 0;
        }
        total += src.blocks;
    }
    // Resolved after the sources, because resolving a path can change the current partition.
    int rc = vdrive_resolve_path(vdrive, cmd);
    if (rc) {
        return rc;
    }
    int dest_part = vdrive->current_part;
    int free_blocks = vdrive_bam_count_free_blocks(vdrive);
    // This is the least the joined file can need: three one-block files may fit into 3 - 3 + 1 = 1
    // block. A shortage met later is caught by alloc. The casts keep the unsigned sum from
    // wrapping.
    if ((long)free_blocks < (long)total - (long)sources.size() + 1) {
        return CBMDOS_IPE_DISK_FULL;
    }
    if (find(vdrive, dir.get(), cmd->file, 0)) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    if (vdrive_dir_search_start(vdrive, nullptr, -1, 0, dir.get()) != 0 || !vdrive_dir_search_next(dir.get())) {
        vdrive_bam_flush(vdrive);
        return CBMDOS_IPE_DISK_FULL;
    }
    // The free slot's place is kept, as the entry is filled in only after the data has been
    // copied.
    unsigned int dir_t = dir->track, dir_s = dir->sector, slot = dir->slot;
    vdrive_bam_flush(vdrive);
    copy_writer_t w;
    w.vdrive = vdrive;
    if (relative) {
        unsigned int f = vdrive->image_format;
        w.record_length = sources[0].record_length;
        // On these formats the entry points at a super side sector, on the others at the first
        // side sector.
        w.super = f == VDRIVE_IMAGE_FORMAT_1581 || f == VDRIVE_IMAGE_FORMAT_8250 || f == VDRIVE_IMAGE_FORMAT_4000
                  || f == VDRIVE_IMAGE_FORMAT_9000;
    }
    // Gives back the blocks the copy took. They belong to the destination, so that partition must
    // be current first.
    auto undo = [&](int code) {
        vdrive_select_part(vdrive, dest_part);
        for (auto &ts : w.allocated) {
            vdrive_bam_mark_free(vdrive, ts.first, ts.second);
        }
        vdrive_bam_flush(vdrive);
        return code;
    };
    uint8_t buf[256];
    for (auto &src : sources) {
        unsigned int t = src.track, s = src.sector;
        // One flag for each track and sector pair, fresh for each source; meeting a block twice
        // means the chain loops.
        std::vector<bool> visited(65536);
        while (t != 0) {
            if (vdrive_select_part(vdrive, src.part) != 0) {
                return undo(CBMDOS_IPE_NOT_READY);
            }
            if (s > 255 || visited[t * 256 + s] || vdrive_read_sector(vdrive, buf, t, s) != 0) {
                return undo(CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR);
            }
            visited[t * 256 + s] = true;
            // In a last block byte 1 is the index of the last data byte: 0, 11 yields bytes 2 to
            // 11.
            unsigned int end = buf[0] == 0 ? buf[1] : 255;
            if (vdrive_select_part(vdrive, dest_part) != 0) {
                return undo(CBMDOS_IPE_NOT_READY);
            }
            for (unsigned int i = 2; i <= end; i++) {
                rc = put_byte(w, buf[i]);
                if (rc) {
                    return undo(rc);
                }
            }
            t = buf[0];
            s = buf[1];
        }
    }
    if (vdrive_select_part(vdrive, dest_part) != 0) {
        return undo(CBMDOS_IPE_NOT_READY);
    }
    uint8_t first_t = 0, first_s = 0;
    if (!w.allocated.empty()) {
        // The first allocation is a data block, since side sectors are taken after it. Sources
        // without data allocate nothing and leave 0/0 as the start.
        first_t = (uint8_t)w.allocated.front().first;
        first_s = (uint8_t)w.allocated.front().second;
        w.block[0] = 0;
        // fill stands one past the last byte, so 12 is stored as 11.
        w.block[1] = (uint8_t)(w.fill - 1);
        if (vdrive_write_sector(vdrive, w.block, w.track, w.sector) != 0) {
            return undo(CBMDOS_IPE_WRITE_ERROR_VER);
        }
        w.blocks++;
    }
    if (relative) {
        rc = write_sides(w);
        if (rc) {
            return undo(rc);
        }
        w.blocks += (unsigned int)w.sides.size() + (w.super && !w.sides.empty() ? 1 : 0);
    }
    // Read afresh so that the sector's other entries go back as they now stand on the disk.
    if (vdrive_read_sector(vdrive, dir->buffer, dir_t, dir_s) != 0) {
        return undo(CBMDOS_IPE_NOT_READY);
    }
    dir->track = dir_t;
    dir->sector = dir_s;
    dir->slot = slot;
    uint8_t *entry = dir->buffer + slot * 32;
    // Bytes 0 and 1 are spared, because in slot 0 they are the link to the next directory sector.
    memset(entry + 2, 0, 30);
    entry[2] = sources[0].type;
    entry[3] = first_t;
    entry[4] = first_s;
    cbmdos_name_slot_fill(entry + 5, bytes(cmd->file), len16(cmd->file));
    if (relative) {
        entry[23] = (uint8_t)w.record_length;
        if (!w.sides.empty()) {
            entry[21] = (uint8_t)(w.super ? w.super_t : w.side_ts[0].first);
            entry[22] = (uint8_t)(w.super ? w.super_s : w.side_ts[0].second);
        }
    }
    entry[30] = (uint8_t)w.blocks;
    entry[31] = (uint8_t)(w.blocks >> 8);
    if (vdrive->has_part_table) {
        vdrive_dir_stamp_date(vdrive, entry);
    }
    if (vdrive_dir_write_current(dir.get()) != 0) {
        return undo(CBMDOS_IPE_WRITE_ERROR_VER);
    }
    vdrive_bam_flush(vdrive);
    return 0;
}
