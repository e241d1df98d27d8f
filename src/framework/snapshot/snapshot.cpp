// Snapshot container: the file header, and creating, finding and closing modules.
#include "framework/snapshot/snapshot.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot_internal.h"
#include "framework/core/util.h"

#include "framework/files/zfile.h"
#include "framework/core/vsync.h"

// Writes and reads a snapshot as a file header followed by modules, each with its own header of
// name, version and size. When writing, modules are created one after another in a temporary file,
// closing a module fills in its size, and closing the snapshot renames the file into place. When
// reading, the file header is checked first and a module is then found by stepping from size to
// size. The functions record file, module and position in the shared snapshot_state() for error
// reports. A module has to be closed before its snapshot, whose file it uses.
static const char snapshot_magic[] = "OKRA Snapshot File\032";      // 19 bytes
static const char snapshot_version_magic[] = "OKRA Version\032";    // 13 bytes
// The lengths leave out the literals' closing NUL; sizeof would give 20 and 14 and shift all that
// follows in the file.
#define SNAPSHOT_MAGIC_LEN 19
#define SNAPSHOT_VERSION_MAGIC_LEN 13

#define OKRA_VERSION_MAJOR 3
#define OKRA_VERSION_MINOR 10
#define OKRA_VERSION_MICRO 0
#define OKRA_REVISION 0

// Name fields: the name padded with NUL bytes, cut to len bytes.
static void fill_name_field(uint8_t *field, const char *name, size_t len)
{
    std::memset(field, 0, len);
    size_t n = std::strlen(name);
    // A name that fills the whole field leaves no NUL behind it, so readers must stop at the field
    // length.
    std::memcpy(field, name, n < len ? n : len);
}

// A field matches a name when its first bytes are the name and, for a name
// shorter than the field, the next byte is NUL.
static bool name_field_matches(const uint8_t *field, const char *name, size_t len)
{
    // The name "CPU" matches a field holding "CPU" and a NUL, but not "CPU2". A name as long as
    // the field or longer is compared by its first len bytes, which mirrors the cut made by
    // fill_name_field.
    size_t n = std::strlen(name);
    if (n >= len) {
        return std::memcmp(field, name, len) == 0;
    }
    return std::memcmp(field, name, n) == 0 && field[n] == 0;
}

static std::string name_field_text(const uint8_t *field, size_t len)
{
    size_t n = 0;
    while (n < len && field[n] != 0) {
        n++;
    }
    return std::string(reinterpret_cast<const char *>(field), n);
}

// ---------------------------------------------------------------------------
// Creating a snapshot. The data goes into a new file beside the target, which
// replaces the target only when the snapshot is closed without error, so a
// failed write never destroys an older snapshot of the same name.

static FILE *create_temp_beside(const std::string &target, std::string &temp_name)
{
    std::string pattern = target + ".XXXXXX";
    char *buf = lib_strdup(pattern.c_str());
    int fd = mkstemp(buf);
    if (fd < 0) {
        lib_free(buf);
        return nullptr;
    }
    // mkstemp creates the file for its owner alone. The umask, readable only by setting it, is
    // used to give the usual permissions, for example 0644 for a mask of 022.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temp_name = buf;
    lib_free(buf);
    // From here on the stream owns the descriptor. If no stream can be made, the descriptor and
    // the new file have to be cleaned up by hand.
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(temp_name.c_str());
    }
    return f;
}

// The order is magic, two version bytes, machine name, version magic and eight version bytes.
// read_header takes them in the same order, so the two must change together.
static int write_header(FILE *f, uint8_t major, uint8_t minor, const char *machine_name)
{
    uint8_t name_field[SNAPSHOT_MACHINE_NAME_LEN];
    // Three version numbers, a zero byte, then the revision with its low byte first: 3, 10, 0, 0
    // and four zero bytes with the present values.
    static const uint8_t version[8] = {
        OKRA_VERSION_MAJOR, OKRA_VERSION_MINOR, OKRA_VERSION_MICRO, 0,
        OKRA_REVISION & 0xff, (OKRA_REVISION >> 8) & 0xff,
        (OKRA_REVISION >> 16) & 0xff, (OKRA_REVISION >> 24) & 0xff
    };
    const uint8_t ver[2] = { major, minor };

    if (snapshot_file_write_bytes(f, snapshot_magic, SNAPSHOT_MAGIC_LEN) < 0) {
        return SNAPSHOT_CANNOT_WRITE_MAGIC_STRING_ERROR;
    }
    if (snapshot_file_write_bytes(f, ver, 2) < 0) {
        return SNAPSHOT_CANNOT_WRITE_VERSION_ERROR;
    }
    fill_name_field(name_field, machine_name, sizeof(name_field));
    if (snapshot_file_write_bytes(f, name_field, sizeof(name_field)) < 0) {
        return SNAPSHOT_CANNOT_WRITE_MACHINE_NAME_ERROR;
    }
    if (snapshot_file_write_bytes(f, snapshot_version_magic, SNAPSHOT_VERSION_MAGIC_LEN) < 0) {
        return SNAPSHOT_CANNOT_WRITE_MAGIC_STRING_ERROR;
    }
    if (snapshot_file_write_bytes(f, version, sizeof(version)) < 0) {
        return SNAPSHOT_CANNOT_WRITE_VERSION_ERROR;
    }
    return SNAPSHOT_NO_ERROR;
}

