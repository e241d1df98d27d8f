// The tapecart: memory, TCRT images, settings, the tape-port slots and the
// flash operations.
#include "storage/tape/tapecart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/core/crc32.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "storage/tape/tapecart_protocol.h"
#include "storage/tape/tapeport.h"

namespace {

// Keeps the flash, loader and load info of one tapecart in memory while the device is enabled, and
// moves them to and from a TCRT file. Enabling allocates that memory, starts the protocol and
// loads the named file. The flash, loader and load info functions then work on the same memory and
// mark it changed. Disabling, shutdown and a new file name write changes back before anything is
// replaced or freed. Without memory, the functions that touch the flash do nothing.
const uint8_t SIGNATURE[16] = {0x74, 0x61, 0x70, 0x65, 0x63, 0x61, 0x72, 0x74,
                               0x49, 0x6d, 0x61, 0x67, 0x65, 0x0d, 0x0a, 0x1a};

const uint8_t default_loader[TAPECART_LOADER_SIZE] = {
    0x6e, 0x11, 0xd0, 0x78, 0x18, 0xa0, 0x10, 0xa2, 0x00, 0x86, 0xc6, 0xa9, 0x27, 0x2e, 0xf3, 0x03,
    0x90, 0x02, 0x09, 0x08, 0x85, 0x01, 0xca, 0xea, 0xd0, 0xfc, 0x29, 0xdf, 0x85, 0x01, 0xca, 0xd0,
    0xfd, 0x88, 0xd0, 0xe7, 0xa9, 0x30, 0x85, 0x01, 0xa0, 0xfa, 0x20, 0xb2, 0x03, 0x99, 0xb0, 0xff,
    0xc8, 0xd0, 0xf7, 0x20, 0xb2, 0x03, 0x91, 0xae, 0xe6, 0xae, 0xd0, 0x02, 0xe6, 0xaf, 0xa5, 0xae,
    0xc5, 0xac, 0xd0, 0xef, 0xa6, 0xaf, 0xe4, 0xad, 0xd0, 0xe9, 0xa0, 0x37, 0x84, 0x01, 0x38, 0x2e,
    0x11, 0xd0, 0x86, 0x2e, 0x86, 0x30, 0x85, 0x2d, 0x85, 0x2f, 0x58, 0x20, 0x53, 0xe4, 0x6c, 0xaa,
    0x00, 0xa9, 0x10, 0x24, 0x01, 0xd0, 0xfc, 0xa2, 0x38, 0xa9, 0x27, 0x86, 0x01, 0x85, 0x00, 0xea,
    0xa5, 0x01, 0x29, 0x18, 0x4a, 0x4a, 0x45, 0x01, 0x4a, 0x29, 0x0f, 0xaa, 0xa5, 0x01, 0x29, 0x18,
    0x4a, 0x4a, 0x45, 0x01, 0x4a, 0x29, 0x0f, 0x1d, 0xe3, 0x03, 0xa2, 0x2f, 0x86, 0x00, 0xe8, 0x86,
    0x01, 0x60, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0,
    0xe0, 0xf0, 0xca, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static_assert(sizeof default_loader == TAPECART_LOADER_SIZE);

log_t tc_log = LOG_ERR;
tapecart_memory_t *memory = nullptr;
int enabled = 0;
char *tcrt_name = nullptr;  // the attached file, NULL when none
// The text of the setting, kept apart from tcrt_name: a file that fails to load on enabling clears
// tcrt_name, so nothing is written to it, but leaves this text as it was given.
char *tcrt_setting = nullptr;
int update_tcrt = 1;
int optimize_tcrt = 1;
int log_level = 0;
uint64_t page_program_cycles = 0, erase_64k_cycles = 0, erase_4k_cycles = 0;
// Directory search parameters of command $40.
uint32_t dir_base = 0;
// With zero entries until the parameters are set, an earlier lookup fails without reading the
// flash.
uint16_t dir_entries = 0;
uint8_t dir_name_len = 0, dir_data_len = 0;

uint16_t le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The first test catches addresses whose sum with the length would wrap in 32 bits: 0xFFFFFFFF + 2
// is 1 and would pass the second test alone. A range that ends exactly at the end of the flash is
// accepted.
bool beyond(uint32_t address, uint32_t length)
{
    return (address >> 16) >= 32 || address + length > TAPECART_FLASH_SIZE;
}

// Saves only when a file is attached, something changed and updating is switched on. After a
// failed save the changed flag stays set, so the next call tries again.
void write_back(void)
{
    if (tcrt_name != nullptr && memory != nullptr && memory->changed && update_tcrt) {
        if (tcrt_save(tcrt_name, memory)) {
            memory->changed = 0;
        } else {
            log_error(tc_log, "could not write TCRT file `%s'.", tcrt_name);
        }
    }
}

int tapecart_enable(int port, int value)
{
    (void)port;
    int on = value ? 1 : 0;
    if (on == enabled) {
        return 0;
    }
    if (on) {
        memory = static_cast<tapecart_memory_t *>(lib_calloc(1, sizeof(tapecart_memory_t)));
        memory->flash = static_cast<uint8_t *>(lib_malloc(TAPECART_FLASH_SIZE));
        // The memory starts out erased, which is what the device keeps when no file is named.
        tapecart_blank_memory(memory);
        tc_log = log_open("tapecart");
        uint64_t cps = machine_get_cycles_per_second();
        page_program_cycles = cps * 700 / 1000000;
        erase_64k_cycles = cps * 180 / 1000;
        erase_4k_cycles = cps * 60 / 1000;
        enabled = 1;
        tapecart_protocol_enable();
        if (tcrt_name != nullptr && tcrt_name[0] != '\0' && !tcrt_load(tcrt_name, memory)) {
            // a file that does not load is not the device's: it must never
            // be overwritten with a blank flash at exit
            log_error(tc_log, "could not load TCRT file `%s'; no file attached.", tcrt_name);
            lib_free(tcrt_name);
            tcrt_name = nullptr;
            // A failed load can leave part of the file's data in the flash, so the memory is
            // erased a second time.
            tapecart_blank_memory(memory);
        }
    } else {
        // The save needs the memory, so it comes before the memory is freed. The protocol is
        // stopped before that too, since the memory is reachable through tapecart_get_memory.
        write_back();
        tapecart_protocol_disable();
        tapeport_set_tape_sense(0, 0);
        lib_free(memory->flash);
        lib_free(memory);
        memory = nullptr;
        enabled = 0;
    }
    return 0;
}

// Only saves. The memory is freed in tapecart_resources_shutdown, which writes nothing back and so
// has to run after this.
void tapecart_shutdown(void)
{
    write_back();
}

int tapecart_snapshot_write(int, struct snapshot_s *, int)
{
    log_error(tc_log, "taking tapecart snapshot not implemented yet");
    return 0;
}

int tapecart_snapshot_read(int, struct snapshot_s *)
{
    log_error(tc_log, "restoring tapecart from snapshot not implemented yet");
    return 0;
}

int set_tcrt_filename(const char *name, void *)
{
    const char *n = name != nullptr ? name : "";
    // While the device is disabled the name is stored unchecked; the file is opened, and may be
    // rejected, on enabling.
    if (!enabled) {
        lib_free(tcrt_name);
        tcrt_name = n[0] != '\0' ? lib_strdup(n) : nullptr;
        lib_free(tcrt_setting);
        tcrt_setting = lib_strdup(n);
        return 0;
    }
    // Changes belong to the file attached so far, so they are saved before its name is dropped and
    // its data overwritten.
    write_back();
    lib_free(tcrt_name);
    tcrt_name = nullptr;
    if (n[0] != '\0') {
        if (!tcrt_load(n, memory)) {
            // The load may have filled part of the flash. No file is attached at this point, so
            // the blank memory cannot be written over the old file or the rejected one, and the
            // setting keeps its earlier text.
            tapecart_blank_memory(memory);
            return -1;
        }
        tcrt_name = lib_strdup(n);
    } else {
        tapecart_blank_memory(memory);
    }
    lib_free(tcrt_setting);
    tcrt_setting = lib_strdup(n);
    tapecart_set_mode(4);
    return 0;
}

// Serves both on/off settings: param points to the variable to set, as given in the last column of
// the resource table.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int set_log_level(int value, void *)
{
    log_level = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"TapecartUpdateTCRT", 1, RES_SHARING_FIXED, 0, &update_tcrt, set_flag, &update_tcrt},
    {"TapecartOptimizeTCRT", 1, RES_SHARING_FIXED, 0, &optimize_tcrt, set_flag, &optimize_tcrt},
    {"TapecartLogLevel", 0, RES_SHARING_LOCAL, 0, &log_level, set_log_level, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"TapecartTCRTFilename", "", RES_SHARING_LOCAL, nullptr, &tcrt_setting, set_tcrt_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-tcrt", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "TapecartTCRTFilename", nullptr,
     "<Name>", "Attach TCRT tapecart image", nullptr},
    {"-tapecartupdatetcrt", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "TapecartUpdateTCRT",
     (resource_value_t)1, nullptr, "Enable updating tapecart .tcrt image", nullptr},
    {"+tapecartupdatetcrt", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "TapecartUpdateTCRT",
     (resource_value_t)0, nullptr, "Disable updating tapecart .tcrt image", nullptr},
    {"-tapecartoptimizetcrt", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "TapecartOptimizeTCRT", (resource_value_t)1, nullptr, "Enable tapecart .tcrt image optimization on write",
     nullptr},
    {"+tapecartoptimizetcrt", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "TapecartOptimizeTCRT", (resource_value_t)0, nullptr,
     "Disable tapecart .tcrt image optimization on write", nullptr},
    {"-tapecartloglevel", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "TapecartLogLevel", nullptr,
     "<Loglevel>", "Set tapecart log verbosity", nullptr},
    CMDLINE_LIST_END};

// The device is offered on the first port only, which fits the single set of static state above.
const tapeport_device_t tapecart_device = {
    "tapecart", TAPEPORT_DEVICE_TYPE_STORAGE, TAPEPORT_MACHINE_ALL, TAPEPORT_PORT_1_MASK,
    tapecart_enable, nullptr, tapecart_shutdown, tapecart_set_motor, tapecart_toggle_write_bit,
    tapecart_set_sense_out, nullptr,
    tapecart_snapshot_write, tapecart_snapshot_read};

}  // namespace

