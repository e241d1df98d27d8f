// PC8477/DP8473: registers, command and result phases, the execution engine
// run up to the drive clock, and the seek alarm.
#include "drive/mfm/pc8477_internal.h"

#include <algorithm>

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/mfm/fdd.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "monitor/monitor.h"
#include "storage/disk/diskimage.h"

namespace {

// Plays a floppy controller as the drive CPU sees it. Stores to the data register gather a
// command, start_command clears the status and execute either answers at once or opens an
// execution phase. Nothing runs in the background there: a register read or store first calls
// pc8477_run, which handles the byte times that have passed, moving bytes between the mechanism
// and the FIFO. Head movement is separate and paced by an alarm. Commands end in a result phase
// whose bytes are read back before the next command, and st0 to st2, the selected slot and
// interrupt tie these paths together.
log_t pc_log = LOG_DEFAULT;
bool log_opened = false;

struct command_t {
    int code;
    int bytes;
    int results;
};

// Execution sub-states.
enum {
    // A sector passes through the first four in order; S_WAIT_EMPTY follows S_DATA for reads, and
    // the last two belong to FORMAT.
    S_FIND_ID, S_ID, S_FIND_DATA, S_DATA, S_WAIT_EMPTY,
    S_FORMAT_INDEX, S_FORMAT,
};

command_t decode(const pc8477_t *pc, uint8_t op)
{
    // The masks leave out option bits of the opcode, so 0x46 and 0xe6 are both READ DATA. The byte
    // counts include the opcode itself.
    if ((op & 0x1f) == 0x06) {
        return {CMD_READ_DATA, 9, 7};
    }
    if ((op & 0xbf) == 0x0a) {
        return {CMD_READ_ID, 2, 7};
    }
    if ((op & 0xbf) == 0x0d) {
        return {CMD_FORMAT, 6, 7};
    }
    if ((op & 0x3f) == 0x05) {
        return {CMD_WRITE_DATA, 9, 7};
    }
    if ((op & 0xbf) == 0x21) {
        return {CMD_SET_TRACK, 3, 1};
    }
    switch (op) {
        case 0x04: return {CMD_SENSE_DRIVE, 2, 1};
        case 0x03: return {CMD_SPECIFY, 3, 0};
        case 0x0f: return {CMD_SEEK, 3, 0};
        case 0x07: return {CMD_RECALIBRATE, 2, 0};
        case 0x08: return {CMD_SENSE_INT, 1, 2};
        default: break;
    }
    // These opcodes exist on the PC8477 alone; in DP8473 mode they fall through to the invalid
    // command.
    if (pc->is_pc8477) {
        switch (op) {
            case 0x10: return {CMD_VERSION, 1, 1};
            case 0x18: return {CMD_NSC, 1, 1};
            case 0x0e: return {CMD_DUMPREG, 1, 10};
            case 0x12: return {CMD_PERPENDICULAR, 2, 0};
            default: break;
        }
    }
    // A length of one makes an unknown opcode start at once and answer with its error status.
    return {CMD_INVALID, 1, 1};
}

int expected_bytes(const pc8477_t *pc)
{
    return decode(pc, pc->command_bytes[0]).bytes;
}

int multiplier(const pc8477_t *pc)
{
    return pc->owner != nullptr && pc->owner->clock_multiplier > 0 ? pc->owner->clock_multiplier : 1;
}

uint64_t now(const pc8477_t *pc)
{
    return *pc->owner->clock;
}

uint64_t byte_time(const pc8477_t *pc)
{
    // Drive clock cycles per disk byte: at 250 kbit/s a byte takes 32 cycles with multiplier 1 and
    // 128 with multiplier 4.
    return (uint64_t)multiplier(pc) * 8000u / (uint64_t)pc->rate;
}

uint64_t step_time(const pc8477_t *pc)
{
    // A larger srt means faster steps: srt 13 at rate 250 gives 3 * 2000 = 6000 cycles with
    // multiplier 1, and srt 0 gives 16 units.
    return (uint64_t)(16 - pc->srt) * (uint64_t)multiplier(pc) * 500000u / (uint64_t)pc->rate;
}

// Bytes a search may read before it gives up: two revolutions and a little.
int search_limit(const pc8477_t *pc)
{
    // At rate 250 this is 12564 bytes. It ends a search even when the motor is off and no
    // revolutions are counted.
    return pc->rate * 25 * 2 + 64;
}

bool fifo_full(const pc8477_t *pc)
{
    return pc->fifo_fill >= pc->fifo_size;
}

void fifo_push(pc8477_t *pc, uint8_t b)
{
    // There is no check for room here; callers test fifo_full first, as they test fifo_fill before
    // fifo_pop.
    pc->fifo[pc->fifo_write] = b;
    pc->fifo_write = (pc->fifo_write + 1) % pc->fifo_size;
    pc->fifo_fill++;
}

uint8_t fifo_pop(pc8477_t *pc)
{
    uint8_t b = pc->fifo[pc->fifo_read];
    pc->fifo_read = (pc->fifo_read + 1) % pc->fifo_size;
    pc->fifo_fill--;
    return b;
}

void fifo_clear(pc8477_t *pc)
{
    pc->fifo_read = pc->fifo_write = pc->fifo_fill = 0;
}

void select_slot(pc8477_t *pc, int slot, int head)
{
    pc->selected = &pc->drives[slot & 3];
    pc->current = pc->selected->fdd;
    // A slot may have no mechanism, so users of current have to allow for null.
    if (pc->current != nullptr) {
        fdd_select_head(pc->current, head);
    }
    // Head in bit 2 and slot in bits 0 and 1, the form st0 reports: head 1 on slot 1 is 5.
    pc->hd_us = (uint8_t)((head & 1) * 4 + (slot & 3));
}

void set_results(pc8477_t *pc, std::initializer_list<uint8_t> bytes)
{
    pc->result_count = 0;
    for (uint8_t b : bytes) {
        pc->results[pc->result_count++] = b;
    }
    pc->result_index = 0;
    // Without result bytes the command would have nothing to read back, so the controller goes
    // straight to idle.
    pc->phase = pc->result_count ? PC8477_RESULT : PC8477_IDLE;
}

// The end of a command with an execution phase.
void finish(pc8477_t *pc)
{
    const uint8_t *c = pc->command_bytes;
    if (pc->cmd == CMD_READ_ID) {
        set_results(pc, {pc->st0, pc->st1, pc->st2, pc->id[0], pc->id[1], pc->id[2], pc->id[3]});
    } else {
        // Transfers return their own command bytes 2 to 5 as they were given, while READ ID
        // returns the header it found.
        set_results(pc, {pc->st0, pc->st1, pc->st2, c[2], c[3], c[4], c[5]});
    }
    pc->interrupt = 1;
}

void abort_command(pc8477_t *pc)
{
    // Also the regular end of a multi-sector transfer, so 0x40 in st0 doesn't by itself mean that
    // data is missing.
    pc->st0 |= 0x40;
    finish(pc);
}

void invalid(pc8477_t *pc)
{
    // This path leaves interrupt as it is; the CPU learns of the error from the single result
    // byte.
    pc->st0 = (uint8_t)(0x80 + pc->hd_us);
    set_results(pc, {pc->st0});
}

uint16_t disk_read(pc8477_t *pc)
{
    return pc->current != nullptr ? fdd_read(pc->current) : 0;
}

// One byte of a mark search: the mark, -1 searching on, -2 given up.
int find_mark(pc8477_t *pc)
{
    // Without a mechanism there are no revolutions to count, and the byte count alone ends the
    // search.
    if (pc->count++ > search_limit(pc) || (pc->current != nullptr && fdd_index_count(pc->current) > 1)) {
        return -2;
    }
    uint16_t v = disk_read(pc);
    // field_byte is the sync state here: 0 waits for a zero, 1 has seen zeros, 2 has seen a marked
    // A1. The first unmarked byte after the sync is the mark. Callers set field_byte to 0 before a
    // new search.
    switch (pc->field_byte) {
        case 0:
            pc->field_byte = v == 0x000 ? 1 : 0;
            return -1;
        case 1:
            pc->field_byte = v == 0x000 ? 1 : v == FDD_MARK_A1 ? 2 : 0;
            return -1;
        default:
            if (v == FDD_MARK_A1) {
                return -1;
            }
            pc->field_byte = 0;
            return v & 0x100 ? -1 : (int)v;
    }
}

void start_sector_search(pc8477_t *pc)
{
    pc->sub_state = S_FIND_ID;
    pc->field_byte = 0;
    pc->count = 0;
    if (pc->current != nullptr) {
        fdd_index_count_reset(pc->current);
    }
}

void next_sector(pc8477_t *pc)
{
    // Byte 6 of the command is the last sector. Starting at 1 with 10 there, the tenth sector ends
    // the command with 0x80 in st1.
    if (pc->sector == pc->command_bytes[6]) {
        pc->st1 |= 0x80;
        abort_command(pc);
        return;
    }
    pc->sector = (pc->sector + 1) & 0xff;
    start_sector_search(pc);
}

void id_complete(pc8477_t *pc)
{
    const uint8_t *c = pc->command_bytes;
    // The cylinder is judged before the sector, so the first header from another cylinder ends the
    // command instead of being passed over.
    if (pc->id[0] == 0xff) {
        pc->st2 = 0x02;
        abort_command(pc);
    } else if (pc->id[0] != c[2]) {
        pc->st2 = 0x10;
        // Protection is noticed once a header of the right cylinder has gone by, before any byte
        // is written.
        abort_command(pc);
    } else if (pc->cmd == CMD_WRITE_DATA && pc->current != nullptr && fdd_write_protect(pc->current)) {
        pc->st1 |= 0x02;
        abort_command(pc);
    } else if (pc->id[1] == c[3] && pc->id[2] == pc->sector && pc->id[3] == c[5]) {
        pc->sub_state = S_FIND_DATA;
        pc->field_byte = 0;
        pc->count = 0;
    } else {
        // count is left running, so the search limit covers all headers passed on the way to the
        // wanted one.
        pc->sub_state = S_FIND_ID;
        pc->field_byte = 0;
    }
}

// One byte time of READ DATA, WRITE DATA or READ ID.
void step_transfer(pc8477_t *pc)
{
    switch (pc->sub_state) {
        case S_FIND_ID: {
            int m = find_mark(pc);
            if (m == -2) {
                // 0x01 reports that no header was met at all; if some were, 0x04 is already set
                // and stands for a sector not found.
                pc->st1 |= (pc->st1 & 0x04) ? 0 : 0x01;
                abort_command(pc);
            } else if (m == 0xfe) {
                // For transfers 0x04 is set in advance and taken back when the data mark turns up.
                // READ ID needs just any header, so it merely loses its 0x01.
                pc->st1 = (uint8_t)((pc->st1 | (pc->cmd == CMD_READ_ID ? 0 : 0x04)) & ~0x01);
                pc->sub_state = S_ID;
                pc->field_byte = 0;
            }
            break;
        }
        case S_ID: {
            uint16_t v = disk_read(pc);
            if (pc->field_byte < 4) {
                pc->id[pc->field_byte] = (uint8_t)v;
            }
            if (++pc->field_byte == 5) {  // C, H, R, N and one CRC byte
                if (pc->cmd == CMD_READ_ID) {
                    finish(pc);
                } else {
                    id_complete(pc);
                }
            }
            break;
        }
        case S_FIND_DATA: {
            int m = find_mark(pc);
            if (m == -2) {
                abort_command(pc);
            } else if (m == 0xfb || (m == 0xf8 && pc->cmd == CMD_WRITE_DATA)) {
                pc->st1 &= (uint8_t)~0x04;
                // Size code 2 gives 512 data bytes; from here on count is the number of bytes
                // left, no longer the search count.
                pc->count = 128 << (pc->id[3] & 7);
                pc->sub_state = S_DATA;
            } else if (m == 0xf8) {
                pc->st2 |= 0x20;
                abort_command(pc);
            } else if (m >= 0) {
                pc->st2 |= 0x01;
                abort_command(pc);
            }
            break;
        }
        case S_DATA:
            if (pc->cmd == CMD_READ_DATA) {
                // The CPU hasn't fetched an earlier byte in time. With a one-byte FIFO it has a
                // single byte time for each.
                if (fifo_full(pc)) {
                    pc->st1 |= 0x10;
                    abort_command(pc);
                    break;
                }
                fifo_push(pc, (uint8_t)disk_read(pc));
                if (--pc->count == 0) {
                    pc->sub_state = S_WAIT_EMPTY;
                }
            } else {
                // The first data byte has to be in the FIFO by the byte time after the data mark,
                // or the write ends here.
                if (pc->fifo_fill == 0) {
                    pc->st1 |= 0x10;
                    abort_command(pc);
                    break;
                }
                uint8_t b = fifo_pop(pc);
                if (pc->current != nullptr) {
                    fdd_write(pc->current, b);
                }
                if (--pc->count == 0) {
                    next_sector(pc);
                }
            }
            break;
        case S_WAIT_EMPTY:
            // The last bytes must be fetched before the result phase, since read_data hands out
            // FIFO bytes in the read phase alone. The disk turns on meanwhile.
            disk_read(pc);
            if (pc->fifo_fill == 0) {
                next_sector(pc);
            }
            break;
        default:
            break;
    }
}

}  // namespace

