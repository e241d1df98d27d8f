// The WD1770 command engine. Every register access first runs the engine up
// to the drive clock; the engine waits in whole steps (command start, byte
// times, step delays, settling) and resumes at its micro-step.
#include "drive/mfm/wd1770.h"

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/mfm/fdd.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "storage/disk/diskimage.h"

namespace {

// Works as a resumable state machine: start_command turns a command byte into a first micro-step,
// run_engine passes the steps to run_type1 or run_type23, and run_idle takes over once end_command
// has set S_IDLE. Time is accounted for in last_clock, which moves on by the exact length of the
// waits, so the outcome does not hang on how often the registers are touched. Disk bytes travel
// through the fdd functions, and the host exchanges them through the data register, with DRQ and
// the lost bit as the handshake. The fields count, aux and crc are shared scratch space whose
// meaning changes with the step. wd1770_init has to come first, as it creates the state the other
// calls work on.
log_t wd_log = LOG_DEFAULT;
// One log serves the controllers of all units; the first wd1770_init opens it.
bool log_opened = false;

// The order matters: commands up to CMD_STEP_OUT are run as Type I, and those from CMD_STEP on,
// within Type I, are the plain steps.
enum { CMD_RESTORE, CMD_SEEK, CMD_STEP, CMD_STEP_IN, CMD_STEP_OUT, CMD_READ_SECTOR,
       CMD_WRITE_SECTOR, CMD_READ_ADDRESS, CMD_FORCE_INTERRUPT, CMD_READ_TRACK, CMD_WRITE_TRACK };

// Micro-steps.
enum {
    // run_engine dispatches by range: 10 to 39 goes to run_type1, 40 to 89 to run_type23. A new
    // step must keep to the range of its handler.
    S_IDLE = -1,
    S_T1_START = 10, S_T1_SPIN, S_T1_CMD, S_T1_SEEK, S_T1_STEP, S_T1_STEP_WAIT, S_T1_DONE,
    S_T1_SETTLE, S_T1_VERIFY,
    S_T2_START = 40, S_T2_SPIN, S_T2_SETTLE, S_T2_SECTOR, S_T2_ID, S_RD_MARK, S_RD_DATA, S_RD_CRC,
    S_T2_NEXT, S_WR_GAP, S_WR_DATA, S_WR_TAIL,
    S_RA_ID = 60, S_RA_OUT,
    S_RT_WAIT = 70, S_RT_DATA,
    S_WT_FIRST = 80, S_WT_WAIT_INDEX, S_WT_DATA,
    S_FI = 90,
};

constexpr int US_START = 24;
// Eight bits in 32 microseconds, which is 250 kbit/s.
constexpr int US_BYTE = 32;
constexpr int US_SETTLE = 30000;

// The low two command bits pick the rate. With both tables in view, command 0x12 waits 20 ms per
// step, or 2 ms when step_table is set.
int step_delay_us(const wd1770_t *wd)
{
    static const int wd1770_ms[4] = {6, 12, 20, 30};
    static const int wd1772_ms[4] = {6, 12, 2, 3};
    const int *t = wd->step_table ? wd1772_ms : wd1770_ms;
    return t[wd->command & 3] * 1000;
}

// Whether the drive clock is `cycles` or more past the controller's; compared
// as a difference, so a clock behind the controller's (a restored snapshot)
// never reads as far ahead.
bool reached(const wd1770_t *wd, uint64_t cycles)
{
    return *wd->clock >= wd->last_clock && *wd->clock - wd->last_clock >= cycles;
}

// Waits T microseconds: false while the drive clock has not got there.
bool wait_us(wd1770_t *wd, int us)
{
    // clock_mult is the number of drive cycles per microsecond: a byte time at 2 is 32 * 2 = 64
    // cycles.
    uint64_t t = (uint64_t)us * (uint64_t)wd->clock_mult;
    if (!reached(wd, t)) {
        return false;
    }
    // Moves on by the wait itself and not up to the present clock, so the surplus counts towards
    // the next wait. With 150 cycles elapsed, two byte times of 64 pass and 22 cycles remain.
    wd->last_clock += t;
    return true;
}

// A wait that is no byte access still turns the disk.
bool wait_turning(wd1770_t *wd, int us)
{
    if (!wait_us(wd, us)) {
        return false;
    }
    // Turned only once the whole wait is over, so repeated polling does not turn the disk twice.
    // The 30 ms settling time makes 937 byte times.
    fdd_rotate(wd->fdd, us / US_BYTE);
    return true;
}

// The result stays 16 bits wide, because marks are told from data bytes by the bits above the low
// eight.
uint16_t read_byte(wd1770_t *wd)
{
    uint16_t v = fdd_read(wd->fdd);
    return v;
}

// The common end of a command. `type` decides what the status shows afterwards: -1 selects the
// live mechanism bits, 2 or 3 leaves the stored bits of that command. The command byte is cleared
// too, so a caller that still needs it must save it first.
void end_command(wd1770_t *wd, int type)
{
    wd->status &= (uint8_t)~WD1770_BUSY;
    wd->command = 0;
    wd->type = type;
    wd->intrq = 1;
    wd->step = S_IDLE;
    // run_idle counts the revolutions up to motor-off from here.
    fdd_index_count_reset(wd->fdd);
}

void raise_drq(wd1770_t *wd, uint8_t value)
{
    // DRQ still set means the host has not taken the previous byte, which is now overwritten and
    // reported as lost.
    if (wd->status & WD1770_DRQ) {
        wd->status |= WD1770_LOST;
    }
    wd->data = value;
    wd->status |= WD1770_DRQ;
}

// ID_WAIT means that the clock has not reached the next byte; ID_NONE that a byte was used up
// without completing a field, so the caller may go on at once.
enum { ID_WAIT, ID_NONE, ID_GOOD, ID_BAD };

// One byte time of an ID field search; count < 0 while looking for the mark.
int scan_id(wd1770_t *wd)
{
    if (!wait_us(wd, US_BYTE)) {
        return ID_WAIT;
    }
    uint16_t v = read_byte(wd);
    if (wd->count < 0) {
        bool mark = wd->fm ? v == 0x1fe : (wd->mark_seen && v == 0x0fe);
        // Updated after the test, so that the mark has to stand directly before the 0xfe.
        wd->mark_seen = v == FDD_MARK_A1;
        if (mark) {
            wd->count = 0;
            wd->crc = 0xb230;
        }
        return ID_NONE;
    }
    // Keeps the store below inside id_field; a count past its end restarts the mark search.
    if (wd->count >= (int)sizeof wd->id_field) {
        wd->count = -1;
        return ID_NONE;
    }
    wd->id_field[wd->count++] = (uint8_t)v;
    wd->crc = fdd_crc(wd->crc, (uint8_t)v);
    if (wd->count < 6) {
        return ID_NONE;
    }
    // The field is four ID bytes and two CRC bytes. Running the CRC over its own bytes leaves 0 if
    // the field is intact. id_field keeps its contents for the caller while the next call looks
    // for a new mark.
    wd->count = -1;
    return wd->crc == 0 ? ID_GOOD : ID_BAD;
}

void start_type2(wd1770_t *wd)
{
    // Only the bits in 0x88 outlive the start of the command; the other results of the previous
    // one are cleared.
    wd->status = (uint8_t)((wd->status & 0x88) | WD1770_BUSY);
    wd->intrq = 0;
}

void run_type1(wd1770_t *wd);
void run_type23(wd1770_t *wd);

// Goes on as long as the micro-step changes. A handler that returns with the step unchanged is
// waiting for the clock, so a step that makes progress must either move to another one or loop by
// itself.
void run_engine(wd1770_t *wd)
{
    for (;;) {
        int before = wd->step;
        if (wd->step >= S_T1_START && wd->step < S_T2_START) {
            run_type1(wd);
        } else if (wd->step >= S_T2_START && wd->step < S_FI) {
            run_type23(wd);
        } else if (wd->step == S_FI) {
            if (!wait_us(wd, US_START)) {
                return;
            }
            bool busy = (wd->status & WD1770_BUSY) != 0;
            wd->status &= WD1770_BUSY;
            if (wd->command & 0x08) {
                wd->intrq = 1;
            }
            // A busy command ends with its status; otherwise the Type I
            // bits show the mechanism again.
            uint8_t keep = wd->command;
            // end_command clears the command byte and raises the interrupt line, hence the saved
            // copy: bit 3 of it decides the line afterwards.
            end_command(wd, busy ? wd->type : -1);
            wd->intrq = (keep & 0x08) ? 1 : 0;
            wd->aux = 0;
            // With bit 2 set the command byte is put back, because run_idle looks at it to raise
            // an interrupt at the index. aux starts at 0 to match the index count just reset.
            if (keep & 0x04) {
                wd->command = keep;
            }
        } else {
            return;
        }
        if (wd->step == before) {
            return;
        }
    }
}

// Handles restore, seek and the steps. Restore and seek circle through S_T1_SEEK, S_T1_STEP and
// S_T1_STEP_WAIT until the track register equals data; a plain step passes the last two once. All
// then meet in S_T1_DONE, where the optional verify branches off.
void run_type1(wd1770_t *wd)
{
    switch (wd->step) {
        case S_T1_START: {
            if (!wait_us(wd, US_START)) {
                return;
            }
            bool was_on = (wd->status & WD1770_MOTOR) != 0;
            wd->status = (uint8_t)((wd->status & 0xe4) | WD1770_BUSY | WD1770_MOTOR);
            wd->intrq = 0;
            // Command bit 3 skips the spin-up wait, and so does a motor that is already on.
            if (!(wd->command & 0x08) && !was_on) {
                fdd_index_count_reset(wd->fdd);
                wd->step = S_T1_SPIN;
            } else {
                wd->step = S_T1_CMD;
            }
            return;
        }
        case S_T1_SPIN:
            // The index count was reset on entry, so this waits for six index pulses while the
            // disk turns byte by byte.
            while (fdd_index_count(wd->fdd) < 6) {
                if (!wait_turning(wd, US_BYTE)) {
                    return;
                }
            }
            wd->status |= WD1770_SPINUP;
            wd->step = S_T1_CMD;
            return;
        case S_T1_CMD:
            switch (wd->cmd) {
                // Restore is a seek from a pretended track 255 to 0. It normally ends early, when
                // S_T1_STEP finds the head on track 0.
                case CMD_RESTORE: wd->track = 0xff; wd->data = 0; wd->step = S_T1_SEEK; break;
                case CMD_SEEK: wd->step = S_T1_SEEK; break;
                case CMD_STEP_IN: wd->direction = 1; wd->step = S_T1_STEP; break;
                case CMD_STEP_OUT: wd->direction = 0; wd->step = S_T1_STEP; break;
                // A plain step keeps the direction of the one before.
                default: wd->step = S_T1_STEP; break;
            }
            return;
        case S_T1_SEEK:
            if (wd->track == wd->data) {
                wd->step = S_T1_DONE;
                return;
            }
            // The track register moves before the pulse is given. From track 10 to data 12 it goes
            // to 11 and 12 with one pulse each, and the next pass finds them equal.
            wd->direction = wd->data > wd->track ? 1 : 0;
            wd->track = (uint8_t)(wd->track + (wd->direction ? 1 : -1));
            wd->step = S_T1_STEP;
            return;
        case S_T1_STEP:
            // An outward step at track 0 gives no pulse; the register is set to 0 and the command
            // goes on to its end, even if a seek had further to go.
            if (fdd_track0(wd->fdd) && wd->direction == 0) {
                wd->track = 0;
                wd->step = S_T1_DONE;
                return;
            }
            // Command bit 4 asks a plain step to update the track register. Seek and restore are
            // left out, as S_T1_SEEK has already counted their step.
            if (wd->cmd >= CMD_STEP && (wd->command & 0x10)) {
                wd->track = (uint8_t)(wd->track + (wd->direction ? 1 : -1));
            }
            fdd_seek_pulse(wd->fdd, wd->direction);
            wd->step = S_T1_STEP_WAIT;
            return;
        case S_T1_STEP_WAIT:
            if (!wait_turning(wd, step_delay_us(wd))) {
                return;
            }
            wd->step = (wd->cmd == CMD_RESTORE || wd->cmd == CMD_SEEK) ? S_T1_SEEK : S_T1_DONE;
            return;
        case S_T1_DONE:
            // Without command bit 2 there is no verify, and the head's position is not compared
            // with the disk.
            if (!(wd->command & 0x04)) {
                end_command(wd, -1);
                return;
            }
            wd->step = S_T1_SETTLE;
            return;
        case S_T1_SETTLE:
            if (!wait_turning(wd, US_SETTLE)) {
                return;
            }
            // The verify's limit of revolutions starts after the settling time.
            fdd_index_count_reset(wd->fdd);
            wd->count = -1;
            wd->step = S_T1_VERIFY;
            return;
        case S_T1_VERIFY:
            for (;;) {
                // Gives up at the sixth index pulse without a good ID of the wanted track.
                if (fdd_index_count(wd->fdd) > 5) {
                    wd->status |= WD1770_RNF;
                    end_command(wd, -1);
                    return;
                }
                int r = scan_id(wd);
                if (r == ID_WAIT) {
                    return;
                }
                // A bad ID only leaves a flag while the search goes on; a later good one on the
                // right track clears it.
                if (r == ID_BAD) {
                    wd->status |= WD1770_CRC;
                } else if (r == ID_GOOD && wd->id_field[0] == wd->track) {
                    wd->status &= (uint8_t)~WD1770_CRC;
                    end_command(wd, -1);
                    return;
                }
            }
        default:
            return;
    }
}

// Sector, address and track commands share the start, spin-up and settling steps and part at
// S_T2_SECTOR. Sector commands then go from the ID search to the data steps and meet again in
// S_T2_NEXT, which leads back to S_T2_SECTOR for a multiple-sector command.
void run_type23(wd1770_t *wd)
{
    switch (wd->step) {
        case S_T2_START: {
            if (!wait_us(wd, US_START)) {
                return;
            }
            bool was_on = (wd->status & WD1770_MOTOR) != 0;
            start_type2(wd);
            wd->status |= WD1770_MOTOR;
            if (!(wd->command & 0x08) && !was_on) {
                fdd_index_count_reset(wd->fdd);
                wd->step = S_T2_SPIN;
            } else {
                wd->step = S_T2_SETTLE;
            }
            return;
        }
        case S_T2_SPIN:
            while (fdd_index_count(wd->fdd) < 6) {
                if (!wait_turning(wd, US_BYTE)) {
                    return;
                }
            }
            wd->step = S_T2_SETTLE;
            return;
        case S_T2_SETTLE:
            // Command bit 2 adds the 30 ms for the head to settle.
            if ((wd->command & 0x04) && !wait_turning(wd, US_SETTLE)) {
                return;
            }
            wd->step = S_T2_SECTOR;
            return;
        case S_T2_SECTOR:
            // A multiple-sector write passes here again for each sector, so the protection is
            // tested each time.
            if ((wd->cmd == CMD_WRITE_SECTOR || wd->cmd == CMD_WRITE_TRACK) && fdd_write_protect(wd->fdd)) {
                wd->status |= WD1770_WPROT;
                end_command(wd, 2);
                return;
            }
            fdd_index_count_reset(wd->fdd);
            wd->count = -1;
            switch (wd->cmd) {
                case CMD_READ_ADDRESS: wd->step = S_RA_ID; break;
                case CMD_READ_TRACK: wd->step = S_RT_WAIT; break;
                case CMD_WRITE_TRACK:
                    // Write track asks for its first byte at once; S_WT_FIRST then allows three
                    // byte times for it.
                    wd->status |= WD1770_DRQ;
                    wd->count = 0;
                    wd->step = S_WT_FIRST;
                    break;
                default: wd->step = S_T2_ID; break;
            }
            return;
        case S_T2_ID:
            for (;;) {
                if (fdd_index_count(wd->fdd) > 4) {
                    wd->status |= WD1770_RNF;
                    end_command(wd, 2);
                    return;
                }
                int r = scan_id(wd);
                if (r == ID_WAIT) {
                    return;
                }
                // ID_NONE is tested first, since id_field may be incomplete then. Track and sector
                // must match, while the side byte id_field[1] is not compared.
                if (r == ID_NONE || wd->id_field[0] != wd->track || wd->id_field[2] != wd->sector) {
                    continue;
                }
                if (r == ID_BAD) {
                    wd->status |= WD1770_CRC;
                    continue;
                }
                wd->status &= (uint8_t)~WD1770_CRC;
                // From here to the end of the data, aux holds the size code: 2 stands for 128 << 2
                // = 512 bytes.
                wd->aux = wd->id_field[3] & 3;
                wd->crc = 0xffff;
                wd->count = 0;
                wd->step = wd->cmd == CMD_READ_SECTOR ? S_RD_MARK : S_WR_GAP;
                return;
            }
        case S_RD_MARK:
            for (;;) {
                // After 44 bytes without a data mark the ID search resumes. The index count is not
                // reset, so the limit in S_T2_ID still covers the whole search.
                if (wd->count > 43) {
                    wd->count = -1;
                    wd->step = S_T2_ID;
                    return;
                }
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                uint16_t v = read_byte(wd);
                wd->count++;
                bool mark = wd->fm ? (v == 0x1f8 || v == 0x1fb)
                                   : (wd->mark_seen && (v == 0x0f8 || v == 0x0fb));
                wd->mark_seen = v == FDD_MARK_A1;
                if (mark) {
                    // A mark of 0xf8 instead of 0xfb is reported in the record type bit; the data
                    // is read just the same.
                    if ((v & 0xff) == 0xf8) {
                        wd->status |= WD1770_RECTYPE;
                    }
                    // The CRC covers the mark byte and, in MFM, the three A1 before it. They have
                    // already gone by, so they are put in afterwards.
                    uint16_t crc = 0xffff;
                    if (!wd->fm) {
                        for (int i = 0; i < 3; i++) {
                            crc = fdd_crc(crc, 0xa1);
                        }
                    }
                    wd->crc = fdd_crc(crc, (uint8_t)v);
                    wd->count = 0;
                    wd->step = S_RD_DATA;
                    return;
                }
            }
        case S_RD_DATA:
            // count lives in the controller, so a return for want of clock time resumes at the
            // same byte.
            while (wd->count < (128 << (wd->aux & 3))) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                uint16_t v = read_byte(wd);
                wd->crc = fdd_crc(wd->crc, (uint8_t)v);
                raise_drq(wd, (uint8_t)v);
                wd->count++;
            }
            wd->count = 0;
            wd->step = S_RD_CRC;
            return;
        case S_RD_CRC:
            while (wd->count < 2) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                wd->crc = fdd_crc(wd->crc, (uint8_t)read_byte(wd));
                wd->count++;
            }
            // With both CRC bytes run in, anything but 0 is an error, which also ends a
            // multiple-sector read.
            if (wd->crc != 0) {
                wd->status |= WD1770_CRC;
                end_command(wd, 2);
                return;
            }
            wd->step = S_T2_NEXT;
            return;
        case S_T2_NEXT:
            // Command bit 4 goes on with the next sector number. The run ends when no ID carries
            // that number and S_T2_ID reports it as not found.
            if (wd->command & 0x10) {
                wd->sector++;
                wd->step = S_T2_SECTOR;
                return;
            }
            end_command(wd, 2);
            return;
        case S_WR_GAP: {
            int pass = wd->fm ? 11 : 22;
            while (wd->count < pass) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                read_byte(wd);
                wd->count++;
                // The host is asked for the first data byte after two gap bytes and must have
                // stored it by the eleventh. If not, the command ends before this sector has been
                // written to.
                if (wd->count == 2) {
                    wd->status |= WD1770_DRQ;
                } else if (wd->count == 11 && (wd->status & WD1770_DRQ)) {
                    wd->status ^= WD1770_DRQ | WD1770_LOST;
                    end_command(wd, 2);
                    return;
                }
            }
            // Sync, marks and data mark, as one run of byte times.
            int zeros = wd->fm ? 6 : 12;
            // In MFM 12 + 3 + 1 = 16 bytes, written while count runs from 22 to 37; in FM 6 + 0 +
            // 1 = 7, from 11 to 17.
            int total = zeros + (wd->fm ? 0 : 3) + 1;
            while (wd->count < pass + total) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                int i = wd->count - pass;
                uint16_t v;
                if (i < zeros) {
                    v = 0x00;
                } else if (i < total - 1) {
                    v = FDD_MARK_A1;
                } else {
                    // Command bit 0 picks the 0xf8 data mark. In FM, bit 8 of the value tells the
                    // mark from a data byte.
                    v = (wd->command & 0x01) ? 0xf8 : 0xfb;
                    if (wd->fm) {
                        v |= 0x100;
                    }
                    uint16_t crc = 0xffff;
                    if (!wd->fm) {
                        for (int k = 0; k < 3; k++) {
                            crc = fdd_crc(crc, 0xa1);
                        }
                    }
                    wd->crc = fdd_crc(crc, (uint8_t)v);
                }
                fdd_write(wd->fdd, v);
                wd->count++;
            }
            wd->count = 0;
            wd->step = S_WR_DATA;
            return;
        }
        case S_WR_DATA: {
            int size = 128 << (wd->aux & 3);
            while (wd->count < size) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                uint8_t v = wd->data;
                // Storing to the data register clears DRQ, so a DRQ still set means no new byte
                // has come: a 0 is written in its place. The first byte is exempt, as the gap step
                // has already made sure of it.
                if (wd->count > 0 && (wd->status & WD1770_DRQ)) {
                    wd->status |= WD1770_LOST;
                    v = 0;
                }
                fdd_write(wd->fdd, v);
                wd->crc = fdd_crc(wd->crc, v);
                wd->data = 0;
                wd->count++;
                // No request after the last byte. For 512 bytes, 511 requests come from here and
                // one from the gap.
                if (wd->count < size) {
                    wd->status |= WD1770_DRQ;
                }
            }
            wd->count = 0;
            wd->step = S_WR_TAIL;
            return;
        }
        case S_WR_TAIL:
            while (wd->count < 3) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                // High CRC byte, low CRC byte, then one 0xff after the sector.
                uint8_t v = wd->count == 0 ? (uint8_t)(wd->crc >> 8) : wd->count == 1 ? (uint8_t)wd->crc : 0xff;
                fdd_write(wd->fdd, v);
                wd->count++;
            }
            wd->step = S_T2_NEXT;
            return;
        case S_RA_ID:
            for (;;) {
                if (fdd_index_count(wd->fdd) > 5) {
                    wd->status |= WD1770_RNF;
                    end_command(wd, 3);
                    return;
                }
                int r = scan_id(wd);
                if (r == ID_WAIT) {
                    return;
                }
                if (r == ID_GOOD || r == ID_BAD) {
                    // A bad CRC is only noted here; the status shows it after the six bytes have
                    // been handed over.
                    wd->aux = r == ID_BAD;
                    wd->count = 0;
                    wd->step = S_RA_OUT;
                    return;
                }
            }
        case S_RA_OUT:
            if (wd->count < 0) {
                wd->count = 0;
            }
            while (wd->count < 6) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                // The bytes handed out are those saved in id_field; this read only keeps the disk
                // turning in step.
                fdd_read(wd->fdd);
                if (wd->count == 0) {
                    // Read address leaves the track number of the ID field in the sector register.
                    wd->sector = wd->id_field[0];
                }
                raise_drq(wd, wd->id_field[wd->count]);
                wd->count++;
            }
            if (wd->aux) {
                wd->status |= WD1770_CRC;
            }
            end_command(wd, 3);
            return;
        case S_RT_WAIT:
            // The count was reset in S_T2_SECTOR, so this passes over the rest of the turn up to
            // the first index pulse.
            while (fdd_index_count(wd->fdd) == 0) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                read_byte(wd);
            }
            wd->step = S_RT_DATA;
            return;
        case S_RT_DATA:
            // From the first index pulse to the second, which is one full revolution.
            while (fdd_index_count(wd->fdd) < 2) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                raise_drq(wd, (uint8_t)read_byte(wd));
            }
            end_command(wd, 3);
            return;
        case S_WT_FIRST:
            while (wd->count < 3) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                read_byte(wd);
                wd->count++;
            }
            // No byte has arrived within the three byte times: the command ends with nothing
            // written.
            if (wd->status & WD1770_DRQ) {
                wd->status |= WD1770_LOST;
                end_command(wd, 3);
                return;
            }
            fdd_index_count_reset(wd->fdd);
            // In the steps that follow, aux says whether a CRC run has begun, and count = 1 that
            // the low CRC byte is still to be written.
            wd->aux = 0;
            wd->count = 0;
            wd->step = S_WT_WAIT_INDEX;
            return;
        case S_WT_WAIT_INDEX:
            while (fdd_index_count(wd->fdd) == 0) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                read_byte(wd);
            }
            wd->step = S_WT_DATA;
            return;
        case S_WT_DATA:
            while (fdd_index_count(wd->fdd) < 2) {
                if (!wait_us(wd, US_BYTE)) {
                    return;
                }
                if (wd->count == 1) {
                    // The low CRC byte of an $F7.
                    fdd_write(wd->fdd, (uint8_t)wd->crc);
                    // This pass takes nothing from the data register and raises no request, so a
                    // single $F7 from the host puts two bytes on the disk.
                    wd->count = 0;
                    continue;
                }
                uint8_t v = wd->data;
                // The previous request went unanswered: the loss is flagged and a 0 is written,
                // but the track goes on.
                if (wd->status & WD1770_DRQ) {
                    wd->status |= WD1770_LOST;
                    v = 0;
                }
                wd->data = 0;
                wd->status |= WD1770_DRQ;
                if (!wd->fm && v == 0xf5) {
                    // Only the first $F5 of a group starts the CRC afresh. Three in a row leave it
                    // covering A1 A1 A1, and the $F7 that ends the field clears aux for the next
                    // group.
                    if (!wd->aux) {
                        wd->crc = 0xffff;
                        wd->aux = 1;
                    }
                    wd->crc = fdd_crc(wd->crc, 0xa1);
                    fdd_write(wd->fdd, FDD_MARK_A1);
                } else if (!wd->fm && v == 0xf6) {
                    // Written without touching the CRC.
                    fdd_write(wd->fdd, FDD_MARK_C2);
                } else if (v == 0xf7) {
                    fdd_write(wd->fdd, (uint8_t)(wd->crc >> 8));
                    wd->count = 1;
                    wd->aux = 0;
                } else if (wd->fm && ((v >= 0xf8 && v <= 0xfb) || v == 0xfe)) {
                    wd->crc = fdd_crc(0xffff, v);
                    wd->aux = 1;
                    fdd_write(wd->fdd, (uint16_t)(0x100 | v));
                } else if (wd->fm && v == 0xfc) {
                    fdd_write(wd->fdd, (uint16_t)(0x100 | v));
                } else {
                    wd->crc = fdd_crc(wd->crc, v);
                    fdd_write(wd->fdd, v);
                }
            }
            // The last pass left a request for a byte that would have no place on the track.
            wd->status &= (uint8_t)~WD1770_DRQ;
            end_command(wd, 3);
            return;
        default:
            return;
    }
}