int tapecart_resources_init(void)
{
    if (tapeport_device_register(TAPEPORT_DEVICE_TAPECART, &tapecart_device) < 0) {
        return -1;
    }
    if (resources_register_int(resources_int) < 0) {
        return -1;
    }
    return resources_register_string(resources_string);
}

int tapecart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Frees everything without saving; unsaved changes are lost unless tapecart_shutdown ran first.
void tapecart_resources_shutdown(void)
{
    lib_free(tcrt_name);
    tcrt_name = nullptr;
    lib_free(tcrt_setting);
    tcrt_setting = nullptr;
    if (memory != nullptr) {
        lib_free(memory->flash);
        lib_free(memory);
        memory = nullptr;
    }
    enabled = 0;
}

// 0xff is the erased state, the only one tapecart_flash_program can write to. Clearing the changed
// flag keeps a blank memory from being saved over a file.
void tapecart_blank_memory(tapecart_memory_t *tcmem)
{
    memset(tcmem->flash, 0xff, TAPECART_FLASH_SIZE);
    memset(tcmem->loader, 0xff, sizeof tcmem->loader);
    memset(tcmem->filename, 0xff, sizeof tcmem->filename);
    tcmem->data_offset = tcmem->data_length = tcmem->call_address = 0xffff;
    tcmem->changed = 0;
}

