// The virtual drive's command interpreter: the error channel, and the status,
// clock, record position, partition information and deletion, user,
// initialize and validate commands. File, block, memory and partition
// commands live in the files beside this one.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

log_t vdrive_command_log = LOG_DEFAULT;

namespace {

int set_error(vdrive_t *vdrive, int code, unsigned int track = 0, unsigned int sector = 0)
{
    return vdrive_command_set_error(vdrive, code, track, sector);
}

// Callers set their message after this call, so the reply is put in place once the channels are
// closed.
void close_all_but_command(vdrive_t *vdrive) { vdrive_close_all_channels(vdrive); }

// Dispatches on the character after U. A bare "U" gives c = 0 and falls through to NOT_READY.
// Block reads and writes go on to vdrive_command_user_block, and the resets answer with the DOS
// version message.
int user_command(vdrive_t *vdrive, const uint8_t *buf, unsigned int length, const cbmdos_command_t *cmd)
{
    uint8_t c = length > 1 ? buf[1] : 0;
    switch (c) {
    case '0':
        return set_error(vdrive, length > 2 ? CBMDOS_IPE_NOT_READY : CBMDOS_IPE_OK);
    case '1': case 'A': case '2': case 'B':
        return vdrive_command_user_block(vdrive, cmd);
    case '-':
        // 0xd2 and 0xd7 are the shifted letters R and W. The copied command is relabelled U1 or
        // U2, so the block code needs no separate case for this spelling; the full text still
        // holds the original bytes.
        if (length > 2 && (buf[2] == 0xd2 || buf[2] == 0xd7)) {
            cbmdos_command_t alias = *cmd;
            alias.command.assign((const char *)buf, 3);
            alias.abbrv = buf[2] == 0xd2 ? "U1" : "U2";
            alias.full = buf;
            alias.fulllength = length;
            return vdrive_command_user_block(vdrive, &alias);
        }
        return set_error(vdrive, CBMDOS_IPE_SYNTAX);
    case '9':
    case 'I':
        // "UI+" and "UI-" are accepted without a reset, so open channels survive them. Longer or
        // different text takes the reset path.
        if (length == 3 && (buf[2] == '+' || buf[2] == '-')) {
            return set_error(vdrive, CBMDOS_IPE_OK);
        }
        // The null command means the current partition is initialized without a drive number being
        // checked.
        vdrive_command_initialize(vdrive, nullptr);
        close_all_but_command(vdrive);
        return set_error(vdrive, CBMDOS_IPE_DOS_VERSION);
    case ':':
        close_all_but_command(vdrive);
        return set_error(vdrive, CBMDOS_IPE_DOS_VERSION);
    case 'J':
        // "UJP" on a partitioned image drops the table and the selection, reads the table again
        // and returns to the partition that the table names as default. Without the P only the
        // version message is set.
        if (length > 2 && buf[2] == 'P' && vdrive->has_part_table) {
            close_all_but_command(vdrive);
            vdrive->sys_offset = -1;
            vdrive->current_part = -1;
            if (vdrive_read_partition_table(vdrive) != 0) {
                return set_error(vdrive, CBMDOS_IPE_NOT_READY);
            }
            // A stored default of 255 is copied without selecting it, since that number is the
            // system partition.
            if (vdrive->sys_default_part == 255) {
                vdrive->default_part = 255;
            } else if (vdrive_select_part(vdrive, vdrive->sys_default_part) == 0) {
                vdrive->default_part = vdrive->sys_default_part;
            }
        }
        return set_error(vdrive, CBMDOS_IPE_DOS_VERSION);
    default:
        // These codes run no drive code: with further text they report OK, alone NOT_READY.
        if ((c >= '3' && c <= '8') || (c >= 'C' && c <= 'H')) {
            return set_error(vdrive, length > 2 ? CBMDOS_IPE_OK : CBMDOS_IPE_NOT_READY);
        }
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
}

// Answers "T-R" with the host's local time in the form chosen by the fourth character: A for text,
// D for plain binary values, B for binary coded decimal. The reply replaces the error message, and
// other forms are refused.
int clock_read(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (length < 4 || buf[1] != '-' || buf[2] != 'R') {
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    // Hours 0 and 12 both become 12, and the separate pm flag tells them apart: 0 gives 12 AM, 13
    // gives 1 PM.
    unsigned int h12 = t.tm_hour % 12 == 0 ? 12 : (unsigned int)(t.tm_hour % 12);
    bool pm = t.tm_hour >= 12;
    // tm_year counts from 1900, so the remainder keeps the last two digits in any century.
    unsigned int year = (unsigned int)(t.tm_year % 100);
    uint8_t reply[40];
    unsigned int n;
    // Adds 6 for each full ten, which moves the tens into the upper nibble: 37 becomes 37 + 18 =
    // 55, or 0x37. This holds up to 99, and the values passed here stay below that.
    auto bcd = [](unsigned int v) { return (uint8_t)(v + 6 * (v / 10)); };
    switch (buf[3]) {
    case 'A': {
        // Each name is four characters long, so the text always has the same 26-byte layout and
        // later fields stay in fixed columns.
        static const char *const days[7] = {"SUN.", "MON.", "TUES", "WED.", "THUR", "FRI.", "SAT."};
        char text[40];
        n = (unsigned int)snprintf(text, sizeof text, "%4s %02d/%02d/%02u %02u:%02d:%02d %cM\r", days[t.tm_wday],
                                   t.tm_mon + 1, t.tm_mday, year, h12, t.tm_min, t.tm_sec, pm ? 'P' : 'A');
        memcpy(reply, text, n);
        break;
    }
    case 'D':
    case 'B': {
        bool b = buf[3] == 'B';
        unsigned int v[6] = {year, (unsigned int)t.tm_mon + 1, (unsigned int)t.tm_mday, h12,
                             (unsigned int)t.tm_min, (unsigned int)t.tm_sec};
        // The weekday goes in as 0 to 6 for both forms, since a single digit is the same in binary
        // and BCD.
        reply[0] = (uint8_t)t.tm_wday;
        // Year, month, day, hour, minute and second fill bytes 1 to 6 in this order. The pm flag
        // and a return complete the nine bytes.
        for (unsigned int i = 0; i < 6; i++) {
            reply[1 + i] = b ? bcd(v[i]) : (uint8_t)v[i];
        }
        reply[7] = pm ? 1 : 0;
        reply[8] = '\r';
        n = 9;
        break;
    }
    default:
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
    vdrive_command_reply(vdrive, reply, n);
    return 0;
}

// Positions a relative file. The channel must already be open in relative mode; the record
// arithmetic and its error code come from vdrive_rel_position_command.
int record_position(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (length < 2) {
        return set_error(vdrive, CBMDOS_IPE_NO_CHANNEL);
    }
    // Only the low four bits count, so a secondary address sent as 0x62 refers to channel 2. The
    // mask also keeps the index within the 16 channels.
    unsigned int channel = buf[1] & 15;
    // Missing bytes default to record 1, position 1, so a command with the channel alone goes to
    // the start of the file.
    unsigned int lo = length > 2 ? buf[2] : 1, hi = length > 3 ? buf[3] : 0, pos = length > 4 ? buf[4] : 1;
    if (vdrive->buffers[channel].mode != BUFFER_RELATIVE) {
        return set_error(vdrive, CBMDOS_IPE_NO_CHANNEL);
    }
    return set_error(vdrive, vdrive_rel_position_command(vdrive, channel, lo, hi, pos));
}

}  // namespace

// --- Error channel ---------------------------------------------------------------------

int vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector)
{
    vdrive_buffer_t *b = &vdrive->buffers[15];
    // The channel buffer must exist before the copy below, as this can be the first use of channel
    // 15.
    vdrive_channel_buffer(b, VDRIVE_COMMAND_BUFFER_SIZE);
    const char *text = cbmdos_error_message(code);
    vdrive->last_error = code;
    char msg[80];
    // The remainder limits track and sector to three digits each, so large numbers cannot stretch
    // the line.
    int n = snprintf(msg, sizeof msg, "%02d,%s,%02u,%02u\r", code, text, track % 1000, sector % 1000);
    if (n <= 0) {
        n = 1;
        msg[0] = '\r';
    }
    memcpy(b->buffer, msg, (size_t)n);
    // The length field holds the index of the last byte, not the count: a 20-byte message is
    // stored as 19. vdrive_command_reply follows the same rule.
    b->length = n - 1;
    b->bufptr = 0;
    b->readmode = CBMDOS_FAM_READ;
    // OK and the version message are normal answers and stay out of the log.
    if (code != 0 && code != CBMDOS_IPE_DOS_VERSION) {
        log_message(vdrive_command_log, "ERR = %02d, %s, %02u, %02u", code, text, track, sector);
    }
    return code;
}

// Puts binary data on channel 15 in place of the status text and leaves last_error alone. Data
// longer than the buffer is cut, and an empty reply becomes a single return so that there is a
// byte to read.
void vdrive_command_reply(vdrive_t *vdrive, const uint8_t *data, unsigned int length)
{
    vdrive_buffer_t *b = &vdrive->buffers[15];
    vdrive_channel_buffer(b, VDRIVE_COMMAND_BUFFER_SIZE);
    if (length > b->buffer_size) {
        length = b->buffer_size;
    }
    if (length == 0) {
        length = 1;
        b->buffer[0] = '\r';
    } else {
        // memmove allows the data to overlap the channel buffer itself.
        memmove(b->buffer, data, length);
    }
    b->length = (int)length - 1;
    b->bufptr = 0;
    b->readmode = CBMDOS_FAM_READ;
}

// Puts a partition's geometry back after a command has walked elsewhere. A partition other than
// the selected one is ignored, because the fields then describe something else.
void vdrive_restore_directory(vdrive_t *vdrive, int partition)
{
    if (partition < 0 || partition != vdrive->current_part) {
        return;
    }
    // The old BAM position and track range are kept because the next call replaces them, and both
    // are needed to see whether a 1581 sub-partition was left or entered.
    unsigned int bt = vdrive->bam_track, bs = vdrive->bam_sector;
    unsigned int lo = vdrive->part_low_track, hi = vdrive->part_high_track;
    vdrive_set_geometry(vdrive);
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581
        && (bt != vdrive->bam_track || bs != vdrive->bam_sector || lo != vdrive->part_low_track
            || hi != vdrive->part_high_track)) {
        unsigned int nbt = vdrive->bam_track, nbs = vdrive->bam_sector;
        // The BAM in memory still belongs to the old area. Its position is put back just for the
        // flush, so pending changes go where they came from; then the new position is set and its
        // BAM loaded. Without the swap, one area's BAM would be written over the other's.
        vdrive->bam_track = bt;
        vdrive->bam_sector = bs;
        vdrive_bam_flush(vdrive);
        vdrive->bam_track = nbt;
        vdrive->bam_sector = nbs;
        vdrive_bam_locate(vdrive);
    }
}

// --- Interpreter ---------------------------------------------------------------------------

int vdrive_command_execute(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (!vdrive || !buf || length == 0) {
        return CBMDOS_IPE_OK;
    }
    if (length > 128) {
        return set_error(vdrive, CBMDOS_IPE_LONG_LINE);
    }
    // Compared at the end to tell whether the command moved to another partition.
    int start_part = vdrive->current_part;
    // These commands are handled before the return is stripped, since their last byte may be data
    // that happens to equal 13. An M without a dash leaves the switch so that MD can reach the
    // parser.
    switch (buf[0]) {
    case 'D':
        if (vdrive_is_cmd_fd(vdrive) && length >= 3 && buf[1] == '-' && buf[2] == 'P') {
            return vdrive_command_delete_partitions(vdrive, buf, length);
        }
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    case 'M':
        if (length >= 3 && buf[1] == '-') {
            return vdrive_command_memory(vdrive, buf, length);
        }
        break;
    case 'G':
        if (vdrive->has_part_table && length >= 3 && buf[1] == '-' && buf[2] == 'P') {
            return vdrive_command_get_partition(vdrive, buf, length);
        }
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    default:
        break;
    }
    std::vector<uint8_t> text(buf, buf + length);
    if (text.back() == '\r') {
        text.pop_back();
    }
    unsigned int n = (unsigned int)text.size();
    if (n == 0) {
        return CBMDOS_IPE_OK;
    }
    if (text[0] == 'T') {
        return clock_read(vdrive, text.data(), n);
    }
    if (text[0] == 'P') {
        return record_position(vdrive, text.data(), n);
    }
    cbmdos_command_t cmd;
    // The command refers to the bytes in text without owning them, so text must live as long as
    // cmd does.
    cmd.full = text.data();
    cmd.fulllength = n;
    cmd.secondary = 0;
    cmd.mode = 1;
    std::string printable(text.begin(), text.end());
    int rc = cbmdos_parse_command(&cmd);
    if (rc) {
        if (rc == CBMDOS_IPE_INVAL) {
            log_error(vdrive_command_log, "Wrong command `%s'.", printable.c_str());
        }
        return set_error(vdrive, rc);
    }
    if (cmd.command.empty()) {
        return set_error(vdrive, CBMDOS_IPE_OK);
    }
    bool native = vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000;
    const std::string &word = cmd.command;
    // True while the handler's result still has to be written to the error channel. It is set to
    // false for handlers that did so themselves, because a second message would erase their track
    // and sector.
    bool returns_code = true;
    if (word == "CD" && native) {
        rc = vdrive_command_chdir(vdrive, &cmd);
    } else if (word.size() >= 2 && word[0] == 'C' && (word[1] == 'P' || (uint8_t)word[1] == 0xd0)) {
        rc = vdrive_command_chpart(vdrive, &cmd);
        returns_code = false;
    } else if (word == "MD" && native) {
        rc = vdrive_command_mkdir(vdrive, &cmd);
    } else if (word == "RD" && native) {
        rc = vdrive_command_rmdir(vdrive, &cmd);
        returns_code = false;
    } else if (word[0] == 'U') {
        rc = user_command(vdrive, text.data(), n, &cmd);
        returns_code = false;
    } else {
        // The remaining words are told apart by the abbreviation from the parser; none at all
        // means an unknown command.
        const std::string &ab = cmd.abbrv;
        if (ab.empty()) {
            log_error(vdrive_command_log, "Wrong command `%s'.", printable.c_str());
            return set_error(vdrive, CBMDOS_IPE_INVAL);
        }
        switch (ab[0]) {
        case '/':
            // Native partitions are let through too, but the handler answers OK for them without
            // doing anything.
            if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581 || native) {
                rc = vdrive_command_subpartition(vdrive, &cmd);
            } else {
                rc = set_error(vdrive, CBMDOS_IPE_OK);
            }
            returns_code = false;
            break;
        case 'B':
            rc = vdrive_command_block(vdrive, &cmd);
            returns_code = false;
            break;
        case 'C': rc = vdrive_command_copy(vdrive, &cmd); break;
        case 'I': rc = vdrive_command_initialize(vdrive, &cmd); break;
        case 'L': rc = vdrive_command_lock(vdrive, &cmd); break;
        case 'N': rc = vdrive_command_new(vdrive, &cmd); break;
        case 'R':
            if (ab == "R-H") {
                rc = vdrive_command_rename_header(vdrive, &cmd);
            } else if (ab == "R-P") {
                rc = vdrive_command_rename_partition(vdrive, &cmd);
            } else {
                rc = vdrive_command_rename(vdrive, &cmd);
            }
            break;
        case 'S':
            rc = vdrive_command_scratch(vdrive, &cmd);
            returns_code = false;
            break;
        case 'V': {
            // Validate may fail before or after it has written a message. Setting last_error to -1
            // shows which: if it is still -1 afterwards, nothing was reported, the old value is
            // put back and the returned code is reported below.
            int before = vdrive->last_error;
            vdrive->last_error = -1;
            rc = vdrive_command_validate(vdrive, &cmd);
            bool touched = vdrive->last_error != -1;
            if (!touched) {
                vdrive->last_error = before;
            }
            returns_code = !touched;
            break;
        }
        default:
            rc = set_error(vdrive, CBMDOS_IPE_OK);
            returns_code = false;
            break;
        }
    }
    if (returns_code) {
        if (rc == CBMDOS_IPE_INVAL) {
            log_error(vdrive_command_log, "Wrong command `%s'.", printable.c_str());
        }
        set_error(vdrive, rc);
    }
    // A path in a command moves the directory fields, and this undoes the move once the command is
    // over. If the command selected another partition, the new position is left alone.
    if (start_part >= 0 && vdrive->current_part == start_part) {
        vdrive_restore_directory(vdrive, start_part);
    }
    return rc;
}

