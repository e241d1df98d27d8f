// CMD partitions, native subdirectories and 1581 sub-partitions: the path
// walk of every command that names a file, CD, CP, MD, RD, "/", R-P, G-P and
// D-P.
#include <cstring>
#include <memory>
#include <string>

#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// Thin forwarder that lets a handler report and return in one statement, with track and sector
// defaulting to zero. Handlers here follow two conventions: some write the error channel through
// this, while CD, MD and R-P return a bare code that vdrive_command_execute writes for them. Keep
// a handler in line with its returns_code setting there.
int set_error(vdrive_t *vdrive, int code, unsigned int track = 0, unsigned int sector = 0)
{
    return vdrive_command_set_error(vdrive, code, track, sector);
}

const uint8_t *bytes(const std::string &s) { return (const uint8_t *)s.data(); }
// Lengths handed to searches and name slots are capped at 16, so a 20-character name is both
// looked up and stored as its first 16 characters.
unsigned int len16(const std::string &s) { return (unsigned int)(s.size() > 16 ? 16 : s.size()); }

// Write protection comes from two places, the drive's own flag and the attached image. The image
// pointer is tested first because a drive may have no image.
bool read_only(vdrive_t *vdrive)
{
    return vdrive->read_only > 0 || (vdrive->image && vdrive->image->read_only);
}

// Sector reads report failure either as a negative value or as a positive DOS code. Negative ones
// become NOT_READY so that callers can hand the result on as a DOS error.
int read_code(int rc) { return rc < 0 ? CBMDOS_IPE_NOT_READY : rc; }

// Enters the subdirectory whose header is at (t, s).
int enter(vdrive_t *vdrive, unsigned int t, unsigned int s)
{
    uint8_t header[256];
    int rc = vdrive_read_sector(vdrive, header, t, s);
    if (rc) {
        return read_code(rc);
    }
    // The position changes only after the header has been read, so a failed read leaves the drive
    // in the directory it was in. Bytes 0 and 1 of a header link to its first directory block, as
    // vdrive_command_mkdir writes them.
    vdrive->header_track = t;
    vdrive->header_sector = s;
    vdrive->dir_track = header[0];
    vdrive->dir_sector = header[1];
    return 0;
}

// Moves the drive's current directory along a path, one component at a time. With cd set, the last
// component may lack its slash ("A/B" enters A, then B); otherwise the path must begin with a
// slash and each name must end in one, as in "/A/B/". A failure part way leaves the header and
// directory fields at the last directory entered, so a caller that goes on must reposition them.
int walk_path(vdrive_t *vdrive, std::string path, bool cd)
{
    if (cd && path == "_") {
        uint8_t header[256];
        int rc = vdrive_read_sector(vdrive, header, vdrive->header_track, vdrive->header_sector);
        if (rc) {
            return read_code(rc);
        }
        // The root is its own parent.
        bool root = vdrive->header_track == 1 && vdrive->header_sector == 1;
        // Bytes 34 and 35 hold the parent's header position, filled in by vdrive_command_mkdir. A
        // zero track means no parent is recorded, and the walk then goes to the root at 1/1.
        if (root || header[34] == 0) {
            return enter(vdrive, 1, 1);
        }
        return enter(vdrive, header[34], header[35]);
    }
    // The double slash has to be tested before the single one, since both start alike. "//"
    // restarts at the root, while "/" only marks a path that begins in the current directory.
    if (path.compare(0, 2, "//") == 0) {
        int rc = enter(vdrive, 1, 1);
        if (rc) {
            return rc;
        }
        path.erase(0, 2);
    } else if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    } else if (!cd && !path.empty()) {
        return CBMDOS_IPE_PATH_NOT_FOUND;
    }
    auto dir = std::make_unique<vdrive_dir_context_t>();
    unsigned int depth = 0;
    while (!path.empty()) {
        // The text up to the next slash is one component. "A/B" yields "A" and then "B"; "A/"
        // yields "A" and leaves an empty path, which ends the loop.
        size_t slash = path.find('/');
        if (slash == std::string::npos && !cd) {
            return CBMDOS_IPE_PATH_NOT_FOUND;
        }
        std::string part = path.substr(0, slash);
        path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        // "A//B" produces an empty component and is refused here. The depth count stops a walk
        // after 255 components.
        if (part.empty() || ++depth > 255) {
            return CBMDOS_IPE_PATH_NOT_FOUND;
        }
        // The search runs in the directory that the previous round entered, so order matters: each
        // name is looked up only after its parent has become current.
        if (vdrive_dir_search_start(vdrive, bytes(part), (int)len16(part), CBMDOS_FT_DIR, dir.get()) != 0) {
            return CBMDOS_IPE_NOT_READY;
        }
        uint8_t *entry = vdrive_dir_search_next(dir.get());
        if (!entry) {
            return CBMDOS_IPE_PATH_NOT_FOUND;
        }
        // Bytes 3 and 4 of a directory entry hold the position of the subdirectory's header block,
        // not of its first directory block; enter follows the link from there.
        int rc = enter(vdrive, entry[3], entry[4]);
        if (rc) {
            return rc;
        }
    }
    return 0;
}