log_t pc8477_log(void)
{
    return pc_log;
}

uint64_t pc8477_byte_time(const pc8477_t *pc)
{
    return byte_time(pc);
}

void pc8477_run(pc8477_t *pc)
{
    uint64_t t = now(pc);
    uint64_t bt = byte_time(pc);
    // The range test relies on the execution phases lying next to each other in the enum.
    while (pc->phase >= PC8477_EXEC_READ && pc->phase <= PC8477_EXEC) {
        // The unused part of a byte time stays in last_clock and counts towards the next call, so
        // frequent polling doesn't slow the disk.
        if (pc->last_clock + bt > t) {
            return;
        }
        pc->last_clock += bt;
        if (pc->cmd == CMD_FORMAT) {
            pc8477_format_step(pc);
        } else {
            step_transfer(pc);
        }
    }
    // Outside an execution phase the elapsed time is dropped, so a new command doesn't start with
    // a backlog of bytes.
    pc->last_clock = t;
}

void pc8477_end_format(pc8477_t *pc)
{
    // Lets FORMAT finish on the same path as the transfers, with 0x40 in st0, a result phase and
    // the interrupt.
    abort_command(pc);
}

int pc8477_fifo_pop(pc8477_t *pc, uint8_t *b)
{
    if (pc->fifo_fill == 0) {
        // An empty FIFO leaves *b untouched.
        return -1;
    }
    *b = fifo_pop(pc);
    return 0;
}

