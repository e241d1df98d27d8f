// The ROM name settings, the KERNAL revision setting and their options.
//
// Loading a KERNAL file identifies it and records the revision in
// "KernalRev"; choosing a revision loads that revision's standard file.  The
// two setters call each other through the registry, so a guard keeps the
// exchange to one round: while a loaded image is being identified, the
// revision setter only records the revision and never renames the file.
#include <cstring>
#include <string>

#include "c64/machine/c64_resources.h"
#include "c64/memory/c64rom.h"
#include "c64/memory/c64rom_internal.h"
#include "c64/memory/mem.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"


namespace {

// Holds the ROM names and the KERNAL revision behind the settings, with setters that run the
// loader first and store a name only once it succeeded. Choosing a revision looks up its file and
// sets "KernalName", whose setter loads the image; the loader then reports through
// c64rom_kernal_loaded_hook, which enters the revision setter again with the guard raised. Before
// mem_load has begun the loaders do nothing, so the setters just record values and request no
// reset. The -kernalrev option ends in the same revision setter.
char *chargen_rom_name = nullptr;
char *kernal_rom_name = nullptr;
char *basic_rom_name = nullptr;
int kernal_revision = C64_KERNAL_REV3;

// Set while the loader reports the revision of the image it just loaded.
bool identifying = false;

struct kernal_file_t {
    int revision;
    const char *name;
};

// Besides naming the file to load, this table defines which revisions the setter accepts.
// C64_KERNAL_UNKNOWN has no entry and is handled apart.
const kernal_file_t kernal_files[] = {
    {C64_KERNAL_REV1, "kernal-901227-01.bin"}, {C64_KERNAL_REV2, "kernal-901227-02.bin"},
    {C64_KERNAL_REV3, "kernal-901227-03.bin"}, {C64_KERNAL_JAP, "kernal-906145-02.bin"},
    {C64_KERNAL_SX64, "kernal-251104-04.bin"}, {C64_KERNAL_GS64, "kernal-390852-01.bin"},
    {C64_KERNAL_4064, "kernal-901246-01.bin"}, {C64_KERNAL_NONE, C64_KERNAL_NONE_NAME},
};

const kernal_file_t *kernal_file_of(int revision)
{
    for (const kernal_file_t &f : kernal_files) {
        if (f.revision == revision) {
            return &f;
        }
    }
    return nullptr;
}

// A null on either side counts as different, so the first name set after start always reaches the
// loader.
bool same_name(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Before mem_load has begun there is no loaded machine state to restart, so the request is
// dropped.
void hard_reset_if_running(void)
{
    if (c64rom_loaded()) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

int set_chargen_rom_name(const char *val, void *param)
{
    (void)param;
    if (same_name(chargen_rom_name, val)) {
        return 0;
    }
    // A file that does not load leaves the old name with the ROM it loaded.
    if (chargen_rom_load(val) < 0) {
        return -1;
    }
    // Unlike the KERNAL and BASIC setters, this one requests no reset after the change.
    util_string_set(&chargen_rom_name, val);
    return 0;
}

int set_kernal_rom_name(const char *val, void *param)
{
    (void)param;
    c64_open_res_log();
    log_verbose(c64res_log, "set_kernal_rom_name val:%s.", val != nullptr ? val : "(null)");
    if (same_name(kernal_rom_name, val)) {
        return 0;
    }
    // Taken before the name is replaced: only a change from an earlier, non-empty name asks for a
    // reset, not the first assignment.
    bool had_other_name = kernal_rom_name != nullptr && *kernal_rom_name != '\0';
    // On failure the old name stays, matching the image that load_image left untouched.
    if (kernal_rom_load(val) < 0) {
        return -1;
    }
    util_string_set(&kernal_rom_name, val);
    if (had_other_name) {
        hard_reset_if_running();
    }
    return 0;
}

int set_basic_rom_name(const char *val, void *param)
{
    (void)param;
    if (same_name(basic_rom_name, val)) {
        return 0;
    }
    bool had_other_name = basic_rom_name != nullptr && *basic_rom_name != '\0';
    if (basic_rom_load(val) < 0) {
        return -1;
    }
    util_string_set(&basic_rom_name, val);
    // Before mem_load has begun the loader read no file, so the sum would not describe the named
    // image; mem_load runs this check itself later.
    if (c64rom_loaded()) {
        basic_check();
    }
    if (had_other_name) {
        hard_reset_if_running();
    }
    return 0;
}

int set_kernal_revision(int val, void *param)
{
    (void)param;
    c64_open_res_log();
    log_verbose(c64res_log, "set_kernal_revision(val:%d) was kernal_revision: %d", val,
                kernal_revision);

    if (identifying) {
        // The loader reports what it found: record it, load nothing.
        if (val != C64_KERNAL_UNKNOWN && kernal_file_of(val) == nullptr) {
            log_error(c64res_log, "invalid kernal revision (%d)", val);
            return -1;
        }
        kernal_revision = val;
        return 0;
    }

    // Read before the traps are cleared, so that each way out below can put the same mask back.
    unsigned int traps = c64rom_trap_mask_get();
    // Setting "unknown" by hand only records the value; the KERNAL image and its file name stay as
    // they are.
    if (val == C64_KERNAL_UNKNOWN) {
        if (c64rom_loaded()) {
            c64rom_trap_mask_set(0);
        }
        kernal_revision = C64_KERNAL_UNKNOWN;
        c64rom_trap_mask_set(traps);
        return 0;
    }
    const kernal_file_t *file = kernal_file_of(val);
    if (file == nullptr) {
        log_error(c64res_log, "invalid kernal revision (%d)", val);
        return -1;
    }
    // With the mask cleared here, the nested kernal_rom_load saves and restores a mask of 0, so
    // the traps stay off until this setter restores its own copy at the end.
    if (c64rom_loaded()) {
        c64rom_trap_mask_set(0);
    }
    log_verbose(c64res_log, "set_kernal_revision found rev:%d name: %s", val, file->name);
    // Needed twice: to undo the assignment when the load fails, and to see afterwards whether the
    // revision really changed. If REV2 is asked for but the file holds REV3, kernal_revision ends
    // as REV3, and no change is seen if it was REV3 before.
    int previous = kernal_revision;
    // Loading the file records the revision its image really has; a file
    // that holds another revision keeps its name and reports that one.
    kernal_revision = val;
    if (resources_set_string("KernalName", file->name) < 0) {
        log_error(c64res_log, "failed to set kernal name (%s)", file->name);
        kernal_revision = previous;
        c64rom_trap_mask_set(traps);
        return -1;
    }
    // Done while the traps are still off, because the copy replaces every byte of the trap image.
    std::memcpy(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, sizeof c64memrom_kernal64_rom);
    if (kernal_revision != previous) {
        hard_reset_if_running();
    }
    c64rom_trap_mask_set(traps);
    log_verbose(c64res_log, "set_kernal_revision new kernal_revision: %d", kernal_revision);
    return 0;
}

// The registry gets the address of each name variable, so the setters must keep these variables
// current.
const resource_string_t resources_string[] = {
    {"ChargenName", "chargen-901225-01.bin", RES_SHARING_LOCAL, nullptr, &chargen_rom_name,
     set_chargen_rom_name, nullptr},
    {"KernalName", "kernal-901227-03.bin", RES_SHARING_LOCAL, nullptr, &kernal_rom_name,
     set_kernal_rom_name, nullptr},
    {"BasicName", "basic-901226-01.bin", RES_SHARING_LOCAL, nullptr, &basic_rom_name,
     set_basic_rom_name, nullptr},
    RESOURCE_STRING_LIST_END
};

// This default and that of "KernalName" describe the same KERNAL: kernal_files maps REV3 to
// kernal-901227-03.bin. Change them together.
const resource_int_t resources_int[] = {
    {"KernalRev", C64_KERNAL_REV3, RES_SHARING_SHARED, 0, &kernal_revision, set_kernal_revision,
     nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-kernal", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KernalName", nullptr,
     "<Name>", "Specify name of Kernal ROM image", nullptr},
    {"-basic", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "BasicName", nullptr,
     "<Name>", "Specify name of BASIC ROM image", nullptr},
    {"-chargen", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "ChargenName", nullptr,
     "<Name>", "Specify name of character generator ROM image", nullptr},
    {"-kernalrev", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, kernal_revision_option, nullptr,
     nullptr, nullptr, "<Revision>",
     "Patch the Kernal ROM to the specified <revision> (0/jap: japanese 1: rev. 1, 2: rev. 2, 3: "
     "rev. 3, 39/gs: C64 GS, 67/sx: sx64, 100/4064: 4064)",
     nullptr},
    CMDLINE_LIST_END
};

struct revision_name_t {
    const char *name;
    int revision;
};

// Numbers and aliases are matched as exact text, so "sx" and "67" both give C64_KERNAL_SX64 but
// "067" matches nothing. The empty KERNAL has no entry and cannot be chosen by this option.
const revision_name_t revision_names[] = {
    {"0", C64_KERNAL_JAP}, {"jap", C64_KERNAL_JAP}, {"1", C64_KERNAL_REV1},
    {"2", C64_KERNAL_REV2}, {"3", C64_KERNAL_REV3}, {"67", C64_KERNAL_SX64},
    {"sx", C64_KERNAL_SX64}, {"39", C64_KERNAL_GS64}, {"gs", C64_KERNAL_GS64},
    {"100", C64_KERNAL_4064}, {"4064", C64_KERNAL_4064},
};

}  // namespace

// The guard is up only during this one call, which relies on the setter running before
// resources_set_int returns. It is lowered whatever the result, so later revision changes load
// files again.
int c64rom_kernal_loaded_hook(int revision)
{
    identifying = true;
    int result = resources_set_int("KernalRev", revision);
    identifying = false;
    return result;
}

int kernal_revision_option(const char *param, void *extra_param)
{
    (void)extra_param;
    // Doubles as the "no match" mark: a null or unlisted parameter leaves it in place and is
    // rejected below.
    int revision = C64_KERNAL_UNKNOWN;
    for (const revision_name_t &r : revision_names) {
        if (param != nullptr && std::strcmp(param, r.name) == 0) {
            revision = r.revision;
            break;
        }
    }
    log_verbose(LOG_DEFAULT, "set_kernal_revision (\"-kernalrev\") val:'%s' rev: %d",
                param != nullptr ? param : "", revision);
    if (revision == C64_KERNAL_UNKNOWN) {
        log_error(LOG_DEFAULT, "invalid kernal revision (%d)", revision);
        return -1;
    }
    if (resources_set_int("KernalRev", revision) < 0) {
        log_error(LOG_DEFAULT, "failed to set kernal revision (%d)", revision);
    }
    return 0;
}

int c64rom_resources_init(void)
{
    // The names come first because the "KernalRev" setter works through "KernalName".
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int c64rom_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void c64rom_resources_shutdown(void)
{
    lib_free(chargen_rom_name);
    lib_free(kernal_rom_name);
    lib_free(basic_rom_name);
    // Cleared after the free so that same_name and the setters see no name instead of a dangling
    // pointer.
    chargen_rom_name = nullptr;
    kernal_rom_name = nullptr;
    basic_rom_name = nullptr;
}
