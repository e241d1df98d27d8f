// The bus entry points (forwarded to the bridge) and the bus library, which
// talks to a unit the way the KERNAL does and collects what comes back.
#include "storage/serial/serialbus.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "storage/serial/fsdrive.h"

namespace {

// The library's own transfer state and the last status it saw.
bool lib_listening = false;
// At most one of the two flags is set at a time. The unit is not remembered, so a transfer has to
// be ended with calls for the unit it began on.
bool lib_talking = false;
// Meaningful only while one of the two flags is set.
uint8_t lib_secondary = 0;  // the data secondary of the current transfer
int lib_status = 0;

void lib_status_record(int status)
{
    // Replaces the previous value, unlike status_to_kernal, which collects bits.
    lib_status = status;
}

}  // namespace

void serial_bus_open(unsigned int device, uint8_t secondary)
{
    fsdrive_open(device, secondary);
}

void serial_bus_close(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    fsdrive_close(device, command, st);
}

void serial_bus_listen(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    // Listen and talk share one bridge entry with no extra argument for the direction. The traps
    // pass the whole address byte, 0x28 or 0x48 for device 8, while the library below passes the
    // plain number 8.
    fsdrive_listentalk(device, command, st);
}

void serial_bus_talk(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    fsdrive_listentalk(device, command, st);
}

void serial_bus_unlisten(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    fsdrive_unlisten(device, command, st);
}

void serial_bus_untalk(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    fsdrive_untalk(device, command, st);
}

void serial_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_bus_status_t st)
{
    fsdrive_write(device, secondary, data, st);
}

uint8_t serial_bus_read(unsigned int device, uint8_t secondary, serial_bus_status_t st)
{
    return fsdrive_read(device, secondary, st);
}

void serial_bus_reset(void)
{
    fsdrive_reset();
}

void serial_bus_init(void)
{
    fsdrive_init();
}

// ---------------------------------------------------------------------------
// The bus library.

void serial_lib_open(unsigned int unit, unsigned int secondary, const uint8_t *name,
                     unsigned int length)
{
    // The mask keeps the channel inside the low nibble, so adding the command cannot spill over:
    // channel 2 opens as 0xf2, channel 15 as 0xff. The name bytes go out under that same secondary
    // and the unlisten ends the name. Nothing is returned; the callers below judge success from
    // the status of later reads and writes.
    uint8_t sa = (uint8_t)(secondary & 0x0f);
    lib_status = 0;
    serial_bus_open(unit, (uint8_t)(0xf0 + sa));
    for (unsigned int i = 0; i < length; ++i) {
        serial_bus_write(unit, (uint8_t)(0xf0 + sa), name[i], lib_status_record);
    }
    serial_bus_unlisten(unit, (uint8_t)(0xf0 + sa), lib_status_record);
    // With both flags down, the next read or write begins with its own talk or listen.
    lib_listening = false;
    lib_talking = false;
}

int serial_lib_read(unsigned int unit, unsigned int secondary, uint8_t *data)
{
    uint8_t sa = (uint8_t)(0x60 + (secondary & 0x0f));
    // A read first ends whatever is in the way: a listen on any channel, or a talk on another one.
    // Going from channel 15 to channel 2 sends an untalk for 0x6f and a talk for 0x62; further
    // reads of channel 2 go straight to the byte.
    if (lib_listening) {
        serial_bus_unlisten(unit, lib_secondary, lib_status_record);
        lib_listening = false;
    }
    if (lib_talking && lib_secondary != sa) {
        serial_bus_untalk(unit, lib_secondary, lib_status_record);
        lib_talking = false;
    }
    if (!lib_talking) {
        serial_bus_talk(unit, sa, lib_status_record);
        lib_talking = true;
        lib_secondary = sa;
    }
    // Cleared after the turnaround, so the result belongs to this byte alone and stays 0 when the
    // bridge reports nothing.
    lib_status = 0;
    *data = serial_bus_read(unit, sa, lib_status_record);
    return lib_status;
}

int serial_lib_write(unsigned int unit, unsigned int secondary, uint8_t data)
{
    uint8_t sa = (uint8_t)(0x60 + (secondary & 0x0f));
    // Mirror image of serial_lib_read: a talk on any channel is ended, while a listen is kept if
    // it is already on this channel.
    if (lib_talking) {
        serial_bus_untalk(unit, lib_secondary, lib_status_record);
        lib_talking = false;
    }
    if (lib_listening && lib_secondary != sa) {
        serial_bus_unlisten(unit, lib_secondary, lib_status_record);
        lib_listening = false;
    }
    if (!lib_listening) {
        serial_bus_listen(unit, sa, lib_status_record);
        lib_listening = true;
        lib_secondary = sa;
    }
    lib_status = 0;
    serial_bus_write(unit, sa, data, lib_status_record);
    return lib_status;
}