namespace {

void seek_alarm(uint64_t, void *data)
{
    auto *pc = static_cast<pc8477_t *>(data);
    // One call makes one step, for the first slot that still has any; later slots wait until it is
    // done.
    for (pc8477_slot_t &s : pc->drives) {
        if (s.steps < 0 && s.fdd != nullptr && fdd_track0(s.fdd)) {
            // From cylinder 40 a RECALIBRATE of 85 steps makes 40 pulses, then the remaining 45
            // are dropped here.
            s.steps = 0;  // outward steps end on cylinder 0
        }
        if (s.steps == 0) {
            continue;
        }
        int inwards = s.steps > 0;
        if (s.fdd != nullptr) {
            fdd_seek_pulse(s.fdd, inwards);
        }
        s.steps += inwards ? -1 : 1;
        s.seeking = 1;
        // All recalibration steps are used up without reaching cylinder 0, or there is no
        // mechanism to report it.
        if (s.steps == 0 && s.recalibrating && (s.fdd == nullptr || !fdd_track0(s.fdd))) {
            pc->st0 = (uint8_t)(0x70 | (pc->st0 & 0x07));
        }
        // Set again even after the last step, so the end is signalled one step time later, and a
        // seek over zero cylinders still raises its interrupt.
        alarm_set(pc->seek_alarm, now(pc) + step_time(pc));
        return;
    }
    alarm_unset(pc->seek_alarm);
    pc->seek_alarm_set = 0;
    // Reached when no slot has steps left, so seeks that overlap share one interrupt.
    pc->st0 |= 0x20;
    pc->interrupt = 1;
}

void schedule_seek(pc8477_t *pc)
{
    // A running alarm picks up the new steps by itself; setting it again would push back the step
    // already due.
    if (!pc->seek_alarm_set) {
        alarm_set(pc->seek_alarm, now(pc) + step_time(pc));
        pc->seek_alarm_set = 1;
    }
}

void execute(pc8477_t *pc)
{
    const uint8_t *c = pc->command_bytes;
    pc8477_slot_t *s = pc->selected;
    switch (pc->cmd) {
        case CMD_SPECIFY:
            // 0xd1 gives srt 13 and hut 1; the second byte splits into seven bits of hlt and the
            // nd flag.
            pc->srt = c[1] >> 4;
            pc->hut = c[1] & 15;
            pc->hlt = c[2] >> 1;
            pc->nd = c[2] & 1;
            pc->phase = PC8477_IDLE;
            break;
        case CMD_SEEK:
            // Steps are relative to pcn, not to the real cylinder, so the two must agree for the
            // head to land on c[2]: pcn 10 and target 40 give 30 pulses inwards.
            s->steps = c[2] - s->pcn;
            s->pcn = c[2];
            s->recalibrating = 0;
            schedule_seek(pc);
            // The controller is free again while the alarm makes the steps; the end shows through
            // the interrupt.
            pc->phase = PC8477_IDLE;
            break;
        case CMD_RECALIBRATE:
            // 85 steps reach cylinder 0 from anywhere on the disk with the motor on. 77 steps from
            // cylinder 83 stop at 6, which reports failure and needs a second command.
            s->steps = pc->is_pc8477 ? -85 : -77;
            s->pcn = 0;
            s->recalibrating = 1;
            schedule_seek(pc);
            pc->phase = PC8477_IDLE;
            break;
        case CMD_SENSE_INT:
            if (!pc->interrupt) {
                invalid(pc);
                break;
            }
            pc->interrupt = 0;
            // The seeking bit in the main status stays up after the last step until this command
            // or a reset takes it away.
            s->seeking = 0;
            set_results(pc, {pc->st0, (uint8_t)s->pcn});
            break;
        case CMD_SENSE_DRIVE: {
            fd_drive_t *f = pc->current;
            int wp = f != nullptr && fdd_write_protect(f);
            int t0 = f != nullptr && fdd_track0(f);
            // A writable disk at cylinder 0 in slot 1, head 0, on a PC8477 gives 0x20 + 0x10 +
            // 0x08 + 1 = 0x39.
            set_results(pc, {(uint8_t)(wp * 0x40 + 0x20 + t0 * 0x10 + (pc->is_pc8477 ? 0x08 : 0) + pc->hd_us)});
            break;
        }
        case CMD_READ_ID:
            // Assumes that no header will be found; the first one clears the bit.
            pc->st1 = 0x01;
            pc->phase = PC8477_EXEC;
            start_sector_search(pc);
            break;
        case CMD_READ_DATA:
        case CMD_WRITE_DATA:
            pc->sector = c[4];
            pc->phase = pc->cmd == CMD_READ_DATA ? PC8477_EXEC_READ : PC8477_EXEC_WRITE;
            start_sector_search(pc);
            break;
        case CMD_FORMAT:
            // The write phase lets the CPU feed the FIFO while pc8477_run calls the format step.
            pc->phase = PC8477_EXEC_WRITE;
            pc->sub_state = S_FORMAT_INDEX;
            pc->sector = 0;
            pc->field_byte = 0;
            pc->count = 0;
            break;
        case CMD_DUMPREG:
            set_results(pc, {(uint8_t)pc->drives[0].pcn, (uint8_t)pc->drives[1].pcn, (uint8_t)pc->drives[2].pcn,
                             (uint8_t)pc->drives[3].pcn, (uint8_t)(pc->srt * 16 + pc->hut),
                             (uint8_t)(pc->hlt * 2 + pc->nd), (uint8_t)pc->sector,
                             (uint8_t)((pc->drives[0].perpendicular << 1) | (pc->drives[1].perpendicular << 2)
                                       | (pc->drives[2].perpendicular << 3) | (pc->drives[3].perpendicular << 4)),
                             0, 0});
            break;
        case CMD_VERSION: set_results(pc, {0x90}); break;
        case CMD_NSC: set_results(pc, {0x72}); break;
        case CMD_PERPENDICULAR:
            // Bit 7 enables the change and bits 2 to 5 stand for slots 0 to 3, so 0x88 sets slot 1
            // and clears the others.
            if (c[1] & 0x80) {
                for (int i = 0; i < 4; i++) {
                    pc->drives[i].perpendicular = (c[1] >> (2 + i)) & 1;
                }
            }
            pc->phase = PC8477_IDLE;
            break;
        case CMD_SET_TRACK: {
            if (c[1] < 0x30 || c[1] > 0x37) {
                invalid(pc);
                break;
            }
            int shift = (c[1] & 4) ? 8 : 0;
            // Opcode bit 6 turns the read into a write. The bytes 0x61, 0x31, 0x28 put 40 in the
            // low half of slot 1's pcn without moving the head.
            if (c[0] & 0x40) {
                s->pcn = (s->pcn & ~(0xff << shift)) | (c[2] << shift);
            }
            set_results(pc, {(uint8_t)(s->pcn >> shift)});
            break;
        }
        default:
            invalid(pc);
            break;
    }
}

// All command bytes are in.
void start_command(pc8477_t *pc)
{
    const uint8_t *c = pc->command_bytes;
    // SENSE INTERRUPT reports the st0 and interrupt left by an earlier command or seek, so they
    // must survive its own start.
    if (pc->cmd != CMD_SENSE_INT) {
        pc->st1 = pc->st2 = 0;
        switch (pc->cmd) {
            case CMD_READ_DATA: case CMD_WRITE_DATA: case CMD_READ_ID: case CMD_FORMAT:
            case CMD_SEEK: case CMD_SENSE_DRIVE:
                select_slot(pc, c[1] & 3, (c[1] >> 2) & 1);
                break;
            case CMD_RECALIBRATE: case CMD_SET_TRACK:
                select_slot(pc, c[1] & 3, 0);
                break;
            default:
                break;
        }
        // Has to follow select_slot, which works out hd_us.
        pc->st0 = pc->hd_us;
        pc->interrupt = 0;
    }
    pc->result_index = 0;
    fifo_clear(pc);
    uint64_t t = now(pc);
    if (pc->current != nullptr) {
        fdd_rotate(pc->current, (int)std::min<uint64_t>((t - pc->last_clock) / byte_time(pc), 1u << 20));
        fdd_index_count_reset(pc->current);
    }
    // Byte times of the new command count from here.
    pc->last_clock = t;
    execute(pc);
}

void store_data(pc8477_t *pc, uint8_t value)
{
    switch (pc->phase) {
        case PC8477_IDLE:
            pc->command_bytes[0] = value;
            pc->command_count = 1;
            pc->cmd = decode(pc, value).code;
            pc->phase = PC8477_COMMAND;
            // One-byte commands have no further store to start them.
            if (expected_bytes(pc) == 1) {
                start_command(pc);
            }
            break;
        case PC8477_COMMAND:
            // Keeps the index within the ten bytes; the longest command in decode takes nine.
            if (pc->command_count < 10) {
                pc->command_bytes[pc->command_count++] = value;
            }
            if (pc->command_count >= expected_bytes(pc)) {
                start_command(pc);
            }
            break;
        case PC8477_EXEC_WRITE:
            // A byte stored while the FIFO is full is lost, so the CPU has to wait for bit 7 of
            // the main status.
            if (!fifo_full(pc)) {
                fifo_push(pc, value);
            }
            break;
        case PC8477_EXEC:
            // This phase belongs to READ ID, which takes no data: any store ends it early.
            abort_command(pc);
            break;
        default:
            break;
    }
}

uint8_t main_status(const pc8477_t *pc)
{
    uint8_t v = 0;
    for (int i = 0; i < 4; i++) {
        v |= (uint8_t)(pc->drives[i].seeking ? 1 << i : 0);
    }
    if (pc->phase != PC8477_IDLE) {
        v |= 0x10;
    }
    if (pc->nd && (pc->phase == PC8477_EXEC_READ || pc->phase == PC8477_EXEC_WRITE)) {
        v |= 0x20;
    }
    if (pc->phase == PC8477_EXEC_READ || pc->phase == PC8477_RESULT) {
        v |= 0x40;
    }
    // Bit 7 tells the CPU that it may use the data register. A read with a byte waiting and nd set
    // shows 0x10 + 0x20 + 0x40 + 0x80 = 0xf0; idle with no seek shows 0x80.
    bool rqm;
    switch (pc->phase) {
        case PC8477_EXEC_WRITE: rqm = !fifo_full(pc); break;
        case PC8477_EXEC_READ: rqm = pc->fifo_fill > 0; break;
        case PC8477_EXEC: rqm = false; break;
        default: rqm = true; break;
    }
    return (uint8_t)(v | (rqm ? 0x80 : 0));
}

void store_dor(pc8477_t *pc, uint8_t value)
{
    uint8_t old = pc->dor;
    pc->dor = value;
    if ((value & 0x04) && !(old & 0x04)) {
        // Bit 2 is the chip's reset line (low active): only leaving reset
        // restarts it; a write that keeps the bit set, to switch motors or
        // the slot, leaves a running command alone.
        pc->st0 = 0xc0;
        pc->phase = PC8477_IDLE;
        pc->interrupt = 1;
    }
    // This register has no head bit, so the head chosen last is kept.
    select_slot(pc, value & 3, (pc->hd_us >> 2) & 1);
    for (int i = 0; i < 4; i++) {
        int on = (value >> (4 + i)) & 1;
        pc8477_slot_t &s = pc->drives[i];
        // The callback runs on a change alone. 0x24 after reset selects slot 0 and switches on the
        // motor of slot 1.
        if (on != s.motor_on) {
            s.motor_on = on;
            if (s.motor != nullptr) {
                s.motor(s.motor_data, on);
            }
        }
    }
}

void store_rate(pc8477_t *pc, uint8_t value)
{
    static const int rates[4] = {500, 300, 250, 1000};
    pc->rate = rates[value & 3];
    for (pc8477_slot_t &s : pc->drives) {
        if (s.fdd != nullptr) {
            // Mechanisms get the code, not the kbit value, because they compare it with the code
            // of the image format.
            fdd_set_rate(s.fdd, value & 3);
        }
    }
}

uint8_t read_data(pc8477_t *pc, bool side_effects)
{
    if (pc->phase == PC8477_RESULT) {
        uint8_t b = pc->results[pc->result_index];
        // A peek returns the same byte but must not advance the index, drop the interrupt or empty
        // the FIFO.
        if (side_effects) {
            pc->interrupt = 0;
            if (++pc->result_index >= pc->result_count) {
                pc->phase = PC8477_IDLE;
            }
        }
        return b;
    }
    if (pc->phase == PC8477_EXEC_READ && pc->fifo_fill > 0) {
        if (!side_effects) {
            return pc->fifo[pc->fifo_read];
        }
        return fifo_pop(pc);
    }
    return 0;
}

uint8_t read_reg(pc8477_t *pc, uint16_t addr, bool side_effects)
{
    switch (addr & 7) {
        case 2: return pc->is_pc8477 ? pc->dor : 0;
        case 3: return pc->is_pc8477 ? (uint8_t)(pc->tdr & 3) : 0;
        case 4: return main_status(pc);
        case 5: return read_data(pc, side_effects);
        // The disk-change signal comes from the selected slot; a slot without a mechanism reads as
        // 0.
        case 7: return pc->current != nullptr && fdd_disk_change(pc->current) ? 0x80 : 0x00;
        default: return 0;
    }
}

pc8477_t *of(drive_unit_context_t *unit)
{
    return unit->pc8477;
}

void motor_fdd(void *data, int on)
{
    fdd_set_motor(static_cast<fd_drive_t *>(data), on);
}

void motor_clock(void *data, int on)
{
    drive_4000_clock_select(static_cast<drive_unit_context_t *>(data), on);
}

pc8477_t *unit_controller(unsigned int unit)
{
    // The range is tested before the subtraction is used as an index, as unit is unsigned.
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr) {
        return nullptr;
    }
    return drive_unit_context[unit - 8]->pc8477;
}

