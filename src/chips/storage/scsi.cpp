// SCSI disks: bus phases and the direct-access command set.
#include "chips/storage/scsi.h"

#include <cstdio>
#include <cstring>

#include "framework/core/log.h"

namespace {

// Emulates the target side of a SCSI bus, one handshake at a time. scsi_process_control_lines
// handles reset and selection, and scsi_process_ack then hands each acknowledged byte to the
// handler of the current phase. Command bytes collect until execute can run, which leads to a data
// phase or straight to status, and status ends in a message or a free bus. The phases share one
// block buffer with position and data_length, while block and blocks_left carry a transfer across
// several blocks. Data on the bus is active low, so bytes are inverted on the way in and out.
constexpr const char *PROGRAM_VERSION = "3.10";

constexpr uint8_t STATUS_GOOD = 0x00;
constexpr uint8_t STATUS_CHECK_CONDITION = 0x02;
constexpr uint8_t MESSAGE_COMMAND_COMPLETE = 0x00;

// The format used unless another hook is installed. It clears block 0 and leaves the other blocks
// as they are.
void default_format(scsi_context_t *scsi)
{
    scsi->block = 0;
    memset(scsi->data, 0, sizeof scsi->data);
    scsi_write_block(scsi);
}

void bus_free(scsi_context_t *scsi)
{
    scsi->phase = SCSI_PHASE_BUS_FREE;
    scsi->bsy = scsi->selected = 0;
    scsi->cd = scsi->io = scsi->msg = 0;
}

// The byte b goes on the data lines (active low).
void drive(scsi_context_t *scsi, uint8_t b)
{
    scsi->data_bus = (uint8_t)~b;
}

// Key and code stay until the next failure overwrites them. ack_command clears only check, which
// lets a following REQUEST SENSE still report them.
void sense(scsi_context_t *scsi, uint8_t key, uint8_t asc)
{
    scsi->sense_key = key;
    scsi->asc = asc;
    scsi->check = 1;
}

// The status byte comes from check, so an error has to be recorded before this call. A failed
// command puts 0x02 on the bus, seen as 0xfd on the lines.
void enter_status(scsi_context_t *scsi)
{
    scsi->phase = SCSI_PHASE_STATUS;
    scsi->io = 1;
    scsi->cd = 1;
    scsi->msg = 0;
    drive(scsi, scsi->check ? STATUS_CHECK_CONDITION : STATUS_GOOD);
}

// Ends a command whose block or image access failed. It leaves sense_key and asc as they stand,
// unlike fail, which sets both.
void check_status(scsi_context_t *scsi)
{
    scsi->check = 1;
    enter_status(scsi);
}

void fail(scsi_context_t *scsi, uint8_t key, uint8_t asc)
{
    sense(scsi, key, asc);
    enter_status(scsi);
}

// Declared early because this function and enter_data_in call each other.
void end_of_data_in(scsi_context_t *scsi);

// Data in of data_length bytes of the buffer; the first is on the lines.
void enter_data_in(scsi_context_t *scsi, uint32_t length)
{
    scsi->phase = SCSI_PHASE_DATA_IN;
    scsi->cd = 0;
    scsi->io = 1;
    scsi->data_length = length > SCSI_BLOCK_SIZE ? SCSI_BLOCK_SIZE : length;
    scsi->position = 0;
    // An allocation length of 0 has no byte to put on the lines, so the phase ends at once.
    if (scsi->data_length == 0) {
        end_of_data_in(scsi);
        return;
    }
    drive(scsi, scsi->data[0]);
    // Byte 0 is already on the lines, so the next acknowledge has to fetch byte 1.
    scsi->position = 1;
}

void enter_data_out(scsi_context_t *scsi, uint32_t length)
{
    scsi->phase = SCSI_PHASE_DATA_OUT;
    scsi->cd = 0;
    scsi->io = 0;
    scsi->data_length = length;
    scsi->position = 0;
}

bool is_read(uint8_t opcode)
{
    return opcode == 0x08 || opcode == 0x28;
}

// Commands other than reads have a single buffer of data and go to status. A read loads its next
// block and stays in the data phase, with no status in between.
void end_of_data_in(scsi_context_t *scsi)
{
    if (!is_read(scsi->opcode)) {
        enter_status(scsi);
        return;
    }
    scsi->block++;
    scsi->blocks_left--;
    if (scsi->blocks_left == 0) {
        enter_status(scsi);
    } else if (scsi->block >= scsi_disk_size(scsi)) {
        fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_OUT_OF_RANGE);
    } else if (scsi_read_block(scsi) < 0) {
        check_status(scsi);
    } else {
        enter_data_in(scsi, SCSI_BLOCK_SIZE);
    }
}

