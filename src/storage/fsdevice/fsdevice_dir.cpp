// The filesystem device's "$" listing: a BASIC program built line by line from
// the host directory, as a drive delivers its directory.
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmdos.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/fsdevice/fsdevice_internal.h"
#include "storage/vdrive/vdrive.h"

namespace {

// Turns a host directory into a BASIC listing that is handed out one byte at a time.
// fsdevice_open_directory picks the folder, keeps its handle, path and pattern in the channel and
// loads the header line. fsdevice_read_directory drains that line and, whenever the buffer is
// empty, asks entry_line for the next match, or loads the footer once the folder is used up. All
// state between calls lives in the channel, so an open has to succeed before the first read.
std::string to_petscii(const std::string &ascii)
{
    char *c = charset_convert_string_new(ascii.c_str(), CONVERT_TO_PETSCII);
    std::string s = c != nullptr ? c : "";
    lib_free(c);
    return s;
}

// "?" matches one character; a final "*" ends the comparison, an inner one
// makes the rest of the pattern match the end of the name.
bool pattern_matches(const std::string &pattern, const std::string &name)
{
    if (pattern.empty()) {
        return true;
    }
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '*') {
            if (i + 1 == pattern.size()) {
                return true;
            }
            std::string rest = pattern.substr(i + 1);
            // The rest must fit into what the first i characters leave over, so it cannot overlap
            // them and the offset below cannot drop under zero. With A*Z against ABCZ, i is 1, the
            // rest Z fits into the 3 remaining characters and is compared with the last one.
            if (rest.size() > name.size() - std::min(name.size(), i)) {
                return false;
            }
            return pattern_matches(rest, name.substr(name.size() - rest.size()));
        }
        if (i >= name.size() || (pattern[i] != '?' && pattern[i] != name[i])) {
            return false;
        }
    }
    // Without a star the lengths must agree too: AB does not match ABC.
    return pattern.size() == name.size();
}

void set_line(fsdevice_channel_t &ch, const std::string &bytes)
{
    size_t n = std::min(bytes.size(), sizeof ch.name);
    // Lines contain zero bytes, so they are copied and counted by length. Bytes beyond the buffer
    // are dropped.
    memcpy(ch.name, bytes.data(), n);
    ch.bufp = ch.name;
    ch.buflen = (int)n;
}

std::string header_line(unsigned int unit, const std::string &dir)
{
    std::string title = dir;
    if (!fsdevice_long_names() && title.size() > 16) {
        size_t slash = title.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            title = title.substr(slash + 1, 16);
        } else {
            title = title.substr(0, 16);
        }
    }
    title = to_petscii(title);
    title.resize(std::max<size_t>(title.size(), 16), ' ');
    // The length is given explicitly because the literal holds a zero byte, at which a plain C
    // string would end.
    std::string line("\x01\x04\x01\x01\x01\x00\x12\"", 8);
    line += title;
    line += "\" ";
    if (unit < 10) {
        line += " #";
        line += (char)('0' + unit);
    } else {
        line += "#1";
        // A single digit follows the 1, which covers units 10 to 19: unit 11 gives #11.
        line += (char)('0' + unit - 10);
    }
    line += ":0";
    line += '\0';
    return line;
}

std::string footer_line()
{
    std::string line("\x01\x01\xff\xff", 4);
    line += "BLOCKS FREE.";
    line += std::string(13, ' ');
    // The first zero ends the line. The other two stand where the next line's link would be, which
    // tells BASIC that the program is over.
    line.append(3, '\0');
    return line;
}

