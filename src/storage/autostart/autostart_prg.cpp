// Program-file autostart: a raw PRG or a P00 file, served from its folder by
// the filesystem device on unit 8, copied into RAM after the reset (RAM
// injection), or written into a freshly formatted disk image on unit 8.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/memory/mem.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/autostart/autostart_internal.h"
#include "storage/disk/diskimage.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrive_internal_image.h"

namespace {

// The data excludes both the P00 header and the two address bytes, so data[0] belongs at
// load_address.
struct Program {
    uint16_t load_address = 0;
    std::vector<uint8_t> data;
    std::string cbm_name;  // PETSCII: the P00's name, or the host file's
};

// Owned here from autostart_prg until autostart_prg_inject has copied it into RAM; null means
// nothing is waiting.
Program *injected = nullptr;

// Reads a raw PRG or a P00 (26-byte header "C64File"); false when it is neither.
bool load_program(const char *path, Program &out, log_t log)
{
    // A regular file only: a FIFO would hold the open, a device the reads.
    FILE *f = util_fopen_regular(path, "rb");
    if (f == nullptr) {
        log_error(log, "Cannot open `%s'.", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    size_t total = 0;  // the whole file, for the size a refusal names
    // The loop runs to the end of the file so that total is exact, but stops storing once more
    // than 65562 bytes are held. With full 4096-byte blocks that is 69632 bytes, which is still
    // enough for the size check below to refuse the file.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        total += n;
        if (bytes.size() <= 0x10000 + 26) {
            bytes.insert(bytes.end(), buf, buf + n);
        }
    }
    fclose(f);
    size_t at = 0;
    // Eight bytes are compared for a seven-letter word, so the terminating zero must match too.
    if (bytes.size() >= 26 && memcmp(bytes.data(), "C64File", 8) == 0) {
        at = 26;
        // The name field is 16 bytes at offset 8 and may fill them without a zero, hence the
        // bounded length. It is already PETSCII and needs no conversion.
        out.cbm_name.assign(reinterpret_cast<const char *>(bytes.data() + 8), strnlen((const char *)bytes.data() + 8, 16));
    } else {
        // A raw PRG carries no name, so the host file name stands in, extension included;
        // name_without_prg removes that where a disk name is needed.
        char *dir = nullptr, *base = nullptr;
        util_fname_split(path, &dir, &base);
        char *petscii = charset_convert_string_new(base != nullptr ? base : "", CONVERT_TO_PETSCII);
        out.cbm_name = petscii != nullptr ? petscii : "";
        lib_free(petscii);
        lib_free(dir);
        lib_free(base);
    }
    // Only the address itself is required: a file that ends right after it is accepted with empty
    // data.
    if (bytes.size() < at + 2) {
        log_error(log, "Cannot read start address from '%s'", path);
        return false;
    }
    // Low byte first: the bytes 01 08 give $0801.
    out.load_address = (uint16_t)(bytes[at] | (bytes[at + 1] << 8));
    size_t size = bytes.size() - at - 2;
    // The last byte may sit exactly at $FFFF: from $0801, 63487 bytes fit and 63488 do not. The
    // test for size 0 is needed because the minus one would wrap round for an empty program at
    // address 0.
    if (size > 0 && (uint32_t)out.load_address + size - 1 > 0xffff) {
        log_error(log, "Invalid size of '%s': %u", path, (unsigned int)(total - at - 2));
        return false;
    }
    out.data.assign(bytes.begin() + (long)(at + 2), bytes.end());
    return true;
}

}  // namespace

// The outputs are written only on success, and the program's name is dropped.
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
    // Clearing the pointer allows repeated calls and lets autostart_prg_inject see that nothing is
    // left.
    injected = nullptr;
}