bool fd_image(const disk_image_s *image)
{
    return image != nullptr
           && (image->type == DISK_IMAGE_TYPE_D1M || image->type == DISK_IMAGE_TYPE_D2M
               || image->type == DISK_IMAGE_TYPE_D4M || image->type == DISK_IMAGE_TYPE_D81);
}

}  // namespace

void pc8477_setup_context(drive_unit_context_t *unit)
{
    auto *pc = new pc8477_t{};
    pc->name = "PC8477_" + std::to_string(unit->unit_index);
    pc->owner = unit;
    for (int i = 0; i < 4; i++) {
        pc->drives[i].num = i;
    }
    // Slot 1 holds the one real mechanism. Four numbers per unit keep the snapshot names apart:
    // unit index 1 gets FDD5.
    pc->drives[1].fdd = fdd_init((int)(unit->unit_index * 4 + 1), unit->drives[0]);
    // The motor line of slot 0 drives no motor but selects the drive's clock.
    pc->drives[0].motor = motor_clock;
    pc->drives[0].motor_data = unit;
    pc->drives[1].motor = motor_fdd;
    pc->drives[1].motor_data = pc->drives[1].fdd;
    // execute uses selected without a null test, so it has to point at a slot from the start.
    pc->selected = &pc->drives[0];
    pc->rate = 250;
    pc->fifo_size = 1;
    unit->pc8477 = pc;
}

