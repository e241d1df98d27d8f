// Snapshot error state, error texts and version checks.
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "framework/snapshot/snapshot_internal.h"

#include "ui/core/ui.h"

// Keeps the one error state that the snapshot code shares and turns it into messages. A failing
// call stores its number with snapshot_set_error(); file name, module name and position sit in the
// same state and must be current when a text is built. snapshot_display_error() takes its text
// from snapshot_error_text() or the version path, then shows and logs it. Neither success nor
// display resets the error: it stays until the next set or restore. The state is a function-local
// static, so it exists from the first call on, whatever order the program's statics are built in.
snapshot_error_state_t &snapshot_state(void)
{
    static snapshot_error_state_t state{};
    return state;
}

// Changes the number alone. Names and position keep what was last noted, so they have to be set
// apart from this call.
void snapshot_set_error(int error)
{
    snapshot_state().error = error;
}

int snapshot_get_error(void)
{
    return snapshot_state().error;
}

// The pointer leads into the shared state and is good only until module_name changes or the state
// is restored; copy the text to keep it longer.
const char *snapshot_error_module(void)
{
    return snapshot_state().module_name.c_str();
}

// A single slot holding a full copy, strings included. A second keep before the restore overwrites
// the first, so the pairs cannot be nested.
static snapshot_error_state_t kept_state{};

void snapshot_error_keep(void)
{
    kept_state = snapshot_state();
}

// Copies back and leaves the slot filled. Without an earlier keep it puts back an empty state with
// error 0.
void snapshot_error_restore(void)
{
    snapshot_state() = kept_state;
}

// Texts of the errors that take the file name only, or the module name first
// when a module is open.
struct error_text_t {
    const char *snapshot_text;
    const char *module_text;
};

// Indexed directly by error code 1 to 6, so the order must follow the SNAPSHOT_ numbers: code 3
// picks the "EOF while reading" pair. Entry 0 only fills the place of SNAPSHOT_NO_ERROR and is
// never formatted.
static const error_text_t file_or_module_texts[] = {
    { nullptr, nullptr },
    { "EOF while writing to snapshot %s", "EOF while writing to module %s in snapshot %s" },
    { "Error writing array to snapshot %s", "Error writing array to module %s in snapshot %s" },
    { "EOF while reading from snapshot %s", "EOF while reading from module %s in snapshot %s" },
    { "Error reading array from snapshot %s", "Error reading array from module %s in snapshot %s" },
    { "Error writing string to snapshot %s", "Error writing string to module %s in snapshot %s" },
    { "Out of bounds reading error in snapshot %s",
      "Out of bounds reading error in module %s in snapshot %s" },
};

// The result is a new string that the caller frees. module_text must take the module name first
// and the file name second; snapshot_text takes the file name alone.
static char *with_module(const error_text_t &t, const snapshot_error_state_t &st)
{
    if (st.module_open) {
        return lib_msprintf(t.module_text, st.module_name.c_str(), st.filename.c_str());
    }
    return lib_msprintf(t.snapshot_text, st.filename.c_str());
}