// With no command: the disk turns on, busy drops, and the motor-on bit goes
// after ten idle revolutions; a force interrupt on index fires each turn.
void run_idle(wd1770_t *wd)
{
    uint64_t byte = (uint64_t)US_BYTE * (uint64_t)wd->clock_mult;
    if (!reached(wd, (uint64_t)US_START * (uint64_t)wd->clock_mult)) {
        return;
    }
    wd->status &= (uint8_t)~WD1770_BUSY;
    uint64_t n = (*wd->clock - wd->last_clock) / byte;
    // Only whole byte times are used up and the rest stays for the next call. n can be 0 here, as
    // 24 microseconds are enough to get past the test above but a byte takes 32.
    wd->last_clock += n * byte;
    while (n > 0) {
        // fdd_rotate takes an int, so a long idle time is handed over in pieces that fit.
        int chunk = n > 0x10000000 ? 0x10000000 : (int)n;
        fdd_rotate(wd->fdd, chunk);
        n -= (uint64_t)chunk;
    }
    if (fdd_index_count(wd->fdd) > 9) {
        wd->status &= (uint8_t)~WD1770_MOTOR;
    }
    // Matches a force interrupt with its index bit set, which run_engine left in `command`. aux is
    // the index count last seen, so several turns caught up in one call raise the line once.
    if ((wd->command & 0xf4) == 0xd4 && fdd_index_count(wd->fdd) != wd->aux) {
        wd->intrq = 1;
        wd->aux = fdd_index_count(wd->fdd);
    }
}

