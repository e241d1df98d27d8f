// The monitor's file and drive commands. One file is open at a time: a host
// file, a channel of a unit's virtual drive, or a host file inside the
// folder of a unit that works as a filesystem device.
#include "monitor/mon_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "c64/memory/mem.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "monitor/mon_misc.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/tape.h"
#include "storage/vdrive/vdrive.h"

namespace {

// Moves bytes between emulated memory and files, and passes disk, tape, cartridge and autostart
// requests on to the storage code. monitor_file_open selects one of three backends and records it
// in these shared variables; file_read, file_write and file_close then act on whichever is set.
// Load, save and verify each follow the order open, transfer, close, and opening first closes what
// was left open. The block, command and directory functions work on a unit's virtual drive
// directly and do not use this state.
FILE *host_file = nullptr;
util_save_t *host_save = nullptr;  // a host file being written: in place at a good close
// Borrowed from the disk system: closing ends the channel but does not free the drive.
vdrive_t *open_vdrive = nullptr;
// The channel opened on open_vdrive; reading, writing and closing all have to name the same one.
unsigned int open_secondary = 0;
// Set together with the last byte from a virtual drive, so that the following read reports the
// end.
bool eof_flag = false;

// A name that stays inside a filesystem device's folder: no folder parts.
bool plain_name(const char *name)
{
    // Two dots are refused anywhere in the name, so a harmless a..b is turned down as well.
    return *name != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strstr(name, "..") == nullptr;
}

// 0 and the byte, or -1 at the end of the file.
int file_read(uint8_t *b)
{
    if (host_file) {
        int c = std::fgetc(host_file);
        if (c == EOF) {
            return -1;
        }
        *b = static_cast<uint8_t>(c);
        return 0;
    }
    if (open_vdrive == nullptr || eof_flag) {
        return -1;
    }
    int st = vdrive_iec_read(open_vdrive, b, open_secondary);
    // This status still delivers a valid byte, the last one. Returning -1 here would lose it, so
    // the end is just remembered for the next call.
    if (st == VDRIVE_SERIAL_EOF) {
        eof_flag = true;
        return 0;
    }
    return st == VDRIVE_SERIAL_OK ? 0 : -1;
}

// Returns 0, or -1 when the byte is not accepted or nothing is open. Host output is buffered, so a
// full disk may not show before file_close.
int file_write(uint8_t b)
{
    FILE *out = host_save ? host_save->fd : host_file;
    if (out) {
        return std::fputc(b, out) == EOF ? -1 : 0;
    }
    if (open_vdrive == nullptr) {
        return -1;
    }
    return vdrive_iec_write(open_vdrive, b, open_secondary) == VDRIVE_SERIAL_OK ? 0 : -1;
}

// Closes the file; -1 when the data could not be written out. A host file
// written with a failure (keep false) or cut short is dropped, the old one kept.
int file_close(bool keep = true)
{
    int r = 0;
    if (host_save) {
        r = util_save_end(host_save, keep);
        host_save = nullptr;
    }
    if (host_file) {
        r = std::fclose(host_file) == 0 ? 0 : -1;
        host_file = nullptr;
    }
    if (open_vdrive) {
        vdrive_iec_close(open_vdrive, open_secondary);
        open_vdrive = nullptr;
    }
    return r;
}

// A regular file (or a new one) is written beside its name and put in place
// at a good close; a FIFO or a device is written as it is.
int open_host(const char *path, bool for_writing)
{
    // Sets either host_save or host_file, not both, which is how file_write and file_close know
    // the way the file is being written.
    if (for_writing && !util_file_is_special(path)) {
        host_save = util_save_begin(path, 0);
        return host_save ? 0 : -1;
    }
    host_file = std::fopen(path, for_writing ? "wb" : "rb");
    return host_file ? 0 : -1;
}

// An invalid address is passed back unchanged, so callers can still tell that the user gave none.
MON_ADDR with_default_memspace(MON_ADDR a)
{
    if (mon_addr_is_valid(a)) {
        mon_add_default_memspace(&a);
    }
    return a;
}

}  // namespace