// --- Initialize -------------------------------------------------------------------------------

int vdrive_command_initialize(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (cmd) {
        if (cmd->drive == 255 || vdrive_select_part(vdrive, cmd->drive) != 0) {
            return CBMDOS_IPE_NOT_READY;
        }
    }
    vdrive_close_channels_of_part(vdrive, vdrive->current_part);
    // On a 1581 this also leaves a sub-partition. The flush must come first, while the BAM
    // position is still the old one, and the remembered directory must be dropped before the
    // geometry is set again.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        vdrive_bam_flush(vdrive);
        vdrive_forget_directory(vdrive, vdrive->current_part);
        vdrive_set_geometry(vdrive);
        vdrive_bam_locate(vdrive);
    }
    if (vdrive->image) {
        vdrive_bam_locate(vdrive);
    }
    return CBMDOS_IPE_OK;
}

// --- Validate ---------------------------------------------------------------------------------

namespace {

// State passed through the whole validate walk. Track and sector follow the block being claimed,
// so after a failure they name the place that goes into the error message.
struct validate_t {
    vdrive_t *vdrive;
    unsigned int track = 0, sector = 0;  // where validate stopped
    bool geos = false;
};

// Claims a linked chain and records where it stopped. The count may be null when the caller needs
// no size; walk_entry passes one counter through several calls to get a file's total.
int claim_chain(validate_t &v, unsigned int t, unsigned int s, unsigned int *count)
{
    return vdrive_bam_claim_chain(v.vdrive, t, s, count, &v.track, &v.sector);
}

int claim_block(validate_t &v, unsigned int t, unsigned int s)
{
    // The position is stored before the tests so that a refusal already points at the offending
    // block.
    v.track = t;
    v.sector = s;
    if (!vdrive_block_valid(v.vdrive, t, s)) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // The blocks were freed before the walk, so one that is already taken belongs to two owners,
    // and this is reported as NO_BLOCK.
    return vdrive_bam_mark_used(v.vdrive, t, s) ? 0 : CBMDOS_IPE_NO_BLOCK;
}

// Declared ahead because directories and entries call each other for nested subdirectories.
int walk_directory(validate_t &v, unsigned int depth);

// Claims the blocks of one entry according to its type and corrects the entry's size if the count
// differs. A nonzero result stops the whole validate.
int walk_entry(validate_t &v, vdrive_dir_context_t *dir, uint8_t *entry, unsigned int depth)
{
    vdrive_t *vdrive = v.vdrive;
    uint8_t type = entry[2];
    // A file that was never closed loses its entry. Its blocks are not claimed, so they stay free
    // in the rebuilt BAM.
    if (!(type & CBMDOS_FT_CLOSED)) {
        entry[2] = 0;
        vdrive_dir_write_current(dir);
        return 0;
    }
    unsigned int count = 0;
    int rc = 0;
    switch (type & 7) {
    case CBMDOS_FT_DEL:
        return 0;
    case CBMDOS_FT_DIR: {
        // The depth limit bounds the recursion, and directories are accepted only on native
        // partitions.
        if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_4000 || depth > 64) {
            return CBMDOS_IPE_DIRECTORY_ERROR;
        }
        // The chain starts at the header, whose link leads to the directory blocks, so one pass
        // claims both and the size includes the header.
        rc = claim_chain(v, entry[3], entry[4], &count);
        if (rc) {
            return rc;
        }
        // The walk below reads the directory from these four fields. They are saved here and put
        // back before the result is tested, so the parent's search continues in the right place
        // after an error as well.
        unsigned int ht = vdrive->header_track, hs = vdrive->header_sector;
        unsigned int dt = vdrive->dir_track, ds = vdrive->dir_sector;
        uint8_t header[256];
        vdrive->header_track = entry[3];
        vdrive->header_sector = entry[4];
        if (vdrive_read_sector(vdrive, header, entry[3], entry[4]) == 0) {
            vdrive->dir_track = header[0];
            vdrive->dir_sector = header[1];
            rc = walk_directory(v, depth + 1);
        } else {
            rc = CBMDOS_IPE_NOT_READY;
        }
        vdrive->header_track = ht, vdrive->header_sector = hs;
        vdrive->dir_track = dt, vdrive->dir_sector = ds;
        if (rc) {
            return rc;
        }
        break;
    }
    case CBMDOS_FT_CBM: {
        if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_1581) {
            return CBMDOS_IPE_DIRECTORY_ERROR;
        }
        unsigned int t = entry[3], s = entry[4];
        unsigned int blocks = entry[30] | (entry[31] << 8);
        // A sub-partition has no links between its blocks; it is a run of consecutive sectors, 40
        // to a track, so it is claimed by its stored length. Reaching track 40 is an error.
        for (unsigned int i = 0; i < blocks; i++) {
            if (t == 40) {
                v.track = t, v.sector = s;
                return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
            }
            rc = claim_block(v, t, s);
            if (rc) {
                return rc;
            }
            count++;
            if (++s > 39) {
                s = 0;
                t++;
            }
        }
        break;
    }
    default:
        // On a GEOS disk an entry with a nonzero byte 24 has its own layout. Bytes 21 and 22 may
        // point to one extra block, and byte 23 chooses between a plain chain (0) and an index
        // block of record chains (1).
        if (v.geos && (type & 7) != CBMDOS_FT_REL && entry[24] != 0) {
            if (entry[21] != 0) {
                rc = claim_block(v, entry[21], entry[22]);
                if (rc) {
                    return rc;
                }
                count++;
            }
            if (entry[23] == 1) {
                uint8_t record[256];
                rc = claim_block(v, entry[3], entry[4]);
                if (rc) {
                    return rc;
                }
                count++;
                if (vdrive_read_sector(vdrive, record, entry[3], entry[4]) != 0) {
                    return CBMDOS_IPE_NOT_READY;
                }
                // The index holds up to 127 track and sector pairs from byte 2 on. 0/0xff is an
                // empty record and is skipped, while 0/0 ends the list.
                for (unsigned int i = 2; i < 256; i += 2) {
                    if (record[i] == 0 && record[i + 1] == 0xff) {
                        continue;
                    }
                    if (record[i] == 0 && record[i + 1] == 0) {
                        break;
                    }
                    rc = claim_chain(v, record[i], record[i + 1], &count);
                    if (rc) {
                        return rc;
                    }
                }
            } else if (entry[23] == 0) {
                rc = claim_chain(v, entry[3], entry[4], &count);
                if (rc) {
                    return rc;
                }
            } else {
                return CBMDOS_IPE_DIRECTORY_ERROR;
            }
            break;
        }
        rc = claim_chain(v, entry[3], entry[4], &count);
        if (rc) {
            return rc;
        }
        // Relative files own a second chain, the side sectors, which must be claimed too or its
        // blocks would be handed out again.
        if ((type & 7) == CBMDOS_FT_REL && entry[21] != 0) {
            rc = claim_chain(v, entry[21], entry[22], &count);
            if (rc) {
                return rc;
            }
        }
        break;
    }
    // The entry is written only if its size is wrong, which spares a write for correct ones. The
    // size has its low byte first: 300 blocks are stored as 0x2c, 0x01.
    if ((entry[30] | (entry[31] << 8)) != (int)count) {
        entry[30] = (uint8_t)count;
        entry[31] = (uint8_t)(count >> 8);
        if (vdrive_dir_write_current(dir) != 0) {
            return CBMDOS_IPE_WRITE_ERROR_VER;
        }
    }
    return 0;
}