void run_to_now(wd1770_t *wd)
{
    if (wd->step != S_IDLE) {
        run_engine(wd);
    }
    // Deliberately no else: the engine may finish its command on the way, and the time left over
    // then belongs to the idle disk.
    if (wd->step == S_IDLE) {
        run_idle(wd);
    }
}

void start_command(wd1770_t *wd, uint8_t value)
{
    // Indexed by the high nibble. The step commands fill two entries each because bit 4 is their
    // update flag: 0x40 and 0x50 are both a step in.
    static const int codes[16] = {CMD_RESTORE, CMD_SEEK, CMD_STEP, CMD_STEP, CMD_STEP_IN, CMD_STEP_IN,
                                  CMD_STEP_OUT, CMD_STEP_OUT, CMD_READ_SECTOR, CMD_READ_SECTOR,
                                  CMD_WRITE_SECTOR, CMD_WRITE_SECTOR, CMD_READ_ADDRESS,
                                  CMD_FORCE_INTERRUPT, CMD_READ_TRACK, CMD_WRITE_TRACK};
    wd->command = value;
    wd->cmd = codes[value >> 4];
    // The disk turns up to now in whole byte times.
    uint64_t byte = (uint64_t)US_BYTE * (uint64_t)wd->clock_mult;
    if (*wd->clock > wd->last_clock) {
        uint64_t n = (*wd->clock - wd->last_clock) / byte;
        wd->last_clock += n * byte;
        fdd_rotate(wd->fdd, (int)(n % 0x10000000));
    }
    wd->count = -1;
    if (wd->cmd <= CMD_STEP_OUT) {
        wd->type = 1;
        wd->step = S_T1_START;
    } else if (wd->cmd == CMD_FORCE_INTERRUPT) {
        // The type stays that of the command it may end.
        wd->step = S_FI;
    } else {
        // Read address, read track and write track are Type III; they share the steps of Type II
        // but keep their own type for the status.
        wd->type = (wd->cmd == CMD_READ_SECTOR || wd->cmd == CMD_WRITE_SECTOR) ? 2 : 3;
        wd->step = S_T2_START;
    }
    // Less than a byte time is left over from the turning above, but that may already cover the 24
    // microseconds of the start step.
    run_engine(wd);
}