snapshot_t *snapshot_create(const char *filename, uint8_t major_version, uint8_t minor_version,
                            const char *snapshot_machine_name)
{
    snapshot_error_state_t &st = snapshot_state();
    // Recorded before anything can fail, so that the name is in place when an error is set.
    st.filename = filename != nullptr ? filename : "";
    st.module_open = false;

    // Through a symbolic link the link's target is replaced; anything else
    // than a regular file is refused.
    char *target_name = filename != nullptr && *filename ? util_save_target(filename) : nullptr;
    std::string target = target_name != nullptr ? target_name : "";
    lib_free(target_name);
    std::string temp_name;
    FILE *f = !target.empty() ? create_temp_beside(target, temp_name) : nullptr;
    // One exit for a null or empty filename, a refused target and a temporary file that could not
    // be created.
    if (f == nullptr) {
        snapshot_set_error(SNAPSHOT_CANNOT_CREATE_SNAPSHOT_ERROR);
        return nullptr;
    }

    int err = write_header(f, major_version, minor_version,
                           snapshot_machine_name != nullptr ? snapshot_machine_name : "");
    if (err != SNAPSHOT_NO_ERROR) {
        fclose(f);
        unlink(temp_name.c_str());
        snapshot_set_error(err);
        return nullptr;
    }

    auto *s = new snapshot_s();
    s->file = f;
    // The header has just been written, so the current position is where the first module begins.
    s->first_module_offset = ftell(f);
    s->write_mode = true;
    s->file_size = 0;
    // Kept for the end: snapshot_close renames the first name to the second, and snapshot_discard
    // deletes the first.
    s->temp_name = temp_name;
    s->final_name = target;
    return s;
}

// ---------------------------------------------------------------------------
// Opening a snapshot for reading.

static int read_header(snapshot_t *s, uint8_t *major_return, uint8_t *minor_return,
                       const char *machine_name)
{
    snapshot_error_state_t &st = snapshot_state();
    FILE *f = s->file;
    uint8_t magic[SNAPSHOT_MAGIC_LEN];
    uint8_t ver[2];
    uint8_t name_field[SNAPSHOT_MACHINE_NAME_LEN];

    if (snapshot_file_read_bytes(f, magic, sizeof(magic)) < 0
        || std::memcmp(magic, snapshot_magic, SNAPSHOT_MAGIC_LEN) != 0) {
        return SNAPSHOT_MAGIC_STRING_MISMATCH_ERROR;
    }
    if (snapshot_file_read_bytes(f, ver, sizeof(ver)) < 0) {
        return SNAPSHOT_CANNOT_READ_VERSION_ERROR;
    }
    if (snapshot_file_read_bytes(f, name_field, sizeof(name_field)) < 0) {
        return SNAPSHOT_CANNOT_READ_MACHINE_NAME_ERROR;
    }
    // Both names are kept for the error report, the found one only on a mismatch. A null machine
    // name counts as empty and matches only a field that starts with NUL.
    st.machine_name = machine_name != nullptr ? machine_name : "";
    if (!name_field_matches(name_field, st.machine_name.c_str(), sizeof(name_field))) {
        st.found_machine_name = name_field_text(name_field, sizeof(name_field));
        return SNAPSHOT_MACHINE_MISMATCH_ERROR;
    }

    // The version block is optional. Without it the bytes just read belong to the first module, so
    // the position is remembered here and restored below, and the version stays at zero.
    long pos = ftell(f);
    st.version_major = st.version_minor = st.version_micro = 0;
    st.revision = 0;
    uint8_t vmagic[SNAPSHOT_VERSION_MAGIC_LEN];
    if (snapshot_file_read_bytes(f, vmagic, sizeof(vmagic)) < 0
        || std::memcmp(vmagic, snapshot_version_magic, SNAPSHOT_VERSION_MAGIC_LEN) != 0) {
        // Files of old versions have no version block.
        if (fseek(f, pos, SEEK_SET) != 0) {
            return SNAPSHOT_CANNOT_READ_VERSION_ERROR;
        }
        log_warning(LOG_DEFAULT, "attempting to load pre 2.4.30 snapshot");
    } else {
        uint8_t v[8];
        if (snapshot_file_read_bytes(f, v, sizeof(v)) < 0) {
            return SNAPSHOT_CANNOT_READ_VERSION_ERROR;
        }
        // v[3] is the zero byte of the block and is not used. The revision has its low byte first:
        // bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
        st.version_major = v[0];
        st.version_minor = v[1];
        st.version_micro = v[2];
        st.revision = (uint32_t)v[4] | ((uint32_t)v[5] << 8) | ((uint32_t)v[6] << 16)
                      | ((uint32_t)v[7] << 24);
    }

    *major_return = ver[0];
    *minor_return = ver[1];
    return SNAPSHOT_NO_ERROR;
}