// Stores the current directory and track range in the per-partition cache, so that a change of
// directory or sub-partition is kept beyond the command. It is called only once the new position
// is complete.
void remember(vdrive_t *vdrive)
{
    int p = vdrive->current_part;
    // current_part is -1 while no partition is selected, and the cache arrays are indexed by it
    // directly.
    if (p < 0 || p > 255) {
        return;
    }
    vdrive->cache_header_track[p] = vdrive->header_track;
    vdrive->cache_header_sector[p] = vdrive->header_sector;
    vdrive->cache_dir_track[p] = vdrive->dir_track;
    vdrive->cache_dir_sector[p] = vdrive->dir_sector;
    vdrive->cache_low_track[p] = vdrive->part_low_track;
    vdrive->cache_high_track[p] = vdrive->part_high_track;
}

}  // namespace

// Number 255 is the system partition, which vdrive_select_part accepts for table access in this
// file. Paths may not name it, so it is refused before the selection is attempted.
int vdrive_select_partition_number(vdrive_t *vdrive, int number)
{
    if (number == 255) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_select_part(vdrive, number) == 0 ? 0 : CBMDOS_IPE_NOT_READY;
}

int vdrive_resolve_path(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    // The partition is selected first because the format tested below belongs to the selected
    // partition. A negative drive number stands for partition 0.
    int rc = vdrive_select_partition_number(vdrive, cmd->drive < 0 ? 0 : cmd->drive);
    if (rc) {
        return rc;
    }
    bool cd = cmd->command == "CD";
    // A CD may carry its directory in the file field instead of the path field;
    // vdrive_command_rmdir relies on this to enter the directory it is about to remove.
    std::string path = cd && cmd->path.empty() ? cmd->file : cmd->path;
    // Formats without native subdirectories succeed here with the path ignored.
    if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_4000 || path.empty()) {
        return 0;
    }
    return walk_path(vdrive, path, cd);
}

int vdrive_command_chdir(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    int rc = vdrive_resolve_path(vdrive, cmd);
    // The cache is updated only after a complete walk, so a CD that fails half way does not become
    // the partition's stored directory.
    if (rc == 0) {
        remember(vdrive);
    }
    return rc;
}