uint8_t status_of(const wd1770_t *wd)
{
    uint8_t st = wd->status;
    if (wd->type == 1 || wd->type == -1) {
        st &= (uint8_t)~(WD1770_INDEX | WD1770_TRACK0 | WD1770_WPROT);
        // An index pulse needs a disk in the drive and a running motor.
        if (fdd_index(wd->fdd) && wd->fdd->image != nullptr && wd->fdd->motor) {
            st |= WD1770_INDEX;
        }
        if (fdd_track0(wd->fdd)) {
            st |= WD1770_TRACK0;
        }
        if (fdd_write_protect(wd->fdd)) {
            st |= WD1770_WPROT;
        }
    }
    return st;
}

wd1770_t *wd_of(drive_unit_context_t *unit)
{
    return unit->wd1770;
}

}  // namespace

// The unit's pointer set here owns the controller until wd1770_shutdown frees it together with its
// mechanism.
void wd1770_init(drive_unit_context_t *unit)
{
    if (!log_opened) {
        wd_log = log_open("WD1770");
        log_opened = true;
    }
    wd1770_t *wd = new wd1770_t{};
    wd->name = "WD1770" + std::to_string(unit->unit_index);
    wd->fdd = fdd_init((int)(unit->unit_index * 4), unit->drives[0]);
    wd->clock_mult = 2;
    // A pointer to the unit's clock and not a copy, so the waits see it advance.
    wd->clock = unit->clock;
    wd->step = S_IDLE;
    wd->count = -1;
    unit->wd1770 = wd;
}