bool monitor_drive_is_fsdevice(int unit)
{
    // A machine without true drives or bus devices has no such settings;
    // they count as off.
    auto setting = [unit](const char *format) {
        char name[40];
        std::snprintf(name, sizeof name, format, unit);
        int v = 0;
        if (resources_exists(name)) {
            resources_get_int(name, &v);
        }
        return v;
    };
    int trap = setting("TrapDevice%d"), tde = setting("Drive%dTrueEmulation"), bus = setting("BusDevice%d");
    // With traps on, the unit counts if true drive emulation is off; with traps off, the bus
    // device setting decides alone. So trap 1 with true emulation 1 is off, while trap 0 with bus
    // 1 is on.
    bool on = (trap && !tde) || (!trap && bus);
    return on && machine_bus_device_type_get(static_cast<unsigned int>(unit)) == 1;
}

// Returns the string held by the settings, which the caller must not free, or null when the
// setting cannot be read.
const char *monitor_drive_get_fsdevice_path(int unit)
{
    const char *dir = nullptr;
    if (resources_get_string_sprintf("FSDevice%iDir", &dir, unit) < 0) {
        return nullptr;
    }
    return dir;
}

// Device 0 is the host, 8 to 11 are drive units, and other numbers fail. For a unit an attached
// image takes precedence over its folder. Returns 0 or -1, and a failed open leaves no file open.
int monitor_file_open(const char *name, bool for_writing, int device)
{
    file_close();
    // Left set from an earlier file, this would make the first read from a virtual drive report
    // the end.
    eof_flag = false;
    if (device == 0) {
        return open_host(name, for_writing);
    }
    if (device < 8 || device > 11) {
        return -1;
    }
    vdrive_t *vd = file_system_get_vdrive(static_cast<unsigned int>(device));
    if (vd && vd->image) {
        uint8_t pet[16];
        unsigned int len = 0;
        // A Commodore file name has at most 16 characters, so a longer one is cut. The length is
        // passed along, as pet has no terminator.
        for (; name[len] && len < 16; ++len) {
            pet[len] = charset_ascii_to_petscii(static_cast<uint8_t>(name[len]));
        }
        // A Commodore drive reserves channel 0 for loading and channel 1 for saving.
        unsigned int sa = for_writing ? 1 : 0;
        if (vdrive_iec_open(vd, pet, len, sa, nullptr) != VDRIVE_SERIAL_OK) {
            return -1;
        }
        open_vdrive = vd;
        open_secondary = sa;
        return 0;
    }
    if (monitor_drive_is_fsdevice(device)) {
        const char *dir = monitor_drive_get_fsdevice_path(device);
        if (dir == nullptr || !plain_name(name)) {
            return -1;
        }
        return open_host((std::string(dir) + "/" + name).c_str(), for_writing);
    }
    return -1;
}

// Unless raw is set, the first two bytes are the load address, low byte first: 01 08 means $0801.
// They are consumed even if the caller's address overrides them, so they do not end up in memory.
void monitor_file_load(const char *name, int device, MON_ADDR address, bool raw, bool basic)
{
    if (monitor_file_open(name, false, device) < 0) {
        monitor_out("Cannot open '%s'.\n", name);
        return;
    }
    uint16_t file_addr = 0;
    if (!raw) {
        uint8_t lo = 0, hi = 0;
        if (file_read(&lo) < 0 || file_read(&hi) < 0) {
            monitor_out("Cannot open '%s'.\n", name);
            file_close();
            return;
        }
        file_addr = static_cast<uint16_t>(lo | (hi << 8));
    }
    address = with_default_memspace(address);
    // A raw file carries no address of its own, so without one from the user there is nowhere to
    // load it.
    if (!mon_addr_is_valid(address)) {
        if (raw) {
            monitor_out("Invalid LOAD address given.\n");
            file_close();
            return;
        }
        address = new_addr(default_memspace, file_addr);
    }
    int mem = static_cast<int>(addr_memspace(address));
    uint16_t start = addr_location(address), at = start;
    monitor_out("Loading '%s' from %04X ", name, start);
    unsigned int count = 0;
    uint8_t b;
    while (file_read(&b) == 0) {
        mon_set_mem_val(mem, at, b);
        // The address wraps from $ffff to $0000 within the memspace, while count goes on counting
        // all bytes.
        at = static_cast<uint16_t>(at + 1);
        ++count;
    }
    monitor_out("to %04X (%04X bytes)\n", static_cast<uint16_t>(at - 1), count);
    if (basic && !raw && mem == MEMSPACE_COMPUTER) {
        // at is one past the last byte loaded, and that is the end passed on for the BASIC text.
        mem_set_basic_text(start, at);
    }
    file_close();
}

