// SD card in SPI mode: command framing, the fixed answers, block reads into
// the reply ring and block writes to the image.
#include "chips/storage/sdcard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "framework/core/util.h"

namespace {

// Plays the card's side of a byte-wise SPI exchange. Written bytes are gathered into command
// frames, and a complete frame runs at once and picks the state that decides what the following
// reads return. Answers and block data wait in a ring that reads drain between a start token and
// two closing bytes. After a write command, incoming bytes bypass the framing and go to the image
// until the block is over. All of this shares one static card, so there is a single card per
// process.
enum : uint8_t {
    IDLE = 0,
    // Reads cycle through the six reset answer bytes until another command changes the state.
    RESET_ANSWER,
    INITIALISING,
    SENDING,
    // Counts through an answer just as SENDING does, but every data byte is 0x00.
    SENDING_ERROR,
    RECEIVING,
    // Swallows a block that cannot be stored, so that its bytes are not mistaken for commands.
    DISCARDING,
    // The next read returns 0xff once and drops to IDLE.
    RECEIVED,
};

// Must be a power of two, because the positions wrap with a mask: (4095 + 1) & 4095 = 0.
constexpr int RING = 4096;
constexpr int RESPONSE_FILL = 512;

struct Card {
    int missing = 1;
    int writable = 0;
    int type = SDCARD_TYPE_MMC;
    int select = 0;
    int trigger = 0;
    uint8_t state = IDLE;
    uint8_t reset_step = 0;
    // How far the current answer has been read, token included; sending_byte advances it and holds
    // it at the final value.
    int counter = 0;
    int block_length = 512;
    uint8_t ring[RING] = {};
    // Equal positions mean an empty ring, for which data_byte returns 0x00.
    unsigned read_pos = 0;
    unsigned write_pos = 0;
    // Byte 0 is the leading 0xff, byte 1 the command, bytes 2 to 5 the argument with the highest
    // byte first.
    uint8_t frame[10] = {};
    int frame_count = 0;
    int write_step = 0;
    uint64_t write_count = 0;
    uint64_t write_offset = 0;  // where the block being received goes
    int write_errno = 0;        // the first failed write of that block
};

Card c;
FILE *image = nullptr;
std::string image_path;
// LOG_ERR marks a log that is not open yet; the first successful image open replaces it.
log_t sd_log = LOG_ERR;

void ring_clear()
{
    c.read_pos = c.write_pos = 0;
}

void ring_put(const uint8_t *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        c.ring[c.write_pos] = bytes[i];
        c.write_pos = (c.write_pos + 1) & (RING - 1);
    }
}

// A fixed response: its 16 bytes, then zeros up to 512.
void respond(const uint8_t *bytes16)
{
    uint8_t buf[RESPONSE_FILL] = {};
    if (bytes16) {
        std::memcpy(buf, bytes16, 16);
    }
    ring_put(buf, RESPONSE_FILL);
}

void send(int counter, const uint8_t *bytes16)
{
    c.state = SENDING;
    c.counter = counter;
    respond(bytes16);
}

uint64_t offset_of(uint32_t argument)
{
    // SDHC cards are addressed in blocks, the others in bytes: argument 3 means offset 1536 or 3.
    // Widening before the multiplication keeps offsets from 4 GiB upwards intact.
    return c.type == SDCARD_TYPE_SDHC ? uint64_t(argument) * 512 : argument;
}

void read_block(uint32_t argument)
{
    if (c.missing) {
        c.state = SENDING_ERROR;
        c.counter = 0;
        return;
    }
    c.state = SENDING;
    c.counter = 0;
    if (fseeko(image, off_t(offset_of(argument)), SEEK_SET) != 0) {
        c.state = SENDING_ERROR;
        return;
    }
    static uint8_t block[RING];
    size_t want = size_t(c.block_length < RING ? c.block_length : RING);
    size_t got = fread(block, 1, want, image);
    // A short read at the end of the file is normal and passes silently; only a real read error is
    // logged.
    if (got < want && ferror(image)) {
        log_error(sd_log, "Could not read the block at offset %llu of card image %s: %s.",
                  (unsigned long long)offset_of(argument), image_path.c_str(), strerror(errno));
        clearerr(image);
    }
    // Past the end of the image the block reads as zeros (an empty ring),
    // not as what an earlier answer left in the ring.
    ring_clear();
    ring_put(block, int(got));
}

