// Block commands (U1/U2, B-R, B-W, B-A, B-F, B-P, B-E) on direct-access
// channels, and the memory commands (M-R, M-W, M-E) on the drive's 32 KiB of
// memory, with the CMD FD job queue carried out at once.
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// Records the status and passes the result back, so a handler can leave with a single return. A
// block command parses its numbers, checks that the channel owns a memory buffer, selects the
// partition, moves the sector and then reports here; the memory commands work on vdrive->ram and
// need no channel. Track and sector stay 0 unless the status names a block.
int set_error(vdrive_t *vdrive, int code, unsigned int track = 0, unsigned int sector = 0)
{
    return vdrive_command_set_error(vdrive, code, track, sector);
}

// Parameter text of a block command: after the command word and a colon.
std::string parameters(const cbmdos_command_t *cmd)
{
    std::string text((const char *)cmd->full, cmd->fulllength);
    size_t start = cmd->command.size();
    // Clamped because substr throws when the start lies past the end of the text.
    if (start > text.size()) {
        start = text.size();
    }
    if (start < text.size() && text[start] == ':') {
        start++;
    }
    return text.substr(start);
}

bool is_buffer_channel(vdrive_t *vdrive, int channel)
{
    // The range test comes first because it guards the index; channel 15, the command channel, is
    // refused.
    return channel >= 0 && channel < 15 && vdrive->buffers[channel].mode == BUFFER_MEMORY_BUFFER;
}

// Selects the drive or partition a block command names; 0 or 74.
int select_for_block(vdrive_t *vdrive, int drive, int channel)
{
    if (vdrive->has_part_table) {
        // With a partition table the drive number must be 0 and the partition comes from the
        // channel's own buffer entry. Otherwise the drive number itself goes to
        // vdrive_select_part.
        if (drive != 0) {
            return CBMDOS_IPE_NOT_READY;
        }
        int part = channel >= 0 && channel < 16 ? vdrive->buffers[channel].partition : 0;
        return vdrive_select_part(vdrive, part) == 0 ? 0 : CBMDOS_IPE_NOT_READY;
    }
    if (drive == 255 || vdrive_select_part(vdrive, drive) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    return 0;
}

// Serves both families. U1 and U2 (user) move all 256 bytes and leave the pointer at byte 0; B-R
// and B-W treat byte 0 as the index of the last data byte and leave the pointer at byte 1. The
// pointer changes only after the transfer has succeeded.
int block_read_write(vdrive_t *vdrive, const cbmdos_command_t *cmd, bool write, bool user)
{
    std::string p = parameters(cmd);
    int channel = 0, drive = 0, track = 0, sector = 0;
    // n is minus the count of numbers found, or the syntax code; numbers left out stay 0.
    int n = vdrive_command_parse_numbers((const uint8_t *)p.data(), (unsigned int)p.size(), &channel, &drive,
                                         &track, &sector);
    if (user) {
        // Parameters need at least six characters: "2 0 1" has five and is a syntax error, "2 0 1
        // 0" passes.
        if (cmd->command.size() < 2 || p.size() < 6) {
            return set_error(vdrive, CBMDOS_IPE_SYNTAX);
        }
        if (n == CBMDOS_IPE_SYNTAX) {
            log_error(vdrive_command_log, "U1/A/2/B invalid parameter C:%i D:%i T:%i S:%i.", channel, drive, track,
                      sector);
            return set_error(vdrive, CBMDOS_IPE_SYNTAX);
        }
    } else {
        // Without a single number the command ends with an OK status and touches no block.
        if (n == 0 || n == CBMDOS_IPE_SYNTAX) {
            log_error(vdrive_command_log, "b-r/w invalid parameter C:%i D:%i T:%i S:%i.", channel, drive, track,
                      sector);
            return set_error(vdrive, n == 0 ? CBMDOS_IPE_OK : CBMDOS_IPE_SYNTAX);
        }
    }
    if (!is_buffer_channel(vdrive, channel)) {
        return set_error(vdrive, CBMDOS_IPE_NO_CHANNEL);
    }
    if (select_for_block(vdrive, drive, channel) != 0) {
        return set_error(vdrive, CBMDOS_IPE_NOT_READY);
    }
    vdrive_buffer_t *b = &vdrive->buffers[channel];
    int rc;
    if (write) {
        if (!user) {
            // Byte 0 tells a later B-R where the data ends. With bytes 1 to 10 filled the pointer
            // is 11 and 10 is stored; a pointer below 3 stores 1. U2 writes byte 0 as it stands in
            // the buffer.
            b->buffer[0] = (uint8_t)(b->bufptr >= 3 ? b->bufptr - 1 : 1);
        }
        rc = vdrive_write_sector(vdrive, b->buffer, (unsigned int)track, (unsigned int)sector);
    } else {
        rc = vdrive_read_sector(vdrive, b->buffer, (unsigned int)track, (unsigned int)sector);
    }
    if (rc < 0 || rc == CBMDOS_IPE_NOT_READY) {
        // A block the disk does not have is answered as the drive's DOS
        // answers it, not as a drive that is not ready.
        if (!vdrive_block_valid(vdrive, (unsigned int)track, (unsigned int)sector)) {
            return set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, (unsigned int)track, (unsigned int)sector);
        }
        if (rc < 0) {
            return set_error(vdrive, CBMDOS_IPE_NOT_READY);
        }
    }
    // Positive codes from the sector call are passed on unchanged, with the block they concern.
    if (rc > 0) {
        return set_error(vdrive, rc, (unsigned int)track, (unsigned int)sector);
    }
    if (user) {
        // The whole block from byte 0, whatever end an earlier B-R set.
        b->bufptr = 0;
        if (!write) {
            b->length = 256;
        }
    } else {
        b->bufptr = 1;
        if (!write) {
            // A stored 10 gives length 11, so the data is bytes 1 to 10; 255 gives the full 256.
            b->length = b->buffer[0] + 1;
        }
    }
    return set_error(vdrive, CBMDOS_IPE_OK);
}