// Visits the entries of the current directory and stops at the first error. The context is on the
// heap, which keeps stack use small when nested directories recurse through walk_entry.
int walk_directory(validate_t &v, unsigned int depth)
{
    auto *dir = new vdrive_dir_context_t();
    static const uint8_t star = '*';
    int rc = vdrive_dir_search_start(v.vdrive, &star, 1, 0, dir);
    if (rc == 0) {
        uint8_t *entry;
        while ((entry = vdrive_dir_search_next(dir)) != nullptr) {
            // The entry points into the context, so walk_entry can change it in place and write it
            // back through the same context.
            rc = walk_entry(v, dir, entry, depth);
            if (rc) {
                break;
            }
        }
    }
    delete dir;
    return rc;
}

// Claims the blocks that the format itself needs and no directory entry lists. Without this step
// they would look free, and later files could overwrite them.
int validate_system_blocks(validate_t &v)
{
    vdrive_t *vdrive = v.vdrive;
    int rc;
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_9000:
        // This format has a BAM chain and a separate header chain, plus two fixed blocks on track
        // 0. The results are not tested, and the walk goes on.
        vdrive_bam_claim_ff_chain(vdrive, vdrive->bam_track, vdrive->bam_sector, nullptr, &v.track, &v.sector);
        vdrive_bam_claim_chain(vdrive, vdrive->header_track, vdrive->header_sector, nullptr, &v.track, &v.sector);
        vdrive_bam_mark_used(vdrive, 0, 0);
        vdrive_bam_mark_used(vdrive, 0, 1);
        return 0;
    default:
        break;
    }
    rc = claim_chain(v, vdrive->bam_track, vdrive->bam_sector, nullptr);
    if (rc) {
        return rc;
    }
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1571:
        // The second side has its own counterpart of track 18: with 70 tracks, 70 / 2 + 18 is 53,
        // and its 19 sectors are reserved as a whole.
        for (unsigned int s = 0; s < 19; s++) {
            vdrive_bam_mark_used(vdrive, vdrive->num_tracks / 2 + 18, s);
        }
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        // The two BAM blocks follow the header. They are addressed relative to bam_track, so the
        // same lines work inside a sub-partition.
        vdrive_bam_mark_used(vdrive, vdrive->bam_track, vdrive->bam_sector + 1);
        vdrive_bam_mark_used(vdrive, vdrive->bam_track, vdrive->bam_sector + 2);
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        vdrive_bam_mark_used(vdrive, 39, 0);
        break;
    case VDRIVE_IMAGE_FORMAT_4000:
        vdrive_bam_mark_used(vdrive, 1, 0);
        // Track 1 reserves sector 0 and sectors 2 to 33 outside the chain; 1/1, the root header,
        // is left out of the loop.
        for (unsigned int s = 2; s <= 33; s++) {
            vdrive_bam_mark_used(vdrive, 1, s);
        }
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Rebuilds the BAM from scratch: free the range, claim the system blocks, then claim what the
// directory tree uses. The new BAM is written only if the whole walk succeeds; otherwise the copy
// in memory is put back.
int vdrive_command_validate(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    if (vdrive->read_only > 0 || (vdrive->image && vdrive->image->read_only)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // Without a command (after a format) the selected part is validated.
    int drive = cmd ? cmd->drive : vdrive->current_part;
    if (drive == 255 || drive < 0 || vdrive_select_part(vdrive, drive) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    // Tested again because selecting a partition may have changed the drive's flag.
    if (vdrive->read_only > 0) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // Clears an older message and moves last_error off -1, which tells vdrive_command_execute that
    // validate reports from here on.
    set_error(vdrive, CBMDOS_IPE_OK);
    // The whole BAM must be in memory, because the saved copy and the rebuild both cover all of
    // it.
    if (!vdrive->bam || vdrive_bam_load_all(vdrive) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    // Open files could still allocate blocks or write a BAM state that the rebuild is about to
    // discard, so their channels are closed first.
    vdrive_close_channels_of_part(vdrive, vdrive->current_part);
    std::vector<uint8_t> saved_bam(vdrive->bam, vdrive->bam + vdrive->bam_size);
    int saved_state[33];
    memcpy(saved_state, vdrive->bam_state, sizeof saved_state);
    // The load state is restored with the bytes, as the two describe each other. If the buffer has
    // been released or resized in the meantime, the copy no longer fits and is dropped.
    auto restore = [&]() {
        if (vdrive->bam && vdrive->bam_size == saved_bam.size()) {
            memcpy(vdrive->bam, saved_bam.data(), saved_bam.size());
            memcpy(vdrive->bam_state, saved_state, sizeof saved_state);
        }
    };
    validate_t v;
    v.vdrive = vdrive;
    v.geos = vdrive_bam_has_geos_signature(vdrive) != 0;
    // The GEOS border block is not listed in the directory chain, so its position is taken from
    // the BAM block and claimed separately. Track 0 means there is none.
    unsigned int geos_border_t = v.geos ? vdrive->bam[171] : 0, geos_border_s = v.geos ? vdrive->bam[172] : 0;
    vdrive_bam_reset_bitmaps(vdrive);
    unsigned int first = vdrive_first_track(vdrive), last = vdrive->num_tracks;
    // Within a sub-partition only its own tracks may be freed; the blocks outside belong to the
    // surrounding disk.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        first = vdrive->part_low_track;
        last = vdrive->part_high_track;
    }
    for (unsigned int t = first; t <= last; t++) {
        int m = vdrive_sectors_in_track(vdrive, vdrive->image_format, t);
        for (int s = 0; s < m; s++) {
            vdrive_bam_mark_free(vdrive, t, (unsigned int)s);
        }
    }
    int rc = validate_system_blocks(v);
    if (rc == 0 && geos_border_t != 0) {
        rc = claim_block(v, geos_border_t, geos_border_s);
    }
    if (rc == 0) {
        rc = walk_directory(v, 0);
    }
    // Only the BAM is rolled back on failure. Entries that walk_entry has already corrected or
    // removed on disk stay that way.
    if (rc == 0) {
        vdrive_bam_flush(vdrive);
    } else {
        restore();
    }
    if (vdrive->last_error != -1) {
        set_error(vdrive, rc, rc ? v.track : 0, rc ? v.sector : 0);
    }
    return rc;
}

// --- Format from the host ----------------------------------------------------------------------

int vdrive_command_format(vdrive_t *vdrive, const char *disk_name)
{
    if (!disk_name) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (!vdrive->image) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (vdrive->image->read_only) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    std::string text = "N:";
    // An empty name becomes one space, so the command always has a name before the comma: "" turns
    // into "N: ,  ".
    if (disk_name[0] == 0 || disk_name[0] == ',') {
        text += ' ';
    }
    text += disk_name;
    // Without a comma two spaces are supplied as the ID, so "GAMES" becomes "N:GAMES,  " and
    // "GAMES,01" stays as given.
    if (strchr(disk_name, ',') == nullptr) {
        text += ",  ";
    }
    return vdrive_command_execute(vdrive, (const uint8_t *)text.data(), (unsigned int)text.size());
}