// Accepts null. The unit's pointer is not cleared here, so it must not be used afterwards.
void wd1770_shutdown(wd1770_t *wd)
{
    if (wd == nullptr) {
        return;
    }
    fdd_shutdown(wd->fdd);
    delete wd;
}

// The mechanism and clock_mult are left as they are. With type 0 the status reads as stored,
// without the live bits, until a command sets the type.
void wd1770_reset(wd1770_t *wd)
{
    wd->type = 0;
    wd->data = wd->track = wd->sector = wd->status = wd->command = 0;
    wd->step = S_IDLE;
    wd->count = -1;
    wd->intrq = 0;
    // Time from before the reset must not count towards the next command.
    wd->last_clock = *wd->clock;
}

// The engine catches up before the register changes, so that bytes already due still use the old
// value. Two address bits count, and the registers repeat every four addresses.
void wd1770_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    wd1770_t *wd = wd_of(unit);
    if (unit->cpu != nullptr) {
        unit->cpu->bus_value = value;
    }
    run_to_now(wd);
    switch (addr & 3) {
        case 0: start_command(wd, value); break;
        case 1: wd->track = value; break;
        case 2: wd->sector = value; break;
        default:
            wd->data = value;
            // The write steps take the cleared bit as the sign that a new byte has come.
            wd->status &= (uint8_t)~WD1770_DRQ;
            break;
    }
}

