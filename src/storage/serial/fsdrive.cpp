// The bridge between the bus and the device table: an OPEN collects its name
// per channel, command bytes open, close and flush channels, and bytes go to
// the device's operations. One name buffer serves every device.
#include "storage/serial/fsdrive.h"

#include <cstring>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "storage/serial/serial.h"

namespace {

#define FSDRIVE_SNAP_MAJOR 0
#define FSDRIVE_SNAP_MINOR 0
// One byte is kept for the terminator, so a name holds at most 255 bytes.
#define NAME_BUFFER_SIZE 256

log_t fsdrive_log = LOG_DEFAULT;

// Shared by all devices and channels: only one OPEN can collect its name at a time.
uint8_t name_buffer[NAME_BUFFER_SIZE];
unsigned int name_length = 0;

struct vdrive_s *vdrive_of(unsigned int device)
{
    // Devices below 8 have no drive behind them; their operations are called with a null vdrive.
    return device >= 8 ? file_system_get_vdrive(device) : nullptr;
}

// Carries out one command byte for the channel in its low four bits and returns the device's
// status. isopen moves through three values: 0 closed, 1 collecting a name, 2 open.
int fsdrive_command(unsigned int device, uint8_t command)
{
    serial_t *p = serial_device_get(device);
    struct vdrive_s *vdrive = vdrive_of(device);
    unsigned int sa = command & 0x0f;
    int status = 0;

    // Anything but a data command (0x60 to 0x6f) drops the channel's pending byte mark.
    if (command < 0x60 || command > 0x6f) {
        p->nextok[sa] = 0;
    }
    switch (command & 0xf0) {
        case 0x20:
        case 0x30:
        case 0x40:
        case 0x50:
            return 0;
        case 0x60:
            // An OPEN without a name followed by data opens the channel now.
            if (p->isopen[sa] == 1) {
                p->isopen[sa] = 2;
                status = p->openf(vdrive, nullptr, 0, sa, nullptr);
                // What was gathered as a name turned out to be data, so it is passed on in order
                // once the channel is open.
                for (unsigned int i = 0; i < name_length; ++i) {
                    p->putf(vdrive, name_buffer[i], sa);
                }
                name_length = 0;
            }
            p->flushf(vdrive, sa);
            return status;
        case 0xe0:
            p->isopen[sa] = 0;
            return p->closef(vdrive, sa);
        case 0xf0:
            // The end of the name performs the real open. Channel 15 may open without a name;
            // other channels need at least one byte. The channel is closed first so that a reopen
            // does not keep its former file.
            if (p->isopen[sa] != 0 && (sa == 15 || name_length > 0)) {
                p->closef(vdrive, sa);
                p->isopen[sa] = 2;
                // The terminator is for readers of the buffer as a C string, such as the log line
                // below; openf also gets the length.
                name_buffer[name_length < NAME_BUFFER_SIZE ? name_length : NAME_BUFFER_SIZE - 1] = 0;
                status = p->openf(vdrive, name_buffer, name_length, sa, nullptr);
                name_length = 0;
                // A failed open puts the channel back to closed and lets the device release what
                // it had set up.
                if (status & 0xff) {
                    p->isopen[sa] = 0;
                    p->closef(vdrive, sa);
                    log_message(fsdrive_log, "Cannot open file '%s'. Status $%02x.",
                                (const char *)name_buffer, (unsigned int)(status & 0xff));
                    // Bit 1 is removed from the returned status: 0x82 becomes 0x80, and 0x02
                    // becomes 0.
                    status &= ~0x02;
                } else {
                    status = 0;
                }
            }
            p->flushf(vdrive, sa);
            return status;
        default:
            log_error(fsdrive_log, "Unknown command %02X.", (unsigned int)command);
            return 0;
    }
}

}  // namespace

void fsdrive_init(void)
{
    fsdrive_log = log_open("FSDrive");
}

void fsdrive_open(unsigned int device, uint8_t secondary)
{
    // From here fsdrive_write takes bytes for this channel as name bytes, until an 0xf0 or 0x60
    // command opens it.
    serial_device_get(device)->isopen[secondary & 0x0f] = 1;
    // A new OPEN on any device starts the name afresh.
    name_length = 0;
}

void fsdrive_close(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    st(fsdrive_command(device & 0x0f, command));
}