// CMD FD jobs pending in drive memory, carried out at once.
void run_jobs(vdrive_t *vdrive, unsigned int address, unsigned int count, unsigned int length)
{
    // Slot i has its job code at 0x28 + i, its track and sector at 0x2800 + 2 * i and its data at
    // 0x300 + 256 * i. Slot 3 thus uses 0x2b, 0x2806, 0x2807 and 0x600. Bit 7 marks a waiting job.
    for (unsigned int i = 0; i < 32; i++) {
        uint8_t code = vdrive->ram[0x28 + i];
        if (!(code & 0x80)) {
            continue;
        }
        unsigned int track = vdrive->ram[0x2800 + 2 * i], sector = vdrive->ram[0x2801 + 2 * i];
        uint8_t *data = vdrive->ram + 0x300 + 256 * i;
        // Starts as the code itself, so a job that is merely logged keeps bit 7 and is met again
        // on the next scan; the other cases put a result below 0x80 in its place.
        uint8_t result = code;
        switch (code) {
        case 0x80:
            result = vdrive_select_part(vdrive, 0) == 0 && vdrive_read_sector(vdrive, data, track, sector) == 0 ? 0 : 5;
            break;
        case 0x90:
            // A read-only image is answered with 8 before a write is tried; a failed write gives
            // 7.
            if (vdrive->image && vdrive->image->read_only) {
                result = 8;
            } else {
                result = vdrive_select_part(vdrive, 0) == 0 && vdrive_write_sector(vdrive, data, track, sector) == 0 ? 0 : 7;
            }
            break;
        case 0x84:
            result = 1;
            break;
        // These codes are answered with 0 without any work on the disk.
        case 0x82: case 0x86: case 0x88: case 0x8a: case 0x8c: case 0xa0: case 0xb0: case 0xb8:
            result = 0;
            break;
        case 0xd0:
        case 0xe0:
            log_warning(vdrive_command_log, "M-W %04x %u (+%u) (Job Queue Execute Function - needs TDE)", address,
                        count, length - 6);
            break;
        default:
            log_warning(vdrive_command_log, "Unknown job code: %02x\n", code);
            break;
        }
        vdrive->ram[0x28 + i] = result;
    }
}

}  // namespace