// Writes start to end inclusive, preceded by the start address unless raw is set: $0801 to $0810
// gives 2 + 16 bytes. The range is checked before the file is opened, so a bad one leaves an
// existing file alone.
void monitor_file_save(const char *name, int device, MON_ADDR start, MON_ADDR end, bool raw)
{
    if (mon_evaluate_address_range(&start, &end, true, 0) < 0) {
        monitor_out("Invalid range.\n");
        return;
    }
    uint16_t s = addr_location(start), e = addr_location(end);
    if (e < s) {
        monitor_out("Start address must be below end address.\n");
        return;
    }
    if (monitor_file_open(name, true, device) < 0) {
        monitor_out("Cannot open '%s'.\n", name);
        return;
    }
    int mem = static_cast<int>(addr_memspace(start));
    bool failed = false;
    if (!raw) {
        failed = file_write(static_cast<uint8_t>(s & 0xff)) < 0 || file_write(static_cast<uint8_t>(s >> 8)) < 0;
    }
    // The counter is wider than 16 bits on purpose: with an end of $ffff a 16-bit one would wrap
    // to 0 and the loop would not finish.
    for (unsigned int a = s; a <= e && !failed; ++a) {
        failed = file_write(mon_get_mem_val(mem, static_cast<uint16_t>(a))) < 0;
    }
    // The close can fail even if each write went well, so success is reported after it. Passing
    // !failed discards a partly written host file.
    if (file_close(!failed) < 0) {
        failed = true;
    }
    if (failed) {
        monitor_out("Saving for '%s' failed.\n", name);
    } else {
        monitor_out("Saving file '%s' from $%04x to $%04x\n", name, s, e);
    }
}

// Takes its start address by the same rules as monitor_file_load but compares without changing
// memory.
void monitor_file_verify(const char *name, int device, MON_ADDR address, bool raw)
{
    if (monitor_file_open(name, false, device) < 0) {
        monitor_out("Cannot open '%s'.\n", name);
        return;
    }
    uint16_t file_addr = 0;
    if (!raw) {
        uint8_t lo = 0, hi = 0;
        if (file_read(&lo) < 0 || file_read(&hi) < 0) {
            monitor_out("Cannot open '%s'.\n", name);
            file_close();
            return;
        }
        file_addr = static_cast<uint16_t>(lo | (hi << 8));
    }
    address = with_default_memspace(address);
    if (!mon_addr_is_valid(address)) {
        if (raw) {
            monitor_out("Invalid VERIFY address given.\n");
            file_close();
            return;
        }
        address = new_addr(default_memspace, file_addr);
    }
    int mem = static_cast<int>(addr_memspace(address));
    uint16_t start = addr_location(address), at = start;
    monitor_out("Verifying '%s' from %04X ", name, start);
    unsigned int count = 0;
    int differences = 0;
    uint8_t b;
    while (file_read(&b) == 0) {
        uint8_t m = mon_get_mem_val(mem, at);
        if (m != b) {
            // The increment inside the test prints the column heading once, before the first
            // difference.
            if (differences++ == 0) {
                monitor_out("\naddr:mem file\n");
            }
            monitor_out("%04x: ", at);
            monitor_out("%02x %02x", m, b);
            monitor_out("\n");
        }
        at = static_cast<uint16_t>(at + 1);
        ++count;
    }
    monitor_out("to %04X (%04X bytes)\n", static_cast<uint16_t>(at - 1), count);
    if (differences) {
        monitor_out("%d byte(s) different\n", differences);
    }
    file_close();
}

