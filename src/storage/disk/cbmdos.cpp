// Commodore DOS helpers: status texts, type names, name patterns and the two
// name parsers.
#include "storage/disk/cbmdos.h"

#include <cstring>

#include "framework/core/lib.h"

namespace {

// Turns Commodore DOS codes into text, compares names in padded directory slots, and splits the
// names and commands sent to a drive. Two parsers share the option reader: cbmdos_parse_file_name
// fills a spec with a name it allocates, and cbmdos_parse_command fills a command's string fields
// by way of a command-channel or a file-name routine. Both work on counted bytes rather than
// zero-terminated strings and return 0 or an error code. The secondary address supplies defaults
// for type and mode, and for 0 and 1 it overrides the mode options.
struct error_text_t {
    int code;
    const char *text;
};

// The null text ends the search in cbmdos_error_message, so that entry must stay last; code 255
// therefore gets the fallback text.
const error_text_t error_texts[] = {
    {0, " OK"}, {1, "FILES SCRATCHED"}, {2, "SELECTED PARTITION"}, {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"}, {21, "READ ERROR"}, {22, "READ ERROR"}, {23, "READ ERROR"},
    {24, "READ ERROR"}, {25, "WRITE ERROR"}, {26, "WRITE PROTECT ON"}, {27, "READ ERROR"},
    {28, "WRITE ERROR"}, {29, "DISK ID MISMATCH"}, {30, "SYNTAX ERROR"}, {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"}, {33, "SYNTAX ERROR"}, {34, "SYNTAX ERROR"}, {39, "FILE NOT FOUND"},
    {50, "RECORD NOT PRESENT"}, {51, "OVERFLOW IN RECORD"}, {52, "FILE TOO LARGE"},
    {60, "WRITE FILE OPEN"}, {61, "FILE NOT OPEN"}, {62, "FILE NOT FOUND"}, {63, "FILE EXISTS"},
    {64, "FILE TYPE MISMATCH"}, {65, "NO BLOCK"}, {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL SYSTEM T OR S"}, {70, "NO CHANNEL"}, {71, "DIRECTORY ERROR"}, {72, "DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V3.5"}, {74, "DRIVE NOT READY"}, {75, "FORMAT ERROR"},
    {77, "SELECTED PARTITION ILLEGAL"}, {80, "DIRECTORY NOT EMPTY"}, {81, "PERMISSION DENIED"},
    {255, nullptr},
};

const char *const type_names[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM", "DIR", "???"};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
// Accepts plain letters and the same ones with the top bit set: 'A' is $41 and $41 + $80 is $c1.
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xc1 && c <= 0xda); }

// Option letters after ',' (shared by both parsers). `strict`: unknown letters are
// an error and a record-length option without a value reads.
int parse_options(const uint8_t *p, const uint8_t *end, int *readmode, int *filetype,
                  int *recordlength, bool strict)
{
    while (p < end) {
        // Only the character right after a comma counts; the rest of the word is skipped here.
        // ",PRG,WRITE" therefore acts as ",P,W".
        if (*p != ',') {
            p++;
            continue;
        }
        p++;
        // A comma with nothing behind it is an error in both parsers.
        if (p >= end) {
            return CBMDOS_IPE_INVAL;
        }
        switch (*p) {
        case 'A': *readmode = CBMDOS_FAM_APPEND; break;
        case 'R': *readmode = CBMDOS_FAM_READ; break;
        case 'W': *readmode = CBMDOS_FAM_WRITE; break;
        case 'P': *filetype = CBMDOS_FT_PRG; break;
        case 'S': *filetype = CBMDOS_FT_SEQ; break;
        case 'U': *filetype = CBMDOS_FT_USR; break;
        case 'L':
        // 'L' with the top bit set: $4c + $80.
        case 0xcc:
            *filetype = CBMDOS_FT_REL;
            if (p + 2 < end && p[1] == ',') {
                // The length is one raw byte, not digits. Since it could equal a comma or a
                // letter, parsing ends here instead of scanning on.
                unsigned int len = p[2];
                if (len < 2 || len > 254) {
                    return CBMDOS_IPE_OVERFLOW;
                }
                *recordlength = (int)len;
                return 0;
            }
            *readmode = CBMDOS_FAM_READ;
            break;
        default:
            // Unknown letters are passed over in the lenient parser, except once append has been
            // chosen.
            if (strict || *readmode == CBMDOS_FAM_APPEND) {
                return CBMDOS_IPE_INVAL;
            }
            break;
        }
        p++;
    }
    return 0;
}

// Drive digits, blanks and path before a colon; returns the position after it.
const uint8_t *parse_drive_and_path(cbmdos_command_t *cmd, const uint8_t *p, const uint8_t *end)
{
    while (p < end && (*p == ' ' || *p == 0x1d)) {
        p++;
    }
    if (p < end && is_digit(*p)) {
        int value = 0;
        while (p < end && is_digit(*p)) {
            int next = value * 10 + (*p - '0');
            // A digit that would take the number past 255 is consumed but dropped: "256" gives 25.
            if (next <= 255) {
                value = next;
            }
            p++;
        }
        // Set when digits were found; otherwise the drive keeps the value the caller gave it.
        cmd->drive = value;
    }
    while (p < end && *p == ' ') {
        p++;
    }
    // cmd->colon must be set before the call. For "1/SUB/:NAME" the drive is 1, the path "/SUB/",
    // and the returned position is at NAME.
    if (cmd->colon) {
        const uint8_t *colon = (const uint8_t *)memchr(p, ':', (size_t)(end - p));
        if (colon) {
            cmd->path.assign((const char *)p, (size_t)(colon - p));
            p = colon + 1;
        }
    }
    return p;
}

}  // namespace

const char *cbmdos_error_message(int code)
{
    for (const error_text_t *e = error_texts; e->text; e++) {
        if (e->code == code) {
            return e->text;
        }
    }
    return "UNKNOWN ERROR NUMBER";
}

const char *cbmdos_file_type_name(unsigned int type)
{
    // The mask drops the higher bits of a directory type byte and keeps the index inside the
    // table: $82 gives 2, "PRG".
    return type_names[type & 7];
}

int cbmdos_name_has_wildcards(const uint8_t *name, unsigned int length)
{
    for (unsigned int i = 0; i < length; i++) {
        if (name[i] == '*' || name[i] == '?') {
            return 1;
        }
    }
    return 0;
}

// Compares two full slots padded with $a0, as cbmdos_name_slot_fill makes them; shorter buffers
// would be read past their end.
int cbmdos_name_matches(const uint8_t *pattern16, const uint8_t *name16)
{
    for (unsigned int i = 0; i < CBMDOS_SLOT_NAME_LENGTH; i++) {
        uint8_t p = pattern16[i];
        if (p == '*') {
            // The star accepts whatever is left, even nothing: "AB*" matches both "AB" and "ABC".
            return 1;
        }
        if (p == 0xa0) {
            // The pattern ends here, so the name has to end at the same place.
            return name16[i] == 0xa0;
        }
        if (p == '?') {
            // A question mark needs a real character: "A?" matches "AB" but not "A".
            if (name16[i] == 0xa0) {
                return 0;
            }
            continue;
        }
        if (p != name16[i]) {
            return 0;
        }
    }
    return 1;
}

// Longer names are cut to the slot, shorter ones keep the $a0 padding, and a null name gives a
// slot of padding alone.
void cbmdos_name_slot_fill(uint8_t *slot16, const uint8_t *name, unsigned int length)
{
    memset(slot16, 0xa0, CBMDOS_SLOT_NAME_LENGTH);
    if (name) {
        memcpy(slot16, name, length < CBMDOS_SLOT_NAME_LENGTH ? length : CBMDOS_SLOT_NAME_LENGTH);
    }
}

// The caller owns the slot and releases it with lib_free.
uint8_t *cbmdos_name_slot_new(const uint8_t *name, unsigned int length)
{
    uint8_t *slot = (uint8_t *)lib_malloc(CBMDOS_SLOT_NAME_LENGTH);
    cbmdos_name_slot_fill(slot, name, length);
    return slot;
}

void cbmdos_file_spec_free(cbmdos_file_spec_t *spec)
{
    lib_free(spec->parsecmd);
    // Parsing frees the old parsecmd first, so a stale pointer here would be freed twice.
    spec->parsecmd = nullptr;
}

int cbmdos_parse_file_name(cbmdos_file_spec_t *spec)
{
    // A spec can be reused, but before its first use parsecmd must be null or a lib allocation.
    lib_free(spec->parsecmd);
    spec->parsecmd = nullptr;
    spec->parselength = 0;
    spec->readmode = spec->secondary == 1 ? CBMDOS_FAM_WRITE : CBMDOS_FAM_READ;
    spec->filetype = 0;
    spec->recordlength = 0;
    spec->unused = 0;
    if (!spec->cmd || spec->cmdlength == 0) {
        return CBMDOS_IPE_NO_NAME;
    }
    const uint8_t *p = spec->cmd;
    const uint8_t *end = p + spec->cmdlength;
    // The name is at most cmdlength bytes, so at least two zero bytes follow it and it can be read
    // as a string.
    spec->parsecmd = (uint8_t *)lib_calloc(1, spec->cmdlength + 2);
    if (*p == '$') {
        // "$0:" with nothing after the colon is an empty pattern (the whole
        // listing), not a name made of the string's terminating zero, which
        // the filesystem device would answer with FILE NOT FOUND.
        if (spec->cmdlength == 1) {
            p = end;
        } else {
            const uint8_t *q = p + 1;
            // There is a second byte here, as a lone "$" was dealt with above. "$0:*" gives drive
            // 0 and the name "*".
            if (*q == '0' || *q == '1') {
                spec->drive = *q - '0';
                q++;
            }
            if (q < end && *q == ':') {
                q++;
            }
            p = q;
        }
    } else {
        const uint8_t *colon = (const uint8_t *)memchr(p, ':', spec->cmdlength);
        if (colon) {
            // Only the character just before the colon is taken as a drive, which copes with a
            // prefix: "@0:NAME" gives drive 0 and NAME. Without 0 or 1 there, spec->drive is left
            // alone.
            if (colon > p && (colon[-1] == '0' || colon[-1] == '1')) {
                spec->drive = colon[-1] - '0';
            }
            p = colon + 1;
        }
    }
    const uint8_t *name_start = p;
    while (p < end && *p != ',') {
        p++;
    }
    spec->parselength = (int)(p - name_start);
    memcpy(spec->parsecmd, name_start, (size_t)spec->parselength);
    // A default that the options may change: on secondary 2, "NAME,S,W" ends as a sequential file
    // opened for writing.
    spec->filetype = (spec->secondary == 0 || spec->secondary == 1) ? CBMDOS_FT_PRG : 0;
    int rc = parse_options(p, end, &spec->readmode, &spec->filetype, &spec->recordlength, false);
    if (rc) {
        // parsecmd stays allocated on this path as well, so the spec still has to be freed.
        return rc;
    }
    // Secondary 0 loads and 1 saves, so a mode option in the name must not turn either around.
    if (spec->secondary == 0) {
        spec->readmode = CBMDOS_FAM_READ;
    } else if (spec->secondary == 1) {
        spec->readmode = CBMDOS_FAM_WRITE;
    }
    return 0;
}

namespace {

int parse_command_channel(cbmdos_command_t *cmd)
{
    const uint8_t *s = cmd->full;
    const uint8_t *end = s + cmd->fulllength;
    unsigned int n = cmd->fulllength;
    cmd->drive = 0;
    // Kept whole, since the bytes after the P may be binary and could look like a colon or a
    // comma.
    if (s[0] == 'P') {
        cmd->command.assign((const char *)s, n);
        return 0;
    }
    // Guards the reads of s[1] just below.
    if ((s[0] == 'M' || s[0] == 'U') && n == 1) {
        return CBMDOS_IPE_INVAL;
    }
    // M other than MD, and U other than U1, U2, UA and UB, are stored unsplit for the same reason
    // as P.
    if ((s[0] == 'M' && s[1] != 'D')
        || (s[0] == 'U' && s[1] != '1' && s[1] != '2' && s[1] != 'A' && s[1] != 'B')) {
        cmd->command.assign((const char *)s, n);
        return 0;
    }
    cmd->colon = memchr(s, ':', n) != nullptr;
    const uint8_t *p = s;
    // A text that starts with a digit has no command word and goes straight to drive, path and
    // file.
    if (!is_digit(*p)) {
        if (n >= 2 && ((s[0] == 'M' && s[1] == 'D') || (s[0] == 'C' && s[1] == 'D')
                       || (s[0] == 'C' && s[1] == 'P'))) {
            cmd->abbrv.assign((const char *)s, 2);
            p = s + 2;
        } else if (n >= 2 && s[0] == 'C' && s[1] == 0xd0) {
            cmd->command.assign((const char *)s, n < 3 ? n : 3);
            return 0;
        } else {
            bool user = s[0] == 'U';
            cmd->abbrv.push_back((char)*p++);
            // Builds the short form from the first letter of the word and of a part after a
            // separator: "BLOCK-READ" becomes "B-R", and "SCRATCH0:A" stops at the digit with "S".
            // U commands add their second character and stop.
            for (;;) {
                if (!user) {
                    while (p < end && is_letter(*p)) {
                        p++;
                    }
                }
                if (p >= end) {
                    break;
                }
                uint8_t c = *p;
                if (c == ' ' || c == 0x1d || c == ':') {
                    break;
                }
                if (!user && (is_digit(c) || c == '/')) {
                    break;
                }
                cmd->abbrv.push_back((char)c);
                p++;
                if (p < end && is_letter(*p)) {
                    cmd->abbrv.push_back((char)*p++);
                }
                if (user) {
                    break;
                }
            }
        }
        cmd->command.assign((const char *)s, (size_t)(p - s));
    }
    p = parse_drive_and_path(cmd, p, end);
    const uint8_t *f = p;
    // The separator stays at the front of `more`: "R0:NEW=OLD" gives drive 0, file "NEW" and more
    // "=OLD".
    while (f < end && *f != ',' && *f != '=') {
        f++;
    }
    cmd->file.assign((const char *)p, (size_t)(f - p));
    if (f < end) {
        cmd->more.assign((const char *)f, (size_t)(end - f));
    }
    return 0;
}

int parse_file_name_mode(cbmdos_command_t *cmd)
{
    const uint8_t *s = cmd->full;
    const uint8_t *end = s + cmd->fulllength;
    unsigned int n = cmd->fulllength;
    // Mode 2 keeps the drive set by the caller unless the text names one.
    if (cmd->mode == 0) {
        cmd->drive = 0;
    }
    cmd->colon = memchr(s, ':', n) != nullptr;
    const uint8_t *p = s;
    bool special = s[0] == '#' || s[0] == '$' || (s[0] == '@' && cmd->colon);
    if (special) {
        size_t len = 1;
        // "$=P" and "$=T" are taken as one command of three characters.
        if (s[0] == '$' && n >= 3 && s[1] == '=' && (s[2] == 'P' || s[2] == 'T')) {
            len = 3;
        }
        cmd->command.assign((const char *)s, len);
        p = s + len;
        // Without a colon, a digit right after the command is still read as the drive, as in "$1".
        if (s[0] == '$' && !cmd->colon && p < end && is_digit(*p)) {
            p = parse_drive_and_path(cmd, p, end);
        }
    } else if (cmd->colon && s[0] != '/' && !is_digit(s[0])) {
        // Text before the first digit or colon becomes the command: "AB1:NAME" gives "AB", drive 1
        // and NAME.
        while (p < end && !is_digit(*p) && *p != ':') {
            p++;
        }
        cmd->command.assign((const char *)s, (size_t)(p - s));
    }
    if (cmd->colon) {
        p = parse_drive_and_path(cmd, p, end);
    }
    const uint8_t *f = p;
    bool dollar = !cmd->command.empty() && cmd->command[0] == '$';
    // In a directory request commas belong to the pattern, so the file takes the rest and no
    // options are left to parse.
    while (f < end && (dollar || *f != ',')) {
        f++;
    }
    cmd->file.assign((const char *)p, (size_t)(f - p));
    if (f < end) {
        cmd->more.assign((const char *)f, (size_t)(end - f));
    }
    cmd->filetype = (cmd->secondary == 0 || cmd->secondary == 1) ? CBMDOS_FT_PRG : 0;
    int rc = parse_options(f, end, &cmd->readmode, &cmd->filetype, &cmd->recordlength, true);
    if (rc) {
        return rc;
    }
    if (cmd->secondary == 1) {
        cmd->readmode = CBMDOS_FAM_WRITE;
    } else if (cmd->secondary == 0) {
        cmd->readmode = CBMDOS_FAM_READ;
    }
    return 0;
}

}  // namespace

int cbmdos_parse_command(cbmdos_command_t *cmd)
{
    // Clears what an earlier parse left, so one struct can be used again. The drive is not reset
    // here but in the two routines, depending on the mode.
    cmd->command.clear();
    cmd->abbrv.clear();
    cmd->path.clear();
    cmd->file.clear();
    cmd->more.clear();
    cmd->readmode = cmd->secondary == 1 ? CBMDOS_FAM_WRITE : CBMDOS_FAM_READ;
    cmd->filetype = 0;
    cmd->recordlength = 0;
    cmd->colon = 0;
    if (!cmd->full || cmd->fulllength == 0) {
        return CBMDOS_IPE_NO_NAME;
    }
    if (cmd->mode == 1) {
        return parse_command_channel(cmd);
    }
    if (cmd->mode == 0 || cmd->mode == 2) {
        return parse_file_name_mode(cmd);
    }
    // Other modes succeed with the cleared fields and default read mode, without looking at the
    // text.
    return 0;
}