// Length of the command block in bytes, or 0 for an opcode that is not supported. An opcode added
// here also needs its case in execute.
uint32_t command_length(uint8_t opcode)
{
    switch (opcode) {
        case 0x00: case 0x01: case 0x03: case 0x04: case 0x07: case 0x08:
        case 0x0a: case 0x12: case 0x1a: case 0x1b: case 0x1d:
            return 6;
        case 0x25: case 0x28: case 0x2a: case 0x2e: case 0x2f: case 0x5a:
            return 10;
        default:
            return 0;
    }
}

uint32_t be32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// READ(6/10), WRITE(6/10), WRITE AND VERIFY(10): block and count.
void block_range(scsi_context_t *scsi)
{
    const uint8_t *c = scsi->command;
    if (scsi->command_length == 6) {
        // The short form has a 21-bit block number, and the top three bits of c[1] are the LUN.
        // The bytes 08 01 02 03 00 00 mean block 0x10203.
        scsi->block = c[3] | (c[2] << 8) | ((uint32_t)(c[1] & 0x1f) << 16);
        // A count of 0 means 256 blocks in the short form. In the long form it means no transfer,
        // which the callers end with good status.
        scsi->blocks_left = c[4] ? c[4] : 256;
    } else {
        scsi->block = be32(c + 2);
        scsi->blocks_left = (uint32_t)((c[7] << 8) | c[8]);
    }
}

bool unit_readonly(const scsi_context_t *scsi)
{
    if (scsi->target_id >= SCSI_TARGETS || scsi->lun >= SCSI_LUNS) {
        return false;
    }
    // Each target has eight slots, so target 2 with LUN 1 uses entry 17. The check above keeps the
    // 0xff of an unselected target out of the array.
    return scsi->image_readonly[scsi->lun | (scsi->target_id << 3)] != 0;
}

void command_read(scsi_context_t *scsi)
{
    block_range(scsi);
    if (scsi->blocks_left == 0) {
        enter_status(scsi);
    } else if (scsi->block >= scsi_disk_size(scsi)) {
        fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_OUT_OF_RANGE);
    } else if (scsi_read_block(scsi) < 0) {
        check_status(scsi);
    } else {
        enter_data_in(scsi, SCSI_BLOCK_SIZE);
    }
}

// Range, image and write protection are checked before the data phase, so the host sends no data
// for a write that is refused here. The blocks themselves are written in data_out_done.
void command_write(scsi_context_t *scsi)
{
    block_range(scsi);
    if (scsi->blocks_left == 0) {
        enter_status(scsi);
    } else if (scsi->block >= scsi_disk_size(scsi)) {
        fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_OUT_OF_RANGE);
    } else if (scsi_check_image(scsi) != 0) {
        check_status(scsi);
    } else if (unit_readonly(scsi)) {
        fail(scsi, SCSI_SENSE_DATA_PROTECT, SCSI_ASC_WRITE_PROTECTED);
    } else {
        enter_data_out(scsi, SCSI_BLOCK_SIZE);
    }
}

void command_format(scsi_context_t *scsi)
{
    // Keeps the format-data bit 0x10 and the three bits of the defect list format. Bit 0x08 and
    // the LUN bits are dropped, so 0x18 is handled like 0x10.
    uint8_t mode = scsi->command[1] & 0x17;
    if (mode != 0 && mode != 0x10) {
        fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_PARAMETER);
    } else if (unit_readonly(scsi)) {
        fail(scsi, SCSI_SENSE_DATA_PROTECT, SCSI_ASC_WRITE_PROTECTED);
    } else if (mode == 0x10) {
        enter_data_out(scsi, 4);  // the defect list header
    } else {
        // Without a defect list the format runs right away. With one, data_out_done runs it after
        // checking the header.
        scsi->format_hook(scsi);
        enter_status(scsi);
    }
}