// Copies one 256-byte sector between the disk in unit 8 and memory. A read without an address
// prints the sector as a dump instead.
void monitor_drive_block_rw(bool write, int track, int sector, MON_ADDR address)
{
    address = with_default_memspace(address);
    vdrive_t *vd = file_system_get_vdrive(8);
    if (vd == nullptr || vd->image == nullptr) {
        monitor_out("No disk attached\n");
        return;
    }
    uint8_t buf[256];
    int mem = mon_addr_is_valid(address) ? static_cast<int>(addr_memspace(address)) : 0;
    uint16_t at = addr_location(address);
    unsigned int t = static_cast<unsigned int>(track), s = static_cast<unsigned int>(sector);
    if (write) {
        for (int i = 0; i < 256; ++i) {
            // The cast lets the block wrap at the top of the address space: from $ff80 the second
            // half comes from $0000 on.
            buf[i] = mon_get_mem_val(mem, static_cast<uint16_t>(at + i));
        }
        // The signs are tested first, since a negative number converted to unsigned would reach
        // the drive code as a huge track or sector.
        if (track < 0 || sector < 0 || vdrive_write_sector(vd, buf, t, s) < 0) {
            monitor_out("Error writing track %d sector %d\n", track, sector);
            return;
        }
        monitor_out("Write data from address $%04x to track %d sector %d\n", at, track, sector);
        return;
    }
    if (track < 0 || sector < 0 || vdrive_read_sector(vd, buf, t, s) < 0) {
        monitor_out("Error reading track %d sector %d\n", track, sector);
        return;
    }
    if (mon_addr_is_valid(address)) {
        for (int i = 0; i < 256; ++i) {
            mon_set_mem_val(mem, static_cast<uint16_t>(at + i), buf[i]);
        }
        monitor_out("Read track %d sector %d into address $%04x\n", track, sector, at);
        return;
    }
    for (int row = 0; row < 16; ++row) {
        monitor_out(">%04x", row * 16);
        for (int i = 0; i < 16; ++i) {
            // An extra space before every fourth byte splits the row into groups; the number at
            // its start is the offset in the sector, 0000 to 00f0.
            if ((i & 3) == 0) {
                monitor_out(" ");
            }
            monitor_out(" %02x", buf[row * 16 + i]);
        }
        monitor_out("\n");
    }
}

void monitor_drive_command(const char *text)
{
    vdrive_t *vd = file_system_get_vdrive(8);
    if (vd == nullptr) {
        monitor_out("Drive %i not ready.\n", 8);
        return;
    }
    // The conversion to PETSCII works in place, so it needs a copy of the caller's text.
    char *pet = lib_strdup(text);
    charset_convert_string(pet, CONVERT_TO_PETSCII);
    vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(pet), static_cast<unsigned int>(std::strlen(pet)));
    lib_free(pet);
    // The status the command left on the command channel.
    std::string status;
    uint8_t b;
    // The limit ends the loop even if the command channel does not signal an end.
    for (int i = 0; i < 256; ++i) {
        int st = vdrive_iec_read(vd, &b, 15);
        if (st != VDRIVE_SERIAL_OK && st != VDRIVE_SERIAL_EOF) {
            break;
        }
        if (b != '\r') {
            status += static_cast<char>(charset_petscii_to_ascii(b, 0));
        }
        // Tested after the byte has been added, because the byte that comes with the end status
        // belongs to the message.
        if (st == VDRIVE_SERIAL_EOF) {
            break;
        }
    }
    if (!status.empty()) {
        monitor_out("%s\n", status.c_str());
    }
}