snapshot_t *snapshot_open(const char *filename, uint8_t *major_version_return,
                          uint8_t *minor_version_return, const char *snapshot_machine_name)
{
    snapshot_error_state_t &st = snapshot_state();
    st.filename = filename != nullptr ? filename : "";
    st.module_open = false;

    FILE *f = zfile_fopen(filename, "r");
    if (f == nullptr) {
        snapshot_set_error(SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR);
        return nullptr;
    }

    auto *s = new snapshot_s();
    s->file = f;
    s->write_mode = false;
    // The size is needed later as the limit for module sizes, so a file whose end cannot be found
    // is refused.
    s->file_size = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        s->file_size = ftell(f);
    }
    if (s->file_size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        zfile_fclose(f);
        delete s;
        snapshot_set_error(SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR);
        return nullptr;
    }

    // Held here until the header is accepted, so the caller's variables are left alone when
    // opening fails.
    uint8_t major = 0;
    uint8_t minor = 0;
    int err = read_header(s, &major, &minor, snapshot_machine_name);
    if (err != SNAPSHOT_NO_ERROR) {
        zfile_fclose(f);
        delete s;
        snapshot_set_error(err);
        return nullptr;
    }
    s->first_module_offset = ftell(f);
    // Keeps the true start of the modules, because snapshot_search_after moves
    // first_module_offset.
    s->modules_start = s->first_module_offset;
    *major_version_return = major;
    *minor_version_return = minor;
    vsync_suspend_speed_eval();
    return s;
}

// ---------------------------------------------------------------------------
// Closing.

int snapshot_close(snapshot_t *s)
{
    int result = 0;

    if (s->write_mode) {
        // Closing flushes the buffered data, so a full disk may show up only here. The rename
        // therefore waits for a successful close.
        if (fclose(s->file) == EOF) {
            unlink(s->temp_name.c_str());
            snapshot_set_error(SNAPSHOT_WRITE_CLOSE_EOF_ERROR);
            result = -1;
        } else if (rename(s->temp_name.c_str(), s->final_name.c_str()) != 0) {
            // The target has not been replaced at this point, so an older snapshot under that name
            // survives.
            unlink(s->temp_name.c_str());
            snapshot_set_error(SNAPSHOT_WRITE_CLOSE_EOF_ERROR);
            result = -1;
        }
    } else if (zfile_fclose(s->file) == EOF) {
        snapshot_set_error(SNAPSHOT_READ_CLOSE_EOF_ERROR);
        result = -1;
    }
    delete s;
    return result;
}

// Ends a snapshot without keeping it: the temporary file is deleted, and a file already at the
// target name is not touched.
void snapshot_discard(snapshot_t *s)
{
    if (s->write_mode) {
        fclose(s->file);
        unlink(s->temp_name.c_str());
    } else {
        zfile_fclose(s->file);
    }
    delete s;
}

// ---------------------------------------------------------------------------
// Modules.

static uint8_t *header_name_field(uint8_t *header)
{
    return header;
}

snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name,
                                          uint8_t major_version, uint8_t minor_version)
{
    snapshot_error_state_t &st = snapshot_state();
    st.module_name = name;

    // The module goes to the current position, which snapshot_module_close leaves just behind the
    // module before it.
    long offset = ftell(s->file);
    if (offset == -1) {
        snapshot_set_error(SNAPSHOT_ILLEGAL_OFFSET_ERROR);
        return nullptr;
    }

    // The size bytes stay zero until snapshot_module_close fills them in. A module that was never
    // closed is thus refused on reading, since zero is smaller than a header.
    uint8_t header[SNAPSHOT_MODULE_HEADER_SIZE] = { 0 };
    fill_name_field(header_name_field(header), name, SNAPSHOT_MODULE_NAME_LEN);
    header[16] = major_version;
    header[17] = minor_version;
    st.current_position = offset;
    if (snapshot_file_write_bytes(s->file, header, sizeof(header)) < 0) {
        snapshot_set_error(SNAPSHOT_WRITE_EOF_ERROR);
        return nullptr;
    }

    auto *m = static_cast<snapshot_module_t *>(lib_malloc(sizeof(snapshot_module_t)));
    m->file = s->file;
    m->write_mode = true;
    m->offset = offset;
    // The stored size covers the header as well as the data, so counting starts there.
    m->size = SNAPSHOT_MODULE_HEADER_SIZE;
    // The size follows the 16 name bytes and the two version bytes: 16 + 1 + 1 = 18.
    m->size_offset = offset + 18;
    st.module_open = true;
    return m;
}

// Reads the module header at the current position. A header that cannot be
// read, or whose size is smaller than a header or reaches past the end of the
// file, is a header read error.
bool snapshot_read_module_header(snapshot_t *s, long offset, uint8_t *header, uint32_t *size_return)
{
    if (snapshot_file_read_bytes(s->file, header, SNAPSHOT_MODULE_HEADER_SIZE) < 0) {
        return false;
    }
    // The low byte comes first: the bytes 0x16, 0x01, 0, 0 give 22 + 256 = 278.
    uint32_t size = (uint32_t)header[18] | ((uint32_t)header[19] << 8)
                    | ((uint32_t)header[20] << 16) | ((uint32_t)header[21] << 24);
    // The sum is made in 64 bits so that a huge size cannot wrap around and pass. With offset 100
    // and size 50, a file of 150 bytes is accepted and one of 149 is not.
    if (size < SNAPSHOT_MODULE_HEADER_SIZE || (uint64_t)offset + size > (uint64_t)s->file_size) {
        return false;
    }
    *size_return = size;
    return true;
}

snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name,
                                        uint8_t *major_version_return,
                                        uint8_t *minor_version_return)
{
    snapshot_error_state_t &st = snapshot_state();
    st.module_name = name;
    st.module_open = false;

    // Each search begins at the first module again, so modules can be opened in an order other
    // than that of the file.
    if (fseek(s->file, s->first_module_offset, SEEK_SET) != 0) {
        snapshot_set_error(SNAPSHOT_FIRST_MODULE_NOT_FOUND_ERROR);
        return nullptr;
    }

    long offset = s->first_module_offset;
    for (;;) {
        uint8_t header[SNAPSHOT_MODULE_HEADER_SIZE];
        uint32_t size = 0;
        st.current_position = offset;
        // The walk has no separate test for the end of the file. The header read fails there,
        // which sets this error and ends the search.
        if (!snapshot_read_module_header(s, offset, header, &size)) {
            snapshot_set_error(SNAPSHOT_MODULE_HEADER_READ_ERROR);
            break;
        }
        // The first module with the name wins. Its header has just been read, so the file now
        // stands at its data.
        if (name_field_matches(header_name_field(header), name, SNAPSHOT_MODULE_NAME_LEN)) {
            auto *m = static_cast<snapshot_module_t *>(lib_malloc(sizeof(snapshot_module_t)));
            m->file = s->file;
            m->write_mode = false;
            m->offset = offset;
            m->size = size;
            // Not needed for reading: snapshot_module_close writes a size only in write mode.
            m->size_offset = 0;
            *major_version_return = header[16];
            *minor_version_return = header[17];
            st.module_open = true;
            if (!s->write_mode) {
                s->opened.push_back(offset);
            }
            return m;
        }
        // Sizes are at least a header long, so the walk always moves forward.
        offset += (long)size;
        if (fseek(s->file, offset, SEEK_SET) != 0) {
            snapshot_set_error(SNAPSHOT_MODULE_NOT_FOUND_ERROR);
            break;
        }
    }

    // After a failed search the file stands at the first module again, not somewhere in the middle
    // of the walk.
    fseek(s->file, s->first_module_offset, SEEK_SET);
    if (!s->write_mode) {
        s->missing.push_back(name);
    }
    return nullptr;
}