void pc8477_init(drive_unit_context_t *unit)
{
    if (!log_opened) {
        pc_log = log_open("PC8477");
        log_opened = true;
    }
    pc8477_t *pc = unit->pc8477;
    // A repeated call finds the alarm in place and keeps it.
    if (pc == nullptr || pc->seek_alarm != nullptr) {
        return;
    }
    char *name = lib_msprintf("%sEXEC", pc->name.c_str());
    pc->seek_alarm = alarm_new(unit->cpu->alarm_context, name, seek_alarm, pc);
    lib_free(name);
}

void pc8477_shutdown(pc8477_t *pc)
{
    if (pc == nullptr) {
        return;
    }
    // The seek alarm goes with the drive CPU's alarm context.
    for (pc8477_slot_t &s : pc->drives) {
        if (s.fdd != nullptr) {
            fdd_shutdown(s.fdd);
        }
    }
    delete pc;
}

void pc8477_reset(pc8477_t *pc, int is_pc8477)
{
    pc->is_pc8477 = is_pc8477 ? 1 : 0;
    for (pc8477_slot_t &s : pc->drives) {
        // The mechanism keeps its real cylinder while pcn becomes 0, so a RECALIBRATE is needed
        // before seeks land where they should.
        s.pcn = 0;
        s.seeking = 0;
        s.recalibrating = 0;
        s.steps = 0;
        s.perpendicular = 0;
        if (s.motor != nullptr) {
            // Called whatever motor_on says, so the mechanism and the clock selection are brought
            // to the off state too.
            s.motor(s.motor_data, 0);
        }
        s.motor_on = 0;
    }
    if (pc->seek_alarm != nullptr) {
        alarm_unset(pc->seek_alarm);
    }
    pc->seek_alarm_set = 0;
    pc->dor = 0;
    pc->tdr = 0;
    select_slot(pc, 0, 0);
    pc->rate = 250;
    pc->fifo_size = 1;
    fifo_clear(pc);
    pc->last_clock = now(pc);
    pc->st0 = 0xc0;
    pc->st1 = pc->st2 = 0;
    pc->phase = PC8477_IDLE;
    // With 0xc0 in st0, the same state that leaving reset through the register gives.
    pc->interrupt = 1;
}