void run_command()
{
    static const uint8_t if_cond[16] = {0x01, 0x02, 0x03, 0x04};
    static const uint8_t app_cmd[16] = {0x01};
    static const uint8_t ocr_sdhc[16] = {0x00, 0xc0};
    static const uint8_t ocr_other[16] = {0x00, 0x80};
    static const uint8_t cid[16] = {0, 0, 0, 0, 0x16, 0x09, 0x03, 0x05, 0x32, 0x33};
    uint8_t cmd = c.frame[1];
    uint32_t arg = (uint32_t(c.frame[2]) << 24) | (uint32_t(c.frame[3]) << 16) |
                   (uint32_t(c.frame[4]) << 8) | c.frame[5];
    switch (cmd) {
        // Besides starting the reset answer, this undoes earlier settings: trigger mode and card
        // select return to 0 and the block length to 512.
        case 0x40:
            c.trigger = 0;
            c.select = 0;
            c.reset_step = 0;
            c.write_count = 0;
            c.block_length = 512;
            c.state = RESET_ANSWER;
            break;
        case 0x41:
            c.state = INITIALISING;
            break;
        case 0x48:
            if (c.type == SDCARD_TYPE_MMC) {
                send(0, nullptr);
            } else {
                // Starting the count at 1 skips the 0xfe token outside trigger mode, so the first
                // read already takes a byte from the ring.
                send(1, if_cond);
            }
            break;
        case 0x49:
        case 0x4a:
            if (c.missing) {
                c.state = SENDING_ERROR;
                c.counter = 0;
            } else if (cmd == 0x49) {
                send(0, nullptr);
            } else {
                ring_clear();
                c.state = SENDING;
                c.counter = 0;
                ring_put(cid, 16);
            }
            break;
        case 0x4c:
            c.state = IDLE;
            break;
        // The limit is applied before the conversion to int, so an argument such as 0xffffffff
        // becomes 4096 and not a negative length.
        case 0x50:
            c.state = IDLE;
            // The reply ring holds at most 4096 bytes of a block.
            c.block_length = int(arg > RING ? RING : arg);
            break;
        case 0x51:
            read_block(arg);
            break;
        case 0x58:
            c.write_step = 0;
            c.write_offset = offset_of(arg);
            c.write_errno = 0;
            // A zero length is discarded too, because block_byte stores a byte before it compares
            // the count and would write one byte.
            if (c.missing || !c.writable || c.block_length == 0 ||
                fseeko(image, off_t(c.write_offset), SEEK_SET) != 0) {
                c.state = DISCARDING;
            } else {
                c.state = RECEIVING;
            }
            break;
        case 0x69:
            send(0, nullptr);
            break;
        case 0x77:
            // An MMC card gives no new answer here; the state stays whatever it was.
            if (c.type != SDCARD_TYPE_MMC) {
                send(0, app_cmd);
            }
            break;
        case 0x7a:
            send(0, c.type == SDCARD_TYPE_SDHC ? ocr_sdhc : ocr_other);
            break;
        default:
            break;
    }
}

void frame_byte(uint8_t v)
{
    if (c.frame_count == 0) {
        if (v == 0xff) {
            c.frame[c.frame_count++] = 0xff;
        } else if (v == 0x51) {
            // A 0x51 is accepted without its leading 0xff, which is filled in so that the argument
            // lands at the usual indexes.
            c.frame[0] = 0xff;
            c.frame[1] = 0x51;
            c.frame_count = 2;
        }
        return;
    }
    // A second 0xff abandons the frame, so 0xff is never stored as a command byte.
    if (c.frame_count == 1 && v == 0xff) {
        c.frame_count = 0;
        return;
    }
    c.frame[c.frame_count++] = v;
    uint8_t cmd = c.frame[1];
    // Lengths include the leading 0xff. Even the shortest, 8, covers the whole argument, and the
    // longest, 10, exactly fills the frame buffer.
    int needed = cmd == 0x40 ? 8 : (cmd == 0x48 || cmd == 0x49 || cmd == 0x4a || cmd == 0x50) ? 9 : 10;
    if (c.frame_count >= needed) {
        run_command();
        c.frame_count = 0;
    }
}

// The end of a block written to the image: what did not reach the file is
// told (the card has no way to tell the computer).
void finish_block_write()
{
    // Buffered bytes may fail only when flushed, so the flush belongs to the write's result. An
    // earlier error is kept, as it is the original cause.
    if (fflush(image) != 0 && c.write_errno == 0) {
        c.write_errno = errno ? errno : EIO;
    }
    if (c.write_errno != 0) {
        log_error(sd_log, "Could not write the block at offset %llu of card image %s: %s.",
                  (unsigned long long)c.write_offset, image_path.c_str(), strerror(c.write_errno));
        clearerr(image);
    }
}

void block_byte(uint8_t v)
{
    // Step 0 waits for the 0xfe token, step 1 takes the block, and steps 2 and 3 swallow one
    // trailing byte each without checking it.
    switch (c.write_step) {
        case 0:
            if (v == 0xfe) {
                c.write_step = 1;
                c.write_count = 0;
            }
            break;
        case 1:
            // The write comes before the errno test, so later bytes are still attempted after a
            // failure while the first error is kept. The image test covers a card removed in
            // mid-block, whose remaining bytes are only counted.
            if (c.state == RECEIVING && image && fputc(v, image) == EOF && c.write_errno == 0) {
                c.write_errno = errno ? errno : EIO;
            }
            if (++c.write_count >= uint64_t(c.block_length)) {
                if (c.state == RECEIVING && image) {
                    finish_block_write();
                }
                c.write_step = 2;
            }
            break;
        case 2:
            c.write_step = 3;
            break;
        default:
            c.state = RECEIVED;
            break;
    }
}