// Each text is a format with exactly one %s, for the file name. Codes that need more than that are
// built in snapshot_error_text() and give nullptr here.
static const char *file_only_text(int error)
{
    switch (error) {
        case SNAPSHOT_FIRST_MODULE_NOT_FOUND_ERROR: return "Cannot find first module in snapshot %s";
        case SNAPSHOT_MODULE_SKIP_ERROR: return "Error skipping module in snapshot %s";
        case SNAPSHOT_CANNOT_CREATE_SNAPSHOT_ERROR: return "Cannot create snapshot %s";
        case SNAPSHOT_CANNOT_WRITE_MAGIC_STRING_ERROR: return "Cannot write magic string to snapshot %s";
        case SNAPSHOT_CANNOT_WRITE_VERSION_ERROR: return "Cannot write version to snapshot %s";
        case SNAPSHOT_CANNOT_WRITE_MACHINE_NAME_ERROR: return "Cannot write machine name to snapshot %s";
        case SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR: return "Cannot open snapshot %s for reading";
        case SNAPSHOT_MAGIC_STRING_MISMATCH_ERROR: return "Magic string mismatch in snapshot %s";
        case SNAPSHOT_CANNOT_READ_VERSION_ERROR: return "Cannot read version from snapshot %s";
        case SNAPSHOT_CANNOT_READ_MACHINE_NAME_ERROR: return "Cannot read machine name from snapshot %s";
        case SNAPSHOT_READ_CLOSE_EOF_ERROR:
        case SNAPSHOT_WRITE_CLOSE_EOF_ERROR: return "EOF while closing snapshot %s";
        case SNAPSHOT_MODULE_HIGHER_VERSION:
            return "Snapshot %s has a higher version than what your current emulator supports, "
                   "please upgrade OKRA";
        case SNAPSHOT_MODULE_INCOMPATIBLE: return "Snapshot %s is incompatible (too old)";
        case SNAPSHOT_CANNOT_WRITE_SNAPSHOT: return "Cannot write snapshot %s";
        case SNAPSHOT_CANNOT_READ_SNAPSHOT: return "Cannot read snapshot %s";
        default: return nullptr;
    }
}

char *snapshot_error_text(int error)
{
    // These pointers are borrowed from the state; the texts below are formatted from them at once,
    // before anything can change it.
    const snapshot_error_state_t &st = snapshot_state();
    const char *file = st.filename.c_str();
    const char *module = st.module_name.c_str();

    // The bounds are those of the table above. A new code in this range needs an entry there, or
    // the index would run past the end or pick the wrong text.
    if (error >= SNAPSHOT_WRITE_EOF_ERROR && error <= SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR) {
        return with_module(file_or_module_texts[error], st);
    }
    switch (error) {
        case SNAPSHOT_ILLEGAL_OFFSET_ERROR:
            return lib_msprintf("Illegal offset while attempting to create module %s in snapshot %s",
                                module, file);
        case SNAPSHOT_MODULE_HEADER_READ_ERROR:
            return lib_msprintf("Error while reading module header (after module '%s' at pos 0x%lx) "
                                "in snapshot %s", module, (unsigned long)st.current_position, file);
        case SNAPSHOT_MODULE_NOT_FOUND_ERROR:
            return lib_msprintf("Cannot find module %s in snapshot %s", module, file);
        case SNAPSHOT_MODULE_CLOSE_ERROR:
            return lib_msprintf("Error closing module %s in snapshot %s", module, file);
        case SNAPSHOT_MACHINE_MISMATCH_ERROR:
            return lib_msprintf("Wrong machine type in snapshot %s, snapshot type: %s, current machine: %s",
                                file, st.found_machine_name.c_str(), st.machine_name.c_str());
        case SNAPSHOT_MODULE_NOT_IMPLEMENTED:
            return lib_msprintf("Snapshots are not implemented for module %s", module);
        case SNAPSHOT_ATA_IMAGE_FILENAME_MISMATCH:
            return with_module({ "Filename of ATA Image file does not match in snapshot %s",
                                 "Filename of ATA Image file does not match in module %s in snapshot %s" },
                               st);
        case SNAPSHOT_VICII_MODEL_MISMATCH:
            return with_module({ "VICII model mismatch in snapshot %s",
                                 "VICII model mismatch in module %s in snapshot %s" }, st);
        default:
            break;
    }
    // Reached by codes without a case above. An unknown code, or 0, finds no format and yields
    // nullptr, which callers have to test.
    const char *text = file_only_text(error);
    return text != nullptr ? lib_msprintf(text, file) : nullptr;
}