// The command goes first, because an 0x60 command may have to open the channel before listenf sees
// it.
void fsdrive_listentalk(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    device &= 0x0f;
    st(fsdrive_command(device, command));
    if (device >= 8) {
        serial_t *p = serial_device_get(device);
        p->listenf(vdrive_of(device), command & 0x0f);
    }
}

void fsdrive_unlisten(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    device &= 0x0f;
    serial_t *p = serial_device_get(device);
    unsigned int sa = command & 0x0f;
    // An 0xf0 command ends the name and triggers the open; channel 15 also goes through the
    // command path, which flushes it. Other channels only get listenf, and st is not called for
    // them.
    if ((command & 0xf0) == 0xf0 || sa == 15) {
        st(fsdrive_command(device, command));
        p->nextok[sa] = 0;
    } else if (device >= 8) {
        p->listenf(vdrive_of(device), sa);
    }
}

// Does nothing and never calls st, so a caller that wants a status must set its own value
// beforehand.
void fsdrive_untalk(unsigned int device, uint8_t command, serial_bus_status_t st)
{
    (void)device;
    (void)command;
    (void)st;
}

void fsdrive_write(unsigned int device, uint8_t secondary, uint8_t data, serial_bus_status_t st)
{
    device &= 0x0f;
    serial_t *p = serial_device_get(device);
    unsigned int sa = secondary & 0x0f;
    // A slot without a device answers 0x83 and never reaches its null operations.
    if (!p->inuse) {
        st(0x83);
        return;
    }
    // Name bytes are stored without calling st, so the caller's earlier status stands.
    if (p->isopen[sa] == 1) {
        // Name bytes beyond 255 are dropped.
        if (name_length < NAME_BUFFER_SIZE - 1) {
            name_buffer[name_length++] = data;
        }
        return;
    }
    st(p->putf(vdrive_of(device), data, sa));
}

// Needs a slot with a getf installed. The byte is kept in the channel's nextbyte and the device's
// status goes to st, so a last byte and its end mark arrive together.
uint8_t fsdrive_read(unsigned int device, uint8_t secondary, serial_bus_status_t st)
{
    device &= 0x0f;
    serial_t *p = serial_device_get(device);
    unsigned int sa = secondary & 0x0f;
    int status = p->getf(vdrive_of(device), &p->nextbyte[sa], sa);
    p->nextok[sa] = 0;
    st(status);
    return p->nextbyte[sa];
}

void fsdrive_reset(void)
{
    for (unsigned int device = 0; device < 16; ++device) {
        serial_t *p = serial_device_get(device);
        if (!p->inuse) {
            continue;
        }
        for (unsigned int sa = 0; sa < 16; ++sa) {
            if (p->isopen[sa] != 0) {
                // Marked closed before closef runs. A half-collected name is left in the buffer;
                // the next fsdrive_open discards it.
                p->isopen[sa] = 0;
                p->closef(vdrive_of(device), sa);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Snapshot: the whole name buffer and its length.

int fsdrive_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "FSDRIVE", FSDRIVE_SNAP_MAJOR,
                                                  FSDRIVE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The whole buffer goes first, then the length as a word; the reader depends on this order.
    if (snapshot_module_write_byte_array(m, name_buffer, NAME_BUFFER_SIZE) < 0
        || snapshot_module_write_word(m, (uint16_t)name_length) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int fsdrive_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "FSDRIVE", &major, &minor);
    if (m == nullptr) {
        // Snapshots written before the bridge kept state have no name to restore.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        // A missing module counts as success and leaves an empty name.
        name_length = 0;
        return 0;
    }
    if (snapshot_version_is_bigger(major, minor, FSDRIVE_SNAP_MAJOR, FSDRIVE_SNAP_MINOR)) {
        log_error(fsdrive_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  FSDRIVE_SNAP_MAJOR, FSDRIVE_SNAP_MINOR);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Read into locals first, so a damaged or cut module leaves the live name as it was.
    uint8_t buffer[NAME_BUFFER_SIZE];
    uint16_t length = 0;
    if (snapshot_module_read_byte_array(m, buffer, NAME_BUFFER_SIZE) < 0
        || snapshot_module_read_word(m, &length) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // A length past the buffer cannot come from this writer.
    if (length >= NAME_BUFFER_SIZE) {
        log_error(fsdrive_log, "Snapshot name length %u out of range.", (unsigned int)length);
        return -1;
    }
    // Reached only after the reads, the close and the range check have succeeded.
    std::memcpy(name_buffer, buffer, NAME_BUFFER_SIZE);
    name_length = length;
    return 0;
}