// A unit outside 8 to 11 is taken as 8. The image's directory is shown if one is attached, else
// the folder of a filesystem device.
void monitor_drive_list(int unit)
{
    if (unit < 8 || unit > 11) {
        unit = 8;
    }
    vdrive_t *vd = file_system_get_vdrive(static_cast<unsigned int>(unit));
    if (vd == nullptr || vd->image == nullptr) {
        if (monitor_drive_is_fsdevice(unit)) {
            const char *dir = monitor_drive_get_fsdevice_path(unit);
            // Without a configured folder the current directory of the host is listed.
            mon_show_dir(dir ? dir : ".");
        } else {
            monitor_out("Drive %i not ready.\n", unit);
        }
        return;
    }
    image_contents_t *contents = image_contents_read_vdrive(vd);
    if (contents == nullptr) {
        monitor_out("Drive %i not ready.\n", unit);
        return;
    }
    char *header = image_contents_header_to_string(contents, 0);
    monitor_out_petscii_upper(static_cast<int>(std::strlen(header)), "%s", header);
    monitor_out("\n");
    // The header and each line below are allocated strings that have to be freed here, apart from
    // contents itself.
    lib_free(header);
    if (contents->file_list == nullptr) {
        monitor_out("Empty image\n");
    }
    for (image_contents_file_list_t *e = contents->file_list; e; e = e->next) {
        char *line = image_contents_file_to_string(e, 0);
        monitor_out_petscii_upper(static_cast<int>(std::strlen(line)), "%s", line);
        monitor_out("\n");
        lib_free(line);
    }
    // A negative number means that the image gives no free block count, so the line is left out.
    if (contents->blocks_free >= 0) {
        monitor_out("%d blocks free.\n", contents->blocks_free);
    }
    image_contents_destroy(contents);
}

// Device 1 is the tape, 8 to 11 are disk units and 32 is the cartridge port.
void monitor_file_attach(const char *name, int device)
{
    int r;
    switch (device) {
    case 1: r = tape_image_attach(1, name); break;
    case 2: monitor_out("Unimplemented.\n"); return;
    case 8: case 9: case 10: case 11:
        r = file_system_attach_disk(static_cast<unsigned int>(device), 0, name);
        break;
    case 32:
        // The cartridge functions are optional hooks, so a null pointer is reported instead of
        // being called.
        if (monitor_cartridge_commands.cartridge_attach_image == nullptr) {
            monitor_out("Unsupported.\n");
            return;
        }
        r = monitor_cartridge_commands.cartridge_attach_image(0, name);
        break;
    default: monitor_out("Unknown device %i.\n", device); return;
    }
    if (r < 0) {
        monitor_out("Failed.\n");
    }
}

void monitor_file_detach(int device)
{
    switch (device) {
    case 1: tape_image_detach(1); break;
    case 2: monitor_out("Unimplemented.\n"); break;
    case 8: case 9: case 10: case 11: file_system_detach_disk(static_cast<unsigned int>(device), 0); break;
    case 32:
        if (monitor_cartridge_commands.cartridge_detach_image == nullptr) {
            monitor_out("Unsupported.\n");
        } else {
            monitor_cartridge_commands.cartridge_detach_image(-1);
        }
        break;
    default: monitor_out("Unknown device %i.\n", device); break;
    }
}

// Returns the result of the autostart call, negative if it was refused. The monitor is left just
// on success, so after a refusal the user stays at the prompt.
int monitor_file_autostart(const char *name, int file_index, bool run)
{
    monitor_out("auto%s %s #%d\n", run ? "starting" : "loading", name, file_index);
    int r = autostart_autodetect_opt_prgname(name, static_cast<unsigned int>(file_index), run ? 0 : 1);
    // A refused autostart leaves the machine stopped where it is, and no
    // later autostart comes back here on its behalf.
    if (r >= 0) {
        autostart_set_return_to_monitor(1);
        exit_mon = 1;
    }
    return r;
}
