// ATA core: the ATA and ATAPI command sets, packet commands and IDENTIFY.
#include <algorithm>
#include <cstring>

#include "chips/storage/ata.h"
#include "chips/storage/ata_internal.h"

namespace ata {

namespace {

// The standby timer, in 5-second units, for a sector count; -1 refuses it.
int standby_timer_of(uint8_t n)
{
    if (n == 254) {
        return -1;
    }
    // 5760 units of 5 seconds are 8 hours.
    if (n == 253) {
        return 5760;
    }
    // Steps of 30 minutes: 241 gives 360 units, or 1800 seconds, and 251 gives 3960 units, or 5.5
    // hours.
    if (n >= 241 && n <= 251) {
        return (n - 240) * 360;
    }
    // Short times are raised to 12 units, one minute.
    if (n >= 1 && n <= 11) {
        return 12;
    }
    // 0 stays 0, which set_power_mode takes as timer off. The rest count directly in units: 240 is
    // 20 minutes, 252 is 21 minutes.
    return n;
}

// The commands that ata_command aborts as a group when pm_supported is 0. 0xe4 lies between them
// but reads the buffer, so it is left out.
bool power_command(uint8_t c)
{
    return (c >= 0x94 && c <= 0x99) || (c >= 0xe0 && c <= 0xe3) || c == 0xe5 || c == 0xe6;
}

// A sector count of 0 means 256 sectors, because remaining is decremented before it is tested. The
// first sector is loaded here and data_read fetches the others as the host empties the buffer.
void read_sectors(ata_drive_t *drv)
{
    drv->remaining = drv->sector_count;
    if (seek(drv, sector_address(drv))) {
        // Set before read_sector, so that whatever state read_sector leaves is not overwritten
        // afterwards.
        drv->command = 0x20;
        read_sector(drv);
    }
}

void write_sectors(ata_drive_t *drv)
{
    drv->remaining = drv->sector_count;
    if (!seek(drv, sector_address(drv))) {
        return;
    }
    // Tested after the seek, so a bad address is reported ahead of the write protection.
    if (drv->read_only) {
        fail(drv, ERR_MEDIA);
        return;
    }
    // Opens the data phase; data_write collects each sector and stores it.
    drv->position = 0;
    drv->command = 0x30;
}

// Reads all the sectors within the command write itself, with no data for the host. The loop tests
// at its end so that a count of 0 runs 256 times, and it stops at the first sector that fails.
void verify_sectors(ata_drive_t *drv)
{
    drv->remaining = drv->sector_count;
    if (!seek(drv, sector_address(drv))) {
        return;
    }
    do {
        if (!read_sector(drv)) {
            return;
        }
        drv->remaining--;
    } while (drv->remaining != 0);
    end_transfer(drv);
}

// Sets the CHS translation the host asks for. Head 15 and count 63 on a medium of 1000000 sectors
// give 16 heads, 63 sectors and 1000000 / 1008 = 992 cylinders.
void initialize_parameters(ata_drive_t *drv)
{
    drv->cur_heads = drv->head + 1;
    drv->cur_sectors = drv->sector_count;
    if (drv->cur_sectors >= 1 && drv->cur_sectors <= 63) {
        int64_t total = std::min<int64_t>(drv->geometry.size, 16514064);
        int64_t c = std::min<int64_t>(total / (int64_t(drv->cur_heads) * drv->cur_sectors), 65535);
        drv->cur_cylinders = int(c);
        // 0 cylinders means the medium is smaller than one cylinder of this shape. As with a
        // sector count outside 1 to 63, the translation is then cleared and the command aborted,
        // and identify() leaves out the current geometry.
        if (c != 0) {
            return;
        }
        drv->cur_heads = drv->cur_sectors = 0;
    } else {
        drv->cur_cylinders = drv->cur_heads = drv->cur_sectors = 0;
    }
    fail(drv, ERR_ABORT);
}

// The write cache and look-ahead settings are stored here and shown by identify() in word 85.
// Transfer modes are only checked, not stored, and 0x33 and 0x99 are accepted without effect.
void set_features(ata_drive_t *drv)
{
    switch (drv->features) {
        case 0x02: drv->write_cache = 1; break;
        case 0x03:
            if (drv->sector_count != 0 && drv->sector_count != 1 && drv->sector_count != 8) {
                fail(drv, ERR_ABORT);
            }
            break;
        case 0x33:
        case 0x99: break;
        case 0x55: drv->look_ahead = 0; break;
        case 0x82:
            // Turning the write cache off also flushes the image at once.
            drv->write_cache = 0;
            flush_image(drv);
            break;
        case 0xaa: drv->look_ahead = 1; break;
        default: fail(drv, ERR_ABORT); break;
    }
}

// On a refused count the old timer stays and the command is aborted, so callers must not go on to
// change the power mode.
bool set_standby_timer(ata_drive_t *drv)
{
    int t = standby_timer_of(drv->sector_count);
    if (t < 0) {
        fail(drv, ERR_ABORT);
        return false;
    }
    drv->standby_timer = t;
    return true;
}

void diagnostic(ata_drive_t *drv)
{
    signature(drv);
}

}  // namespace

void ata_command(ata_drive_t *drv, uint8_t cmd)
{
    // A sleeping drive ignores every command here, the diagnostic included.
    if (drv->command == 0xe6) {
        return;
    }
    // Closes any data phase and clears the error first, so a command that only acts, such as a
    // power mode change, ends with a clean status. Commands with data open their phase again
    // below.
    drv->position = drv->sector_size;
    drv->error = 0;
    drv->command = 0;
    if (power_command(cmd) && !drv->pm_supported) {
        fail(drv, ERR_ABORT);
        return;
    }
    switch (cmd) {
        case 0x20:
        case 0x21: read_sectors(drv); break;
        case 0x30:
        case 0x31: write_sectors(drv); break;
        case 0x40:
        case 0x41: verify_sectors(drv); break;
        case 0x70: seek(drv, sector_address(drv)); break;
        case 0x90: diagnostic(drv); break;
        case 0x91: initialize_parameters(drv); break;
        case 0x94:
        case 0xe0: set_power_mode(drv, POWER_STANDBY); break;
        case 0x95:
        case 0xe1: set_power_mode(drv, POWER_IDLE); break;
        case 0x96:
        case 0xe2:
            // The timer is stored first because set_power_mode loads the countdown from it. In
            // standby nothing is counted, so the new time takes effect once the drive leaves that
            // mode.
            if (set_standby_timer(drv)) {
                set_power_mode(drv, POWER_STANDBY);
            }
            break;
        case 0x97:
        case 0xe3:
            if (set_standby_timer(drv)) {
                set_power_mode(drv, POWER_IDLE);
            }
            break;
        case 0x98:
        case 0xe5:
            // The mode is returned in the sector count: 0 standby, 0x80 idle, 0xff active. Command
            // 0xe5 stays set so that interrupt_reason() passes the value on for a packet device.
            drv->sector_count = drv->power;
            drv->command = 0xe5;
            break;
        case 0x99:
        case 0xe6:
            // A CompactFlash card only goes to standby and keeps answering. On the others command
            // 0xe6 marks sleep, and the registers stop responding until a reset.
            if (drv->type != ATA_DRIVE_CF) {
                drv->command = 0xe6;
            }
            set_power_mode(drv, POWER_STANDBY);
            break;
        case 0xe4:
            if (!drv->rb_supported) {
                fail(drv, ERR_ABORT);
                break;
            }
            // Offers the buffer as it stands, such as the data of an earlier 0xe8, without reading
            // the image.
            drv->remaining = 1;
            drv->position = 0;
            drv->command = 0xe4;
            break;
        case 0xe7:
            if (!drv->flush_supported) {
                fail(drv, ERR_ABORT);
            } else if (!flush_image(drv)) {
                fail(drv, drv->atapi ? ERR_RANGE : ERR_MEDIA);
            }
            break;
        case 0xe8:
            if (!drv->wb_supported) {
                fail(drv, ERR_ABORT);
                break;
            }
            drv->remaining = 1;
            drv->position = 0;
            drv->command = 0xe8;
            break;
        case 0xec: identify(drv); break;
        case 0xef: set_features(drv); break;
        default: fail(drv, ERR_ABORT); break;
    }
}

void atapi_command(ata_drive_t *drv, uint8_t cmd)
{
    // Only the reset command wakes a sleeping packet device through this path.
    if (drv->command == 0xe6 && cmd != 0x08) {
        return;
    }
    switch (cmd) {
        // These commands behave alike on both kinds of device. ata_command clears the old state
        // itself, so this returns before the clearing below.
        case 0x00:
        case 0x90:
        case 0xe0:
        case 0xe1:
        case 0xe2:
        case 0xe3:
        case 0xe5:
        case 0xe6:
        case 0xe7:
        case 0xef: ata_command(drv, cmd); return;
        default: break;
    }
    drv->position = drv->sector_size;
    drv->error = 0;
    drv->command = 0;
    switch (cmd) {
        case 0x08: signature(drv); break;
        // The abort leaves the packet signature in the cylinder registers, so a host that tries a
        // plain read can recognise the device.
        case 0x20:
            drv->cylinder = ATAPI_SIGNATURE;
            fail(drv, ERR_ABORT);
            break;
        case 0xa0:
            drv->remaining = 1;
            // Starts 12 bytes before the end of the sector, at 500 for 512-byte sectors, so that
            // six words complete the packet and data_write runs it.
            drv->position = drv->sector_size - 12;
            drv->command = 0xa0;
            break;
        case 0xa1: identify(drv); break;
        case 0xec:
            signature(drv);
            // Set after signature(), which writes the error register itself.
            drv->error = ERR_ABORT;
            break;
        default: fail(drv, ERR_ABORT); break;
    }
}

namespace {

// The low two bits of byte 4 choose: bit 0 starts or stops the spindle, bit 1 loads or ejects the
// medium.
void start_stop_unit(ata_drive_t *drv)
{
    switch (drv->packet[4] & 3) {
        case 0: set_power_mode(drv, POWER_STANDBY); break;
        case 1: set_power_mode(drv, POWER_ACTIVE); break;
        case 2:
            // Ejecting an empty drive succeeds without doing anything. A locked medium stays in
            // and the command fails.
            if (drv->file != nullptr) {
                if (drv->locked) {
                    fail(drv, ERR_NO_MEDIUM);
                } else {
                    set_power_mode(drv, POWER_STANDBY);
                    ata_image_detach(drv);
                }
            }
            break;
        default:
            // Loading attaches the image again by its remembered file name. The test of drv->file
            // afterwards catches an attach that failed as well as a drive that never had an image.
            if (drv->file == nullptr && drv->filename != nullptr) {
                ata_image_attach(drv, drv->filename, drv->type, drv->geometry);
            }
            if (drv->file == nullptr) {
                fail(drv, ERR_NO_MEDIUM);
            } else {
                set_power_mode(drv, POWER_ACTIVE);
            }
            break;
    }
}

// Builds a 4-byte header with the list length 8 and one descriptor. The sector count and the
// sector size go high byte first, unlike the words of IDENTIFY.
void read_format_capacities(ata_drive_t *drv)
{
    uint8_t a[12] = {0, 0, 0, 8};
    uint32_t total = uint32_t(drv->geometry.size);
    a[4] = uint8_t(total >> 24);
    a[5] = uint8_t(total >> 16);
    a[6] = uint8_t(total >> 8);
    a[7] = uint8_t(total);
    a[8] = drv->file != nullptr ? 0x02 : 0x03;
    a[10] = uint8_t(drv->sector_size >> 8);
    a[11] = uint8_t(drv->sector_size);
    // The host's length is limited to 12 and rounded up to even, since the data port moves two
    // bytes at a time: 7 becomes 8 and 11 becomes 12. A length of 0 ends the command without data.
    int n = (drv->packet[8] > 11 || drv->packet[7] != 0) ? 12 : ((drv->packet[8] + 1) & 0x1e);
    if (n == 0) {
        return;
    }
    std::memcpy(drv->buffer + drv->sector_size - 12, a, 12);
    drv->position = drv->sector_size - n;
    drv->remaining = 1;
    drv->command = 0x23;
}

// The packet form of read_sectors, with the count from byte 8 of the packet. Command 0x28 makes
// data_read go on to the next sector after each full one.
void read10(ata_drive_t *drv)
{
    drv->remaining = drv->packet[8];
    if (seek(drv, sector_address(drv))) {
        drv->command = 0x28;
        read_sector(drv);
    }
}

void write10(ata_drive_t *drv)
{
    drv->remaining = drv->packet[8];
    if (!seek(drv, sector_address(drv))) {
        return;
    }
    // A write to a read-only medium fails with ERR_RANGE here, where write_sectors uses ERR_MEDIA.
    if (drv->read_only) {
        fail(drv, ERR_RANGE);
        return;
    }
    drv->position = 0;
    drv->command = 0x2a;
}

}  // namespace

// Called by data_write when the packet is complete. The packet phase is closed first, so a command
// without data ends at once with no error.
void run_packet(ata_drive_t *drv)
{
    drv->position = drv->sector_size;
    drv->error = 0;
    drv->command = 0;
    // The first packet after a medium change is not executed, whatever it is; it only reports the
    // change. The flag is then cleared, so the host's retry runs. A new drive starts with the flag
    // set.
    if (drv->media_changed) {
        drv->media_changed = 0;
        fail(drv, ERR_CHANGED);
        return;
    }
    switch (drv->packet[0]) {
        case 0x00: break;
        case 0x1b: start_stop_unit(drv); break;
        case 0x1e: drv->locked = drv->packet[4] & 1; break;
        case 0x23: read_format_capacities(drv); break;
        case 0x28: read10(drv); break;
        case 0x2a: write10(drv); break;
        // Accepted without effect on a CD/DVD drive and refused on other types.
        case 0xbb:
            if (drv->type != ATA_DRIVE_CD) {
                fail(drv, ERR_BAD_OPCODE);
            }
            break;
        default: fail(drv, ERR_BAD_OPCODE); break;
    }
}

namespace {

// Low byte first, the order in which data_read joins bytes, so the host sees v unchanged. Bits
// above 15 are dropped.
void put_word(uint8_t *id, int w, unsigned v)
{
    id[w * 2] = uint8_t(v);
    id[w * 2 + 1] = uint8_t(v >> 8);
}

// Pads with spaces and cuts off what does not fit. "29352" at word 23 puts '2' in byte 47 and '9'
// in byte 46, so the word reads 0x3239.
void put_string(uint8_t *id, int first, int words, const char *s)
{
    size_t len = std::strlen(s);
    for (int i = 0; i < words * 2; ++i) {
        char ch = size_t(i) < len ? s[i] : ' ';
        // two characters a word, the first in the high byte
        id[(first + i / 2) * 2 + ((i & 1) ? 0 : 1)] = uint8_t(ch);
    }
}

}  // namespace

void identify(ata_drive_t *drv)
{
    // The block takes the last 512 bytes of the sector, from offset 1536 with 2048-byte sectors,
    // so the transfer ends at the sector end like any other. Words not set below stay 0.
    uint8_t *id = drv->buffer + drv->sector_size - 512;
    std::memset(id, 0, 512);
    bool packet = drv->atapi;
    static const unsigned config[5] = {0, 0x0040, 0x8180, 0x8580, 0x848a};
    static const char *const models[5] = {
        "", "ATA-HDD MERVIN TOLAS (FERN/TOWNSEND)", "ATA-FDD MERVIN TOLAS (FERN/TOWNSEND)",
        "ATA-DVD MERVIN TOLAS (FERN/TOWNSEND)", "ATA-CFA MERVIN TOLAS (FERN/TOWNSEND)"};
    put_word(id, 0, config[drv->type]);
    if (!packet) {
        put_word(id, 1, unsigned(drv->geometry.cylinders));
        put_word(id, 3, unsigned(drv->geometry.heads));
        if (drv->type == ATA_DRIVE_HDD) {
            put_word(id, 4, unsigned(drv->geometry.sectors * drv->sector_size));
            put_word(id, 5, unsigned(drv->sector_size));
        }
        put_word(id, 6, unsigned(drv->geometry.sectors));
        if (drv->type == ATA_DRIVE_CF) {
            // The card's size has its high word first here, the reverse of words 60 and 61.
            put_word(id, 7, unsigned(drv->geometry.size) >> 16);
            put_word(id, 8, unsigned(drv->geometry.size) & 0xffff);
        }
    }
    put_string(id, 10, 10, "2015-02-17 13:41:45");
    put_word(id, 21, unsigned(1024 / drv->sector_size));
    put_string(id, 23, 4, "29352");
    put_string(id, 27, 20, models[drv->type]);
    // Bit 9 announces LBA, bit 13 the standard standby timer values.
    put_word(id, 49, (drv->lba_supported ? 1u << 9 : 0) | (packet ? 0 : 1u << 13));
    // Word 53 declares the current geometry valid. Without a valid translation words 53 to 58 stay
    // 0.
    if (!packet && drv->cur_sectors != 0) {
        put_word(id, 53, 1);
        put_word(id, 54, unsigned(drv->cur_cylinders));
        put_word(id, 55, unsigned(drv->cur_heads));
        put_word(id, 56, unsigned(drv->cur_sectors));
        // The sectors reachable through CHS, at most the size of the medium. 992 * 16 * 63 =
        // 999936 is 0xf4200, stored as 0x4200 and 0x000f.
        int64_t product = std::min<int64_t>(int64_t(drv->cur_cylinders) * drv->cur_heads * drv->cur_sectors,
                                            drv->geometry.size);
        put_word(id, 57, unsigned(product & 0xffff));
        put_word(id, 58, unsigned(product >> 16));
    }
    if (!packet && drv->lba_supported) {
        put_word(id, 60, unsigned(drv->geometry.size) & 0xffff);
        put_word(id, 61, unsigned(drv->geometry.size) >> 16);
    }
    unsigned pm = drv->pm_supported ? 1u << 3 : 0;
    // Word 82 lists what is supported and word 85 what is enabled, so cache and look-ahead are
    // fixed bits in the first and follow set_features in the second.
    unsigned w82 = (1u << 5) | (1u << 6) | pm;
    unsigned w85 = pm | (drv->write_cache ? 1u << 5 : 0) | (drv->look_ahead ? 1u << 6 : 0);
    if (packet) {
        w82 |= (1u << 4) | (1u << 9);
        w85 |= 1u << 4;
    } else {
        unsigned buffers = (drv->wb_supported ? 1u << 12 : 0) | (drv->rb_supported ? 1u << 13 : 0);
        w82 |= buffers;
        w85 |= buffers;
    }
    put_word(id, 82, w82);
    // Bit 14 set with bit 15 clear marks the word as valid; bit 12 announces the flush command.
    put_word(id, 83, (1u << 14) | (drv->flush_supported ? 1u << 12 : 0));
    put_word(id, 84, 1u << 14);
    put_word(id, 85, w85);
    put_word(id, 86, drv->flush_supported ? 1u << 12 : 0);
    put_word(id, 87, 1u << 14);
    id[510] = 0xa5;
    // The last byte makes all 512 bytes add up to 0 modulo 256: a sum of 0x1234 gives 0xcc. It has
    // to follow every other change to the block.
    unsigned sum = 0;
    for (int i = 0; i < 511; ++i) {
        sum += id[i];
    }
    id[511] = uint8_t(-sum);
    // Opens the data phase for this one block. Neither command is among those that data_read
    // continues, so the transfer ends after 256 words.
    drv->position = drv->sector_size - 512;
    drv->remaining = 1;
    drv->command = packet ? 0xa1 : 0xec;
}

}  // namespace ata