int tapecart_log_level(void)
{
    return log_level;
}

tapecart_memory_t *tapecart_get_memory(void)
{
    return memory;
}

// Checks the signature only. A file with an unknown version or a bad size passes here and still
// fails in tcrt_load.
int tcrt_probe(const char *filename)
{
    // A regular file only: the open of a FIFO would wait for a writer.
    FILE *f = util_fopen_regular(filename, "rb");
    if (f == nullptr) {
        return 0;
    }
    uint8_t sig[16];
    bool ok = fread(sig, 1, sizeof sig, f) == sizeof sig && memcmp(sig, SIGNATURE, 16) == 0;
    fclose(f);
    return ok ? 1 : 0;
}

// Returns 1 on success. The header fields are copied only after the flash data has been read in
// full, but a short read leaves the flash partly overwritten, so callers blank the memory on
// failure.
int tcrt_load(const char *filename, tapecart_memory_t *tcmem)
{
    FILE *f = fopen(filename, "rb");
    if (f == nullptr) {
        return 0;
    }
    uint8_t h[TCRT_HEADER_SIZE];
    int ok = 0;
    if (fread(h, 1, sizeof h, f) != sizeof h) {
        log_error(LOG_DEFAULT, "could not read TCRT header.");
    } else if (memcmp(h, SIGNATURE, 16) != 0) {
        log_error(LOG_DEFAULT, "TCRT header invalid.");
    } else if (h[16] != 1) {
        log_error(LOG_DEFAULT, "unknown TCRT version: %d", h[16]);
    } else {
        uint32_t n = (uint32_t)h[212] | ((uint32_t)h[213] << 8) | ((uint32_t)h[214] << 16) | ((uint32_t)h[215] << 24);
        // The size comes from the file and has to be checked before the read, as the flash buffer
        // holds no more than this.
        if (n > TAPECART_FLASH_SIZE) {
            log_error(LOG_DEFAULT, "invalid flash data size in TCRT header: %u", n);
        } else if (fread(tcmem->flash, 1, n, f) != n) {
            log_error(LOG_DEFAULT, "could not read data from TCRT file.");
        } else {
            // The file may leave out erased bytes at the end; they are restored here, and data of
            // an earlier image is cleared with them.
            memset(tcmem->flash + n, 0xff, TAPECART_FLASH_SIZE - n);
            // Bit 0 of byte 40 tells whether the file brings its own loader; if not, the built-in
            // one is used. The loader's 171 bytes start at 41 and end just before the size at 212.
            memcpy(tcmem->loader, (h[40] & 1) ? h + 41 : default_loader, TAPECART_LOADER_SIZE);
            memcpy(tcmem->filename, h + 24, TAPECART_FILENAME_SIZE);
            tcmem->data_offset = le16(h + 18);
            tcmem->data_length = le16(h + 20);
            tcmem->call_address = le16(h + 22);
            tcmem->changed = 0;
            ok = 1;
        }
    }
    fclose(f);
    return ok;
}