void serial_lib_close(unsigned int unit, unsigned int secondary)
{
    uint8_t sa = (uint8_t)(secondary & 0x0f);
    // The pending transfer is ended first, under its own lib_secondary, which may belong to a
    // different channel from the one being closed.
    if (lib_listening) {
        serial_bus_unlisten(unit, lib_secondary, lib_status_record);
        lib_listening = false;
    }
    if (lib_talking) {
        serial_bus_untalk(unit, lib_secondary, lib_status_record);
        lib_talking = false;
    }
    serial_bus_close(unit, (uint8_t)(0xe0 + sa), lib_status_record);
}

int serial_lib_directory(unsigned int unit, const char *name, uint8_t **buf)
{
    *buf = nullptr;
    // Channel 0 is the load channel, and strlen leaves the terminating zero out of the name.
    serial_lib_open(unit, 0, reinterpret_cast<const uint8_t *>(name),
                    (unsigned int)std::strlen(name));
    std::vector<uint8_t> bytes;
    // A device that never ends its file is cut off at 64 KiB.
    while (bytes.size() < 0x10000) {
        uint8_t data = 0;
        int status = serial_lib_read(unit, 0, &data);
        // Stored before the status is looked at, because the last byte of a file arrives together
        // with its EOF status.
        bytes.push_back(data);
        if (status != 0) {
            break;
        }
    }
    serial_lib_close(unit, 0);
    // A device that is not there answers its first byte with an error.
    if (bytes.size() == 1 && (lib_status & 0x80)) {
        bytes.clear();
    }
    if (bytes.empty()) {
        // Nothing was read, so *buf stays null and there is nothing to free.
        return 0;
    }
    *buf = static_cast<uint8_t *>(lib_malloc(bytes.size()));
    // The copy comes from lib_malloc and belongs to the caller. The 64 KiB limit keeps the
    // returned length well inside an int.
    std::memcpy(*buf, bytes.data(), bytes.size());
    return (int)bytes.size();
}

// Direct access: "#" on channel 2, then "U1" or "U2" with the block as the
// name of channel 15, whose first two bytes give the DOS code.
static int sector_command(unsigned int unit, const char *cmd, unsigned int track,
                          unsigned int sector)
{
    char text[32];
    // For track 18, sector 0 this gives "U1 2 0 18 0": channel 2, drive 0, track, sector. Even two
    // ten-digit numbers make only 28 characters, so the text always fits and n is its true length.
    int n = std::snprintf(text, sizeof text, "%s 2 0 %u %u", cmd, track, sector);
    serial_lib_open(unit, 15, reinterpret_cast<const uint8_t *>(text), (unsigned int)n);
    uint8_t code[2] = {0, 0};
    int status = serial_lib_read(unit, 15, &code[0]);
    // The second digit is fetched only if the first came with status 0; otherwise code[1] stays a
    // zero byte, which is not the character '0', and the result is -1.
    if (status == 0) {
        status = serial_lib_read(unit, 15, &code[1]);
    }
    // Only DOS code "00" succeeds. An EOF on the second digit does no harm, as just the error bit
    // is tested.
    return (status & 0x80) || code[0] != '0' || code[1] != '0' ? -1 : 0;
}

int serial_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                           uint8_t *buf)
{
    // "#" reserves a drive buffer for channel 2; it has to be open before the block command, which
    // refers to that channel.
    serial_lib_open(unit, 2, reinterpret_cast<const uint8_t *>("#"), 1);
    int result = sector_command(unit, "U1", track, sector);
    // Skipped when the command failed, and ended by the first byte with the error bit. buf needs
    // room for 256 bytes and may be partly filled when the result is -1.
    for (unsigned int i = 0; result == 0 && i < 256; ++i) {
        if (serial_lib_read(unit, 2, &buf[i]) & 0x80) {
            result = -1;
        }
    }
    // Reached on success and failure alike, so neither channel is left open.
    serial_lib_close(unit, 2);
    serial_lib_close(unit, 15);
    return result;
}

int serial_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                            uint8_t *buf)
{
    serial_lib_open(unit, 2, reinterpret_cast<const uint8_t *>("#"), 1);
    // Sets the buffer pointer of channel 2 to position 0, so the 256 bytes that follow fill the
    // block from its first byte.
    serial_lib_open(unit, 15, reinterpret_cast<const uint8_t *>("B-P 2 0"), 7);
    int result = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        if (serial_lib_write(unit, 2, buf[i]) & 0x80) {
            result = -1;
            break;
        }
    }
    // "U2" is what writes the buffer to disk, so it is sent only after all 256 bytes were
    // accepted; a failed transfer never asks for the block to be written.
    if (result == 0) {
        result = sector_command(unit, "U2", track, sector);
    }
    serial_lib_close(unit, 2);
    serial_lib_close(unit, 15);
    return result;
}
