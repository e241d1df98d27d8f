// Compressed file access: gzip through zlib, bzip2 through the external program.

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/zfile.h"
#include "framework/files/zfile_internal.h"

namespace {

// Names read through zlib: ".gz", ".z", or any three-letter extension ending
// in "z" (".d6z", ".t6z"), all without regard to case.
bool is_gzip_name(const char *name)
{
    size_t len = strlen(name);
    // Four characters at least keep the index len - 4 below inside the name.
    if (len >= 4) {
        if (zfile_has_suffix(name, ".gz") || zfile_has_suffix(name, ".z")) {
            return true;
        }
        // For "disk.d6z" the length is 8: index 4 holds the dot and index 7 the "z".
        return name[len - 4] == '.' && tolower(static_cast<unsigned char>(name[len - 1])) == 'z';
    }
    return len == 3 && zfile_has_suffix(name, ".z");
}

}  // namespace

zfile_step zfile_try_gzip(const char *name, zfile_temp &temp)
{
    // The name has to decide, because zlib hands out a file without a gzip header unchanged; a
    // plain file with such a name is therefore copied as it is and counts as unpacked.
    if (!is_gzip_name(name)) {
        return ZFILE_STEP_NO;
    }
    gzFile in = gzopen(name, "rb");
    if (in == nullptr) {
        return ZFILE_STEP_NO;
    }
    char *tmp_name = nullptr;
    FILE *out = archdep_mkstemp_fd(&tmp_name, "wb");
    if (out == nullptr) {
        gzclose(in);
        return ZFILE_STEP_NO;
    }
    // Recorded before any data is copied, so that each failure below can remove the file through
    // temp.
    temp = zfile_temp();
    temp.name = tmp_name;
    lib_free(tmp_name);

    bool ok = true;
    int write_errno = 0;  // set when the unpacked copy could not be written
    unsigned char buf[256];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) {
        if (fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            // A non-zero write_errno later tells a failed write from bad input, so EIO steps in
            // when errno is 0.
            write_errno = errno != 0 ? errno : EIO;
            log_error(zfile_log, "gzip: cannot write the unpacked '%s': %s", name,
                      strerror(write_errno));
            ok = false;
            break;
        }
    }
    // A damaged stream, or one cut short (zlib reports that only as a
    // buffer error after handing out what it had): the later steps decide.
    int errnum = Z_OK;
    // Must be asked before gzclose, which frees the stream that owns the message.
    const char *message = gzerror(in, &errnum);
    if (n < 0 || errnum != Z_OK) {
        log_error(zfile_log, "gzip: cannot decompress '%s': %s", name, message);
        ok = false;
    }
    gzclose(in);
    // Buffered bytes are written only now, so a full disk may first show here. It is reported only
    // if nothing failed earlier.
    if (fclose(out) != 0) {
        if (ok) {
            write_errno = errno != 0 ? errno : EIO;
            log_error(zfile_log, "gzip: cannot write the unpacked '%s': %s", name,
                      strerror(write_errno));
        }
        ok = false;
    }
    if (!ok) {
        zfile_temp_discard(temp);
        // A failed write ends the whole open, while bad input lets the later steps try. errno is
        // set after the discard, which may change it.
        if (write_errno != 0) {
            errno = write_errno;
            return ZFILE_STEP_FAILED;
        }
        return ZFILE_STEP_NO;
    }
    return ZFILE_STEP_DONE;
}

zfile_step zfile_try_bzip2(const char *name, zfile_temp &temp)
{
    // Unlike the gzip names, this suffix is matched with case, and something must precede it:
    // "a.bz2" passes, "a.BZ2" does not.
    if (strlen(name) <= 4 || strcmp(name + strlen(name) - 4, ".bz2") != 0) {
        return ZFILE_STEP_NO;
    }
    char *argv[] = { const_cast<char *>("bzip2"), const_cast<char *>("-cd"),
                     const_cast<char *>(name), nullptr };
    return zfile_run_to_temp(argv, temp) ? ZFILE_STEP_DONE : ZFILE_STEP_NO;
}

int zfile_compress_gzip(const char *dest, const char *src)
{
    FILE *in = fopen(src, "rb");
    if (in == nullptr) {
        return -1;
    }
    gzFile out = gzopen(dest, "w9");
    if (out == nullptr) {
        fclose(in);
        return -1;
    }
    bool ok = true;
    unsigned char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        // gzwrite returns 0 on an error, so any count other than n is a failure.
        if (gzwrite(out, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) {
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (ferror(in)) {
        ok = false;
    }
    fclose(in);
    // The last compressed data and the gzip trailer are written here, so the result counts as much
    // as that of any write. A partial dest is left to the caller, and write_back moves its backup
    // over it.
    if (gzclose(out) != Z_OK) {
        ok = false;
    }
    return ok ? 0 : -1;
}

int zfile_compress_bzip2(const char *src, const char *dest)
{
    // Presetting the output name sends the output of bzip2 to dest, where zfile_run_to_temp passes
    // null and gets a new temporary name back. With "-c", bzip2 leaves src in place.
    char *out = const_cast<char *>(dest);
    char *argv[] = { const_cast<char *>("bzip2"), const_cast<char *>("-c"),
                     const_cast<char *>(src), nullptr };
    return archdep_spawn("bzip2", argv, &out, nullptr) == 0 ? 0 : -1;
}