void command_inquiry(scsi_context_t *scsi)
{
    uint8_t *d = scsi->data;
    memset(d, 0, SCSI_BLOCK_SIZE);
    // With no image, the qualifier in the top three bits is 3, which tells the host that this LUN
    // has no device.
    d[0] = scsi_check_image(scsi) == 0 ? 0x00 : 0x60;
    d[1] = 0x00;
    d[2] = 0x01;
    d[3] = 0x02;
    d[4] = 0x5c;
    memcpy(d + 8, "OKRAEMUL", 8);
    memcpy(d + 16, "SCSI Image File ", 16);
    char version[16];
    // The spaces fill the four-byte revision field if the version text is shorter than that.
    snprintf(version, sizeof version, "%s    ", PROGRAM_VERSION);
    memcpy(d + 32, version, 4);
    enter_data_in(scsi, scsi->command[4]);
}

void command_mode_sense(scsi_context_t *scsi)
{
    const uint8_t *c = scsi->command;
    // The long form has a two-byte length. Anything of 256 or more is cut to 255.
    uint32_t length = scsi->opcode == 0x1a ? c[4] : (c[7] ? 255u : c[8]);
    uint8_t *d = scsi->data;
    memset(d, 0, SCSI_BLOCK_SIZE);
    if (c[2] != 0x20) {
        fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD);
        return;
    }
    d[3] = 1;
    char text[32];
    int n = snprintf(text, sizeof text, "%s-%s", PROGRAM_VERSION, "SCSI");
    uint32_t copy = (uint32_t)n;
    // Clips the text to the room left after the seven bytes before it. A length of 12 leaves 5, so
    // "3.10-" is sent and d[6] is 5. Below 7 no clipping is needed, since enter_data_in sends only
    // the first length bytes.
    if (length >= 7 && length - 7 < copy) {
        copy = length - 7;
    }
    memcpy(d + 7, text, copy);
    d[6] = (uint8_t)copy;
    enter_data_in(scsi, length);
}

void command_read_capacity(scsi_context_t *scsi)
{
    uint8_t *d = scsi->data;
    memset(d, 0, 8);
    uint32_t size = scsi_disk_size(scsi);
    if (size != 0) {
        // The answer is the number of the last block, not the count, so 1000 blocks are reported
        // as 999. capacity_limit caps only this report, while reads and writes check against
        // scsi_disk_size. A size of 0 gives eight zero bytes.
        uint32_t blocks = size < scsi->capacity_limit ? size : scsi->capacity_limit;
        put_be32(d, blocks ? blocks - 1 : 0);
        put_be32(d + 4, SCSI_BLOCK_SIZE);
    }
    enter_data_in(scsi, 8);
}

void execute(scsi_context_t *scsi)
{
    const uint8_t *c = scsi->command;
    // The LUN must be set before the switch, because unit_readonly uses it. The link bit is kept
    // for ack_status.
    scsi->lun = (uint8_t)(c[1] >> 5);
    scsi->link = c[scsi->command_length - 1] & 1;
    switch (scsi->opcode) {
        case 0x00:
            if (scsi_check_image(scsi) == 0) {
                enter_status(scsi);
            } else {
                fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, 0);
            }
            break;
        // Accepted without any action and answered with good status.
        case 0x01: case 0x1b: case 0x1d: case 0x2f:
            enter_status(scsi);
            break;
        case 0x03: {
            uint8_t *d = scsi->data;
            memset(d, 0, SCSI_BLOCK_SIZE);
            d[0] = 0xf0;
            d[2] = scsi->sense_key;
            d[12] = scsi->asc;
            // A length of 0 asks for 4 bytes here, and no more than 18 are sent.
            uint32_t length = c[4] == 0 ? 4u : (c[4] > 18 ? 18u : c[4]);
            enter_data_in(scsi, length);
            break;
        }
        case 0x04: command_format(scsi); break;
        // Takes only the four-byte header at first. data_out_done extends the phase once the list
        // length is known.
        case 0x07: enter_data_out(scsi, 4); break;
        case 0x08: case 0x28: command_read(scsi); break;
        case 0x0a: case 0x2a: case 0x2e: command_write(scsi); break;
        case 0x12: command_inquiry(scsi); break;
        case 0x1a: case 0x5a: command_mode_sense(scsi); break;
        case 0x25: command_read_capacity(scsi); break;
        default: enter_status(scsi); break;
    }
}