// Reading has side effects: the status register drops the interrupt line and the data register
// clears DRQ. wd1770_peek returns the registers without these.
uint8_t wd1770_read(drive_unit_context_t *unit, uint16_t addr)
{
    wd1770_t *wd = wd_of(unit);
    run_to_now(wd);
    uint8_t v;
    switch (addr & 3) {
        case 0:
            v = status_of(wd);
            wd->intrq = 0;
            break;
        case 1: v = wd->track; break;
        case 2: v = wd->sector; break;
        default:
            v = wd->data;
            wd->status &= (uint8_t)~WD1770_DRQ;
            break;
    }
    if (unit->cpu != nullptr) {
        unit->cpu->bus_value = v;
    }
    return v;
}

// Does not run the engine, so the values are those of the last real access, apart from the live
// bits in the status.
uint8_t wd1770_peek(drive_unit_context_t *unit, uint16_t addr)
{
    wd1770_t *wd = wd_of(unit);
    switch (addr & 3) {
        case 0: return status_of(wd);
        case 1: return wd->track;
        case 2: return wd->sector;
        default: return wd->data;
    }
}

void wd1770_set_side(drive_unit_context_t *unit, int side)
{
    fdd_select_head(wd_of(unit)->fdd, side);
}

void wd1770_set_motor(drive_unit_context_t *unit, int on)
{
    fdd_set_motor(wd_of(unit)->fdd, on);
}

