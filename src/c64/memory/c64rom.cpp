// Loading the KERNAL, BASIC and character ROM images, recognising the KERNAL
// revision and keeping the KERNAL trap image in step.
#include "c64/memory/c64rom.h"

#include <array>
#include <cstring>
#include <string>

#include "c64/memory/c64rom_internal.h"
#include "c64/memory/mem.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/sha1.h"
#include "framework/files/sysfile.h"

// Reads each ROM file through a scratch buffer into a global array and serves bytes from those
// arrays by C64 address. Until mem_load raises roms_loaded, the three loaders return 0 without
// touching a file; mem_load then takes the names from the settings and loads KERNAL, BASIC and
// character ROM in that order. A KERNAL load saves and clears the trap settings, replaces and
// hashes the image, reports its revision to "KernalRev", renews the trap image and puts the trap
// settings back. The setters of the name settings use the same loaders for later changes.
log_t c64mem_log = LOG_DEFAULT;

namespace {

constexpr int KERNAL_SIZE = 0x2000;
constexpr int BASIC_SIZE = 0x2000;
constexpr int CHARGEN_SIZE = 0x1000;
constexpr unsigned int BASIC_SUM = 0x3d56;

// Raised at the start of mem_load and not lowered again, so it tells that loading has begun, not
// that it succeeded.
bool roms_loaded = false;

struct known_kernal_t {
    uint8_t id;
    uint16_t sum;
    const char *sha1;
    int revision;
};

// A revision listed here also needs an entry in kernal_files, or the "KernalRev" setter refuses it
// when the loader reports it.
const known_kernal_t known_kernals[] = {
    {0xaa, 0xd4fd, "87cc04d61fc748b82df09856847bb5c2754a2033", C64_KERNAL_REV1},
    {0x00, 0xc70b, "0e2e4ee3f2d41f00bed72f9ab588b83e306fdb13", C64_KERNAL_REV2},
    {0x03, 0xc70a, "1d503e56df85a62fee696e7618dc5b4e781df1bb", C64_KERNAL_REV3},
    {0x00, 0xd183, "4ff0f11e80f4b57430d8f0c3799ed0f0e0f4565d", C64_KERNAL_JAP},
    {0x43, 0xc70b, "aa136e91ecf3c5ac64f696b3dbcbfc5ba0871c98", C64_KERNAL_SX64},
    {0x03, 0xb5ca, "3ad6cc1837c679a11f551ad1cf1a32dd84ace719", C64_KERNAL_GS64},
    {0x64, 0xc210, "6c4fa9465f6091b174df27dfe679499df447503c", C64_KERNAL_4064},
};

// Keeps the low 16 bits of the byte sum. The sum cannot overflow for an 8K image: 8192 bytes of
// $FF give $1FE000, returned as $E000.
uint16_t sum16(const uint8_t *data, size_t len)
{
    unsigned int sum = 0;
    for (size_t i = 0; i < len; ++i) {
        sum += data[i];
    }
    return (uint16_t)sum;
}

// Looks the file up a second time to tell a missing file from one that was found but did not load;
// only the missing one is logged here.
void log_not_found(const char *name)
{
    char *path = nullptr;
    if (sysfile_locate(name, "C64", &path) < 0) {
        log_error(c64mem_log, "ROM file `%s' not found; searched `%s' (machine directory `C64').",
                  name, sysfile_get_path());
    }
    lib_free(path);
}

// Loads a whole image into a scratch buffer first, so that a short or missing
// file never leaves a half-filled ROM behind.
template <size_t N>
int load_image(const char *name, uint8_t (&dest)[N])
{
    // An empty name fails without a message of its own; the calling loader logs the error.
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    std::array<uint8_t, N> scratch{};
    if (sysfile_load(name, "C64", scratch.data(), (int)N, (int)N) < 0) {
        log_not_found(name);
        return -1;
    }
    std::memcpy(dest, scratch.data(), N);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Trap settings.

unsigned int c64rom_trap_mask_get(void)
{
    // A setting that cannot be read counts as off. With devices 1 and 8 on, the mask is 1 | 1 << 5
    // = $21.
    unsigned int mask = 0;
    int value = 0;
    if (resources_get_int("TrapDevice1", &value) == 0 && value) {
        mask |= 1u;
    }
    for (int unit = 4; unit <= 11; ++unit) {
        if (resources_get_int_sprintf("TrapDevice%d", &value, unit) == 0 && value) {
            mask |= 1u << (unit - 3);
        }
    }
    return mask;
}

// Writes all nine settings, so a clear bit switches its device off; settings that are not
// registered are skipped.
void c64rom_trap_mask_set(unsigned int mask)
{
    if (resources_exists("TrapDevice1")) {
        resources_set_int("TrapDevice1", (mask & 1u) ? 1 : 0);
    }
    for (int unit = 4; unit <= 11; ++unit) {
        if (resources_exists(("TrapDevice" + std::to_string(unit)).c_str())) {
            resources_set_int_sprintf("TrapDevice%d", (mask & (1u << (unit - 3))) ? 1 : 0, unit);
        }
    }
}

// ---------------------------------------------------------------------------
// ROM access.

uint8_t kernal_rom_read(uint16_t addr)
{
    // The mask turns an address into an offset in the 8K image: $E000 gives 0 and $FFFC gives
    // $1FFC.
    return c64memrom_kernal64_rom[addr & 0x1fff];
}

uint8_t basic_rom_read(uint16_t addr)
{
    return c64memrom_basic64_rom[addr & 0x1fff];
}

uint8_t kernal_trap_read(uint16_t addr)
{
    return addr >= 0xe000 ? c64memrom_kernal64_trap_rom[addr & 0x1fff] : 0;
}

void kernal_trap_store(uint16_t addr, uint8_t value)
{
    if (addr >= 0xe000) {
        c64memrom_kernal64_trap_rom[addr & 0x1fff] = value;
    }
}

uint8_t rom_read(uint16_t addr)
{
    // The top four bits select the image. BASIC and KERNAL span two 4K blocks each and take a
    // 13-bit offset, the character ROM one block and a 12-bit offset.
    switch (addr & 0xf000) {
        case 0xa000:
        case 0xb000:
            return c64memrom_basic64_rom[addr & 0x1fff];
        case 0xd000:
            return mem_chargen_rom[addr & 0x0fff];
        case 0xe000:
        case 0xf000:
            return c64memrom_kernal64_rom[addr & 0x1fff];
        default:
            return 0;
    }
}

void rom_store(uint16_t addr, uint8_t value)
{
    switch (addr & 0xf000) {
        case 0xa000:
        case 0xb000:
            c64memrom_basic64_rom[addr & 0x1fff] = value;
            break;
        case 0xd000:
            mem_chargen_rom[addr & 0x0fff] = value;
            break;
        case 0xe000:
        case 0xf000:
            c64memrom_kernal64_rom[addr & 0x1fff] = value;
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Identification.

int kernal_identify(void)
{
    const uint8_t *image = c64memrom_kernal64_rom;
    bool all_zero = true;
    for (int i = 0; i < KERNAL_SIZE; ++i) {
        if (image[i] != 0) {
            all_zero = false;
            break;
        }
    }
    // An all-zero image is what kernal_rom_load leaves for C64_KERNAL_NONE_NAME, so it is reported
    // as no KERNAL before any hashing.
    if (all_zero) {
        log_message(c64mem_log, "No Kernal image. No hash calculated.");
        return C64_KERNAL_NONE;
    }
    unsigned int sum = sum16(image, KERNAL_SIZE);
    unsigned int id = rom_read(0xff80);
    char digest[SHA1_HEX_DIGEST_SIZE];
    sha1_hex_digest(digest, image, KERNAL_SIZE);
    // The digest alone decides. The sum could not, since $C70B belongs to both REV2 and SX64. The
    // comparison is exact, so table entries must use the letter case that sha1_hex_digest writes.
    for (const known_kernal_t &k : known_kernals) {
        if (std::strcmp(digest, k.sha1) == 0) {
            log_message(c64mem_log, "Kernal rev #%d ($%02X) Sum: %u ($%04X) SHA1: %s.", id, id, sum,
                        sum, digest);
            return k.revision;
        }
    }
    log_warning(c64mem_log, "Unknown Kernal image.  ID: %u ($%02X) Sum: %u ($%04X) SHA1: %s.", id,
                id, sum, sum, digest);
    return C64_KERNAL_UNKNOWN;
}

int basic_check(void)
{
    unsigned int sum = sum16(c64memrom_basic64_rom, BASIC_SIZE);
    // A different sum only warns; a modified BASIC stays loaded and usable.
    if (sum != BASIC_SUM) {
        log_warning(c64mem_log, "Unknown Basic image.  Sum: %u ($%04X).", sum, sum);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Loaders.

bool c64rom_loaded(void)
{
    return roms_loaded;
}


int kernal_rom_load(const char *rom_name)
{
    if (!roms_loaded) {
        return 0;
    }
    // The traps stay off while the image is exchanged, and the saved mask is put back on the
    // failure path too, where the old image is still in place.
    unsigned int traps = c64rom_trap_mask_get();
    c64rom_trap_mask_set(0);

    if (rom_name != nullptr && std::strcmp(rom_name, C64_KERNAL_NONE_NAME) == 0) {
        std::memset(c64memrom_kernal64_rom, 0, sizeof c64memrom_kernal64_rom);
    } else if (load_image(rom_name, c64memrom_kernal64_rom) < 0) {
        log_error(c64mem_log, "Couldn't load kernal ROM `%s'.", rom_name != nullptr ? rom_name : "");
        c64rom_trap_mask_set(traps);
        return -1;
    }
    c64rom_kernal_loaded_hook(kernal_identify());
    // This overwrites the whole trap image, including bytes placed by kernal_trap_store, so it has
    // to come before the traps are switched back on.
    std::memcpy(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, sizeof c64memrom_kernal64_rom);
    c64rom_trap_mask_set(traps);
    return 0;
}

int basic_rom_load(const char *rom_name)
{
    if (!roms_loaded) {
        return 0;
    }
    if (load_image(rom_name, c64memrom_basic64_rom) < 0) {
        log_error(c64mem_log, "Couldn't load basic ROM `%s'.", rom_name != nullptr ? rom_name : "");
        return -1;
    }
    return 0;
}

int chargen_rom_load(const char *rom_name)
{
    if (!roms_loaded) {
        return 0;
    }
    if (load_image(rom_name, mem_chargen_rom) < 0) {
        log_error(c64mem_log, "Couldn't load character ROM `%s'.",
                  rom_name != nullptr ? rom_name : "");
        return -1;
    }
    return 0;
}

int mem_load(void)
{
    if (c64mem_log == LOG_DEFAULT) {
        c64mem_log = log_open("C64MEM");
    }
    // Must precede the loads below, which would otherwise return 0 with nothing loaded.
    roms_loaded = true;

    const char *name = nullptr;
    // The first failure ends the sequence: images loaded before it stay, later ones are not tried.
    if (resources_get_string("KernalName", &name) < 0 || kernal_rom_load(name) < 0) {
        return -1;
    }
    if (resources_get_string("BasicName", &name) < 0 || basic_rom_load(name) < 0) {
        return -1;
    }
    basic_check();
    if (resources_get_string("ChargenName", &name) < 0 || chargen_rom_load(name) < 0) {
        return -1;
    }
    return 0;
}