namespace {

// The name on the disk: cut before a trailing ".PRG" (any case).
std::string name_without_prg(const std::string &name)
{
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char &c : tail) {
            // Only the copied tail is folded. Dropping the top bit turns $C1-$DA into $41-$5A, and
            // the next step does the same for $61-$7A, so all three letter ranges compare equal:
            // "." $D0 $D2 $C7 reads as ".PRG". The bytes of the returned name are never altered.
            c = (char)(c & 0x7f);
            c = (char)((c >= 'a' && c <= 'z') ? c - 32 : c);
        }
        if (tail == ".PRG") {
            return name.substr(0, name.size() - 4);
        }
    }
    return name;
}

// Gives -1 for a drive type that is not in the table, and with_disk_image then refuses to create
// an image.
int image_type_for_drive(int drive_type)
{
    static const struct {
        int image;
        int drives[6];
    } table[] = {{DISK_IMAGE_TYPE_D64, {1540, 1541, 1542, 1551, 1570, 2031}},
                 {DISK_IMAGE_TYPE_D71, {1571, 1573}},
                 {DISK_IMAGE_TYPE_D81, {1581, 2000, 4000}},
                 {DISK_IMAGE_TYPE_D67, {2040, 3040, 4040}},
                 {DISK_IMAGE_TYPE_D80, {8050}},
                 {DISK_IMAGE_TYPE_D82, {8250, 1001}}};
    for (const auto &row : table) {
        for (int d : row.drives) {
            // Rows with fewer than six drives are filled up with zeros, which must not match a
            // drive type of 0.
            if (d != 0 && d == drive_type) {
                return row.image;
            }
        }
    }
    return -1;
}

// Writes the program as the only file of a new image at image_path on
// unit:drive. 0, or -1 (logged).
int with_disk_image(unsigned int unit, unsigned int drive, const Program &program, const char *image_path,
                    log_t log)
{
    if (unit < 8) {
        return -1;
    }
    // Drive index 0 is unit 8, the unit start_with_disk_image passes.
    int type = image_type_for_drive(drive_get_type(0));
    if (type < 0) {
        log_error(log, "No idea what disk image format to use.");
        return -1;
    }
    if (vdrive_internal_create_format_disk_image(image_path, "AUTOSTART", (unsigned int)type) < 0) {
        // Saved at once, since the logging call may change errno before the message box uses it.
        int err = errno;
        log_error(log, "Error creating autostart disk image: %s", image_path);
        ui_error("Error creating autostart disk image '%s'.\n(%d: %s)\n\nMake sure the directory exists and is "
                 "writable.",
                 image_path, err, strerror(err));
        return -1;
    }
    if (file_system_attach_disk(unit, drive == 1 ? 1 : 0, image_path) < 0) {
        log_error(log, "Could not attach disk image: %s", image_path);
        return -1;
    }
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive == nullptr) {
        return -1;
    }
    // Disk names hold at most 16 characters. Secondary address 1, used by the open, write and
    // close below, is the one the KERNAL uses for SAVE.
    std::string name = name_without_prg(program.cbm_name).substr(0, 16);
    if (vdrive_iec_open(vdrive, reinterpret_cast<const uint8_t *>(name.data()), (unsigned int)name.size(), 1,
                        nullptr) != 0) {
        log_error(log, "Could not open file");
        return -1;
    }
    int result = 0;
    // The address goes back in front of the data, low byte first, because a LOAD from disk expects
    // it there.
    std::vector<uint8_t> bytes{(uint8_t)(program.load_address & 0xff), (uint8_t)(program.load_address >> 8)};
    bytes.insert(bytes.end(), program.data.begin(), program.data.end());
    for (uint8_t b : bytes) {
        if (vdrive_iec_write(vdrive, b, 1) != 0) {
            log_error(log, "Could not write file");
            result = -1;
            break;
        }
    }
    // The close is done even after a failed write, so the channel does not stay open; either
    // failure makes the result -1.
    if (vdrive_iec_close(vdrive, 1) != 0) {
        log_error(log, "Could not close file");
        result = -1;
    }
    return result;
}