// Reads up to four decimal numbers and returns minus their count: "2,0,18,0" gives -4 and "2 0"
// gives -2. Outputs without a number are left untouched, so callers must set them beforehand.
int vdrive_command_parse_numbers(const uint8_t *text, unsigned int length, int *channel, int *drive, int *track,
                                 int *sector)
{
    int *out[4] = {channel, drive, track, sector};
    unsigned int p = 0, count = 0;
    while (count < 4) {
        while (p < length && (text[p] == ' ' || text[p] == ',' || text[p] == '#' || text[p] == ')' || text[p] == 0x1d)) {
            p++;
        }
        if (p >= length || text[p] < '0' || text[p] > '9') {
            break;
        }
        int value = 0;
        while (p < length && text[p] >= '0' && text[p] <= '9') {
            // Keeps a long run of digits from overflowing the int; the surplus digits are skipped,
            // so 1234567 becomes 123456.
            if (value < 100000) {
                value = value * 10 + (text[p] - '0');
            }
            p++;
        }
        *out[count++] = value;
    }
    if (count == 4) {
        while (p < length && text[p] == ' ') {
            p++;
        }
        // A letter after the fourth number, as in "2 0 18 0X", is a syntax error; after fewer
        // numbers a letter just ends the scan.
        if (p < length && ((text[p] >= 'A' && text[p] <= 'Z') || (text[p] >= 'a' && text[p] <= 'z'))) {
            return CBMDOS_IPE_SYNTAX;
        }
    }
    return -(int)count;
}

int vdrive_command_user_block(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    // U2 and UB write; whatever else is sent here reads.
    char c = cmd->abbrv.size() > 1 ? cmd->abbrv[1] : 0;
    return block_read_write(vdrive, cmd, c == '2' || c == 'B', true);
}

int vdrive_command_block(vdrive_t *vdrive, const cbmdos_command_t *cmd)
{
    char c = cmd->abbrv.size() > 2 ? cmd->abbrv[2] : 0;
    std::string p = parameters(cmd);
    int a = 0, b = 0, t = 0, s = 0;
    switch (c) {
    case 'A':
    case 'F': {
        int n = vdrive_command_parse_numbers((const uint8_t *)p.data(), (unsigned int)p.size(), &a, &b, &t, &s);
        // Numbers: drive, track, sector and an optional channel.
        int drive = a, track = b, sector = t, channel = n <= -4 ? s : 0;
        if (vdrive->read_only > 0 || (vdrive->image && vdrive->image->read_only)) {
            return set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
        }
        // The optional channel matters on a drive with a partition table, where it picks the
        // partition; it need not own a buffer.
        if (select_for_block(vdrive, drive, channel) != 0) {
            return set_error(vdrive, CBMDOS_IPE_NOT_READY);
        }
        if (!vdrive_block_valid(vdrive, (unsigned int)track, (unsigned int)sector)) {
            return set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, (unsigned int)track, (unsigned int)sector);
        }
        if (c == 'F') {
            vdrive_bam_mark_free(vdrive, (unsigned int)track, (unsigned int)sector);
            vdrive_bam_flush(vdrive);
            return set_error(vdrive, CBMDOS_IPE_OK);
        }
        if (vdrive_bam_mark_used(vdrive, (unsigned int)track, (unsigned int)sector)) {
            vdrive_bam_flush(vdrive);
            return set_error(vdrive, CBMDOS_IPE_OK);
        }
        unsigned int nt = (unsigned int)track, ns = (unsigned int)sector;
        if (vdrive_bam_alloc_next(vdrive, &nt, &ns) != 0) {
            return set_error(vdrive, CBMDOS_IPE_NO_BLOCK);
        }
        // The search has already taken the block it found. It is given back because B-A merely
        // names it here, and the host must claim it with another B-A.
        vdrive_bam_mark_free(vdrive, nt, ns);
        return set_error(vdrive, CBMDOS_IPE_NO_BLOCK, nt, ns);
    }
    case 'E':
        log_warning(vdrive_command_log, "B-E: %d %d %d %d (needs TDE)", 0, 0, 0, 0);
        return set_error(vdrive, CBMDOS_IPE_OK);
    case 'P': {
        vdrive_command_parse_numbers((const uint8_t *)p.data(), (unsigned int)p.size(), &a, &b, &t, &s);
        if (!is_buffer_channel(vdrive, a)) {
            return set_error(vdrive, CBMDOS_IPE_NO_CHANNEL);
        }
        // Masked to one byte, so 300 becomes 44; a missing position means 0.
        vdrive->buffers[a].bufptr = b & 0xff;
        return set_error(vdrive, CBMDOS_IPE_OK);
    }
    case 'R':
    case 'W':
        return block_read_write(vdrive, cmd, c == 'W', false);
    default:
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
}