// Writes a temporary file and renames it over the target, so a failed save leaves the old file
// intact. Returns 1 on success and does not clear the changed flag; that is left to the callers.
int tcrt_save(const char *filename, const tapecart_memory_t *tcmem)
{
    uint32_t n = TAPECART_FLASH_SIZE;
    if (optimize_tcrt) {
        // Drops erased bytes at the end, which tcrt_load fills in again. If the last used byte is
        // at 0x1234, n becomes 0x1235; a fully erased flash gives 0 and a file of the header
        // alone.
        while (n > 0 && tcmem->flash[n - 1] == 0xff) {
            --n;
        }
    }
    uint8_t h[TCRT_HEADER_SIZE] = {};
    memcpy(h, SIGNATURE, 16);
    put16(h + 16, 1);
    put16(h + 18, tcmem->data_offset);
    put16(h + 20, tcmem->data_length);
    put16(h + 22, tcmem->call_address);
    memcpy(h + 24, tcmem->filename, TAPECART_FILENAME_SIZE);
    // The loader in memory is stored even if it was the built-in one, so a saved file always
    // carries its own.
    h[40] = 1;
    memcpy(h + 41, tcmem->loader, TAPECART_LOADER_SIZE);
    for (int i = 0; i < 4; ++i) {
        h[212 + i] = (uint8_t)(n >> (8 * i));
    }
    // The temporary file sits in the target's directory, since rename cannot cross file systems.
    // mkstemp replaces the X characters in place, so tmp then holds the real name.
    std::string tmp = std::string(filename) + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        return 0;
    }
    bool ok = write(fd, h, sizeof h) == (ssize_t)sizeof h
              && (n == 0 || write(fd, tcmem->flash, n) == (ssize_t)n);
    // mkstemp creates the file readable by its owner only. The calls stand left of the && so that
    // they run even after a failed write, and the descriptor is closed in any case.
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), filename) != 0) {
        unlink(tmp.c_str());
        return 0;
    }
    return 1;
}

// Saves on request, whether or not anything changed and even with updating switched off. Returns
// -1 if no file is attached, the device is disabled or the save fails.
int tapecart_flush_tcrt(void)
{
    if (tcrt_name == nullptr || !enabled || memory == nullptr) {
        return -1;
    }
    if (!tcrt_save(tcrt_name, memory)) {
        return -1;
    }
    memory->changed = 0;
    return 0;
}