// Takes the partition number either as decimal text ("CP3") or as one binary byte after a shifted
// P, selects it and makes it the default. It writes the error channel itself, including on
// success, where the message carries the number as its track.
int vdrive_command_chpart(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (!vdrive->has_part_table) {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    // A sys_offset of -1 marks a partition table that has not been read yet.
    if (vdrive->sys_offset == -1 && vdrive_read_partition_table(vdrive) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
    const uint8_t *full = cmd->full;
    unsigned int length = cmd->fulllength;
    int n;
    bool binary = length >= 2 && full[1] == 0xd0;
    bool system = false;  // the FD's binary 0 names its system partition
    if (binary) {
        // The binary form is exactly three bytes: C, shifted P and the number.
        if (length != 3) {
            return set_error(vdrive, CBMDOS_IPE_BAD_PARTN);
        }
        n = full[2];
        if (n == 0 && vdrive_is_cmd_fd(vdrive)) {
            n = 255;
            system = true;
        }
    } else {
        unsigned int p = 2;
        // Without a digit the command is a query: it reports the default partition and changes
        // nothing.
        if (p >= length || full[p] < '0' || full[p] > '9') {
            return set_error(vdrive, CBMDOS_IPE_SEL_PARTN, (unsigned int)vdrive->default_part, 0);
        }
        n = 0;
        while (p < length && full[p] >= '0' && full[p] <= '9') {
            // Growth stops once n reaches 100000, so a long digit string cannot overflow the int.
            // "1234567" ends as 123456, and the largest possible result is 999999. The remaining
            // digits are still consumed.
            if (n < 100000) {
                n = n * 10 + (full[p] - '0');
            }
            p++;
        }
        if (n == 0) {
            return set_error(vdrive, CBMDOS_IPE_BAD_PARTN, 0, 0);
        }
    }
    // CMD FD drives refuse 224 and above, except when the system flag shows that 255 came from a
    // binary 0. A typed "255" is therefore refused while the binary form is let through.
    if ((vdrive_is_cmd_fd(vdrive) && n >= 224 && !system) || (vdrive_is_dhd(vdrive) && n >= 255)) {
        return set_error(vdrive, CBMDOS_IPE_BAD_PARTN, (unsigned int)n, 0);
    }
    if (vdrive_select_part(vdrive, n) != 0) {
        return set_error(vdrive, CBMDOS_IPE_BAD_PARTN, (unsigned int)n, 0);
    }
    // The default moves only after the selection succeeded, so a refused number leaves the former
    // default in force.
    vdrive->default_part = n;
    return set_error(vdrive, CBMDOS_IPE_SEL_PARTN, (unsigned int)n, 0);
}

// Creates a subdirectory in the directory that the path leads to. It claims a header block and a
// first directory block, writes both, and only then writes the entry that points to them. The code
// is returned for the interpreter to report.
int vdrive_command_mkdir(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // Wildcards are refused because the name is stored as given and would afterwards match other
    // entries in a search.
    if (cmd->file.empty() || cbmdos_name_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())) {
        return CBMDOS_IPE_SYNTAX;
    }
    int rc = vdrive_resolve_path(vdrive, cmd);
    if (rc) {
        return rc;
    }
    auto dir = std::make_unique<vdrive_dir_context_t>();
    if (vdrive_dir_search_start(vdrive, bytes(cmd->file), (int)len16(cmd->file), CBMDOS_FT_DIR, dir.get()) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (vdrive_dir_search_next(dir.get())) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    // Two blocks are allocated below, so a directory is created only if at least two others are
    // free beside them.
    if (vdrive_bam_count_free_blocks(vdrive) < 4) {
        return CBMDOS_IPE_DISK_FULL;
    }
    // The search for space starts at the current directory block. On track 1 a sector below 64 is
    // raised to 63 first: a directory at 1/34 starts from 1/63, while one at 1/70 starts where it
    // is.
    unsigned int ht = vdrive->dir_track, hs = vdrive->dir_sector;
    if (ht == 1 && hs < 64) {
        hs = 63;
    }
    if (vdrive_bam_alloc_next_step(vdrive, &ht, &hs, 1) != 0) {
        return CBMDOS_IPE_DISK_FULL;
    }
    // The second search continues from the header block, which keeps the two close together where
    // space allows. If it fails, the header block must be given back.
    unsigned int dt = ht, ds = hs;
    if (vdrive_bam_alloc_next_step(vdrive, &dt, &ds, 1) != 0) {
        vdrive_bam_mark_free(vdrive, ht, hs);
        return CBMDOS_IPE_DISK_FULL;
    }
    // From here on both blocks are allocated, so each later failure leaves through this helper,
    // which frees them and writes the BAM back.
    auto release = [&](int code) {
        vdrive_bam_mark_free(vdrive, ht, hs);
        vdrive_bam_mark_free(vdrive, dt, ds);
        vdrive_bam_flush(vdrive);
        return code;
    };
    // A null name with length -1 asks for a free slot instead of a match. The context then also
    // holds the block and slot number of the new entry, which go into the header below.
    if (vdrive_dir_search_start(vdrive, nullptr, -1, 0, dir.get()) != 0) {
        return release(CBMDOS_IPE_NOT_READY);
    }
    uint8_t *slot = vdrive_dir_search_next(dir.get());
    if (!slot) {
        return release(CBMDOS_IPE_DISK_FULL);
    }
    uint8_t root[256], header[256] = {}, first[256] = {};
    if (vdrive_read_sector(vdrive, root, 1, 1) != 0) {
        memset(root, 0, sizeof root);
    }
    header[0] = (uint8_t)dt;
    header[1] = (uint8_t)ds;
    header[2] = 0x48;
    // The fill covers bytes 4 to 28 and has to come before the name and the single bytes at 22,
    // 23, 25 and 26, or it would wipe them out.
    memset(header + 4, 0xa0, 25);
    cbmdos_name_slot_fill(header + 4, bytes(cmd->file), len16(cmd->file));
    header[22] = root[22];
    header[23] = root[23];
    header[25] = 0x31;
    header[26] = 0x48;
    // The header records its own position, then its parent's header, then the place of its entry
    // in the parent. The "_" path uses the parent pair to go up one level.
    header[32] = (uint8_t)ht;
    header[33] = (uint8_t)hs;
    header[34] = (uint8_t)vdrive->header_track;
    header[35] = (uint8_t)vdrive->header_sector;
    header[36] = (uint8_t)dir->track;
    header[37] = (uint8_t)dir->sector;
    // Entries are 32 bytes and their type byte is at offset 2, so slot 3 is recorded as 98.
    header[38] = (uint8_t)(dir->slot * 32 + 2);
    // Link track 0 with 0xff marks the only block of the new, empty directory chain as the last
    // one.
    first[1] = 0xff;
    if (vdrive_write_sector(vdrive, header, ht, hs) != 0 || vdrive_write_sector(vdrive, first, dt, ds) != 0) {
        return release(CBMDOS_IPE_WRITE_ERROR_VER);
    }
    // Bytes 0 and 1 stay untouched: in the first slot of a directory block they are the link to
    // the next block, and clearing them would cut the chain.
    memset(slot + 2, 0, 30);
    // 0x86 is the closed flag 0x80 together with directory type 6.
    slot[2] = 0x86;
    slot[3] = (uint8_t)ht;
    slot[4] = (uint8_t)hs;
    cbmdos_name_slot_fill(slot + 5, bytes(cmd->file), len16(cmd->file));
    // The size counts the header and the first directory block. Validate arrives at the same
    // number by following the chain from the header.
    slot[30] = 2;
    vdrive_dir_stamp_date(vdrive, slot);
    if (vdrive_dir_write_current(dir.get()) != 0) {
        return release(CBMDOS_IPE_WRITE_ERROR_VER);
    }
    vdrive_bam_flush(vdrive);
    return 0;
}

// Removes an empty subdirectory in two walks: first into the directory itself to see that nothing
// is in it, then to its parent to delete the entry. It reports through the error channel, with the
// number of removed directories as the track.
int vdrive_command_rmdir(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (read_only(vdrive)) {
        return set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
    }
    if (cbmdos_name_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())) {
        return set_error(vdrive, CBMDOS_IPE_SYNTAX);
    }
    // The copy poses as a CD with an empty path, so vdrive_resolve_path treats the file field as
    // the path and ends up inside the directory to be removed.
    cbmdos_command_t cd = *cmd;
    cd.command = "CD";
    cd.path.clear();
    if (vdrive_resolve_path(vdrive, &cd) != 0 || cmd->file.empty()) {
        return set_error(vdrive, CBMDOS_IPE_NOT_FOUND);
    }
    auto dir = std::make_unique<vdrive_dir_context_t>();
    static const uint8_t star = '*';
    // Searching for "*" with type 0 finds an entry of whatever type. One hit means the directory
    // is in use, and the reply says that 0 were deleted.
    if (vdrive_dir_search_start(vdrive, &star, 1, 0, dir.get()) == 0 && vdrive_dir_search_next(dir.get())) {
        return set_error(vdrive, CBMDOS_IPE_DELETED, 0, 0);
    }
    // The first walk left the drive inside the doomed directory. The position has to be reset
    // before the parent is resolved, because relative paths start at the current directory.
    vdrive_restore_directory(vdrive, vdrive->current_part);
    cbmdos_command_t parent = *cmd;
    parent.file.clear();
    std::string name = cmd->file;
    // The search begins before a trailing slash. For "A/B/" it starts at index 2 and finds the
    // slash at 1, which gives the parent "A/" and the name "B/"; the last slash is dropped further
    // down.
    size_t last = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
    if (vdrive_resolve_path(vdrive, &parent) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_FOUND);
    }
    if (last != std::string::npos && name.find('/') != std::string::npos) {
        std::string up = name.substr(0, last + 1);
        if (walk_path(vdrive, up, true) != 0) {
            return set_error(vdrive, CBMDOS_IPE_NOT_FOUND);
        }
        name = name.substr(last + 1);
    }
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    unsigned int removed = 0;
    if (vdrive_dir_search_start(vdrive, bytes(name), (int)len16(name), CBMDOS_FT_DIR, dir.get()) == 0
        && vdrive_dir_search_next(dir.get())) {
        if (vdrive_dir_remove_entry(dir.get()) != 0) {
            return set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER, dir->track, dir->sector);
        }
        removed = 1;
    }
    return set_error(vdrive, CBMDOS_IPE_DELETED, removed, 0);
}

