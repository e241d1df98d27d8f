// Compressed file access: the list of open files, opening through the
// unpacking steps, and closing with write-back of gzip and bzip2 files.

#include "framework/files/zfile.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "framework/files/zfile_internal.h"

// Opens a packed file by unpacking it into a temporary and handing out a plain stdio stream on
// that copy, or on the source itself when no unpacking step applies. Every successful open puts an
// entry in open_files that ties the stream to its source name, temporary and packing type. Closing
// finds the entry by its stream, packs a temporary opened for writing back over the source, then
// removes the temporary. Streams opened elsewhere may be closed here too and get a plain fclose.
log_t zfile_log = LOG_DEFAULT;

namespace {

// One file opened through the layer.
struct zfile_t {
    zfile_temp temp;             // empty name for a file opened directly
    std::string orig_name;       // absolute source name
    bool write = false;
    FILE *stream = nullptr;
    // Set by the step that unpacked the file; write_back picks the compressor by it.
    int type = ZFILE_TYPE_NONE;
    // Changed by zfile_close_action while the file is open, and acted on only after a successful
    // close.
    int action = ZFILE_KEEP;
    std::string request_string;
};

bool initialised = false;
std::list<zfile_t> open_files;  // newest first

// The flag is not reset by zfile_shutdown, so a later close still searches the list, finds it
// empty and falls back to a plain fclose.
void zinit(void)
{
    if (!initialised) {
        zfile_log = log_open("ZFile");
        open_files.clear();
        initialised = true;
    }
}

// Falls back to the name as given when it cannot be expanded. Opening and zfile_close_action both
// go through here, so their names can be compared as strings.
std::string absolute_name(const char *name)
{
    char *expanded = nullptr;
    if (archdep_expand_path(&expanded, name) != 0 || expanded == nullptr) {
        return name;
    }
    std::string out = expanded;
    lib_free(expanded);
    return out;
}

void remove_noisily(const char *name)
{
    if (unlink(name) != 0) {
        log_error(zfile_log, "Cannot unlink `%s': %s", name, strerror(errno));
    }
}

// Writes the temporary file back over the source, keeping a backup until the
// compressed file is complete. 0 or -1 (errno EBADF).
int write_back(const zfile_t &z)
{
    // Indexed by type minus ZFILE_TYPE_ARCHIVE, so the type constants from archive to TZX must
    // stay consecutive and in this order. The TZX step knows no write mode, so a tape opened for
    // writing ends up here at close.
    static const char *const packed_messages[] = {
        "compress: trying to compress archive-file.",
        "compress: trying to compress zipcode-file.",
        "compress: trying to compress lynx-file.",
        "compress: trying to compress tzx-file.",
    };
    if (z.type >= ZFILE_TYPE_ARCHIVE && z.type <= ZFILE_TYPE_TZX) {
        log_error(zfile_log, "%s", packed_messages[z.type - ZFILE_TYPE_ARCHIVE]);
        errno = EBADF;
        return -1;
    }
    if (z.type != ZFILE_TYPE_GZIP && z.type != ZFILE_TYPE_BZIP2) {
        log_error(zfile_log, "compress: unknown compression type");
        return -1;
    }
    const char *src = z.orig_name.c_str();
    if (archdep_access(src, ARCHDEP_W_OK) != 0) {
        errno = EBADF;
        return -1;
    }
    char *backup = nullptr;
    // The source is moved aside, not copied, so the compressor writes a new file under the old
    // name and the old bytes stay intact until it has finished.
    if (archdep_access(src, ARCHDEP_R_OK) == 0) {
        backup = archdep_make_backup_filename(src);
        if (archdep_rename(src, backup) != 0) {
            log_error(zfile_log, "Could not make pre-compression backup.");
            lib_free(backup);
            errno = EBADF;
            return -1;
        }
    }
    // The two compressors take their arguments in opposite order: gzip wants the destination
    // first, bzip2 the source.
    int result = z.type == ZFILE_TYPE_GZIP ? zfile_compress_gzip(src, z.temp.name.c_str())
                                           : zfile_compress_bzip2(z.temp.name.c_str(), src);
    if (result != 0) {
        if (backup != nullptr && archdep_rename(backup, src) != 0) {
            log_error(zfile_log, "Could not restore backup file after failed compression.");
        }
        lib_free(backup);
        errno = EBADF;
        return -1;
    }
    // The compressed file is complete by now, so a backup that stays behind is only logged and the
    // close still succeeds.
    if (backup != nullptr && archdep_remove(backup) != 0) {
        log_error(zfile_log, "Warning: could not remove backup file.");
    }
    lib_free(backup);
    return 0;
}

// The unpacking steps in their order; DONE fills temp and type.
zfile_step unpack(const char *name, bool write_mode, zfile_temp &temp, int &type)
{
    // Any answer but ZFILE_STEP_NO ends the chain, a refusal or failure included. Archives come
    // before gzip because "game.tar.gz" fits both: the archive step gets to extract a member
    // first, and only if it finds none does gzip unpack the bare tar.
    zfile_step step = zfile_try_archive(name, write_mode, temp);
    if (step != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_ARCHIVE;
        return step;
    }
    if ((step = zfile_try_gzip(name, temp)) != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_GZIP;
        return step;
    }
    if ((step = zfile_try_bzip2(name, temp)) != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_BZIP2;
        return step;
    }
    if ((step = zfile_try_zipcode(name, write_mode, temp)) != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_ZIPCODE;
        return step;
    }
    if ((step = zfile_try_lynx(name, write_mode, temp)) != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_LYNX;
        return step;
    }
    if ((step = zfile_try_tzx(name, temp)) != ZFILE_STEP_NO) {
        type = ZFILE_TYPE_TZX;
        return step;
    }
    return ZFILE_STEP_NO;
}

}  // namespace

