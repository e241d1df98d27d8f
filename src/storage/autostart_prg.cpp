// Program-file autostart: a raw PRG or a P00 file, copied into RAM after the
// reset (RAM injection). The other two ways (the filesystem device and the
// generated disk image) go through the drive side.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/mem.h"
#include "framework/event.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/network.h"
#include "storage/autostart.h"
#include "storage/autostart_internal.h"

namespace {

// Loads a program file into memory and later copies it into the emulated RAM. autostart_prg reads
// and checks the file, parks the result in `injected` and starts the autostart sequence;
// autostart_prg_inject then writes the parked bytes, sets the BASIC text range and frees them. The
// file is thus read before the injection, which needs no file access. autostart_prg_read shares
// the same loader but hands the bytes straight to its caller.
struct Program {
    uint16_t load_address = 0;
    std::vector<uint8_t> data;
};

// Owned here, and null when nothing is waiting. It is replaced by a newer autostart and freed once
// injected.
Program *injected = nullptr;

// Reads a raw PRG or a P00 (26-byte header "C64File"); false when it is neither.
bool load_program(const char *path, Program &out, log_t log)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        log_error(log, "Cannot open `%s'.", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    // Stops soon after more bytes than a full 64 KiB plus the header, so a huge file is not read
    // whole; what was read is then rejected by the size test.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= 0x10000 + 26) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    fclose(f);
    size_t at = 0;
    // Eight bytes are compared, so the zero that ends the string must be in the file too.
    if (bytes.size() >= 26 && memcmp(bytes.data(), "C64File", 8) == 0) {
        at = 26;
    }
    if (bytes.size() < at + 2) {
        log_error(log, "Cannot read start address from '%s'", path);
        return false;
    }
    // Low byte first: $01 $08 gives $0801.
    out.load_address = (uint16_t)(bytes[at] | (bytes[at + 1] << 8));
    size_t size = bytes.size() - at - 2;
    // The last byte must fit below $10000: from $0801 up to $f7ff bytes are accepted. A program
    // without data skips the test, since size - 1 would wrap.
    if (size > 0 && (uint32_t)out.load_address + size - 1 > 0xffff) {
        log_error(log, "Invalid size of '%s': %u", path, (unsigned int)size);
        return false;
    }
    out.data.assign(bytes.begin() + (long)(at + 2), bytes.end());
    return true;
}

}  // namespace

// The outputs are written on success alone; on -1 they keep their old values.
int autostart_prg_read(const char *path, uint16_t *load_address, std::vector<uint8_t> *data)
{
    Program p;
    if (!load_program(path, p, autostart_log_channel())) {
        return -1;
    }
    *load_address = p.load_address;
    *data = std::move(p.data);
    return 0;
}

void autostart_free_injected(void)
{
    delete injected;
    injected = nullptr;
}

int autostart_prg(const char *file_name, unsigned int runmode)
{
    log_t log = autostart_log_channel();
    if (network_connected() || event_playback_active() || file_name == nullptr) {
        return -1;
    }
    Program program;
    // Comes before the device settings are saved, so a bad file changes nothing.
    if (!load_program(file_name, program, log)) {
        return -1;
    }
    autostart_save_device_settings(8);
    int mode = autostart_prg_mode();
    switch (mode) {
        case AUTOSTART_PRG_MODE_INJECT:
            log_message(log, "Loading PRG file `%s' with direct RAM injection.", file_name);
            autostart_free_injected();
            // Must be in place before autostart_start, as the injection takes its data from here.
            injected = new Program(std::move(program));
            autostart_kind = 3;
            autostart_start(nullptr, AUTOSTART_INJECT, (int)runmode);
            return 0;
        case AUTOSTART_PRG_MODE_VFS:
            log_message(log, "Loading PRG file `%s' with virtual FS on unit #%d:%d.", file_name, 8, 0);
            log_error(log, "Failed to get vdrive reference for unit #%d:%d.", 8, 0);
            return -1;
        case AUTOSTART_PRG_MODE_DISK:
            log_message(log, "Loading PRG file `%s' with autostart disk image.", file_name);
            log_error(log, "Error creating autostart disk image: %s", autostart_prg_disk_image());
            return -1;
        default:
            log_error(log, "Invalid PRG autostart mode: %d", mode);
            return -1;
    }
}

int autostart_prg_inject(void)
{
    log_t log = autostart_log_channel();
    if (injected == nullptr) {
        log_error(log, "Nothing to inject!");
        return -1;
    }
    // $2b/$2c is the C64's zero-page pointer to the start of BASIC text, low byte first.
    uint16_t basic_start = (uint16_t)(mem_ram[0x2b] | (mem_ram[0x2c] << 8));
    uint16_t load = autostart_basic_load() ? basic_start : injected->load_address;
    log_message(log, "Injecting program data at $%04x (size $%04x)", load, (unsigned int)injected->data.size());
    for (size_t i = 0; i < injected->data.size(); ++i) {
        // With a BASIC load the address is not the one load_program checked, so the sum is cut to
        // 16 bits and runs on from $0000 after $ffff.
        mem_inject((uint32_t)(uint16_t)(load + i), injected->data[i]);
    }
    // One past the last byte: 10 bytes at $0801 end at $080b.
    uint16_t end = (uint16_t)(load + injected->data.size());
    mem_set_basic_text(basic_start, end);
    // The data serves once; a second call finds nothing and returns -1.
    autostart_free_injected();
    return 0;
}
