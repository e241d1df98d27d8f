// Channel 15 of the filesystem device: the status message and the DOS
// commands. Directory commands act on the unit's own current directory, which
// stays inside the unit's root; the process's working directory is never
// changed.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/cbmdos.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/fsdevice/fsdevice_internal.h"
#include "storage/vdrive/vdrive.h"

namespace {

// Collects command bytes for a unit, runs the command when the bus flushes channel 15, and hands
// the status message back byte by byte. fsdevice_command_put fills the buffer and fsdevice_flush
// empties it, sending "M-" commands to memory_command and the rest to execute, whose result code
// goes to fsdevice_error_unit. Handlers set the unit's track and sector before they return,
// because the message is built from them afterwards. An error stays until it has been read to its
// end or an OK replaces it.
const char fs_version_text[] = "OKRA FS DRIVER V2.0";

// Writes the status line into errorl and restarts reading at its first byte. Errors are logged as
// well, while OK and the version greeting are not.
void build_message(fsdevice_unit_t &u, int code)
{
    const char *text = code == CBMDOS_IPE_DOS_VERSION ? fs_version_text : cbmdos_error_message(code);
    // OK and the greeting print 00,00 whatever track and sector an earlier command left in the
    // unit.
    unsigned int t = (code == 0 || code == CBMDOS_IPE_DOS_VERSION) ? 0 : u.track;
    unsigned int s = (code == 0 || code == CBMDOS_IPE_DOS_VERSION) ? 0 : u.sector;
    int n = snprintf(u.errorl, sizeof u.errorl, "%02d,%s,%02u,%02u\r", code, text, t, s);
    if (code != 0 && code != CBMDOS_IPE_DOS_VERSION) {
        log_message(LOG_DEFAULT, "Fsdevice: ERR = %02d, %s, %02u, %02u", code, text, t, s);
    }
    // snprintf returns the length it would have needed, so a long text is clamped to what the
    // buffer really holds without its terminator.
    u.elen = (unsigned int)std::min<int>(n, (int)sizeof u.errorl - 1);
    u.eptr = 0;
}

std::string to_ascii(const std::string &petscii)
{
    char *c = charset_convert_string_new(petscii.c_str(), CONVERT_TO_ASCII);
    std::string s = c != nullptr ? c : "";
    lib_free(c);
    return s;
}

// Trims trailing slashes, so "games/" joins a name with one slash while "/" itself stays. Through
// fsdevice_dir_for it also sets the root that the inside checks of the callers depend on.
std::string unit_dir(unsigned int unit)
{
    std::string dir = fsdevice_dir_for(unit);
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

// Returns "" on failure and leaves errno as archdep_realpath set it; change_dir reads it straight
// afterwards.
std::string real_path(const std::string &path)
{
    char buf[PATH_MAX];
    return archdep_realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// CD: the target, resolved, must be a directory inside the root.
int change_dir(unsigned int unit, const std::string &host)
{
    std::string target = unit_dir(unit) + "/" + host;
    // An absolute path would bypass the current directory, so it is refused like an empty name.
    if (host.empty() || host[0] == '/') {
        return CBMDOS_IPE_NOT_FOUND;
    }
    // Links and ".." are resolved before the inside test, which therefore judges the real place.
    // With the root at /data/c64, a CD up from there resolves to /data and is answered as not
    // found.
    std::string resolved = real_path(target);
    unsigned int isdir = 0;
    if (resolved.empty()) {
        return errno == EACCES || errno == EPERM ? CBMDOS_IPE_PERMISSION : CBMDOS_IPE_NOT_FOUND;
    }
    if (!fileio_dir_inside(resolved) || archdep_stat(resolved.c_str(), nullptr, &isdir) != 0 || !isdir) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    if (archdep_access(resolved.c_str(), 1) != 0) {
        return CBMDOS_IPE_PERMISSION;
    }
    // Stores the resolved path as the current directory without moving the root.
    fsdevice_follow_dir(unit, resolved);
    return CBMDOS_IPE_OK;
}

int make_dir(unsigned int unit, const std::string &arg)
{
    // A new directory name is cut like a new file name, to 16 characters unless long names are on.
    std::string host = to_ascii(fsdevice_cut_name(arg));
    std::string dir = unit_dir(unit);
    if (!fileio_name_inside(dir, host)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    // The mode is further reduced by the process's umask.
    if (mkdir((dir + "/" + host).c_str(), 0770) == 0) {
        return CBMDOS_IPE_OK;
    }
    switch (errno) {
        case EEXIST:
            return CBMDOS_IPE_FILE_EXISTS;
        case EACCES:
            return CBMDOS_IPE_PERMISSION;
        case ENOENT:
            return CBMDOS_IPE_NOT_FOUND;
        default:
            return CBMDOS_IPE_INVAL;
    }
}

int remove_dir(unsigned int unit, const std::string &arg)
{
    // The program may give the short form shown in a listing, so it is mapped back to the long
    // host name before the check and the removal.
    std::string host = to_ascii(fsdevice_long_name_to_host(unit, arg));
    std::string dir = unit_dir(unit);
    if (!fileio_name_inside(dir, host)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    if (archdep_rmdir((dir + "/" + host).c_str()) == 0) {
        return CBMDOS_IPE_OK;
    }
    return errno == EPERM ? CBMDOS_IPE_PERMISSION : CBMDOS_IPE_NOT_EMPTY;
}

// The argument reads NEW=OLD. The new name is cut to length, while the old one may be a short form
// and is mapped back to its host name.
int rename_file(unsigned int unit, fsdevice_unit_t &u, const std::string &arg)
{
    u.track = 0;
    u.sector = 0;
    size_t eq = arg.find('=');
    // Both sides of "=" must have at least one character.
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
        return CBMDOS_IPE_SYNTAX;
    }
    std::string dest = fsdevice_cut_name(arg.substr(0, eq));
    std::string src = fsdevice_long_name_to_host(unit, arg.substr(eq + 1));
    const char *dir = fsdevice_dir_for(unit);
    if (!fileio_name_inside(dir, to_ascii(dest))) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    switch (fileio_rename(src.c_str(), dest.c_str(), dir, fsdevice_format_of(unit))) {
        case RAWFILE_FAILED:
            return CBMDOS_IPE_NOT_FOUND;
        case RAWFILE_EXISTS:
            return CBMDOS_IPE_FILE_EXISTS;
        case RAWFILE_NOT_PERMITTED:
            return CBMDOS_IPE_PERMISSION;
        default:
            return CBMDOS_IPE_OK;
    }
}

// Deletes through fileio and uses the track field of the message as the count of scratched files.
int scratch_file(unsigned int unit, fsdevice_unit_t &u, const std::string &arg)
{
    u.track = 0;
    u.sector = 0;
    if (arg.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    std::string name = fsdevice_long_name_to_host(unit, arg);
    const char *dir = fsdevice_dir_for(unit);
    if (!fileio_name_inside(dir, to_ascii(name))) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    switch (fileio_scratch(name.c_str(), dir, fsdevice_format_of(unit))) {
        case RAWFILE_REMOVED:
            // The message then shows 01 in the track field. When nothing was removed the same code
            // is returned with the field still 00.
            u.track = 1;
            return CBMDOS_IPE_DELETED;
        case RAWFILE_NOT_PERMITTED:
            return CBMDOS_IPE_PERMISSION;
        case RAWFILE_FAILED:
            return CBMDOS_IPE_DELETED;
        default:
            return CBMDOS_IPE_OK;
    }
}

// The command bytes are P, channel, record low, record high and position, and a missing record or
// position counts as 1. Values from the program start at 1 and go on starting at 0: P, 3, 44, 1, 5
// means record 44 + 256 = 300 and is passed on as 299, byte 4.
int position_rel(unsigned int unit, fsdevice_unit_t &u, const uint8_t *cmd, unsigned int length)
{
    if (length < 2) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    // Keeps the low four bits, so a channel sent as 96 + 3 is taken as 3.
    unsigned int channel = cmd[1] & 0x0f;
    int record = 1;
    int byte = 1;
    if (length >= 3) {
        record = cmd[2];
    }
    if (length >= 4) {
        record += 256 * cmd[3];
    }
    if (length >= 5) {
        byte = cmd[4] ? cmd[4] : 1;
    }
    fsdevice_channel_t &ch = u.channels[channel];
    if (ch.mode != FSDEVICE_MODE_REL || ch.info == nullptr) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    return fsdevice_rel_position(unit, ch, record > 0 ? record - 1 : 0, byte - 1);
}

// Logs a block command that a host directory cannot carry out. Four numbers are parsed in any
// case; the count merely chooses how many are printed. With keep, the third and fourth become
// track and sector, so "2 0 18 1" leaves 18 and 1.
void block_warning(fsdevice_unit_t &u, const char *what, const std::string &raw_arg, int numbers, bool keep)
{
    unsigned int n[4] = {0, 0, 0, 0};
    fsdevice_parse_numbers(raw_arg.c_str(), &n[0], &n[1], &n[2], &n[3]);
    if (numbers == 4) {
        log_message(LOG_DEFAULT, "Fsdevice: Warning - %s: %u %u %u %u (%s)", what, n[0], n[1], n[2], n[3],
                    strcmp(what, "B-E") == 0 ? "needs TDE" : "block access needs disk image");
    } else if (numbers == 3) {
        log_message(LOG_DEFAULT, "Fsdevice: Warning - %s: %u %u %u (block access needs disk image)", what, n[0],
                    n[1], n[2]);
    } else {
        log_message(LOG_DEFAULT, "Fsdevice: Warning - %s: %u %u (block access needs disk image)", what, n[0],
                    n[1]);
    }
    if (keep) {
        u.track = n[2];
        u.sector = n[3];
    }
}

// The limits of the block map, tracks 1 to 80 with 32 sectors each. Callers test this before
// block_byte, which does not check its index.
bool block_in_map(unsigned int track, unsigned int sector)
{
    return track >= 1 && track <= 80 && sector <= 31;
}

// Finds the map byte that holds a block's bit. Track 18, sector 5 is bit 17 * 32 + 5 = 549, so
// byte 68; the bit within it is 5, equal to sector % 8 because 32 is a multiple of 8.
uint8_t &block_byte(fsdevice_unit_t &u, unsigned int track, unsigned int sector)
{
    return u.blockmap[((track - 1) * 32 + sector) / 8];
}

int block_allocate(fsdevice_unit_t &u, const std::string &raw_arg)
{
    unsigned int d, t, s, unused;
    fsdevice_parse_numbers(raw_arg.c_str(), &d, &t, &s, &unused);
    log_message(LOG_DEFAULT, "Fsdevice: Warning - B-A: %u %u %u (block access needs disk image)", d, t, s);
    if (!block_in_map(t, s)) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // A clear bit means the block is free. It is marked as used, in the unit's map alone.
    if (!(block_byte(u, t, s) & (1u << (s % 8)))) {
        block_byte(u, t, s) |= (uint8_t)(1u << (s % 8));
        u.track = t;
        u.sector = s;
        return CBMDOS_IPE_OK;
    }
    // The block is taken, so the next free one is looked up and reported in track and sector
    // without being allocated. The search starts one sector on; from sector 31 the inner loop is
    // skipped and the next track starts at 0.
    for (unsigned int track = t, sector = s + 1; track <= 80; track++, sector = 0) {
        for (; sector < 32; sector++) {
            if (!(block_byte(u, track, sector) & (1u << (sector % 8)))) {
                u.track = track;
                u.sector = sector;
                return CBMDOS_IPE_NO_BLOCK;
            }
        }
    }
    // No free block up to track 80, which the message shows as 00,00.
    u.track = 0;
    u.sector = 0;
    return CBMDOS_IPE_NO_BLOCK;
}

int block_free(fsdevice_unit_t &u, const std::string &raw_arg)
{
    unsigned int d, t, s, unused;
    fsdevice_parse_numbers(raw_arg.c_str(), &d, &t, &s, &unused);
    log_message(LOG_DEFAULT, "Fsdevice: Warning - B-F: %u %u %u (block access needs disk image)", d, t, s);
    if (!block_in_map(t, s)) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // Clearing a bit that is already clear changes nothing, so freeing a free block also returns
    // OK.
    block_byte(u, t, s) &= (uint8_t)~(1u << (s % 8));
    return CBMDOS_IPE_OK;
}

// The memory commands go to the unit's virtual drive memory.
void memory_command(struct vdrive_s *vdrive, unsigned int unit, fsdevice_unit_t &u, const uint8_t *buf,
                    unsigned int length)
{
    if (vdrive == nullptr || length < 3) {
        return;
    }
    // The reply takes the place of the status text and is fetched through the same channel 15
    // reads; the stored error code is not changed.
    if (buf[2] == 'R') {
        unsigned int address = length >= 5 ? (unsigned int)(buf[3] | (buf[4] << 8)) : 0;
        // A count byte of 0 means 256, and a missing one means a single byte.
        unsigned int count = length >= 6 ? (buf[5] ? buf[5] : 256u) : 1u;
        for (unsigned int i = 0; i < count; i++) {
            // Addresses past the end of the drive memory wrap round to its start.
            u.errorl[i] = (char)vdrive->ram[(address + i) % VDRIVE_RAM_SIZE];
        }
        u.errorl[count] = '\r';
        u.elen = count + 1;
        u.eptr = 0;
    } else if (buf[2] == 'W' || buf[2] == 'E') {
        int rc = vdrive_command_memory(vdrive, buf, length);
        fsdevice_error_unit(unit, rc == 0 ? CBMDOS_IPE_OK : CBMDOS_IPE_SYNTAX);
    }
}

int execute(struct vdrive_s *vdrive, unsigned int unit, fsdevice_unit_t &u, std::string raw)
{
    while (!raw.empty() && raw.back() == '\r') {
        raw.pop_back();
    }
    // Two forms are kept: conv is ASCII, where unshifted PETSCII letters come out in lower case,
    // and raw keeps the bytes as sent. This is why the tests on raw use "B-A" and those on word
    // use "cd".
    std::string conv = to_ascii(raw);
    conv.erase(0, conv.find_first_not_of(' ') == std::string::npos ? conv.size() : conv.find_first_not_of(' '));
    size_t colon = conv.find(':');
    size_t raw_colon = raw.find(':');
    std::string word = conv.substr(0, colon);
    bool has_arg = colon != std::string::npos;
    // The argument stays in PETSCII, as the name functions expect, and keeps its binary bytes.
    std::string raw_arg = raw_colon != std::string::npos ? raw.substr(raw_colon + 1) : "";

    if (raw.compare(0, 3, "B-A") == 0) {
        return block_allocate(u, raw.substr(3));
    }
    if (raw.compare(0, 3, "B-F") == 0) {
        return block_free(u, raw.substr(3));
    }
    if (raw.compare(0, 3, "B-R") == 0 || raw.compare(0, 3, "B-W") == 0 || raw.compare(0, 3, "B-E") == 0) {
        block_warning(u, raw.substr(0, 3).c_str(), raw.substr(3), 4, true);
        return CBMDOS_IPE_OK;
    }
    if (raw.compare(0, 3, "B-P") == 0) {
        block_warning(u, "B-P", raw.substr(3), 2, false);
        return CBMDOS_IPE_OK;
    }
    // The byte "_" is the left-arrow key in PETSCII and means the parent directory.
    if (raw == "CD_" || raw == "CD:_") {
        return change_dir(unit, "..");
    }
    if (word == "u0" || (word.size() == 2 && word[0] == 'u' && strchr("345678cdefgh", word[1]))) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (word == "u1" || word == "ua" || word == "u2" || word == "ub") {
        bool one = word == "u1" || word == "ua";
        block_warning(u, one ? "U1" : "U2", raw_arg, 4, true);
        return CBMDOS_IPE_OK;
    }
    // These user commands just answer with the version greeting; open channels are not touched.
    if (word == "u9" || word == "ui" || word == "uj" || (word == "u" && has_arg && raw_arg.empty())) {
        return CBMDOS_IPE_DOS_VERSION;
    }
    if (word == "cd" || word == "md" || word == "rd" || word == "/") {
        if (!has_arg || raw_arg.empty()) {
            return CBMDOS_IPE_SYNTAX;
        }
        if (word == "cd") {
            return raw_arg == "_" ? change_dir(unit, "..")
                                  : change_dir(unit, to_ascii(fsdevice_long_name_to_host(unit, raw_arg)));
        }
        if (word == "md") {
            return make_dir(unit, raw_arg);
        }
        if (word == "rd") {
            return remove_dir(unit, raw_arg);
        }
        size_t comma = raw_arg.find(',');
        if (comma == std::string::npos) {
            return change_dir(unit, to_ascii(fsdevice_long_name_to_host(unit, raw_arg)));
        }
        std::string tail = raw_arg.substr(comma);
        // "/:NAME,", four bytes, then ",C" creates a directory: the tail is 1 + 4 + 1 + 1 = 7
        // characters long. The four bytes are not evaluated.
        if (tail.size() == 7 && tail[5] == ',' && (tail[6] == 'C' || tail[6] == 'c')) {
            return make_dir(unit, raw_arg.substr(0, comma));
        }
        return CBMDOS_IPE_SYNTAX;
    }
    if (word == "r" && has_arg) {
        return rename_file(unit, u, raw_arg);
    }
    if (word == "s" && has_arg) {
        return scratch_file(unit, u, raw_arg);
    }
    if (!word.empty() && word[0] == 'p') {
        // Passes raw because the channel, record and position are binary bytes that a character
        // conversion could change.
        return position_rel(unit, u, (const uint8_t *)raw.data(), (unsigned int)raw.size());
    }
    // Initialise, validate and format are accepted without touching the host directory.
    if (word == "i" || word == "v" || (word == "n" && has_arg)) {
        u.track = 1;
        u.sector = 0;
        return CBMDOS_IPE_OK;
    }
    (void)vdrive;
    return CBMDOS_IPE_SYNTAX;
}

}  // namespace

// Sets the unit's status, keeping the first error: after a 62, a later 25 is dropped until the 62
// has been read or an OK clears it. The version greeting does not count as an error and can be
// replaced.
void fsdevice_error_unit(unsigned int unit, int code)
{
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return;
    }
    if (code != 0 && u->code != 0 && u->code != CBMDOS_IPE_DOS_VERSION) {
        return;
    }
    u->code = code;
    build_message(*u, code);
}

void fsdevice_error(struct vdrive_s *vdrive, int code)
{
    fsdevice_error_unit(fsdevice_unit_number(vdrive), code);
}

int fsdevice_error_get_byte(struct vdrive_s *vdrive, uint8_t *data)
{
    fsdevice_unit_t *u = fsdevice_unit(fsdevice_unit_number(vdrive));
    if (u == nullptr) {
        return 2;
    }
    // No message has been built yet, so the reader gets an OK line instead of an empty buffer.
    if (u->elen == 0) {
        build_message(*u, 0);
    }
    *data = (uint8_t)u->errorl[u->eptr++];
    if (u->eptr < u->elen) {
        return 0;
    }
    // The last byte has gone out, so the status falls back to OK and the next read starts a new
    // line.
    u->code = 0;
    build_message(*u, 0);
    return 0x40;
}

// Stores bytes until the buffer holds FSDEVICE_BUFFER_SIZE - 1 of them; a further byte sets the
// long-line error and returns 2. Nothing is run here.
int fsdevice_command_put(unsigned int unit, uint8_t data)
{
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return 2;
    }
    if (u->cptr <= FSDEVICE_BUFFER_SIZE - 2) {
        u->cmdbuf[u->cptr++] = data;
        return 0;
    }
    fsdevice_error_unit(unit, CBMDOS_IPE_LONG_LINE);
    return 2;
}

void fsdevice_flush(struct vdrive_s *vdrive, unsigned int secondary)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr || (secondary & 0x0f) != 15 || u->cptr == 0) {
        return;
    }
    std::string raw((const char *)u->cmdbuf, u->cptr);
    // Reset before the command runs, so each way out leaves an empty buffer for the next one. The
    // bytes stay in cmdbuf, where memory_command still reads them.
    u->cptr = 0;
    // A line that filled the buffer may be cut off, so it is not run.
    if (raw.size() > FSDEVICE_BUFFER_SIZE - 2) {
        return;
    }
    if (raw.size() >= 3 && raw[0] == 'M' && raw[1] == '-') {
        memory_command(vdrive, unit, *u, u->cmdbuf, (unsigned int)raw.size());
        return;
    }
    fsdevice_error_unit(unit, execute(vdrive, unit, *u, raw));
}

// Reads up to four decimal numbers separated by spaces or commas and stops at the first other
// character. Numbers not given are 0, so " 2,0 18" yields 2, 0, 18, 0 and callers need not
// initialise their variables.
void fsdevice_parse_numbers(const char *text, unsigned int *a, unsigned int *b, unsigned int *c,
                            unsigned int *d)
{
    std::string s = text != nullptr ? text : "";
    for (char &ch : s) {
        ch = ch == ',' ? ' ' : ch;
    }
    unsigned int *out[4] = {a, b, c, d};
    for (unsigned int *o : out) {
        *o = 0;
    }
    const char *p = s.c_str();
    for (unsigned int i = 0; i < 4; i++) {
        while (*p == ' ') {
            p++;
        }
        if (*p < '0' || *p > '9') {
            break;
        }
        unsigned long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned long)(*p++ - '0');
            // Clamping after each digit lets a long run of digits stop at 0xffffffff instead of
            // wrapping to a small number where unsigned long has 64 bits.
            v = std::min(v, 0xfffffffful);
        }
        *out[i] = (unsigned int)v;
    }
}