int wd1770_disk_change(drive_unit_context_t *unit)
{
    return fdd_disk_change(wd_of(unit)->fdd) ? 1 : 0;
}

int wd1770_attach_image(struct disk_image_s *image, unsigned int unit)
{
    // The range is tested before unit - 8 indexes the table. A unit without this controller gives
    // -1 as well.
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr
        || drive_unit_context[unit - 8]->wd1770 == nullptr) {
        return -1;
    }
    if (image->type != DISK_IMAGE_TYPE_D81 && image->type != DISK_IMAGE_TYPE_D1M) {
        return -1;
    }
    disk_image_attach_log(image, wd_log, unit, 0);
    return fdd_image_attach(drive_unit_context[unit - 8]->wd1770->fdd, image);
}

int wd1770_detach_image(struct disk_image_s *image, unsigned int unit)
{
    if (unit < 8 || unit >= 8 + NUM_DISK_UNITS || drive_unit_context[unit - 8] == nullptr
        || drive_unit_context[unit - 8]->wd1770 == nullptr) {
        return -1;
    }
    // Unlike the attach, a null image is accepted as input here and gives -1.
    if (image == nullptr
        || (image->type != DISK_IMAGE_TYPE_D81 && image->type != DISK_IMAGE_TYPE_D1M)) {
        return -1;
    }
    disk_image_detach_log(image, wd_log, unit, 0);
    return fdd_image_detach(drive_unit_context[unit - 8]->wd1770->fdd);
}

int wd1770_dump(drive_unit_context_t *unit, uint16_t addr)
{
    (void)addr;
    wd1770_t *wd = wd_of(unit);
    monitor_out("Track:%d Sector:%d\n", wd->track, wd->sector);
    monitor_out("Status:$%02x Data:$%02x\n", status_of(wd), wd->data);
    return 0;
}