// Serves the program's folder on unit:drive through the filesystem device.
int with_virtual_fs(unsigned int unit, unsigned int drive, const char *path, log_t log)
{
    if (unit < 8) {
        return -1;
    }
    char *dir = nullptr, *base = nullptr;
    util_fname_split(path, &dir, &base);
    std::string directory = dir != nullptr && dir[0] != '\0' ? dir : ".";
    lib_free(dir);
    lib_free(base);
    if (archdep_path_is_relative(directory.c_str())) {
        char *cwd = archdep_current_dir();
        if (cwd != nullptr) {
            directory = directory == "." ? std::string(cwd) : std::string(cwd) + "/" + directory;
        }
        lib_free(cwd);
    }
    resources_set_int_sprintf("FSDevice%uConvertP00", 1, unit);
    file_system_detach_disk(unit, drive == 1 ? 1 : 0);
    resources_set_int_sprintf("FileSystemDevice%u", 1, unit);
    fsdevice_set_directory(directory.c_str(), unit);
    log_message(log, "using virtual filesystem on: %s.", directory.c_str());
    return 0;
}

void prepare_virtual_fs(unsigned int unit, log_t log)
{
    if (autostart_handle_tde() && autostart_captured_tde() > 0) {
        resources_set_int_sprintf("Drive%uTrueEmulation", 0, unit);
    }
    // A true drive on the unit answers the bus in place of the filesystem
    // device, so the program cannot be found; say so whatever the handling
    // switch is.
    if (autostart_unit_int("Drive%uTrueEmulation", unit) != 0 && autostart_unit_int("Drive%uType", unit) != 0) {
        log_error(log, "True drive emulation is still enabled.");
    }
    resources_set_int_sprintf("TrapDevice%u", 1, unit);
    // As the set above is not tested, the value is read back; traps that stay off are logged and
    // do not stop the start.
    if (autostart_unit_int("TrapDevice%u", unit) == 0) {
        log_error(log, "Virtual device traps are not enabled.");
    }
    // Set before start_with_virtual_fs shortens the program name, so that the typed name follows
    // the same length rule as the device.
    resources_set_int("FSDeviceLongNames", 0);
}

int start_with_disk_image(const char *file_name, Program &program, unsigned int runmode, log_t log)
{
    log_message(log, "Loading PRG file `%s' with autostart disk image.", file_name);
    autostart_prepare_disk_traps(8, 0);
    std::string image = autostart_prg_disk_image();
    char *dir = nullptr, *base = nullptr;
    util_fname_split(image.c_str(), &dir, &base);
    // Only an image path with a real folder part needs folders created, and these are open to the
    // owner alone.
    if (dir != nullptr && dir[0] != '\0' && strcmp(dir, ".") != 0) {
        archdep_mkdir_recursive(dir, 0700);
    }
    lib_free(dir);
    lib_free(base);
    if (with_disk_image(8, 0, program, image.c_str(), log) < 0) {
        return -1;
    }
    std::string name = name_without_prg(program.cbm_name);
    // with_disk_image stores just the first 16 characters, so a name of 18 or more is replaced by
    // "*", which finds the program because it is the only file on the disk.
    if (name.size() > 17) {
        name = "*";
    }
    // The same order as for an ordinary disk image: emulation back on first, then the reset, with
    // index 0 for unit 8.
    if (autostart_captured_tde() > 0 && autostart_unit_int("Drive%uTrueEmulation", 8) == 0) {
        log_message(log, "Turning TDE on to allow drive reset");
        resources_set_int_sprintf("Drive%uTrueEmulation", 1, 8);
    }
    if (autostart_unit_int("Drive%uTrueEmulation", 8) != 0) {
        log_message(log, "Resetting drive %d", 8);
        drive_cpu_trigger_reset(0);
    }
    autostart_kind = 2;
    autostart_start(name.c_str(), AUTOSTART_HASDISK, (int)runmode);
    return 0;
}