// Leaves the record itself unchanged; zfile_temp_discard also clears it, so that the same file is
// not removed twice.
void zfile_temp_remove(const zfile_temp &temp)
{
    if (temp.name.empty()) {
        return;
    }
    // Images written by dsktool sit in a private directory and must go back through the matching
    // archdep call, not a bare unlink.
    if (temp.private_dir) {
        if (archdep_private_tmpnam_remove(temp.name.c_str()) != 0) {
            log_error(zfile_log, "Cannot unlink `%s': %s", temp.name.c_str(), strerror(errno));
        }
    } else {
        remove_noisily(temp.name.c_str());
    }
}

void zfile_temp_discard(zfile_temp &temp)
{
    zfile_temp_remove(temp);
    temp = zfile_temp();
}

// Ignores case and also accepts a name that is nothing but the suffix; callers that need a stem
// check the length themselves. For "GAME.D64" and ".d64" the comparison starts at offset 8 - 4 =
// 4.
bool zfile_has_suffix(const char *name, const char *ext)
{
    size_t n = strlen(name);
    size_t e = strlen(ext);
    return n >= e && util_strcasecmp(name + n - e, ext) == 0;
}

FILE *zfile_fopen(const char *name, const char *mode)
{
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    zinit();
    if (util_file_is_special(name)) {
        log_error(zfile_log, "'%s' is not a regular file.", name);
        errno = EINVAL;
        return nullptr;
    }
    bool write_mode = strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr;
    if (write_mode && archdep_access(name, ARCHDEP_W_OK) != 0) {
        return nullptr;  // the layer never creates a file
    }
    std::string orig = absolute_name(name);

    zfile_temp temp;
    int type = ZFILE_TYPE_NONE;
    zfile_step step = unpack(orig.c_str(), write_mode, temp, type);
    if (step == ZFILE_STEP_REFUSED) {
        errno = EACCES;
        return nullptr;
    }
    if (step == ZFILE_STEP_FAILED) {
        return nullptr;  // errno from the failed write; the copy is removed
    }
    FILE *stream;
    if (step == ZFILE_STEP_DONE) {
        stream = fopen(temp.name.c_str(), mode);
        if (stream == nullptr) {
            // Removing the temporary can change errno, so the reason for the failed open is saved
            // around it.
            int err = errno;
            zfile_temp_remove(temp);
            errno = err;
            return nullptr;
        }
    } else {
        // An empty temporary name is what marks a directly opened file; with one left here, the
        // close would try to write back and remove it.
        temp = zfile_temp();
        type = ZFILE_TYPE_NONE;
        stream = fopen(orig.c_str(), mode);
        if (stream == nullptr) {
            return nullptr;
        }
    }
    zfile_t z;
    z.temp = temp;
    z.orig_name = orig;
    z.write = write_mode;
    z.stream = stream;
    z.type = type;
    // With the newest entry first, zfile_close_action reaches the latest open when one file is
    // open twice.
    open_files.push_front(std::move(z));
    return stream;
}

int zfile_fclose(FILE *stream)
{
    if (!initialised) {
        // Nothing was opened through the layer yet: a plain stream.
        return fclose(stream) == 0 ? 0 : -1;
    }
    auto it = open_files.begin();
    while (it != open_files.end() && it->stream != stream) {
        ++it;
    }
    if (it == open_files.end()) {
        return fclose(stream) == 0 ? 0 : -1;
    }
    // The entry is moved out before the erase, which would destroy it while the rest of the close
    // still needs it.
    zfile_t z = std::move(*it);
    open_files.erase(it);  // the stream is gone whatever happens below

    // This must come before write_back, which reads the temporary by name and would miss bytes
    // still buffered in the stream.
    if (fclose(z.stream) != 0) {
        // What was written may be incomplete: never write it back.
        int err = errno;
        zfile_temp_remove(z.temp);
        errno = err;
        return -1;
    }
    int result = 0;
    if (!z.temp.name.empty()) {
        if (z.write && write_back(z) != 0) {
            result = -1;
        }
        // Keeps the errno of a failed write_back for the caller across the removal.
        int err = errno;
        zfile_temp_remove(z.temp);
        errno = err;
    }
    // The source is deleted only when everything before went well, so a failed write-back never
    // costs the original. Both actions delete without asking.
    if (result == 0 && (z.action == ZFILE_REQUEST || z.action == ZFILE_DEL)) {
        remove_noisily(z.orig_name.c_str());
    }
    return result;
}

// Only the newest open file of that name is changed, and a second call replaces the earlier
// action.
int zfile_close_action(const char *filename, int action, const char *request_str)
{
    zinit();
    std::string name = absolute_name(filename);
    for (zfile_t &z : open_files) {
        if (z.orig_name == name) {
            z.action = action;
            z.request_string = request_str != nullptr ? request_str : "";
            return 0;
        }
    }
    return -1;
}

// Only temporaries are removed: streams are not closed and nothing is packed back, so files whose
// changes matter must go through zfile_fclose first.
void zfile_shutdown(void)
{
    for (const zfile_t &z : open_files) {
        zfile_temp_remove(z.temp);
    }
    open_files.clear();
}