int pc8477_irq(const pc8477_t *pc)
{
    return pc != nullptr && pc->interrupt;
}

void pc8477_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    pc8477_t *pc = of(unit);
    unit->cpu->bus_value = value;
    // Time that has passed must be played out with the old rate, slot and FIFO before the store
    // changes them.
    pc8477_run(pc);
    switch (addr & 7) {
        case 2: store_dor(pc, value); break;
        case 3: pc->tdr = value; break;
        case 5: store_data(pc, value); break;
        case 7: store_rate(pc, value); break;
        default: break;
    }
}

uint8_t pc8477_read(drive_unit_context_t *unit, uint16_t addr)
{
    pc8477_t *pc = of(unit);
    // Brings the FIFO and status up to the present, so a polling loop sees new bytes arrive.
    pc8477_run(pc);
    uint8_t v = read_reg(pc, addr, true);
    unit->cpu->bus_value = v;
    return v;
}

uint8_t pc8477_peek(drive_unit_context_t *unit, uint16_t addr)
{
    // Neither runs the engine nor sets bus_value, so looking at a register doesn't disturb the
    // drive.
    return read_reg(of(unit), addr, false);
}

int pc8477_dump(drive_unit_context_t *unit, uint16_t)
{
    pc8477_t *pc = of(unit);
    monitor_out("Type: %s\n", pc->is_pc8477 ? "pc8477" : "dp8473");
    monitor_out("Rate: %dkHz\n", pc->rate);
    for (int i = 0; i < 4; i++) {
        const pc8477_slot_t &s = pc->drives[i];
        monitor_out("FDD #%d:\n", i);
        // Shows the real cylinder where there is a mechanism, which may differ from pcn.
        monitor_out(" Track:%d (seeking:%s)\n", s.fdd != nullptr ? s.fdd->track : s.pcn, s.seeking ? "yes" : "no");
        monitor_out(" Motor:%s\n", s.motor_on ? "on" : "off");
    }
    return 0;
}

int pc8477_attach_image(disk_image_s *image, unsigned int unit)
{
    pc8477_t *pc = unit_controller(unit);
    // -1 means that the unit has no such controller or the image is of another type.
    if (pc == nullptr || !fd_image(image)) {
        return -1;
    }
    disk_image_attach_log(image, pc_log, unit, 0);
    return fdd_image_attach(pc->drives[1].fdd, image);
}

int pc8477_detach_image(disk_image_s *image, unsigned int unit)
{
    pc8477_t *pc = unit_controller(unit);
    if (pc == nullptr || !fd_image(image)) {
        return -1;
    }
    disk_image_detach_log(image, pc_log, unit, 0);
    // Writes a changed track back to the image before letting go of it, so the image has to be
    // still open here.
    return fdd_image_detach(pc->drives[1].fdd);
}