void ack_command(scsi_context_t *scsi, uint8_t b)
{
    scsi->cd = 1;
    scsi->io = 0;
    // The first byte is the opcode. It fixes how many bytes follow and clears the failure mark of
    // the previous command.
    if (scsi->position == 0) {
        scsi->check = 0;
        scsi->opcode = b;
        scsi->command_length = command_length(b);
        // An unknown opcode goes to status after this one byte, since there is no telling how many
        // more would belong to it.
        if (scsi->command_length == 0) {
            log_error(LOG_DEFAULT, "SCSI: Unknown Command=%0x", b);
            scsi->command[0] = b;
            scsi->command_length = 256;
            fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, 0);
            return;
        }
    }
    // Keeps a stray byte from running past the command buffer or from executing a complete command
    // again.
    if (scsi->position >= sizeof scsi->command || scsi->position >= scsi->command_length) {
        return;
    }
    scsi->command[scsi->position++] = b;
    if (scsi->position == scsi->command_length) {
        execute(scsi);
    }
}

// The data of a data-out phase is complete.
void data_out_done(scsi_context_t *scsi)
{
    switch (scsi->opcode) {
        case 0x04:
            // Only an all-zero header is accepted, so a defect list is never taken.
            if (be32(scsi->data) != 0) {
                fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_PARAMETER);
            } else {
                scsi->format_hook(scsi);
                enter_status(scsi);
            }
            break;
        case 0x07:
            if (scsi->data_length == 4) {
                // The header gives the length of the defect list, taken and ignored.
                uint64_t length = (uint64_t)be32(scsi->data) + 4;
                // A header of 8 gives a length of 12. position stays at 4, so the next 8 bytes
                // follow the header in the buffer. The sum is made in 64 bits so that a huge
                // length cannot wrap. A data_length above 4 also marks the second pass, which goes
                // straight to status.
                scsi->data_length = length > SCSI_BLOCK_SIZE ? SCSI_BLOCK_SIZE : (uint32_t)length;
                if (scsi->data_length > 4) {
                    break;
                }
            }
            enter_status(scsi);
            break;
        case 0x0a: case 0x2a: case 0x2e:
            if (scsi_write_block(scsi) < 0) {
                check_status(scsi);
                break;
            }
            scsi->block++;
            scsi->blocks_left--;
            if (scsi->blocks_left == 0) {
                enter_status(scsi);
            } else if (scsi->block >= scsi_disk_size(scsi)) {
                fail(scsi, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_OUT_OF_RANGE);
            } else {
                // The phase and data_length stay as they are, and the next block fills the buffer
                // from its start.
                scsi->position = 0;
            }
            break;
        default:
            enter_status(scsi);
            break;
    }
}

// The byte that completes the buffer also triggers data_out_done, so the last block is written
// within that acknowledge.
void ack_data_out(scsi_context_t *scsi, uint8_t b)
{
    scsi->cd = 0;
    scsi->io = 0;
    if (scsi->position < scsi->data_length && scsi->position < SCSI_BLOCK_SIZE) {
        scsi->data[scsi->position++] = b;
    }
    if (scsi->position >= scsi->data_length) {
        data_out_done(scsi);
    }
}

// The acknowledge says that the host has taken the byte on the lines. For 8 bytes, the first seven
// calls put out bytes 1 to 7 and the eighth ends the phase.
void ack_data_in(scsi_context_t *scsi)
{
    if (scsi->position < scsi->data_length && scsi->position < SCSI_BLOCK_SIZE) {
        drive(scsi, scsi->data[scsi->position++]);
        scsi->cd = 0;
        scsi->io = 1;
        return;
    }
    end_of_data_in(scsi);
}