// The next matching entry's line; false when the listing has none left.
bool entry_line(unsigned int unit, fsdevice_channel_t &ch, std::string &line)
{
    // The directory handle keeps its place between calls, so each call goes on behind the entry
    // returned last.
    for (const char *e = archdep_readdir(ch.host_dir); e != nullptr; e = archdep_readdir(ch.host_dir)) {
        std::string host = e;
        fsdevice_dir_for(unit);
        fileio_info_t *info = fileio_open(host.c_str(), ch.dir.c_str(), fsdevice_format_of(unit),
                                          FILEIO_COMMAND_READ_OR_DIR | FILEIO_HOST_NAME, CBMDOS_FT_PRG, nullptr);
        if (info == nullptr) {
            continue;
        }
        std::string name = info->format == FILEIO_FORMAT_RAW
                               ? to_petscii(fsdevice_long_names() ? host : fsdevice_limit_namelength(unit, host))
                               : std::string(info->name, info->length);
        bool isdir = info->rawfile != nullptr && info->rawfile->isdir;
        off_t bytes = isdir ? 0 : fileio_get_bytes_left(info);
        unsigned int type = info->type;
        // Name, type and size are taken out beforehand, because closing frees the info.
        fileio_close(info);
        if (!pattern_matches(ch.pattern, name)) {
            continue;
        }
        std::string full = ch.dir + "/" + host;
        size_t size = 0;
        unsigned int statdir = 0;
        bool examined = archdep_stat(full.c_str(), &size, &statdir) == 0;
        // A disk block carries 254 data bytes and a partly filled one counts in full: 254 bytes
        // give 1, 255 give 2 and an empty file gives 0.
        long long blocks = ((long long)bytes + 253) / 254;
        bool fits = blocks <= 0xffff;
        unsigned int shown = fits ? (unsigned int)blocks : 0xffffu;
        bool writable = archdep_access(full.c_str(), 2) == 0;

        line.assign("\x01\x01", 2);
        line += (char)(shown & 0xff);
        line += (char)(shown >> 8);
        std::string text;
        // Digits and blanks add up to four columns, so the opening quote lines up for counts up to
        // 9999.
        text.append(shown < 10 ? 3 : shown < 100 ? 2 : shown < 1000 ? 1 : 0, ' ');
        text += '"';
        text += name;
        text += '"';
        if (name.size() < 16) {
            text.append(16 - name.size(), ' ');
        }
        // A star marks an entry with more than 65535 blocks or one whose host file could not be
        // examined. Such an entry gets the < as well.
        text += (!fits || !examined) ? '*' : ' ';
        text += isdir ? "DIR" : cbmdos_filetype_get(type);
        if (!writable || !examined || !fits) {
            text += '<';
        }
        if (text.size() < 27) {
            text.append(27 - text.size(), ' ');
        }
        line += text;
        line += '\0';
        return true;
    }
    return false;
}

}  // namespace

int fsdevice_open_directory(struct vdrive_s *vdrive, unsigned int secondary, unsigned int readmode,
                            const std::string &name)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (secondary != 0 || readmode != CBMDOS_FAM_READ) {
        return CBMDOS_IPE_NOT_WRITE;
    }
    fsdevice_channel_t &ch = u->channels[secondary];
    std::string base = fsdevice_dir_for(unit);
    std::string sub;
    size_t slash = name.rfind('/');
    std::string pattern = name;
    if (slash != std::string::npos) {
        sub = name.substr(0, slash);
        pattern = name.substr(slash + 1);
    }
    ch.pattern = pattern;
    // A listed directory is a path below the unit's directory, never an
    // absolute one, and must resolve inside the root.
    if (!sub.empty() && sub[0] == '/') {
        return CBMDOS_IPE_NOT_FOUND;
    }
    char *ascii_sub = charset_convert_string_new(sub.c_str(), CONVERT_TO_ASCII);
    std::string dir = sub.empty() ? base : base + "/" + ascii_sub;
    std::string lower = dir;
    lib_free(ascii_sub);
    for (char &c : lower) {
        c = (char)tolower((unsigned char)c);
    }
    archdep_dir_t *host = nullptr;
    // The path as given wins. The lower-case one is tried only when the first lies outside the
    // root or cannot be opened.
    for (const std::string &candidate : {dir, lower}) {
        if (fileio_dir_inside(candidate)) {
            host = archdep_opendir(candidate.c_str(), ARCHDEP_OPENDIR_NO_DOTFILES);
            if (host != nullptr) {
                dir = candidate;
                break;
            }
        }
    }
    if (host == nullptr) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    ch.host_dir = host;
    ch.dir = dir;
    ch.mode = FSDEVICE_MODE_DIRECTORY;
    ch.eof = 0;
    // Loading the header here means the first read already finds bytes and does not touch the
    // directory.
    set_line(ch, header_line(unit, sub.empty() ? std::string(fsdevice_dir_for(unit)) : sub));
    return CBMDOS_IPE_OK;
}

int fsdevice_read_directory(unsigned int unit, fsdevice_channel_t &ch, uint8_t *data)
{
    if (ch.buflen <= 0) {
        // Reads after the footer, or on a channel without a directory, keep returning the end
        // status.
        if (ch.eof || ch.host_dir == nullptr) {
            *data = 0xc7;
            return 0x40;
        }
        std::string line;
        if (entry_line(unit, ch, line)) {
            set_line(ch, line);
        } else {
            set_line(ch, footer_line());
            ch.eof = 1;
        }
    }
    *data = *ch.bufp++;
    ch.buflen--;
    // The eof flag is set when the footer is loaded, so the end status waits for the footer's last
    // byte.
    return ch.buflen == 0 && ch.eof ? 0x40 : 0;
}