// Handles the "/" command on 1581 images. An empty name returns to the whole disk, a name alone
// enters a sub-partition, and a name followed by a comma and arguments creates one. Other formats
// get OK without any action.
int vdrive_command_subpartition(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (cmd->drive == 255 || vdrive_select_part(vdrive, cmd->drive) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
    if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_1581) {
        return set_error(vdrive, CBMDOS_IPE_OK);
    }
    // The raw bytes are used with an explicit length, since the arguments are binary and may
    // contain zeros.
    std::string full((const char *)cmd->full, cmd->fulllength);
    size_t colon = full.find(':');
    std::string rest = colon == std::string::npos ? full.substr(1) : full.substr(colon + 1);
    size_t comma = rest.find(',');
    std::string name = rest.substr(0, comma);
    if (name.empty()) {
        // The BAM is flushed first because the following calls move the geometry, and the pending
        // changes belong to the area being left.
        vdrive_bam_flush(vdrive);
        vdrive_forget_directory(vdrive, vdrive->current_part);
        vdrive_set_geometry(vdrive);
        vdrive_bam_locate(vdrive);
        return set_error(vdrive, CBMDOS_IPE_SEL_PARTN, 1, 80);
    }
    auto dir = std::make_unique<vdrive_dir_context_t>();
    if (comma != std::string::npos) {
        std::string args = rest.substr(comma + 1);
        if (read_only(vdrive)) {
            return set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
        }
        // Four binary bytes come first: start track, start sector, and the block count with its
        // low byte first. ",C" must follow. Count bytes 0x90 and 0x01 mean 400 blocks.
        if (args.size() < 6 || args[4] != ',' || args[5] != 'C') {
            return set_error(vdrive, CBMDOS_IPE_SYNTAX);
        }
        unsigned int t = (uint8_t)args[0], s = (uint8_t)args[1];
        unsigned int count = (uint8_t)args[2] | ((unsigned int)(uint8_t)args[3] << 8);
        if (vdrive_dir_search_start(vdrive, bytes(name), (int)len16(name), CBMDOS_FT_CBM, dir.get()) == 0
            && vdrive_dir_search_next(dir.get())) {
            return set_error(vdrive, CBMDOS_IPE_FILE_EXISTS);
        }
        if (count == 0) {
            return set_error(vdrive, CBMDOS_IPE_BAD_PARTN);
        }
        // Track 40 holds the 1581's own header, BAM and directory, so a sub-partition can neither
        // start there nor run across it.
        if (t == 40) {
            return set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, t, s);
        }
        if (t > 80 || t == 0 || s > 39) {
            return set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
        }
        // The first pass only checks the range, so a refusal leaves disk and BAM as they were. A
        // start at 38/0 with 120 blocks fills tracks 38 and 39 and is refused on reaching 40/0.
        unsigned int ct = t, cs = s;
        for (unsigned int i = 0; i < count; i++) {
            if (ct == 40) {
                return set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, ct, cs);
            }
            if (ct > 80) {
                return set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, ct, cs);
            }
            if (vdrive_bam_is_used(vdrive, ct, cs)) {
                return set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, ct, cs);
            }
            if (++cs > 39) {
                cs = 0;
                ct++;
            }
        }
        if (vdrive_dir_search_start(vdrive, nullptr, -1, 0, dir.get()) != 0) {
            return set_error(vdrive, CBMDOS_IPE_NOT_READY);
        }
        uint8_t *slot = vdrive_dir_search_next(dir.get());
        if (!slot) {
            return set_error(vdrive, CBMDOS_IPE_DISK_FULL);
        }
        // The link in bytes 0 and 1 is kept here as well, for the reason given in
        // vdrive_command_mkdir.
        memset(slot + 2, 0, 30);
        slot[2] = 0x85;
        slot[3] = (uint8_t)t;
        slot[4] = (uint8_t)s;
        cbmdos_name_slot_fill(slot + 5, bytes(name), len16(name));
        slot[30] = (uint8_t)count;
        slot[31] = (uint8_t)(count >> 8);
        if (vdrive_dir_write_current(dir.get()) != 0) {
            return set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER);
        }
        // The second pass repeats the same steps and claims the blocks. It runs after the entry is
        // written, so a failed directory write leaves no blocks claimed.
        ct = t, cs = s;
        for (unsigned int i = 0; i < count; i++) {
            vdrive_bam_mark_used(vdrive, ct, cs);
            if (++cs > 39) {
                cs = 0;
                ct++;
            }
        }
        vdrive_bam_flush(vdrive);
        return set_error(vdrive, CBMDOS_IPE_OK);
    }
    if (vdrive_dir_search_start(vdrive, bytes(name), (int)len16(name), CBMDOS_FT_CBM, dir.get()) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
    uint8_t *entry = vdrive_dir_search_next(dir.get());
    if (!entry) {
        return set_error(vdrive, CBMDOS_IPE_NOT_FOUND);
    }
    unsigned int t = entry[3], s = entry[4], count = entry[30] | (entry[31] << 8);
    // Whole tracks of 40 sectors: a start track of 50 with 120 blocks ends on track 52.
    unsigned int last = t + count / 40 - 1;
    // Only an area that can hold a file system of its own may be entered: it starts on sector 0,
    // spans at least three full tracks, avoids track 40 and lies inside the current track range.
    // The last test keeps nested sub-partitions within their parent. The count test also rejects
    // sizes for which the subtraction above could wrap.
    if (s != 0 || count < 120 || count % 40 != 0 || t == 40 || (t < 40 && last >= 40)
        || t < vdrive->part_low_track || last > vdrive->part_high_track) {
        return set_error(vdrive, CBMDOS_IPE_BAD_PARTN);
    }
    // Flush while bam_track still points at the old area; after the next lines the same bytes
    // would belong to the new one.
    vdrive_bam_flush(vdrive);
    vdrive->header_track = vdrive->bam_track = t;
    vdrive->header_sector = vdrive->bam_sector = 0;
    // Inside a sub-partition the header is at sector 0, two BAM blocks follow, and the directory
    // starts at sector 3 of the first track.
    vdrive->dir_track = t;
    vdrive->dir_sector = 3;
    vdrive->part_low_track = t;
    vdrive->part_high_track = last;
    remember(vdrive);
    vdrive_bam_locate(vdrive);
    return set_error(vdrive, CBMDOS_IPE_SEL_PARTN, t, last);
}