void ack_status(scsi_context_t *scsi)
{
    scsi->cd = 1;
    if (scsi->link) {
        // The byte on the lines opens the linked command.
        scsi->phase = SCSI_PHASE_COMMAND;
        scsi->io = 0;
        scsi->position = 0;
        ack_command(scsi, (uint8_t)~scsi->data_bus);
        return;
    }
    // With message_phase off, the bus is freed right after the status byte. Otherwise the host
    // gets COMMAND COMPLETE and its next acknowledge frees the bus.
    if (!scsi->message_phase) {
        bus_free(scsi);
        return;
    }
    scsi->phase = SCSI_PHASE_MESSAGE_IN;
    scsi->io = 1;
    scsi->msg = 1;
    scsi->selected = 0;
    drive(scsi, MESSAGE_COMMAND_COMPLETE);
}

}  // namespace

// Restores the defaults, hooks and size limits included, so a caller that wants its own must set
// them afterwards. format_hook has to stay non-null, because the format commands call it without a
// check.
void scsi_reset(scsi_context_t *scsi)
{
    scsi->size_override = 1048576;
    scsi->capacity_limit = 1048576;
    scsi->selected = scsi->bsy = scsi->cd = scsi->io = scsi->msg = 0;
    scsi->position = 0;
    scsi->command_length = 256;
    scsi->link = 0;
    scsi->phase = SCSI_PHASE_BUS_FREE;
    scsi->target_id = 0xff;
    scsi->rst = 0;
    scsi->message_phase = 0;
    scsi->format_hook = default_format;
    scsi->warned = 0;
    scsi->read_hook = nullptr;
    scsi->write_hook = nullptr;
}

// Returns the raw line levels, so the caller has to invert them to get the byte.
uint8_t scsi_get_bus(scsi_context_t *scsi)
{
    return scsi->data_bus;
}

// Refuses with 1 while io is set, because the target is then driving the lines and its byte must
// not be overwritten.
int scsi_set_bus(scsi_context_t *scsi, uint8_t value)
{
    if (scsi->io) {
        return 1;
    }
    scsi->data_bus = value;
    return 0;
}

void scsi_process_control_lines(scsi_context_t *scsi)
{
    // A bus reset outranks selection and aborts whatever phase is running. Hooks, sizes and sense
    // data stay, unlike in scsi_reset.
    if (scsi->rst) {
        bus_free(scsi);
        scsi->position = 0;
        scsi->command_length = 256;
        scsi->link = 0;
        scsi->target_id = 0xff;
        return;
    }
    if (scsi->phase != SCSI_PHASE_BUS_FREE) {
        return;
    }
    if (scsi->sel && !scsi->selected) {
        uint8_t lines = (uint8_t)(~scsi->data_bus & 0x7f);
        if (lines != 0 && (lines & (lines - 1)) == 0) {
            uint8_t id = 0;
            while (!(lines & (1u << id))) {
                id++;
            }
            // Selection takes two calls. This one notes the target while SEL is active, and the
            // release of SEL raises BSY and opens the command phase. Whether the target has an
            // image is not checked until a command needs it.
            scsi->target_id = id;
            scsi->selected = 1;
            scsi->bsy = 0;
            scsi->position = 0;
        } else {
            // With no ID or several, selected stays 0, so the release of SEL starts nothing.
            scsi->target_id = 0xff;
            scsi->command_length = 256;
        }
    } else if (!scsi->sel && scsi->selected) {
        scsi->phase = SCSI_PHASE_COMMAND;
        scsi->command_length = 256;
        scsi->bsy = 1;
    }
}

// To be called once per acknowledge pulse. b matters only in the phases where the host drives the
// lines, and an acknowledge on a free bus does nothing.
void scsi_process_ack(scsi_context_t *scsi)
{
    uint8_t b = (uint8_t)~scsi->data_bus;
    switch (scsi->phase) {
        case SCSI_PHASE_DATA_OUT: ack_data_out(scsi, b); break;
        case SCSI_PHASE_COMMAND: ack_command(scsi, b); break;
        case SCSI_PHASE_DATA_IN: ack_data_in(scsi); break;
        case SCSI_PHASE_STATUS: ack_status(scsi); break;
        case SCSI_PHASE_MESSAGE_IN: bus_free(scsi); break;
        default: break;
    }
}