// A range past the end is not refused but moved to address 0 with its length unchanged, so callers
// have to go on with the returned address.
uint32_t tapecart_flash_read_address(uint32_t address, uint16_t length)
{
    if (beyond(address, length)) {
        log_message(tc_log, "read attempt beyond end of flash memory: address 0x%X length 0x%04x", address,
                    length);
        address = 0;
    }
    if (log_level >= 2) {
        log_message(tc_log, "reading %u byte from flash address 0x%X", length, address);
    }
    return address;
}

// Applies the same move to address 0 as the read version. A length of 0 is only warned about.
uint32_t tapecart_flash_write_address(uint32_t address, uint16_t length)
{
    if (beyond(address, length)) {
        log_message(tc_log, "write attempt beyond end of flash memory: address 0x%X length 0x%04x", address,
                    length);
        address = 0;
    }
    if (log_level >= 2) {
        log_message(tc_log, "writing %u byte to flash address 0x%X", length, address);
    }
    if (length == 0) {
        log_warning(tc_log, "WARNING: attempted to do 1-bit-receive with length 0");
    }
    return address;
}

// Fills erased cells only; a cell holding anything but 0xff keeps its value until it is erased.
// The work is split at 256-byte pages so that each page logs at most one such conflict. For
// address 0x12F0 and length 0x30 the chunks are 0x10 bytes up to 0x12FF, then 0x20 from 0x1300.
void tapecart_flash_program(uint32_t address, const uint8_t *data, uint16_t length)
{
    if (memory == nullptr) {
        return;
    }
    uint32_t done = 0;
    while (done < length) {
        uint32_t at = address + done;
        uint32_t chunk = 256 - (at & 0xff);
        if (chunk > length - done) {
            chunk = length - done;
        }
        bool reported = false;
        for (uint32_t i = 0; i < chunk; ++i) {
            // An address past the end wraps round to the start of the flash.
            uint8_t &cell = memory->flash[(at + i) % TAPECART_FLASH_SIZE];
            if (cell == 0xff) {
                cell = data[done + i];
                memory->changed = 1;
            } else if (log_level >= 1 && !reported) {
                log_message(tc_log, "detected write to non-erased address at 0x%X", at + i);
                reported = true;
            }
        }
        done += chunk;
    }
}

// Checks the range first, so data that would run past the end is programmed from address 0
// instead.
void tapecart_flash_write(uint32_t address, const uint8_t *data, uint16_t length)
{
    if (memory != nullptr) {
        tapecart_flash_program(tapecart_flash_write_address(address, length), data, length);
    }
}

// Erases the whole 64 KiB block that holds the address: 0x12345 clears 0x10000 to 0x1FFFF. Unlike
// reads and writes, an address past the end is ignored, not moved to 0.
void tapecart_flash_erase_64k(uint32_t address)
{
    if (memory == nullptr) {
        return;
    }
    uint32_t top = address >> 16;
    if (top >= 32) {
        log_message(tc_log, "erase attempt beyond end of flash memory: address 0x%X", address);
        return;
    }
    if (log_level >= 2) {
        log_message(tc_log, "erasing 64KiB starting at flash address 0x%X", top << 16);
    }
    memset(memory->flash + (top << 16), 0xff, 0x10000);
    memory->changed = 1;
}

void tapecart_flash_erase_4k(uint32_t address)
{
    if (memory == nullptr) {
        return;
    }
    if ((address >> 16) >= 32) {
        log_message(tc_log, "erase attempt beyond end of flash memory: address 0x%X", address);
        return;
    }
    // The mask rounds down to a 4 KiB boundary, so 0x12345 erases 0x12000 to 0x12FFF.
    uint32_t start = address & 0x1ff000;
    if (log_level >= 2) {
        log_message(tc_log, "erasing %d bytes starting at flash address 0x%X", 4096, start);
    }
    memset(memory->flash + start, 0xff, 4096);
    memory->changed = 1;
}

