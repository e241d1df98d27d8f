// Host files as Commodore files: raw files and P00 containers.
#include "storage/fsdevice/fsdevice_fileio.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "storage/disk/cbmdos.h"

namespace {

// Opens host files as Commodore files, either raw or wrapped in a P00 container whose header
// stores the Commodore name. fileio_open tries the P00 form first and the raw form second, as far
// as the format flags allow, and returns an info that owns the open file. Reads, writes and seeks
// go through that info until fileio_close releases it and removes a file it replaced. The resolved
// root set by fileio_set_root is shared by the path checks, which run before a file is opened,
// renamed or removed; while it is empty, paths are not bounded.
const uint8_t p00_magic[8] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
// A letter's position is the file type number, so P stands for 2 and R for 4. Both directions of
// the name mapping depend on this order.
const char p00_type_letters[] = "DSPUR";

std::string root_real;  // resolved root, "" for no bound

// A path that cannot be resolved gives "", which within_root refuses as soon as a root is set.
std::string real_path(const std::string &path)
{
    char buf[PATH_MAX];
    if (archdep_realpath(path.c_str(), buf) == nullptr) {
        return "";
    }
    return buf;
}

bool within_root(const std::string &resolved)
{
    if (root_real.empty()) {
        return true;
    }
    if (resolved.empty()) {
        return false;
    }
    // The general test below looks for a slash right after the root, which /home does not have
    // after "/", so this root needs its own case.
    if (root_real == "/") {
        return true;
    }
    // The slash after the prefix keeps out siblings: with the root /srv/c64, /srv/c64/a passes and
    // /srv/c64x does not.
    return resolved == root_real
           || (resolved.size() > root_real.size()
               && resolved.compare(0, root_real.size(), root_real) == 0
               && resolved[root_real.size()] == '/');
}

// A null or empty path leaves the name alone, so it is then relative to the current directory.
std::string join(const char *path, const std::string &name)
{
    if (path == nullptr || *path == '\0') {
        return name;
    }
    std::string dir = path;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string to_ascii(const char *petscii)
{
    char *c = charset_convert_string_new(petscii, CONVERT_TO_ASCII);
    std::string s = c != nullptr ? c : "";
    lib_free(c);
    return s;
}

std::string to_petscii(const std::string &ascii)
{
    char *c = charset_convert_string_new(ascii.c_str(), CONVERT_TO_PETSCII);
    std::string s = c != nullptr ? c : "";
    lib_free(c);
    return s;
}

bool has_wildcards(const std::string &name)
{
    return name.find_first_of("*?") != std::string::npos;
}

// Only as much of the pattern as a directory slot can hold takes part, so a longer name matches on
// its beginning.
bool slot_match(const std::string &pattern, const uint8_t *name16)
{
    uint8_t slot[CBMDOS_SLOT_NAME_LENGTH];
    cbmdos_name_slot_fill(slot, (const uint8_t *)pattern.data(),
                          (unsigned int)std::min<size_t>(pattern.size(), CBMDOS_SLOT_NAME_LENGTH));
    return cbmdos_name_matches(slot, name16) != 0;
}

// Takes over raw, which fileio_close later destroys, and keeps its own copy of the name. The
// zeroed allocation leaves replaces null, meaning that closing removes nothing.
fileio_info_t *new_info(const std::string &name, unsigned int type, unsigned int format, rawfile_t *raw)
{
    auto *info = static_cast<fileio_info_t *>(lib_calloc(1, sizeof(fileio_info_t)));
    info->name = lib_strdup(name.c_str());
    info->length = (unsigned int)name.size();
    info->type = type;
    info->format = format;
    info->rawfile = raw;
    return info;
}

// Whether a host name may be opened: it stays inside the folder, and it is a
// file or a directory (opening a pipe or a device would wait for a writer or
// act on hardware) or nothing yet.
bool may_open(const std::string &host, const char *path)
{
    if (!fileio_name_inside(path != nullptr ? path : "", host)) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    // A failing stat is taken as nothing there yet, so that a new file can still be created.
    if (stat(join(path, host).c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        return true;
    }
    errno = EEXIST;  // there, but nothing a file can be
    return false;
}

// Both formats open their host files through here, which keeps the checks of may_open in front of
// each open.
rawfile_t *open_inside(const std::string &host, const char *path, unsigned int mode)
{
    return may_open(host, path) ? rawfile_open(host.c_str(), path, mode) : nullptr;
}

// --- raw files -----------------------------------------------------------

fileio_info_t *raw_open(const char *file_name, const char *path, unsigned int command, unsigned int type)
{
    bool host_name = (command & FILEIO_HOST_NAME) != 0;
    std::string host = host_name ? file_name : to_ascii(file_name);
    if (has_wildcards(host)) {
        // The first entry in directory order that matches and may be opened wins. Pattern and
        // entries are both compared in their host spelling.
        archdep_dir_t *dir = archdep_opendir(path != nullptr ? path : ".", ARCHDEP_OPENDIR_NO_DOTFILES);
        if (dir == nullptr) {
            return nullptr;
        }
        std::string found;
        for (const char *e = archdep_readdir(dir); e != nullptr; e = archdep_readdir(dir)) {
            uint8_t slot[CBMDOS_SLOT_NAME_LENGTH];
            cbmdos_name_slot_fill(slot, (const uint8_t *)e,
                                  (unsigned int)std::min<size_t>(strlen(e), CBMDOS_SLOT_NAME_LENGTH));
            // An entry that may not be opened is passed over, not the end of the search.
            if (slot_match(host, slot) && may_open(e, path)) {
                found = e;
                break;
            }
        }
        archdep_closedir(dir);
        if (found.empty()) {
            return nullptr;
        }
        host = found;
    }
    // The low four bits of the command are the access mode; flags such as FILEIO_HOST_NAME are
    // masked off.
    rawfile_t *raw = open_inside(host, path, command & 0x0f);
    if (raw == nullptr) {
        return nullptr;
    }
    std::string name = host_name ? to_petscii(host) : std::string(file_name);
    // A pattern is no file name, so the info reports the entry that was found instead.
    if (has_wildcards(to_ascii(file_name))) {
        name = to_petscii(host);
    }
    return new_info(name, type, FILEIO_FORMAT_RAW, raw);
}

// --- P00 files -----------------------------------------------------------

bool read_header(rawfile_t *raw, uint8_t *name16, int *reclen)
{
    uint8_t header[P00_HEADER_SIZE];
    // After a successful read the position is just behind the header, on the first data byte.
    // p00_open relies on this when it hands out the file.
    if (rawfile_seek(raw, 0, SEEK_SET) < 0 || rawfile_read(raw, header, sizeof header) != (ssize_t)sizeof header) {
        return false;
    }
    return p00_check_header(header, sizeof header, name16, reclen) == 0;
}

bool write_header(rawfile_t *raw, const char *cbm_name, int reclen)
{
    uint8_t header[P00_HEADER_SIZE] = {};
    memcpy(header, p00_magic, sizeof p00_magic);
    // The name takes bytes 8 to 23. A shorter one is filled up with zeros, while one of 16
    // characters has no terminator, so readers must bound it by length.
    strncpy((char *)header + 8, cbm_name, 16);
    header[25] = (uint8_t)reclen;
    return rawfile_seek(raw, 0, SEEK_SET) == 0
           && rawfile_write(raw, header, sizeof header) == (ssize_t)sizeof header;
}

// The host name of the first P00 file whose stored name matches; "" for none.
std::string p00_find_file(const std::string &cbm_name, const char *path)
{
    archdep_dir_t *dir = archdep_opendir(path != nullptr ? path : ".", ARCHDEP_OPENDIR_NO_DOTFILES);
    if (dir == nullptr) {
        return "";
    }
    std::string found;
    for (const char *e = archdep_readdir(dir); e != nullptr && found.empty(); e = archdep_readdir(dir)) {
        if (p00_type_from_name(e) < 0) {
            continue;
        }
        rawfile_t *raw = open_inside(e, path, FILEIO_COMMAND_READ);
        if (raw == nullptr) {
            continue;
        }
        uint8_t name16[16];
        int reclen = 0;
        if (read_header(raw, name16, &reclen)) {
            for (uint8_t &c : name16) {
                // Zero padding becomes shifted blanks, the padding of a disk directory's name
                // slot, so that both kinds of stored names compare alike.
                c = c == 0 ? 0xa0 : c;
            }
            if (slot_match(cbm_name, name16)) {
                found = e;
            }
        }
        rawfile_destroy(raw);
    }
    archdep_closedir(dir);
    return found;
}

// A free host name for a new P00 file: base.X00, then .X01 to .X99.
std::string p00_new_name(const std::string &cbm_name, unsigned int type, const char *path)
{
    std::string name = p00_name_from_cbm(cbm_name.c_str(), type);
    // For such a type the name has no letter and digits at its end, and the replacement below
    // would overwrite part of the base.
    if (type > 4) {
        return "";
    }
    for (unsigned int n = 0; n < 100; n++) {
        char digits[8];
        snprintf(digits, sizeof digits, "%02u", n);
        // Only the two digits change: GAME.P00, then GAME.P01, up to GAME.P99.
        name.replace(name.size() - 2, 2, digits);
        if (!archdep_file_exists(join(path, name).c_str())) {
            return name;
        }
    }
    errno = ENOSPC;  // no number left for this base name
    return "";
}

// The host name a new P00 file of that Commodore name gets. An existing
// P00 file of the name is refused (EEXIST) unless it is to be replaced: it
// is then written anew, under its own host name when the type is the same,
// else under a new one and removed once the new file is in place
// (`replaced`).
std::string p00_write_name(const char *cbm_name, unsigned int type, const char *path, unsigned int mode,
                           std::string *replaced)
{
    std::string existing = p00_find_file(cbm_name, path);
    if (existing.empty()) {
        return p00_new_name(cbm_name, type, path);
    }
    if (mode != FILEIO_COMMAND_WRITE) {
        errno = EEXIST;
        return "";
    }
    if (p00_type_from_name(existing.c_str()) == (int)type) {
        return existing;
    }
    *replaced = existing;
    return p00_new_name(cbm_name, type, path);
}

// Finds or makes up the host name, opens it, then writes a fresh header or reads the stored one. A
// null result makes fileio_open go on to the raw form if that is allowed.
fileio_info_t *p00_open(const char *file_name, const char *path, unsigned int command, unsigned int type,
                        int *reclen)
{
    unsigned int mode = command & 0x0f;
    std::string host, replaced;
    if (command & FILEIO_HOST_NAME) {
        host = file_name;
    } else if (mode == 2 || mode == 3) {
        host = p00_write_name(file_name, type, path, mode, &replaced);
    } else if (mode <= 6) {
        host = p00_find_file(file_name, path);
        if (host.empty() && mode == 1) {
            host = p00_new_name(file_name, type, path);
            // With no existing file the call turns into a creation, so the branch below writes a
            // header instead of reading one.
            mode = 2;
        }
    }
    if (host.empty()) {
        return nullptr;
    }
    int file_type = p00_type_from_name(host.c_str());
    rawfile_t *raw = open_inside(host, path, mode);
    if (raw == nullptr) {
        return nullptr;
    }
    std::string name;
    int stored_reclen = 0;
    if (mode == 2 || mode == 3) {
        std::string cut = std::string(file_name).substr(0, 16);
        stored_reclen = reclen != nullptr ? *reclen : 0;
        if (!write_header(raw, cut.c_str(), stored_reclen)) {
            rawfile_destroy(raw);
            return nullptr;
        }
        name = cut;
    } else {
        uint8_t name16[16];
        // A file without a P00 extension or a valid header is no container and is given up here,
        // after closing it.
        if (file_type < 0 || !read_header(raw, name16, &stored_reclen)) {
            rawfile_destroy(raw);
            return nullptr;
        }
        // A 16-character name fills the field without a terminator, so the search has to stop at
        // 16.
        size_t n = strnlen((const char *)name16, 16);
        // Some writers pad the stored name with shifted blanks.
        while (n > 0 && name16[n - 1] == 0xa0) {
            n--;
        }
        name.assign((const char *)name16, n);
        // Reading the header left the position at the first data byte; these modes continue at the
        // end of the file.
        if (mode == 4 || mode == 5) {
            rawfile_seek(raw, 0, SEEK_END);
        }
    }
    if (file_type == CBMDOS_FT_REL && reclen != nullptr) {
        // For a relative file a record length of 0 asks for the stored one, and any other value
        // must equal it: 100 against a stored 64 fails the open.
        if (*reclen == 0) {
            *reclen = stored_reclen;
        } else if (*reclen != stored_reclen) {
            log_message(LOG_DEFAULT, "p00_open: record size: found %d != expected %d => record size mismatch\n",
                        stored_reclen, *reclen);
            rawfile_destroy(raw);
            return nullptr;
        }
    }
    fileio_info_t *info = new_info(name, file_type < 0 ? type : (unsigned int)file_type, FILEIO_FORMAT_P00, raw);
    if (!replaced.empty()) {
        // The old file is only noted here. fileio_close removes it, and only after the new one has
        // closed without an error.
        info->replaces = lib_strdup(join(path, replaced).c_str());
    }
    return info;
}

// Gives the container a new stored name first and then a host name derived from it. Lookups go by
// the stored name, so changing the host name alone would leave the file under its old Commodore
// name.
int p00_rename(const char *src_name, const char *dest_name, const char *path)
{
    // The new name must be free. This has its own result code, which keeps fileio_rename from
    // trying the raw form next.
    if (!p00_find_file(dest_name, path).empty()) {
        return RAWFILE_EXISTS;
    }
    std::string host = p00_find_file(src_name, path);
    int type = host.empty() ? -1 : p00_type_from_name(host.c_str());
    if (type < 0) {
        return RAWFILE_FAILED;
    }
    rawfile_t *raw = open_inside(host, path, FILEIO_COMMAND_READ_WRITE);
    if (raw == nullptr) {
        return RAWFILE_FAILED;
    }
    std::string cut = std::string(dest_name).substr(0, 16);
    bool ok = write_header(raw, cut.c_str(), 0);
    // The destroy stands first in the condition so that the file is closed even when the header
    // could not be written.
    ok = rawfile_destroy(raw) == 0 && ok;
    // The type comes from the old extension and is kept; the base and number are chosen afresh for
    // the new name.
    std::string target = ok ? p00_new_name(cut, (unsigned int)type, path) : "";
    if (target.empty() || !fileio_name_inside(path != nullptr ? path : "", target)) {
        return RAWFILE_FAILED;
    }
    return rawfile_rename(host.c_str(), target.c_str(), path);
}

int p00_scratch(const char *file_name, const char *path)
{
    std::string host = p00_find_file(file_name, path);
    // The name found comes from the folder itself, but it may be a link leading outside the root,
    // so it is checked before removal.
    if (host.empty() || !fileio_name_inside(path != nullptr ? path : "", host)) {
        return RAWFILE_FAILED;
    }
    return rawfile_remove(host.c_str(), path);
}

int raw_rename(const char *src_name, const char *dest_name, const char *path)
{
    std::string src = to_ascii(src_name);
    std::string dst = to_ascii(dest_name);
    std::string dir = path != nullptr ? path : "";
    // Source and target are both checked, since either one could reach outside the folder.
    if (!fileio_name_inside(dir, src) || !fileio_name_inside(dir, dst)) {
        return RAWFILE_FAILED;
    }
    return rawfile_rename(src.c_str(), dst.c_str(), path);
}

int raw_scratch(const char *file_name, const char *path)
{
    std::string name = to_ascii(file_name);
    if (!fileio_name_inside(path != nullptr ? path : "", name)) {
        return RAWFILE_FAILED;
    }
    return rawfile_remove(name.c_str(), path);
}

}  // namespace

// The root is resolved once, so later checks compare absolute paths with links already followed.
// An empty root lifts the bound. The marker for an unresolvable root does not begin with a slash,
// so no resolved path can equal it or lie below it.
void fileio_set_root(const std::string &root)
{
    root_real = root.empty() ? "" : real_path(root);
    if (!root.empty() && root_real.empty()) {
        // A root that does not resolve lets nothing through.
        root_real = "\x01";
    }
}

bool fileio_dir_inside(const std::string &dir)
{
    // An empty name means the current directory, as it does in join.
    return within_root(real_path(dir.empty() ? "." : dir));
}

bool fileio_name_inside(const std::string &dir, const std::string &name)
{
    // Without a root any name that is not empty passes, including one with slashes.
    if (root_real.empty()) {
        return !name.empty();
    }
    // With a root set, only a plain entry name is accepted, so a name cannot climb out or step
    // into another folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    std::string full = join(dir.c_str(), name);
    struct stat st;
    // lstat sees the link itself, so a dangling link counts as existing, fails to resolve and is
    // refused. With stat it would look like a free name, and creating it would write to the link's
    // target.
    if (lstat(full.c_str(), &st) == 0) {
        // An existing entry (a symlink is followed to its end) must resolve inside.
        return within_root(real_path(full));
    }
    // A name that does not exist yet cannot be resolved, so its folder is checked in its place.
    return fileio_dir_inside(dir);
}

// Returns 0 for a valid header and -1 otherwise, leaving the outputs untouched on failure. Either
// output may be null. The 16 name bytes are copied with their padding and without a terminator.
int p00_check_header(const uint8_t *header, size_t length, uint8_t *name16, int *reclen)
{
    if (length < P00_HEADER_SIZE || memcmp(header, p00_magic, sizeof p00_magic) != 0) {
        return -1;
    }
    if (name16 != nullptr) {
        memcpy(name16, header + 8, 16);
    }
    if (reclen != nullptr) {
        *reclen = header[25];
    }
    return 0;
}

// Accepts a type letter in either case followed by two digits behind the last dot: GAME.P07 gives
// 2, while GAME.PRG gives -1.
int p00_type_from_name(const char *host_name)
{
    const char *dot = strrchr(host_name, '.');
    if (dot == nullptr || strlen(dot + 1) != 3 || !isdigit((unsigned char)dot[2]) || !isdigit((unsigned char)dot[3])) {
        return -1;
    }
    const char *letter = strchr(p00_type_letters, toupper((unsigned char)dot[1]));
    if (letter == nullptr || *letter == '\0') {
        return -1;
    }
    return (int)(letter - p00_type_letters);
}

std::string p00_name_from_cbm(const char *cbm_name, unsigned int type)
{
    std::string base;
    for (size_t i = 0; i < 16 && cbm_name[i] != '\0'; i++) {
        unsigned char c = (unsigned char)cbm_name[i];
        if (c == ' ' || c == '-') {
            base += '_';
        } else if (c >= 'a' && c <= 'z') {
            base += (char)(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            base += (char)c;
        }
    }
    // A name made only of dropped characters still needs a base for the host file.
    if (base.empty()) {
        base = "_";
    }
    // Each pass runs from the end and stops as soon as eight characters are left. Going backwards
    // means an erase does not shift characters still to be looked at.
    auto remove_pass = [&base](auto pred) {
        for (size_t i = base.size(); i-- > 0 && base.size() > 8;) {
            if (pred((unsigned char)base[i])) {
                base.erase(i, 1);
            }
        }
    };
    // Underscores go first, then vowels, then other letters, so digits last longest. SPACE
    // INVADERS becomes SPACE_INVADERS, loses the underscore and then five vowels from the right,
    // and ends as SPCNVDRS.
    remove_pass([](unsigned char c) { return c == '_'; });
    remove_pass([](unsigned char c) { return strchr("AEIOU", c) != nullptr; });
    remove_pass([](unsigned char c) { return isalpha(c) != 0; });
    // Only digits can still exceed eight here, and the surplus is cut from the end.
    if (base.size() > 8) {
        base.resize(8);
    }
    // There is no letter for such a type, so the name ends at the dot; p00_new_name turns it down.
    if (type > 4) {
        return base + ".";
    }
    return base + "." + p00_type_letters[type] + "00";
}

fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format,
                           unsigned int command, unsigned int type, int *reclen)
{
    if (file_name == nullptr) {
        return nullptr;
    }
    std::string dir_part;
    std::string name_part = file_name;
    if (path == nullptr && (command & FILEIO_HOST_NAME)) {
        char *d = nullptr;
        char *n = nullptr;
        util_fname_split(file_name, &d, &n);
        dir_part = d != nullptr ? d : "";
        name_part = n != nullptr ? n : "";
        lib_free(d);
        lib_free(n);
        if (!dir_part.empty()) {
            // path now points into dir_part, which therefore has to live until the function
            // returns.
            path = dir_part.c_str();
        }
    }
    if (format & FILEIO_FORMAT_P00) {
        // Any failure here, not just a missing file, leads on to the raw form when the format
        // allows both.
        fileio_info_t *info = p00_open(name_part.c_str(), path, command, type, reclen);
        if (info != nullptr) {
            return info;
        }
    }
    if (format & FILEIO_FORMAT_RAW) {
        // A raw file stores no record length, so the caller gets 0.
        if (reclen != nullptr) {
            *reclen = 0;
        }
        return raw_open(name_part.c_str(), path, command, type);
    }
    return nullptr;
}

int fileio_close(fileio_info_t *info)
{
    if (info == nullptr) {
        return 0;
    }
    int result = rawfile_destroy(info->rawfile);
    // The clean-up below may change errno, so the value left by the close is kept and restored for
    // the caller.
    int err = errno;
    // If closing fails, the new file may be incomplete, so the old one stays.
    if (result == 0 && info->replaces != nullptr) {
        archdep_remove(info->replaces);
    }
    lib_free(info->replaces);
    lib_free(info->name);
    lib_free(info);
    errno = err;
    return result;
}

ssize_t fileio_read(fileio_info_t *info, uint8_t *buf, size_t len)
{
    return info != nullptr ? rawfile_read(info->rawfile, buf, len) : -1;
}

ssize_t fileio_write(fileio_info_t *info, const uint8_t *buf, size_t len)
{
    return info != nullptr ? rawfile_write(info->rawfile, buf, len) : -1;
}

off_t fileio_get_bytes_left(fileio_info_t *info)
{
    return info != nullptr ? rawfile_get_bytes_left(info->rawfile) : 0;
}

int fileio_seek(fileio_info_t *info, off_t offset, int whence)
{
    if (info == nullptr) {
        return 0;
    }
    // Callers count from the first data byte, so offset 0 lands just behind the header. Moves
    // relative to the position or the end need no shift.
    if (info->format == FILEIO_FORMAT_P00 && whence == SEEK_SET) {
        offset += P00_HEADER_SIZE;
    }
    return info->format <= FILEIO_FORMAT_P00 ? rawfile_seek(info->rawfile, offset, whence) : 0;
}

off_t fileio_tell(fileio_info_t *info)
{
    if (info == nullptr || info->format > FILEIO_FORMAT_P00) {
        return 0;
    }
    off_t pos = rawfile_tell(info->rawfile);
    // The reverse of the shift in fileio_seek. A negative position is an error and is passed on
    // unchanged.
    return info->format == FILEIO_FORMAT_P00 && pos >= 0 ? pos - P00_HEADER_SIZE : pos;
}

int fileio_ferror(fileio_info_t *info)
{
    return info != nullptr ? rawfile_ferror(info->rawfile) : 0;
}

int fileio_rename(const char *src_name, const char *dest_name, const char *path, unsigned int format)
{
    int rc = RAWFILE_FAILED;
    if (format & FILEIO_FORMAT_P00) {
        rc = p00_rename(src_name, dest_name, path);
    }
    // Only a plain failure leads to the raw form; RAWFILE_EXISTS is final, as a container already
    // has the new name.
    if (rc == RAWFILE_FAILED && (format & FILEIO_FORMAT_RAW)) {
        rc = raw_rename(src_name, dest_name, path);
    }
    return rc;
}

int fileio_scratch(const char *file_name, const char *path, unsigned int format)
{
    int rc = RAWFILE_FAILED;
    if (format & FILEIO_FORMAT_P00) {
        rc = p00_scratch(file_name, path);
    }
    // The raw file is removed only if no container was, so one call does not delete both forms of
    // a name.
    if (rc == RAWFILE_FAILED && (format & FILEIO_FORMAT_RAW)) {
        rc = raw_scratch(file_name, path);
    }
    return rc;
}