// Renames an entry of the partition table. The new name arrives in the file field and the old one
// after "=" in the remainder, so "=OLD" is stripped to "OLD" below.
int vdrive_command_rename_partition(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (!vdrive->has_part_table) {
        return CBMDOS_IPE_INVAL;
    }
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // The table belongs to partition 255, which must be selected before the searches and the write
    // can reach it.
    if (vdrive_select_part(vdrive, 255) != 0) {
        return CBMDOS_IPE_INVAL;
    }
    if (cmd->more.empty() || cmd->more[0] != '=' || cmd->file.empty()
        || cbmdos_name_has_wildcards(bytes(cmd->file), (unsigned int)cmd->file.size())
        || cbmdos_name_has_wildcards(bytes(cmd->more), (unsigned int)cmd->more.size())) {
        return CBMDOS_IPE_SYNTAX;
    }
    std::string old = cmd->more.substr(1);
    auto dir = std::make_unique<vdrive_dir_context_t>();
    // The new name is looked up first, so two partitions cannot end up sharing it. The same
    // context then serves the search for the old name.
    vdrive_dir_partition_search_start(vdrive, bytes(cmd->file), (int)len16(cmd->file), 0, dir.get());
    if (vdrive_dir_partition_search_next(dir.get())) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    vdrive_dir_partition_search_start(vdrive, bytes(old), (int)len16(old), 0, dir.get());
    uint8_t *entry = vdrive_dir_partition_search_next(dir.get());
    if (!entry) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    // The entry points into the context's sector buffer, so editing it in place and writing that
    // buffer back updates the table without touching its neighbours.
    cbmdos_name_slot_fill(entry + 5, bytes(cmd->file), len16(cmd->file));
    return vdrive_write_sector(vdrive, dir->buffer, dir->track, dir->sector) == 0 ? 0 : CBMDOS_IPE_WRITE_ERROR_VER;
}

