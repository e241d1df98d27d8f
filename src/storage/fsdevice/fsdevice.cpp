// The filesystem device: settings, options, bus installation, the mapping of
// long host names to 16-character Commodore names, and opening, reading,
// writing and closing files.
#include "storage/fsdevice/fsdevice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/charset.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "storage/autostart/attach.h"
#include "storage/disk/cbmdos.h"
#include "storage/fsdevice/fsdevice_internal.h"
#include "storage/tape/tape.h"
#include "storage/vdrive/vdrive.h"

namespace {

// Serves four drive units from host directories: bus calls arrive with a unit and a secondary
// address, which pick a channel in the shared units table. Opening parses the name, chooses the
// channel's mode and attaches a fileio handle, tape bytes or a directory listing; reading, writing
// and closing then branch on that mode. Settings live in arrays indexed by unit minus the first
// unit and decide the directory, the file formats and name shortening. fsdevice_dir_for must run
// before fileio checks a name, because it also tells fileio which root applies. Results go to the
// unit's status message through fsdevice_error_unit.
fsdevice_unit_t units[FSDEVICE_NUM_UNITS];

// Current directory of each unit, index 0 being unit 8. The strings are replaced by
// util_string_set and freed in fsdevice_resources_shutdown. This may lie below units[i].root after
// a CD.
char *fs_dir[FSDEVICE_NUM_UNITS];
int convert_p00[FSDEVICE_NUM_UNITS];
int save_p00[FSDEVICE_NUM_UNITS];
int hide_cbm[FSDEVICE_NUM_UNITS];
int long_names = 0;
int overwrite = 0;
bool following_cd = false;  // the directory setting is set by a CD, not from outside
bool setting_for_caller = false;  // set by fsdevice_set_directory, not by the user

// Carries the array index inside the callback's pointer argument, so nothing has to be allocated:
// unit 10 travels as 2, and index_of turns it back.
#define UNIT_ARG(u) (void *)(uintptr_t)((u) - FSDEVICE_FIRST_UNIT)

int index_of(void *param)
{
    return (int)(uintptr_t)param;
}

// Stores the directory, taking null as the empty string, which fsdevice_dir_for later reads as
// ".".
int set_fs_dir(const char *name, void *param)
{
    int i = index_of(param);
    util_string_set(&fs_dir[i], name != nullptr ? name : "");
    // A directory set from outside becomes the new root. A CD comes through here too but must
    // leave the root alone, or moving down would make the way back up impossible.
    if (!following_cd) {
        units[i].root = fs_dir[i];
        // During start-up the other settings may still change, so the check of the folder waits
        // until initialisation is done.
        if (init_is_done() && !setting_for_caller) {
            fsdevice_check_folder((unsigned int)i + FSDEVICE_FIRST_UNIT);
        }
    }
    return 0;
}

int set_convert_p00(int value, void *param)
{
    int i = index_of(param);
    convert_p00[i] = value ? 1 : 0;
    return 0;
}

int set_save_p00(int value, void *param)
{
    save_p00[index_of(param)] = value ? 1 : 0;
    return 0;
}

// Refuses to hide raw files while P00 reading is off, since fsdevice_format_of would then return
// neither format bit and no file could match.
int set_hide_cbm(int value, void *param)
{
    int i = index_of(param);
    if (value && !convert_p00[i]) {
        return -1;
    }
    hide_cbm[i] = value ? 1 : 0;
    return 0;
}

int set_long_names(int value, void *)
{
    long_names = value ? 1 : 0;
    return 0;
}

int set_overwrite(int value, void *)
{
    overwrite = value ? 1 : 0;
    return 0;
}

// Pastes the unit number into the setting's name, so 8 gives "FSDevice8Dir". The default is the
// process's working directory.
#define DIR_RESOURCE(u) \
    { "FSDevice" #u "Dir", ".", RES_SHARING_LOCAL, nullptr, &fs_dir[(u) - 8], set_fs_dir, UNIT_ARG(u) }

const resource_string_t resources_string[] = {
    DIR_RESOURCE(8), DIR_RESOURCE(9), DIR_RESOURCE(10), DIR_RESOURCE(11),
    RESOURCE_STRING_LIST_END
};

// By default a unit reads P00 files, saves raw files and shows both kinds. The names built here
// must match those used by the command-line tables below.
#define INT_RESOURCES(u)                                                                        \
    { "FSDevice" #u "ConvertP00", 1, RES_SHARING_LOCAL, 0, &convert_p00[(u) - 8], set_convert_p00, \
      UNIT_ARG(u) },                                                                              \
    { "FSDevice" #u "SaveP00", 0, RES_SHARING_LOCAL, 0, &save_p00[(u) - 8], set_save_p00, UNIT_ARG(u) }, \
    { "FSDevice" #u "HideCBMFiles", 0, RES_SHARING_LOCAL, 0, &hide_cbm[(u) - 8], set_hide_cbm, UNIT_ARG(u) }

const resource_int_t resources_int[] = {
    INT_RESOURCES(8), INT_RESOURCES(9), INT_RESOURCES(10), INT_RESOURCES(11),
    { "FSDeviceLongNames", 0, RES_SHARING_LOCAL, 0, &long_names, set_long_names, nullptr },
    { "FSDeviceOverwrite", 0, RES_SHARING_LOCAL, 0, &overwrite, set_overwrite, nullptr },
    RESOURCE_INT_LIST_END
};

// "-fsN DIR" stores the directory with "/" appended.
int set_fs_option(const char *param, void *extra)
{
    char name[32];
    // Turns the index back into a unit number: 2 gives "FSDevice10Dir".
    snprintf(name, sizeof name, "FSDevice%dDir", index_of(extra) + FSDEVICE_FIRST_UNIT);
    std::string dir = param != nullptr ? param : "";
    return resources_set_string(name, (dir + "/").c_str());
}

// Makes a pair of options for one switch: with unit 8 and "savep00", "-fs8savep00" sets
// FSDevice8SaveP00 to 1 and "+fs8savep00" sets it to 0.
#define SWITCH_OPTIONS(u, opt, setting, on_text, off_text)                                       \
    { "-fs" #u opt, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,                  \
      "FSDevice" #u setting, (resource_value_t)1, nullptr, on_text " " #u, nullptr },            \
    { "+fs" #u opt, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,                  \
      "FSDevice" #u setting, (resource_value_t)0, nullptr, off_text " " #u, nullptr }

#define UNIT_OPTIONS(u)                                                                           \
    { "-fs" #u, CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, set_fs_option, UNIT_ARG(u), nullptr,  \
      nullptr, "<Name>", "Use <name> as directory for file system device #" #u, nullptr },       \
    SWITCH_OPTIONS(u, "convertp00", "ConvertP00", "Enable on-read support for P00 files on drive", \
                   "Disable on-read support for P00 files on drive"),                             \
    SWITCH_OPTIONS(u, "savep00", "SaveP00", "Enable saving of P00 files on drive",                 \
                   "Disable saving of P00 files on drive"),                                       \
    { "-fs" #u "hidecbm", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,            \
      "FSDevice" #u "HideCBMFiles", (resource_value_t)1, nullptr,                                  \
      "Hide CBM files (only show P00 files) for drive " #u, nullptr },                            \
    { "+fs" #u "hidecbm", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,            \
      "FSDevice" #u "HideCBMFiles", (resource_value_t)0, nullptr,                                  \
      "Do not hide CBM files (show all files) for drive " #u, nullptr }

const cmdline_option_t cmdline_options[] = {
    UNIT_OPTIONS(8), UNIT_OPTIONS(9), UNIT_OPTIONS(10), UNIT_OPTIONS(11),
    { "-fslongnames", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "FSDeviceLongNames",
      (resource_value_t)1, nullptr, "Allow filenames longer than 16 characters", nullptr },
    { "+fslongnames", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "FSDeviceLongNames",
      (resource_value_t)0, nullptr, "Do not allow filenames longer than 16 characters", nullptr },
    { "-fsoverwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "FSDeviceOverwrite",
      (resource_value_t)1, nullptr, "Overwrite files without using SAVE\"@0:name\"", nullptr },
    { "+fsoverwrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "FSDeviceOverwrite",
      (resource_value_t)0, nullptr, "Refuse to overwrite files without using SAVE\"@0:name\"", nullptr },
    CMDLINE_LIST_END
};

// Also turns away 0, which fsdevice_unit_number gives for a null vdrive.
bool valid_unit(unsigned int unit)
{
    return unit >= FSDEVICE_FIRST_UNIT && unit < FSDEVICE_FIRST_UNIT + FSDEVICE_NUM_UNITS;
}

// The converter returns a newly allocated string, so it is copied and released here. Conversion
// works on a C string and therefore ends at the first zero byte; a null result becomes "".
std::string to_ascii(const std::string &petscii)
{
    char *c = charset_convert_string_new(petscii.c_str(), CONVERT_TO_ASCII);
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

// Gives the 15th character of a shortened name. Counting starts at 1, so '0' is not used, 10 gives
// 'a' and the highest index, 61, gives 'Z'.
const char short_digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// --- opening ---------------------------------------------------------------

// A host file that opens as a tape image (T64 or TAP) delivers its first
// file: the start address first when the file has one, then its data.
bool open_tape(unsigned int unit, fsdevice_channel_t &ch, const std::string &name)
{
    const char *dir = fsdevice_dir_for(unit);
    std::string host = to_ascii(fsdevice_long_name_to_host(unit, name));
    // A pattern, an empty name or a name outside the root is not tried as a tape image; false
    // sends open_file on to the ordinary open.
    if (host.empty() || host.find_first_of("*?") != std::string::npos || !fileio_name_inside(dir, host)) {
        return false;
    }
    std::string path = std::string(dir) + "/" + host;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;  // pipes and devices would wait or never end
    }
    tape_image_t *image = tape_internal_open_tape_image(path.c_str(), 1);
    if (image == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    tape_seek_start(image);
    if (tape_seek_to_next_file(image, 0) == 0) {
        const tape_file_record_t *rec = tape_get_current_file_record(image);
        // Records of type 1 or 3 get their load address in front, low byte first, as a program
        // file on disk has it: 0x0801 becomes 0x01, 0x08.
        if (rec != nullptr && (rec->type == 1 || rec->type == 3)) {
            bytes.push_back((uint8_t)(rec->start_addr & 0xff));
            bytes.push_back((uint8_t)(rec->start_addr >> 8));
        }
        uint8_t buf[256];
        int n;
        // Bounds the memory an image can claim to about 64 KB plus the two address bytes. The size
        // is tested before each read, so the last block may go past the limit by up to 256 bytes.
        while (bytes.size() <= 0x10002 && (n = tape_read(image, buf, sizeof buf)) > 0) {
            bytes.insert(bytes.end(), buf, buf + n);
        }
    }
    // The bytes are already copied, so the image can be closed now and the channel holds no tape
    // handle. An image without a file still opens, with nothing to deliver.
    tape_internal_close_tape_image(image);
    ch.is_tape = true;
    ch.tape_bytes = std::move(bytes);
    ch.tape_pos = 0;
    return true;
}

// Hands out the stored bytes, with the end flag 0x40 on the last one: three bytes return 0, 0,
// 0x40. Reads past the end, or from an empty tape, give 0xc7 with 0x40.
int read_tape(fsdevice_channel_t &ch, uint8_t *data)
{
    if (ch.tape_pos >= ch.tape_bytes.size()) {
        *data = 0xc7;
        return 0x40;
    }
    *data = ch.tape_bytes[ch.tape_pos++];
    return ch.tape_pos == ch.tape_bytes.size() ? 0x40 : 0;
}

// Why a file could not be made, as the drive says it: 63 for a name that is
// there, 26 for a folder that may not be written, 25 for any other failure
// of the host (logged with its reason).
int create_failure(unsigned int unit, const std::string &name, int err)
{
    // An existing name is an ordinary answer to a save without replace, so it is not logged as a
    // host failure.
    if (err == EEXIST) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    // An err of 0 means the host left no reason; EIO stands in so that the log does not report
    // success as the cause.
    log_error(LOG_DEFAULT, "Fsdevice: Creating `%s' on unit %u failed: %s", to_ascii(name).c_str(), unit,
              strerror(err != 0 ? err : EIO));
    bool protect = err == EACCES || err == EPERM || err == EROFS;
    return protect ? CBMDOS_IPE_WRITE_PROTECT_ON : CBMDOS_IPE_WRITE_ERROR_VER;
}

// Opens the parsed name in the mode fsdevice_open put into ch and returns a DOS status code,
// leaving the message to the caller. Reading, appending and relative access map a short name back
// to its long host name; writing cuts the name instead.
int open_file(unsigned int unit, fsdevice_channel_t &ch, const std::string &parsed, bool replace)
{
    std::string name = parsed;
    size_t comma = name.find(',');
    if (comma != std::string::npos) {
        // Drops anything from the first comma on: "DATA,X" becomes "DATA". A name that starts with
        // a comma becomes "," so that the cut does not leave it empty.
        name = comma == 0 ? "," : name.substr(0, comma);
    }
    // Writing needs one exact name, so patterns are refused here; a read may still pass one on to
    // fileio.
    if ((ch.mode == FSDEVICE_MODE_WRITE || ch.mode == FSDEVICE_MODE_APPEND)
        && name.find_first_of("*?") != std::string::npos) {
        return CBMDOS_IPE_BAD_NAME;
    }
    const char *dir = fsdevice_dir_for(unit);
    unsigned int format = fsdevice_format_of(unit);
    int reclen = ch.reclen;
    switch (ch.mode) {
        case FSDEVICE_MODE_APPEND:
            ch.info = fileio_open(fsdevice_long_name_to_host(unit, name).c_str(), dir, format,
                                  FILEIO_COMMAND_APPEND_READ, ch.type, &reclen);
            return ch.info != nullptr ? CBMDOS_IPE_OK : CBMDOS_IPE_NOT_FOUND;
        case FSDEVICE_MODE_READ:
        case FSDEVICE_MODE_REL:
            // Tape images are tried first, for plain reads alone. When open_tape returns false it
            // has not changed the channel, so the normal open can follow.
            if (ch.mode == FSDEVICE_MODE_READ && open_tape(unit, ch, name)) {
                return CBMDOS_IPE_OK;
            }
            ch.info = fileio_open(fsdevice_long_name_to_host(unit, name).c_str(), dir, format,
                                  ch.mode == FSDEVICE_MODE_REL ? FILEIO_COMMAND_READ_WRITE : FILEIO_COMMAND_READ,
                                  ch.type, &reclen);
            if (ch.info == nullptr) {
                return CBMDOS_IPE_NOT_FOUND;
            }
            // The record length is taken back from reclen, which fileio_open received by address,
            // before the channel is placed on the first byte of the first record.
            if (ch.mode == FSDEVICE_MODE_REL) {
                ch.reclen = reclen;
                ch.num_records = -1;
                fsdevice_rel_position(unit, ch, 0, 0);
            }
            return CBMDOS_IPE_OK;
        default: {
            std::string cut = fsdevice_cut_name(name);
            // Either the overwrite setting or a leading "@" in the name permits replacing a file.
            // Otherwise an existing file makes the open fail, and EEXIST becomes the file-exists
            // status.
            unsigned int command = (overwrite || replace) ? FILEIO_COMMAND_WRITE : FILEIO_COMMAND_CREATE_NEW;
            // A name that cannot live inside the folder is not there at all.
            if (cut.empty() || !fileio_name_inside(dir, to_ascii(cut))) {
                return CBMDOS_IPE_NOT_FOUND;
            }
            // Cleared so that an errno left by an earlier call cannot be taken for the reason of
            // this failure.
            errno = 0;
            // The container for a new file depends on the SaveP00 setting alone, whatever the unit
            // accepts when reading.
            ch.info = fileio_open(cut.c_str(), dir, save_p00[unit - FSDEVICE_FIRST_UNIT] ? FILEIO_FORMAT_P00
                                                                                    : FILEIO_FORMAT_RAW,
                                  command, ch.type, &reclen);
            // errno is passed on at once, before another host call can change it.
            return ch.info != nullptr ? CBMDOS_IPE_OK : create_failure(unit, cut, errno);
        }
    }
}

// The host did not take written data: 25, WRITE ERROR on channel 15, once
// per file, with the host's reason in the log.
void report_write_error(unsigned int unit, fsdevice_channel_t &ch, const std::string &name, int err)
{
    // One full disk would otherwise log a line for each byte sent and again at the close. The flag
    // goes away when the channel is reset.
    if (ch.write_failed) {
        return;
    }
    ch.write_failed = true;
    log_error(LOG_DEFAULT, "Fsdevice: Writing `%s' on unit %u failed: %s", to_ascii(name).c_str(), unit,
              strerror(err != 0 ? err : EIO));
    fsdevice_unit_t *u = fsdevice_unit(unit);
    // The status text prints the unit's track and sector for this code, so values left by an
    // earlier command are cleared first.
    u->track = 0;
    u->sector = 0;
    fsdevice_error_unit(unit, CBMDOS_IPE_WRITE_ERROR_VER);
}

// Releases whatever the channel holds and resets it, so that it can be opened again. Returns 0, or
// 2 when the host failed to finish the file or when there was nothing to close. fsdevice_open and
// fsdevice_shutdown ignore this result.
int close_channel(unsigned int unit, fsdevice_channel_t &ch)
{
    int status = 0;
    if (ch.host_dir != nullptr) {
        archdep_closedir(ch.host_dir);
    } else if (ch.info != nullptr) {
        // Padding the relative file needs the open handle, so it has to come before fileio_close.
        if (ch.mode == FSDEVICE_MODE_REL) {
            fsdevice_rel_pad(ch);
        }
        fileio_info_t *info = ch.info;
        // Copied beforehand because the error report needs the name after fileio_close, when info
        // is no longer to be used.
        std::string name = info->name != nullptr ? info->name : "";
        // Buffered data may reach the host only now, so a full disk can show up here although each
        // single write succeeded.
        if (fileio_close(info) != 0) {
            report_write_error(unit, ch, name, errno);
            status = 2;
        }
    } else if (ch.mode != FSDEVICE_MODE_DIRECTORY && !ch.is_tape) {
        // Neither a directory nor a tape nor a file was open. Tape channels keep their bytes in
        // memory and directory channels may have no handle left, so those two count as a normal
        // close.
        status = 2;
    }
    // Assigning a fresh channel also drops the tape bytes, the byte read ahead and the write-error
    // flag, none of which may leak into the next file.
    ch = fsdevice_channel_t{};
    return status;
}

}  // namespace

// --- module state ------------------------------------------------------------

fsdevice_unit_t *fsdevice_unit(unsigned int unit)
{
    // The null result is how the bus operations detect a unit outside 8 to 11.
    return valid_unit(unit) ? &units[unit - FSDEVICE_FIRST_UNIT] : nullptr;
}

unsigned int fsdevice_unit_number(struct vdrive_s *vdrive)
{
    return vdrive != nullptr ? vdrive->unit : 0;
}

// Returns the unit's current directory and, as a side effect, sets the root used by the fileio
// checks. That root is shared by the units, so call this for the right unit before such a check.
// The pointer belongs to the setting and must not be kept across a change of directory.
const char *fsdevice_dir_for(unsigned int unit)
{
    if (!valid_unit(unit)) {
        // An invalid unit must not work with the root that the last valid unit left behind.
        fileio_set_root("\x01");
        return "\x01";
    }
    unsigned int i = unit - FSDEVICE_FIRST_UNIT;
    fileio_set_root(units[i].root.empty() ? "." : units[i].root);
    const char *dir = fs_dir[i];
    return dir != nullptr && *dir != '\0' ? dir : ".";
}

// Builds the mask of formats to look for: with the defaults both P00 and raw, with HideCBMFiles on
// just P00. The unit must be valid, as it is not checked here.
unsigned int fsdevice_format_of(unsigned int unit)
{
    unsigned int i = unit - FSDEVICE_FIRST_UNIT;
    return (convert_p00[i] ? FILEIO_FORMAT_P00 : 0u) | (hide_cbm[i] ? 0u : FILEIO_FORMAT_RAW);
}

bool fsdevice_long_names(void)
{
    return long_names != 0;
}

// Records a CD in the unit's directory setting, so the setting shows where the unit is now. The
// flag must surround the call, since set_fs_dir reads it to leave the root unchanged.
void fsdevice_follow_dir(unsigned int unit, const std::string &dir)
{
    char name[32];
    snprintf(name, sizeof name, "FSDevice%uDir", unit);
    following_cd = true;
    resources_set_string(name, dir.c_str());
    following_cd = false;
}

void fsdevice_set_directory(const char *directory, unsigned int unit)
{
    if (!valid_unit(unit)) {
        log_message(LOG_DEFAULT, "Invalid unit number %u.", unit);
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "FSDevice%uDir", unit);
    // The caller (autostart) sets the unit up for the folder itself.
    setting_for_caller = true;
    // This still goes through set_fs_dir and so moves the root as well; the flag merely skips the
    // folder check.
    resources_set_string(name, directory);
    setting_for_caller = false;
}

// Returns the setting as stored, which can be empty or, after shutdown, null; fsdevice_dir_for is
// the one that puts "." in its place.
const char *fsdevice_get_path(unsigned int unit)
{
    if (!valid_unit(unit)) {
        log_error(LOG_DEFAULT, "fsdevice_get_path() called with invalid device %u", unit);
        return nullptr;
    }
    return fs_dir[unit - FSDEVICE_FIRST_UNIT];
}

// --- names -----------------------------------------------------------------

std::string fsdevice_limit_namelength(unsigned int unit, const std::string &host)
{
    if (long_names || host.size() <= 16) {
        return host;
    }
    archdep_dir_t *dir = archdep_opendir(fsdevice_dir_for(unit), ARCHDEP_OPENDIR_NO_DOTFILES);
    if (dir == nullptr) {
        return host;
    }
    unsigned int count = 0;
    bool found = false;
    for (const char *e = archdep_readdir(dir); e != nullptr && !found; e = archdep_readdir(dir)) {
        // Counts the entries that share the first 14 characters, up to and including the wanted
        // one. Its place in the host's directory order becomes its number.
        if (strncmp(e, host.c_str(), 14) == 0 && strlen(e) >= 14) {
            count++;
            found = host == e;
        }
    }
    archdep_closedir(dir);
    // The name is not in the directory, or there are more namesakes than digits; the long name is
    // then returned unshortened.
    if (!found || count > 61) {
        log_message(LOG_DEFAULT, "could not make a unique short name for '%s'", host.c_str());
        return host;
    }
    // With "adventure-game-one" listed before "adventure-game-two", the second becomes
    // "adventure-game2/", exactly 16 characters. A host file name cannot contain "/", so the
    // result does not collide with a real short name.
    return host.substr(0, 14) + short_digits[count] + "/";
}

// Reverses fsdevice_limit_namelength by shortening the long entries again until one equals the
// name. Input and result are PETSCII, so callers convert before using a host path. A name that
// matches no short form, such as a normal name or a pattern, comes back unchanged.
std::string fsdevice_long_name_to_host(unsigned int unit, const std::string &name)
{
    if (long_names) {
        return name;
    }
    archdep_dir_t *dir = archdep_opendir(fsdevice_dir_for(unit), ARCHDEP_OPENDIR_NO_DOTFILES);
    if (dir == nullptr) {
        return name;
    }
    std::string result = name;
    for (const char *e = archdep_readdir(dir); e != nullptr; e = archdep_readdir(dir)) {
        // Entries of up to 16 characters have no short form and are skipped, which also saves the
        // further directory scan that each shortening costs.
        if (strlen(e) > 16 && to_petscii(fsdevice_limit_namelength(unit, e)) == name) {
            result = to_petscii(e);
            break;
        }
    }
    archdep_closedir(dir);
    return result;
}

std::string fsdevice_cut_name(const std::string &name)
{
    return long_names ? name : name.substr(0, 16);
}

// --- settings and bus ----------------------------------------------------------

int fsdevice_resources_init(void)
{
    // The settings are already registered, so a repeated call succeeds without registering them
    // twice.
    if (resources_exists("FSDevice8Dir")) {
        return 0;
    }
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int fsdevice_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void fsdevice_resources_shutdown(void)
{
    for (char *&dir : fs_dir) {
        lib_free(dir);
        // Cleared so that a second shutdown frees nothing twice and fsdevice_dir_for falls back to
        // ".".
        dir = nullptr;
    }
}

void fsdevice_init(void)
{
}

void fsdevice_shutdown(void)
{
    for (unsigned int unit = FSDEVICE_FIRST_UNIT; unit < FSDEVICE_FIRST_UNIT + FSDEVICE_NUM_UNITS; unit++) {
        // Channels 0 to 14 can hold files. Channel 15 carries commands and status and has nothing
        // to close.
        for (unsigned int sa = 0; sa < 15; sa++) {
            close_channel(unit, units[unit - FSDEVICE_FIRST_UNIT].channels[sa]);
        }
    }
}

int fsdevice_attach(unsigned int unit, unsigned int drive, const char *name)
{
    (void)drive;
    if (machine_bus_device_attach(unit, name, fsdevice_read, fsdevice_write, fsdevice_open, fsdevice_close,
                                  fsdevice_flush, fsdevice_listen)) {
        return 1;
    }
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive != nullptr) {
        vdrive->image_format = 0;
    }
    fsdevice_unit_t *u = fsdevice_unit(unit);
    // The greeting replaces just an OK status or an earlier greeting; an error the program has not
    // read yet stays.
    if (u != nullptr && (u->code == CBMDOS_IPE_OK || u->code == CBMDOS_IPE_DOS_VERSION)) {
        fsdevice_error_unit(unit, CBMDOS_IPE_DOS_VERSION);
    }
    return 0;
}

// --- the bus operations ------------------------------------------------------------

int fsdevice_open(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                  struct cbmdos_cmd_parse_plus_s *)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return 2;
    }
    secondary &= 0x0f;
    fsdevice_channel_t &ch = u->channels[secondary];
    // A file already open on this channel must be closed first; it is left untouched.
    if (ch.info != nullptr) {
        return 2;
    }
    // Clears what a directory, a tape or a failed open left behind. The status is ignored, since
    // an unused channel reports 2.
    close_channel(unit, ch);
    // On channel 15 the name is command text. It is collected here and run later by
    // fsdevice_flush; a full buffer ends the copy with its error.
    if (secondary == 15) {
        for (unsigned int i = 0; i < length; i++) {
            int st = fsdevice_command_put(unit, name[i]);
            if (st != 0) {
                return st;
            }
        }
        return 0;
    }
    if (name == nullptr || length == 0) {
        fsdevice_error_unit(unit, CBMDOS_IPE_NO_NAME);
        return 2;
    }
    cbmdos_file_spec_t spec{};
    spec.cmd = name;
    spec.cmdlength = length;
    spec.secondary = (int)secondary;
    int rc = cbmdos_parse_fs_name(&spec);
    if (rc != CBMDOS_IPE_OK) {
        cbmdos_file_spec_free(&spec);
        fsdevice_error_unit(unit, rc);
        return 2;
    }
    std::string parsed((const char *)spec.parsecmd, strnlen((const char *)spec.parsecmd, (size_t)spec.parselength));
    // A zero byte inside the stated length makes the string shorter than the length, which marks
    // the name as malformed.
    bool bogus = parsed.size() != (size_t)spec.parselength;
    // Replace applies when the name began with "@" and the parser took it off: "@0:GAME" parsed to
    // "GAME" replaces, while a parsed name still starting with "@" does not. This must be worked
    // out before spec is freed.
    bool replace = name[0] == '@' && (spec.parselength == 0 || spec.parsecmd[0] != '@');
    ch = fsdevice_channel_t{};
    ch.type = (unsigned int)spec.filetype;
    ch.reclen = spec.recordlength;
    ch.num_records = -1;
    // The relative type decides first, whatever access mode was parsed, because such a file is
    // both read and written.
    if (spec.filetype == CBMDOS_FT_REL) {
        ch.mode = FSDEVICE_MODE_REL;
    } else if (spec.readmode == CBMDOS_FAM_WRITE) {
        ch.mode = FSDEVICE_MODE_WRITE;
    } else if (spec.readmode == CBMDOS_FAM_APPEND) {
        ch.mode = FSDEVICE_MODE_APPEND;
    } else {
        ch.mode = FSDEVICE_MODE_READ;
    }
    int readmode = spec.readmode;
    cbmdos_file_spec_free(&spec);

    if (bogus) {
        log_message(LOG_DEFAULT, "Fsdevice: Warning - filename '%s' with bogus length '%u'.", parsed.c_str(),
                    (unsigned int)length);
        fsdevice_error_unit(unit, CBMDOS_IPE_NOT_FOUND);
        return 2;
    }
    // Opening a buffer channel reports OK but attaches no file, so later reads and writes on it
    // return 2.
    if (name[0] == '#') {
        log_message(LOG_DEFAULT, "Fsdevice: Warning - open channel '%s'. (block access needs disk image)",
                    parsed.c_str());
        fsdevice_error_unit(unit, CBMDOS_IPE_OK);
        return 0;
    }
    if (name[0] == '$') {
        rc = fsdevice_open_directory(vdrive, secondary, (unsigned int)readmode, parsed);
    } else {
        rc = open_file(unit, ch, parsed, replace);
    }
    if (rc != CBMDOS_IPE_OK) {
        fsdevice_error_unit(unit, rc);
        return 2;
    }
    // Code 0 also clears an error still pending from an earlier operation.
    fsdevice_error_unit(unit, CBMDOS_IPE_OK);
    return 0;
}

int fsdevice_close(struct vdrive_s *vdrive, unsigned int secondary)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return 2;
    }
    secondary &= 0x0f;
    if (secondary == 15) {
        // Closing the command channel clears the status and leaves the unit's other channels open.
        fsdevice_error_unit(unit, CBMDOS_IPE_OK);
        return 0;
    }
    return close_channel(unit, u->channels[secondary]);
}

// Delivers one byte and returns 0 when more follow, 0x40 with the last byte and 2 on an error.
int fsdevice_read(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return 2;
    }
    secondary &= 0x0f;
    if (secondary == 15) {
        return fsdevice_error_get_byte(vdrive, data);
    }
    fsdevice_channel_t &ch = u->channels[secondary];
    if (ch.mode == FSDEVICE_MODE_DIRECTORY) {
        return fsdevice_read_directory(unit, ch, data);
    }
    if (ch.mode == FSDEVICE_MODE_REL && ch.info != nullptr) {
        return fsdevice_rel_read(unit, ch, data);
    }
    // Has to come before the test below, because a tape channel has no fileio handle and would be
    // rejected there.
    if (ch.mode == FSDEVICE_MODE_READ && ch.is_tape) {
        return read_tape(ch, data);
    }
    if (ch.mode != FSDEVICE_MODE_READ || ch.info == nullptr) {
        *data = 0xc7;
        return 2;
    }
    // One byte is kept ahead so that the last one goes out with the end flag.
    if (!ch.isbuffered) {
        uint8_t b;
        ssize_t n = fileio_read(ch.info, &b, 1);
        if (n != 1) {
            *data = 0xc7;
            // Nothing could be read: an empty file, or a read after the end, gives a filler byte
            // with the end flag, and a host error gives 2.
            return fileio_ferror(ch.info) ? 2 : 0x40;
        }
        ch.byte = b;
        ch.isbuffered = 1;
    }
    *data = ch.byte;
    uint8_t next;
    // For a file holding "AB" the first call loads A, finds B and returns A with 0; the second
    // finds nothing more and returns B with 0x40.
    if (fileio_read(ch.info, &next, 1) == 1) {
        ch.byte = next;
        return 0;
    }
    ch.isbuffered = 0;
    return fileio_ferror(ch.info) ? 2 : 0x40;
}

int fsdevice_write(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary)
{
    unsigned int unit = fsdevice_unit_number(vdrive);
    fsdevice_unit_t *u = fsdevice_unit(unit);
    if (u == nullptr) {
        return 2;
    }
    secondary &= 0x0f;
    if (secondary == 15) {
        return fsdevice_command_put(unit, data);
    }
    fsdevice_channel_t &ch = u->channels[secondary];
    // Covers channels that were not opened as well as tape, directory and buffer channels, none of
    // which has a file to write to.
    if (ch.info == nullptr) {
        return 2;
    }
    if (ch.mode == FSDEVICE_MODE_REL) {
        return fsdevice_rel_write(unit, ch, data);
    }
    if (ch.mode != FSDEVICE_MODE_WRITE && ch.mode != FSDEVICE_MODE_APPEND) {
        return 2;
    }
    if (fileio_write(ch.info, &data, 1) != 1) {
        report_write_error(unit, ch, ch.info->name != nullptr ? ch.info->name : "", errno);
        return 2;
    }
    return 0;
}

void fsdevice_listen(struct vdrive_s *vdrive, unsigned int secondary)
{
    fsdevice_unit_t *u = fsdevice_unit(fsdevice_unit_number(vdrive));
    if (u == nullptr) {
        return;
    }
    fsdevice_channel_t &ch = u->channels[secondary & 0x0f];
    // When a new transfer starts on a relative channel whose record was written, the channel moves
    // on to the start of the next record. Record numbers count from 0 here, so record 4 is
    // followed by 5.
    if (ch.mode == FSDEVICE_MODE_REL && ch.info != nullptr && ch.record_dirty) {
        fsdevice_rel_position(fsdevice_unit_number(vdrive), ch, ch.record + 1, 0);
    }
}
