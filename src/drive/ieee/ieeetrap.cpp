// The virtual devices answering on the IEEE-488 bus.
#include "drive/ieee/ieeetrap.h"

#include "drive/core/drive.h"
#include "framework/core/log.h"
#include "storage/autostart/attach.h"
#include "storage/serial/serial.h"

namespace {

// Turns IEEE-488 command and data bytes into open, close, put and get calls on the serial device
// table. Attention bytes set the addressed device and secondary, and the data calls use both to
// pick the device and channel, so LISTEN or TALK has to come first. An OPEN secondary puts the
// channel in state 1, where data bytes gather as a file name. UNLISTEN then performs the open and
// moves it to state 2, where bytes go to the device.
uint8_t ieee_trap_device = 0;     // last LISTEN or TALK byte, 0 when none
uint8_t ieee_trap_secondary = 0;  // last secondary, CLOSE or OPEN byte
uint8_t name_buffer[256];
// Stays at 255 or less, which leaves room in name_buffer for the closing zero that open_named
// writes.
int name_length = 0;
void (*eof_callback)(void) = nullptr;
void (*attention_callback)(void) = nullptr;

// A true drive on units 8 to 11 answers for itself.
bool served_by_true_drive(unsigned int device)
{
    // The range check also keeps the index device - 8 within 0 to 3.
    if (device < 8 || device > 11) {
        return false;
    }
    drive_unit_context_t *unit = drive_unit_context[device - 8];
    return unit != nullptr && unit->enabled;
}

unsigned int current_number(void)
{
    return ieee_trap_device & 0x0f;
}

struct vdrive_s *vdrive_of(unsigned int device)
{
    return device >= 8 ? file_system_get_vdrive(device) : nullptr;
}

bool is_listen_or_talk(uint8_t b)
{
    // UNLISTEN (0x3f) and UNTALK (0x5f) lie outside both ranges, so they never become the
    // addressed device.
    return (b >= 0x20 && b <= 0x2f) || (b >= 0x40 && b <= 0x4f);
}

int with_device(int st)
{
    return (ieee_trap_device << 8) | st;
}

int open_named(serial_t *dev, struct vdrive_s *vd, unsigned int sa)
{
    int st = 0;
    // Only channel 15 may open without a name; any other channel then just gets the flush and
    // keeps its state.
    if (dev->isopen[sa] != 0 && (sa == 15 || name_length > 0)) {
        dev->closef(vd, sa);
        dev->isopen[sa] = 2;
        name_buffer[name_length] = 0;
        st = dev->openf(vd, name_buffer, (unsigned int)name_length, sa, nullptr);
        name_length = 0;
        if (st != 0) {
            dev->isopen[sa] = 0;
            dev->closef(vd, sa);
            log_error(LOG_DEFAULT, "Cannot open file. Status $%02x.", (unsigned int)st);
        }
    }
    if (dev->flushf != nullptr) {
        dev->flushf(vd, sa);
    }
    return st;
}

int open_data_channel(serial_t *dev, struct vdrive_s *vd, unsigned int sa)
{
    int st = 0;
    if (dev->isopen[sa] == 0) {
        dev->isopen[sa] = 2;
        st = dev->openf(vd, nullptr, 0, sa, nullptr);
        for (int i = 0; i < name_length; ++i) {
            dev->putf(vd, name_buffer[i], sa);
        }
        name_length = 0;
    }
    // At UNLISTEN a pending 0x6f runs a second time; the channel is open by then, so while
    // listening this flush is the step that counts.
    if (dev->flushf != nullptr) {
        dev->flushf(vd, sa);
    }
    if (st != 0) {
        return st;
    }
    if ((ieee_trap_device & 0xf0) == 0x40) {
        uint8_t first = 0;
        // Fetches the first byte ahead so that TALK can report its status, and keeps it for the
        // next read. The mask drops the device bits, which ieee_trap_attention adds itself, and
        // the end-of-file bit: 0x4840 becomes 0.
        return ieee_trap_get_byte(&first, 1) & 0xff & ~0x40;
    }
    return 0;
}

// Carries out the pending secondary byte.
int ieee_trap_command(void)
{
    unsigned int device = current_number();
    unsigned int sa = ieee_trap_secondary & 0x0f;
    if (served_by_true_drive(device)) {
        return IEEE_TRAP_TRUEDRIVE;
    }
    serial_t *dev = serial_device_get(device);
    struct vdrive_s *vd = vdrive_of(device);
    uint8_t kind = ieee_trap_secondary & 0xf0;
    // OPEN and CLOSE discard a byte read ahead, while 0x60 keeps it so that a resumed TALK loses
    // nothing.
    if (kind != 0x60) {
        dev->nextok[sa] = 0;
        dev->ieee_nextok[sa] = 0;
    }
    switch (kind) {
        case 0xf0:
            return open_named(dev, vd, sa);
        case 0xe0:
            dev->isopen[sa] = 0;
            return dev->closef(vd, sa);
        case 0x60:
            return open_data_channel(dev, vd, sa);
        default:
            log_message(LOG_DEFAULT, "Unknown command %02X.", (unsigned int)ieee_trap_secondary);
            return 0;
    }
}

}  // namespace