// Moves the start of later searches behind the first module called name, so that the next open
// finds a second one of that name. Returns the old start for snapshot_search_restore, or -1 with
// nothing moved if there is no such module.
long snapshot_search_after(snapshot_t *s, const char *name)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    long old = s->first_module_offset;
    // The end of the module is taken before the close, which frees m.
    s->first_module_offset = m->offset + (long)m->size;
    snapshot_module_close(m);
    return old;
}

// start must be a value that snapshot_search_after returned on success; with -1 the next search
// could not seek to its first module.
void snapshot_search_restore(snapshot_t *s, long start)
{
    s->first_module_offset = start;
}

// Walks all modules without opening them, which lets a caller refuse a file before it loads
// anything from it. Modules that are not in the table are accepted, and the table ends with a null
// name.
int snapshot_check_modules(snapshot_t *s, const snapshot_module_version_t *known)
{
    snapshot_error_state_t &st = snapshot_state();
    std::vector<std::string> seen;
    long offset = s->first_module_offset;
    int error = SNAPSHOT_NO_ERROR;
    // Reaching the file size exactly is the normal end. The header check keeps each module inside
    // the file, so offset cannot step past it.
    while (error == SNAPSHOT_NO_ERROR && offset < s->file_size) {
        uint8_t header[SNAPSHOT_MODULE_HEADER_SIZE];
        uint32_t size = 0;
        st.current_position = offset;
        if (fseek(s->file, offset, SEEK_SET) != 0 || !snapshot_read_module_header(s, offset, header, &size)) {
            // The name cannot be relied on when the header is bad, so the report must not show one
            // left from an earlier call.
            st.module_name.clear();
            error = SNAPSHOT_MODULE_HEADER_READ_ERROR;
            break;
        }
        const char *field = reinterpret_cast<const char *>(header);
        // strnlen is needed because a name that fills the field has no NUL.
        std::string name(field, strnlen(field, SNAPSHOT_MODULE_NAME_LEN));
        for (const snapshot_module_version_t *r = known; r->name != nullptr; ++r) {
            if (name == r->name && snapshot_version_is_bigger(header[16], header[17], r->major, r->minor)) {
                st.module_name = name;
                error = SNAPSHOT_MODULE_HIGHER_VERSION;
            }
        }
        seen.push_back(name);
        offset += (long)size;
    }
    // Missing modules are looked for only after a walk without error, so the first problem found
    // is the one reported.
    for (const snapshot_module_version_t *r = known; error == SNAPSHOT_NO_ERROR && r->name != nullptr; ++r) {
        if (r->needed && std::find(seen.begin(), seen.end(), r->name) == seen.end()) {
            st.module_name = r->name;
            error = SNAPSHOT_MODULE_NOT_FOUND_ERROR;
        }
    }
    // Put back for success and failure alike, because the walk has moved the file position.
    fseek(s->file, s->first_module_offset, SEEK_SET);
    if (error != SNAPSHOT_NO_ERROR) {
        snapshot_set_error(error);
        return -1;
    }
    return 0;
}

int snapshot_module_close(snapshot_module_t *m)
{
    snapshot_error_state_t &st = snapshot_state();
    int result = 0;

    if (m->write_mode) {
        // Taken apart byte by byte, low byte first, so the file does not depend on the host's byte
        // order.
        const uint8_t size[4] = {
            (uint8_t)(m->size & 0xff), (uint8_t)((m->size >> 8) & 0xff),
            (uint8_t)((m->size >> 16) & 0xff), (uint8_t)((m->size >> 24) & 0xff)
        };
        if (fseek(m->file, m->size_offset, SEEK_SET) != 0
            || snapshot_file_write_bytes(m->file, size, sizeof(size)) < 0) {
            snapshot_set_error(SNAPSHOT_MODULE_CLOSE_ERROR);
            result = -1;
        }
    }
    // Leaves the file just behind the module. When writing, this returns from the size field to
    // where the next module goes; when reading, it skips data that was not read.
    if (result == 0 && fseek(m->file, m->offset + (long)m->size, SEEK_SET) != 0) {
        snapshot_set_error(SNAPSHOT_MODULE_SKIP_ERROR);
        result = -1;
    }
    st.module_open = false;
    // m is freed after a failure too, so a module must not be closed twice.
    lib_free(m);
    return result;
}

snapshot_module_t *snapshot_module_open_upto(snapshot_t *s, const char *name, uint8_t major,
                                             uint8_t minor)
{
    uint8_t got_major = 0, got_minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &got_major, &got_minor);
    if (m != nullptr && snapshot_version_is_bigger(got_major, got_minor, major, minor)) {
        // The error is set while the module still counts as open; the close then clears that mark
        // and frees m.
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return nullptr;
    }
    return m;
}