// Expects the raw command: letter at byte 2, address at 3 and 4 with the low byte first, count at
// 5, data from 6. Returns 4 once M-R has handed over a reply and 0 after a completed M-W or M-E;
// errors return the result of set_error.
int vdrive_command_memory(vdrive_t *vdrive, const uint8_t *buf, unsigned int length)
{
    if (length <= 4) {
        log_error(vdrive_command_log, "M-%c command too short.", length > 2 ? buf[2] : '?');
        return set_error(vdrive, CBMDOS_IPE_SYNTAX);
    }
    unsigned int address = buf[3] | (buf[4] << 8);
    switch (buf[2]) {
    case 'W': {
        unsigned int count = length > 5 ? buf[5] : 0;
        // The short length is tested first, as length - 6 would wrap around in unsigned
        // arithmetic.
        if (length < 6 || length - 6 < count) {
            log_warning(vdrive_command_log, "M-W %04x %u (command ends prematurely, got %u bytes) (might need TDE)",
                        address, count, length);
            return set_error(vdrive, CBMDOS_IPE_SYNTAX);
        }
        if (address >= 0x8000) {
            log_warning(vdrive_command_log, "M-W %04x %u (+%u) (might need TDE)", address, count, length - 6);
        } else {
            for (unsigned int i = 0; i < count; i++) {
                vdrive->ram[(address + i) % VDRIVE_RAM_SIZE] = buf[6 + i];
            }
            // Address of the last byte written, or the start when the count is 0. Sixteen bytes at
            // 0x20 end at 0x2f, inside the job queue, so on a CMD FD they set off the jobs.
            unsigned int end = address + (count ? count - 1 : 0);
            bool in_queue = (address >= 0x28 && address <= 0x47) || (end >= 0x28 && end <= 0x47);
            if (vdrive_is_cmd_fd(vdrive)) {
                if (in_queue) {
                    run_jobs(vdrive, address, count, length);
                }
            } else {
                log_warning(vdrive_command_log, "M-W %04x %u (+%u) (might need TDE)", address, count, length - 6);
            }
        }
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        return 0;
    }
    case 'R': {
        unsigned int count;
        if (length < 6) {
            count = 1;
            log_warning(vdrive_command_log, "M-R %04x %u (command ends prematurely, got %u bytes) (might need TDE)",
                        address, count, length);
        } else {
            // A count byte of 0 asks for 256 bytes.
            count = buf[5] ? buf[5] : 256;
            log_warning(vdrive_command_log, "M-R %04x %u (+%u) (might need TDE)", address, count, length - 6);
        }
        // Room for 256 bytes and the carriage return: the channel buffer is larger.
        uint8_t reply[257];
        // These two reads tell the host which drive it is talking to and are answered from
        // constants; address and count must both match.
        if (vdrive_is_cmd_fd(vdrive) && address == 0xfea0 && count == 6) {
            memcpy(reply, "CMD FD", 6);
        } else if (vdrive_is_cmd_fd(vdrive) && address == 0xfef0 && count == 1) {
            reply[0] = vdrive_image_type(vdrive) == 4000 ? '4' : '2';
        } else {
            for (unsigned int i = 0; i < count; i++) {
                // The modulo folds higher addresses back into the memory, so 0x8000 reads byte 0.
                reply[i] = vdrive->ram[(address + i) % VDRIVE_RAM_SIZE];
            }
        }
        reply[count] = '\r';
        vdrive_command_reply(vdrive, reply, count + 1);
        return 4;
    }
    case 'E':
        if (length < 5) {
            log_warning(vdrive_command_log, "M-E %04x (command ends prematurely, got %u bytes) (needs TDE)", address,
                        length);
            return set_error(vdrive, CBMDOS_IPE_SYNTAX);
        }
        // No drive code is executed; the call is logged and answered with OK.
        log_warning(vdrive_command_log, "M-E %04x (+%u) (needs TDE)", address, length - 5);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        return 0;
    default:
        log_error(vdrive_command_log, "Unknown memory command M-%c.", buf[2]);
        return set_error(vdrive, CBMDOS_IPE_INVAL);
    }
}