int ieee_trap_attention(uint8_t b)
{
    int st = 0;
    if (b == 0x3f) {
        // OPEN has waited for its name until now, and channel 15 for the end of its command
        // string; other channels were served when their secondary arrived.
        if ((ieee_trap_secondary & 0xf0) == 0xf0 || (ieee_trap_secondary & 0x0f) == 0x0f) {
            st = ieee_trap_command();
        }
    } else if (is_listen_or_talk(b)) {
        // A true drive's address is not stored, so with no device addressed before, the
        // secondaries that follow are ignored here.
        if (!served_by_true_drive(b & 0x0f)) {
            ieee_trap_device = b;
        }
    } else if ((b & 0xf0) == 0x60 || (b & 0xf0) == 0xe0) {
        if (ieee_trap_device != 0) {
            ieee_trap_secondary = b;
            st = ieee_trap_command();
        }
    } else if ((b & 0xf0) == 0xf0) {
        if (ieee_trap_device != 0) {
            ieee_trap_secondary = b;
            serial_device_get(current_number())->isopen[b & 0x0f] = 1;
        }
    }

    if (ieee_trap_device != 0) {
        unsigned int device = current_number();
        serial_t *dev = serial_device_get(device);
        // Still needs the old address on UNLISTEN and UNTALK, which is why it is cleared further
        // down. An absent device 9 answers LISTEN with 0x2980.
        if (!dev->inuse) {
            st |= 0x80;
        }
        bool tells_listen = is_listen_or_talk(b) || b == 0x3f || (b & 0xf0) == 0x60;
        if (tells_listen && device >= 8 && dev->listenf != nullptr) {
            dev->listenf(vdrive_of(device), ieee_trap_secondary & 0x0f);
        }
    }
    if (b == 0x3f || b == 0x5f) {
        ieee_trap_device = 0;
        ieee_trap_secondary = 0;
    }
    if (attention_callback != nullptr) {
        attention_callback();
    }
    return with_device(st);
}

int ieee_trap_put_byte(uint8_t b)
{
    unsigned int device = current_number();
    if (served_by_true_drive(device)) {
        return IEEE_TRAP_TRUEDRIVE;
    }
    serial_t *dev = serial_device_get(device);
    unsigned int sa = ieee_trap_secondary & 0x0f;
    int st;
    if (!dev->inuse) {
        st = IEEE_TRAP_TRUEDRIVE;  // no device: the same time-out answer
    } else if (dev->isopen[sa] == 1) {
        // Characters past the 255th are dropped, yet still answered with status 0.
        if (name_length < 255) {
            name_buffer[name_length++] = b;
        }
        st = 0;
    } else {
        st = dev->putf(vdrive_of(device), b, sa);
    }
    return with_device(st);
}

int ieee_trap_get_byte(uint8_t *out, int keep)
{
    unsigned int device = current_number();
    if (served_by_true_drive(device)) {
        return IEEE_TRAP_TRUEDRIVE;
    }
    serial_t *dev = serial_device_get(device);
    unsigned int sa = ieee_trap_secondary & 0x0f;
    // Calls getf only when no byte is pending; the status is stored along with the byte, so a kept
    // byte gives the same result when read again.
    if (!dev->ieee_nextok[sa]) {
        dev->ieee_status[sa] = dev->getf(vdrive_of(device), &dev->ieee_nextbyte[sa], sa);
        dev->ieee_nextok[sa] = 1;
    }
    *out = dev->ieee_nextbyte[sa];
    if (!keep) {
        dev->ieee_nextok[sa] = 0;
    }
    int st = dev->ieee_status[sa];
    if ((st & 0x40) && eof_callback != nullptr) {
        eof_callback();
    }
    return with_device(st);
}

void ieee_trap_eof_callback_set(void (*func)(void))
{
    eof_callback = func;
}

void ieee_trap_attention_callback_set(void (*func)(void))
{
    attention_callback = func;
}