// The bytes parsed by autostart_prg serve only as a check on this path; the typed LOAD reads the
// file again through the filesystem device.
int start_with_virtual_fs(const char *file_name, unsigned int runmode, log_t log)
{
    log_message(log, "Loading PRG file `%s' with virtual FS on unit #%d:%d.", file_name, 8, 0);
    prepare_virtual_fs(8, log);
    if (with_virtual_fs(8, 0, file_name, log) < 0) {
        return -1;
    }
    if (file_system_get_vdrive(8) == nullptr) {
        log_error(log, "Failed to get vdrive reference for unit #%d:%d.", 8, 0);
        return -1;
    }
    char *dir = nullptr, *base = nullptr;
    util_fname_split(file_name, &dir, &base);
    std::string host = base != nullptr ? base : "";
    lib_free(dir);
    lib_free(base);
    // The typed name has to match what the device offers, so the host name is shortened by the
    // device's own rule before conversion to PETSCII.
    char *petscii = charset_convert_string_new(fsdevice_limit_namelength(8, host).c_str(), CONVERT_TO_PETSCII);
    std::string name = petscii != nullptr ? petscii : "";
    lib_free(petscii);
    autostart_kind = 1;
    // Set by hand because this path does not go through autostart_prepare_disk_traps.
    autostart_unit = 8;
    autostart_drive = 0;
    autostart_start(name.c_str(), AUTOSTART_HASDISK, (int)runmode);
    return 0;
}

}  // namespace

// The file is parsed before the device settings are saved, so one that is no program returns -1
// with nothing changed. The mode then picks one of three ways to deliver it.
int autostart_prg(const char *file_name, unsigned int runmode)
{
    log_t log = autostart_log_channel();
    if (autostart_session_forbids() || file_name == nullptr) {
        return -1;
    }
    Program program;
    if (!load_program(file_name, program, log)) {
        return -1;
    }
    autostart_save_device_settings(8);
    int mode = autostart_prg_mode();
    switch (mode) {
        case AUTOSTART_PRG_MODE_INJECT:
            log_message(log, "Loading PRG file `%s' with direct RAM injection.", file_name);
            // An earlier injection that was never carried out may still be waiting and would leak
            // when the pointer is replaced.
            autostart_free_injected();
            injected = new Program(std::move(program));
            autostart_kind = 3;
            autostart_start(nullptr, AUTOSTART_INJECT, (int)runmode);
            return 0;
        case AUTOSTART_PRG_MODE_VFS:
            return start_with_virtual_fs(file_name, runmode, log);
        case AUTOSTART_PRG_MODE_DISK:
            return start_with_disk_image(file_name, program, runmode, log);
        default:
            log_error(log, "Invalid PRG autostart mode: %d", mode);
            return -1;
    }
}

// Called by the state machine in state 11. The program is used up, so a second call without a new
// autostart_prg fails.
int autostart_prg_inject(void)
{
    log_t log = autostart_log_channel();
    if (injected == nullptr) {
        log_error(log, "Nothing to inject!");
        return -1;
    }
    uint16_t basic_start = 0;
    mem_get_basic_text(&basic_start, nullptr);
    // With the BASIC load setting on, the file's own address is ignored: a program saved for $1000
    // goes to the start of BASIC text instead.
    uint16_t load = autostart_basic_load() ? basic_start : injected->load_address;
    log_message(log, "Injecting program data at $%04x (size $%04x)", load, (unsigned int)injected->data.size());
    for (size_t i = 0; i < injected->data.size(); ++i) {
        // The size check was made for the file's own address, so a program moved elsewhere may
        // pass $FFFF; the 16-bit cast makes it continue at $0000.
        mem_inject((uint32_t)(uint16_t)(load + i), injected->data[i]);
    }
    // One past the last byte, as after a LOAD: $0100 bytes at $0801 give $0901. BASIC needs this
    // end to know where the program stops and its variables may begin.
    uint16_t end = (uint16_t)(load + injected->data.size());
    mem_set_basic_text(basic_start, end);
    autostart_free_injected();
    return 0;
}