// Builds a fixed 31-byte reply about one partition. The input is the raw command with its closing
// return: four bytes ask for the default partition, five carry a binary number, and 255 again
// means the default.
int vdrive_command_get_partition(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (!(length == 4 && buf[3] == '\r') && !(length == 5 && buf[4] == '\r')) {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    // Reading the table needs partition 255 selected, so the former selection is noted here and
    // restored before returning.
    int start_part = vdrive->current_part;
    int n = length == 4 ? vdrive->default_part : buf[3];
    if (n == 255) {
        n = vdrive->default_part;
    }
    int highest = vdrive_is_dhd(vdrive) ? 254 : 31;
    if (vdrive_select_part(vdrive, 255) != 0) {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    uint8_t reply[31] = {};
    // A number beyond the highest keeps type 0 and empty fields, so the caller still receives a
    // full-length reply that names the number asked for.
    reply[2] = (uint8_t)n;
    if (n >= 0 && n <= highest) {
        uint8_t block[256];
        // Eight 32-byte entries fit in a sector. Partition 9 is at byte 288, which is sector 1,
        // offset 32.
        if (vdrive_read_sector(vdrive, block, 1, (unsigned int)(n * 32 / 256)) == 0) {
            const uint8_t *e = block + (n * 32) % 256;
            reply[0] = e[2];
            memcpy(reply + 3, e + 5, 16);
            memcpy(reply + 19, e + 21, 3);
            memcpy(reply + 27, e + 29, 3);
        } else if (n == 1) {
            reply[0] = 1;
            reply[2] = 1;
            memcpy(reply + 3, "NO PARTITIONS", 13);
            // The size is counted in 128 units per track and stored with the high byte first: 81
            // tracks give 10368, sent as 0x00, 0x28, 0x80.
            unsigned int size = vdrive_image_tracks(vdrive) * 128;
            reply[27] = (uint8_t)(size >> 16);
            reply[28] = (uint8_t)(size >> 8);
            reply[29] = (uint8_t)size;
        }
    }
    if (vdrive_is_cmd_fd(vdrive)) {
        int type = vdrive_image_type(vdrive);
        reply[1] = (uint8_t)(0xe0 | (type == 1000 ? 1 : type == 2000 ? 2 : 4));
    }
    reply[30] = '\r';
    vdrive_command_reply(vdrive, reply, sizeof reply);
    if (start_part >= 0) {
        vdrive_select_part(vdrive, start_part);
    }
    return 0;
}

// Deletes the listed partitions and packs the rest together. Checking, closing, marking and
// packing happen in that order, so an invalid request is refused before anything has changed.
int vdrive_command_delete_partitions(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (length < 4) {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    unsigned int n = buf[3];
    // The count byte has to agree with the length: four leading bytes, n numbers and two closing
    // bytes. Three partitions need a command of nine bytes.
    if (length != n + 6 || n == 0) {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    // The whole list is checked before the first entry is marked, so one bad number leaves the
    // others alone. The range also keeps the system partition and 0 out.
    for (unsigned int i = 0; i < n; i++) {
        if (buf[4 + i] < 1 || buf[4 + i] > 31) {
            return set_error(vdrive, CBMDOS_IPE_INVAL);
        }
    }
    if (read_only(vdrive)) {
        return set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
    }
    if (vdrive->sys_offset == -1 && vdrive_read_partition_table(vdrive) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
    // Channels are closed and the BAM is written while the partitions are still where the open
    // files expect them. After packing, the same positions may belong to another partition.
    vdrive_close_all_channels(vdrive);
    if (vdrive->bam) {
        vdrive_bam_flush(vdrive);
    }
    for (unsigned int i = 0; i < n; i++) {
        // Type 0 marks the partition as gone for the packing step, and its remembered directory is
        // dropped because the number may be used again.
        vdrive->part_type[buf[4 + i]] = 0;
        vdrive_forget_directory(vdrive, buf[4 + i]);
    }
    vdrive->current_part = -1;
    int rc = vdrive_pack_partitions(vdrive);
    vdrive->current_part = -1;
    // The default is selected again only if it survived; otherwise the drive is left with no
    // partition selected.
    if (vdrive_part_is_valid(vdrive, vdrive->default_part) && vdrive->default_part != 0) {
        vdrive_select_part(vdrive, vdrive->default_part);
    }
    return set_error(vdrive, rc == 0 ? CBMDOS_IPE_OK : CBMDOS_IPE_INVAL);
}