uint8_t data_byte()
{
    if (c.state == SENDING_ERROR || c.missing || c.read_pos == c.write_pos) {
        return 0x00;
    }
    uint8_t v = c.ring[c.read_pos];
    c.read_pos = (c.read_pos + 1) & (RING - 1);
    return v;
}

// An answer: the start token, block length bytes from the ring, then 0x00
// and 0x01. In trigger mode every read hands out the byte of the transfer
// before, so the token comes twice and the rest one read later.
uint8_t sending_byte()
{
    int bl = c.block_length;
    // With a block length of 512, read 1 gives the token, reads 2 to 513 the data, read 514 gives
    // 0x00, and read 515 and all later ones 0x01.
    if (c.trigger == 0) {
        if (c.counter != bl + 3) {
            ++c.counter;
        }
        if (c.counter == 1) {
            return 0xfe;
        }
        if (c.counter == bl + 2) {
            return 0x00;
        }
        if (c.counter == bl + 3) {
            return 0x01;
        }
        return data_byte();
    }
    // For 512 bytes, reads 1 and 2 give the token, 3 to 514 the data, then come 0x00, 0x01 and a
    // lasting 0x00.
    if (c.counter != bl + 5) {
        ++c.counter;
    }
    if (c.counter == 1 || c.counter == 2) {
        return 0xfe;
    }
    if (c.counter == bl + 3) {
        return 0x00;
    }
    if (c.counter == bl + 4) {
        return 0x01;
    }
    if (c.counter == bl + 5) {
        return 0x00;
    }
    return data_byte();
}

}  // namespace

void sdcard_write_byte(uint8_t value)
{
    if (c.state == RECEIVING || c.state == DISCARDING) {
        block_byte(value);
    } else {
        frame_byte(value);
    }
}

uint8_t sdcard_read_byte(void)
{
    static const uint8_t reset_answer[6] = {0x00, 0x01, 0x01, 0x00, 0x01, 0x01};
    switch (c.state) {
        case SENDING:
        case SENDING_ERROR:
            return sending_byte();
        case RESET_ANSWER: {
            uint8_t v = reset_answer[c.reset_step];
            c.reset_step = uint8_t((c.reset_step + 1) % 6);
            return v;
        }
        case RECEIVED:
            c.state = IDLE;
            return 0xff;
        default:
            return 0x00;
    }
}

int sdcard_open_image(const char *path, int writable)
{
    // Closing first means that any failure below leaves the card missing.
    sdcard_close_image();
    if (path == nullptr || *path == '\0') {
        return 1;
    }
    FILE *f = nullptr;
    int opened_rw = 0;
    if (writable) {
        // The check uses a read-only open, so an unsuitable path is turned away before anything is
        // opened for writing.
        FILE *probe = util_fopen_regular(path, "rb");  // a regular file only
        if (probe) {
            fclose(probe);
            f = fopen(path, "rb+");
            opened_rw = f != nullptr;
        }
    }
    if (f == nullptr) {
        f = util_fopen_regular(path, "rb");
    }
    if (f == nullptr) {
        return 1;
    }
    if (sd_log == LOG_ERR) {
        sd_log = log_open("SDCARD");
    }
    image = f;
    image_path = path;
    c.missing = 0;
    c.writable = opened_rw;  // a read-only fallback takes no writes
    return 0;
}

void sdcard_close_image(void)
{
    if (image) {
        fclose(image);
        image = nullptr;
    }
    c.missing = 1;
    c.writable = 0;  // no card: nothing to write to, as before the first one
    // What the card had ready to shift out leaves with it: a card put in
    // later answers with its own bytes only.
    ring_clear();
}

int sdcard_is_card_missing(void)
{
    return c.missing;
}

int sdcard_is_writable(void)
{
    return c.writable;
}

int sdcard_is_busy(void)
{
    return 0;
}

int sdcard_get_spi_speed(void)
{
    return 0;
}

void sdcard_set_spi_speed(int)
{
}

int sdcard_get_card_select(void)
{
    return c.select;
}

void sdcard_set_card_select(int select)
{
    c.select = select;
}

int sdcard_get_trigger_mode(void)
{
    return c.trigger;
}

// A nonzero mode selects the delayed sequence in sending_byte. Command 0x40 clears it, so it has
// to be set again after a reset.
void sdcard_set_trigger_mode(int mode)
{
    c.trigger = mode;
}

// Takes effect at once for addressing and for the answers to 0x48, 0x77 and 0x7a; the state and
// the ring are left alone.
int sdcard_set_card_type(int type)
{
    int old = c.type;
    c.type = type;
    return old;
}