uint32_t tapecart_flash_crc32(uint32_t address, uint32_t length)
{
    if (memory == nullptr) {
        return 0;
    }
    if (beyond(address, length)) {
        log_message(tc_log, "CRC32 attempt beyond end of flash memory: address 0x%X length 0x%X", address, length);
        // A range past the end still gets an answer: the checksum of the single byte at address 0.
        address = 0;
        length = 1;
    }
    if (log_level >= 2) {
        log_message(tc_log, "calculating CRC from flash address 0x%X length %u", address, length);
    }
    return length == 0 ? 0 : crc32_buf(memory->flash + address, length);
}

void tapecart_write_loader(const uint8_t *loader)
{
    if (memory != nullptr) {
        memcpy(memory->loader, loader, TAPECART_LOADER_SIZE);
        memory->changed = 1;
    }
}

// Expects three little-endian words, data offset, data length and call address, followed by the
// file name, so info has to hold 6 + TAPECART_FILENAME_SIZE bytes.
void tapecart_write_loadinfo(const uint8_t *info)
{
    if (memory == nullptr) {
        return;
    }
    memory->data_offset = le16(info);
    memory->data_length = le16(info + 2);
    memory->call_address = le16(info + 4);
    memcpy(memory->filename, info + 6, TAPECART_FILENAME_SIZE);
    memory->changed = 1;
    if (log_level >= 2) {
        log_message(tc_log, "write_loadinfo data address 0x%04x data length %d call_address 0x%04x (filename omitted)",
                    memory->data_offset, memory->data_length, memory->call_address);
    }
}

// Takes seven bytes: a 24-bit base, a 16-bit entry count, the name length and the data length.
// They stay in force for later calls of tapecart_dir_lookup.
void tapecart_dir_setparams(const uint8_t *params)
{
    dir_base = (uint32_t)params[0] | ((uint32_t)params[1] << 8) | ((uint32_t)params[2] << 16);
    dir_entries = le16(params + 3);
    dir_name_len = params[5] > 16 ? 16 : params[5];
    dir_data_len = params[6];
    uint32_t entry = (uint32_t)dir_name_len + dir_data_len;
    // The product cannot overflow: at most 65535 entries of 16 + 255 bytes make 17759985. A table
    // that does not fit is cut to one entry at address 0.
    if ((dir_base >> 16) >= 32 || dir_base + (uint32_t)dir_entries * entry > TAPECART_FLASH_SIZE) {
        log_message(tc_log, "directory search would fall off end of flash: base 0x%X namelen %u datalen %u",
                    dir_base, dir_name_len, dir_data_len);
        dir_base = 0;
        dir_entries = 1;
    }
    if (log_level >= 2) {
        log_message(tc_log, "dir_setparams base 0x%X entries %u name length %u data length %u", dir_base,
                    dir_entries, dir_name_len, dir_data_len);
    }
}

// Compares the name with each entry in turn; an entry is the name followed directly by its data. A
// match replies with 0 and the data, a miss with 1 alone, and the return value is the reply's
// length. With a name length of 16 and a data length of 8, a match at n = 2 lies at base + 48,
// replies 9 bytes and reports 3 entries examined. A name length of 0 matches the first entry.
size_t tapecart_dir_lookup(const uint8_t *name, uint8_t *reply, size_t reply_size, uint32_t *examined)
{
    uint32_t entry = (uint32_t)dir_name_len + dir_data_len;
    uint32_t n = 0;
    for (; memory != nullptr && n < dir_entries; ++n) {
        const uint8_t *e = memory->flash + dir_base + n * entry;
        // Stops before an entry that would reach past the flash, ahead of the compare that would
        // read it.
        if (dir_base + (n + 1) * entry > TAPECART_FLASH_SIZE) {
            break;
        }
        if (memcmp(e, name, dir_name_len) == 0) {
            if (examined != nullptr) {
                *examined = n + 1;
            }
            if (log_level >= 2) {
                log_message(tc_log, "successful dir lookup at entry %u", n);
            }
            size_t len = 1 + (size_t)dir_data_len;
            // A reply too long for the buffer is cut short. The buffer needs room for at least the
            // status byte, which is written on a miss as well.
            if (len > reply_size) {
                len = reply_size;
            }
            reply[0] = 0;
            memcpy(reply + 1, e + dir_name_len, len - 1);
            return len;
        }
    }
    if (examined != nullptr) {
        *examined = n;
    }
    if (log_level >= 2) {
        log_message(tc_log, "failed dir lookup");
    }
    reply[0] = 1;
    return 1;
}