static std::string version_line(const snapshot_error_state_t &st)
{
    std::string line;
    // Version 0.0.0 stands for a file that gave no version of its writer. Otherwise 3.1.0 with
    // revision 12 ends in "3.1.0 (r12)." and with revision 0 in "3.1.0.".
    if (st.version_major == 0 && st.version_minor == 0 && st.version_micro == 0) {
        line = "Snapshot was created by OKRA Version 2.4.30 or older";
    } else {
        char *v = lib_msprintf("Snapshot was created by OKRA Version %d.%d.%d", st.version_major,
                               st.version_minor, st.version_micro);
        line = v;
        lib_free(v);
        if (st.revision != 0) {
            char *r = lib_msprintf(" (r%d)", (int)st.revision);
            line += r;
            lib_free(r);
        }
    }
    return line + ".";
}

// text is used as a format for filename, so it needs one %s. The version line after the blank line
// comes from the shared state, not from the arguments, and so describes the file opened last.
std::string snapshot_version_error_text(const char *text, const char *filename)
{
    std::string message;
    char *first = lib_msprintf(text, filename);
    if (first != nullptr) {
        message = first;
        lib_free(first);
    }
    return message + "\n\n" + version_line(snapshot_state());
}

void snapshot_display_version_error(const char *text, const char *filename)
{
    // The finished message goes through "%s" because a file name may itself contain percent signs.
    ui_error("%s", snapshot_version_error_text(text, filename).c_str());
}

void snapshot_display_error(void)
{
    const snapshot_error_state_t &st = snapshot_state();
    int error = st.error;

    // For these two the writing program's version helps the user, so they take the path that adds
    // it. Both have a text in file_only_text(), which therefore cannot return nullptr here.
    if (error == SNAPSHOT_MODULE_HIGHER_VERSION || error == SNAPSHOT_MODULE_INCOMPATIBLE) {
        snapshot_display_version_error(file_only_text(error), st.filename.c_str());
    } else if (error >= 1 && error <= SNAPSHOT_VICII_MODEL_MISMATCH) {
        char *text = snapshot_error_text(error);
        if (text != nullptr) {
            ui_error("%s", text);
            lib_free(text);
        }
    }
    // Logged for any nonzero code, even one without a text that showed nothing to the user.
    if (error != SNAPSHOT_NO_ERROR) {
        log_error(LOG_DEFAULT, "snapshot error at position 0x%llx module '%s' in file '%s'",
                  (unsigned long long)st.current_position, st.module_name.c_str(),
                  st.filename.c_str());
    }
}

int snapshot_version_is_equal(uint8_t major_version, uint8_t minor_version,
                              uint8_t major_version_required, uint8_t minor_version_required)
{
    return major_version == major_version_required && minor_version == minor_version_required;
}

int snapshot_version_is_bigger(uint8_t major_version, uint8_t minor_version,
                               uint8_t major_version_required, uint8_t minor_version_required)
{
    // The minor number counts only between equal majors: 2.0 is bigger than 1.9 although 0 is less
    // than 9.
    if (major_version != major_version_required) {
        return major_version > major_version_required;
    }
    return minor_version > minor_version_required;
}

int snapshot_version_is_smaller(uint8_t major_version, uint8_t minor_version,
                                uint8_t major_version_required, uint8_t minor_version_required)
{
    if (major_version != major_version_required) {
        return major_version < major_version_required;
    }
    return minor_version < minor_version_required;
}

int snapshot_module_check_version(uint8_t major_version, uint8_t minor_version,
                                  uint8_t major_version_written, uint8_t minor_version_written)
{
    // With a reader that writes 1.2, modules 1.1 and 1.2 pass while 1.3 and 2.0 are refused. Older
    // versions pass, so the reader must cope with their layout itself. No module handle is passed
    // in, so closing a refused module is left to the caller.
    if (snapshot_version_is_bigger(major_version, minor_version, major_version_written,
                                   minor_version_written)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        return -1;
    }
    return 0;
}
