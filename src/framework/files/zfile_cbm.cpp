// Compressed file access: the Commodore packers Zipcode and Lynx (unpacked by
// the disk-image tool "dsktool") and TZX tapes (converted by "64tzxtap").
// A missing tool only makes its step fail; the file then opens as it is.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/files/zfile.h"
#include "framework/files/zfile_internal.h"

namespace {

// "1!name" .. "5!name", at least three characters, without the directory.
bool is_zipcode_name(const char *name)
{
    const char *slash = strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    return strlen(base) >= 3 && base[0] >= '1' && base[0] <= '5' && base[1] == '!';
}

// The first 20 sectors of track 1 decode, and each is a different sector 0..20.
bool zipcode_track1_valid(const char *name)
{
    FILE *fd = fopen(name, "rb");
    if (fd == nullptr) {
        return false;
    }
    bool ok = fseek(fd, 4, SEEK_SET) == 0;
    bool seen[21] = {};
    uint8_t buf[256];
    for (int i = 0; ok && i < 20; i++) {
        int sector = -1;
        if (zfile_zipcode_read_sector(fd, 1, &sector, buf) != 0 || sector < 0 || sector > 20 ||
            seen[sector]) {
            ok = false;
        } else {
            seen[sector] = true;
        }
    }
    fclose(fd);
    return ok;
}

}  // namespace

// Starts with the bytes 1, 8 (a BASIC stub), three zero bytes end the stub,
// a carriage return follows, then a non-zero decimal count ended by another.
bool zfile_is_lynx(const char *name)
{
    FILE *fd = fopen(name, "rb");
    if (fd == nullptr) {
        return false;
    }
    bool ok = fgetc(fd) == 1 && fgetc(fd) == 8;
    int zeros = 0;
    while (ok && zeros < 3) {
        int c = fgetc(fd);
        if (c == EOF) {
            ok = false;
        }
        zeros = c == 0 ? zeros + 1 : 0;
    }
    if (ok && fgetc(fd) != 13) {
        ok = false;
    }
    if (ok) {
        std::string count;
        int c = 0;
        while (count.size() < 254 && (c = fgetc(fd)) != EOF && c != 13) {
            count += static_cast<char>(c);
        }
        ok = c == 13 && atoi(count.c_str()) != 0;
    }
    fclose(fd);
    return ok;
}

namespace {

// Runs dsktool, which writes the image to a file in a private directory.
bool run_dsktool(char **args_after_name, int nargs, zfile_temp &temp)
{
    char *image = archdep_private_tmpnam("image");
    if (image == nullptr) {
        return false;
    }
    temp = zfile_temp();
    temp.name = image;
    temp.private_dir = true;
    lib_free(image);
    char *argv[10];
    int n = 0;
    argv[n++] = const_cast<char *>("dsktool");
    for (int i = 0; i < nargs; i++) {
        argv[n++] = args_after_name[i] != nullptr ? args_after_name[i] : temp.name.data();
    }
    argv[n] = nullptr;
    if (archdep_spawn("dsktool", argv, nullptr, nullptr) != 0) {
        zfile_temp_discard(temp);
        return false;
    }
    return true;
}

}  // namespace

zfile_step zfile_try_zipcode(const char *name, bool write_mode, zfile_temp &temp)
{
    if (!is_zipcode_name(name) || !zipcode_track1_valid(name)) {
        return ZFILE_STEP_NO;
    }
    if (write_mode) {
        return ZFILE_STEP_REFUSED;
    }
    // NULL marks where the temporary image name goes.
    char *args[] = { const_cast<char *>("-unzip"), nullptr, const_cast<char *>(name) };
    return run_dsktool(args, 3, temp) ? ZFILE_STEP_DONE : ZFILE_STEP_NO;
}

zfile_step zfile_try_lynx(const char *name, bool write_mode, zfile_temp &temp)
{
    if (!zfile_is_lynx(name)) {
        return ZFILE_STEP_NO;
    }
    if (write_mode) {
        return ZFILE_STEP_REFUSED;
    }
    char *args[] = { const_cast<char *>("-format"), const_cast<char *>("lynximage,00"),
                     const_cast<char *>("zk3"), nullptr, const_cast<char *>("-unlynx"),
                     const_cast<char *>(name) };
    return run_dsktool(args, 6, temp) ? ZFILE_STEP_DONE : ZFILE_STEP_NO;
}

zfile_step zfile_try_tzx(const char *name, zfile_temp &temp)
{
    size_t len = strlen(name);
    if (len <= 3 || strcmp(name + len - 4, ".tzx") != 0) {
        return ZFILE_STEP_NO;
    }
    char *argv[] = { const_cast<char *>("64tzxtap"), const_cast<char *>(name), nullptr };
    return zfile_run_to_temp(argv, temp) ? ZFILE_STEP_DONE : ZFILE_STEP_NO;
}

int zfile_zipcode_read_sector(FILE *fd, int track, int *sector, uint8_t *buf)
{
    int tr = fgetc(fd);
    int sec = fgetc(fd);
    if (tr == EOF || sec == EOF) {
        return -1;
    }
    *sector = sec;
    if ((tr & 0x3f) != track) {
        return -1;
    }
    if (!(tr & 0x80) && !(tr & 0x40)) {  // stored
        return fread(buf, 1, 256, fd) == 256 ? 0 : -5;
    }
    if (!(tr & 0x80)) {  // one byte fills the sector
        int fill = fgetc(fd);
        if (fill == EOF) {
            return -4;
        }
        memset(buf, fill, 256);
        return 0;
    }
    // Run-length packed: length, marker, then bytes and marker/count/value runs.
    int length = fgetc(fd);
    int marker = fgetc(fd);
    if (length == EOF || marker == EOF) {
        return -2;
    }
    if (length == 0) {
        return 0;
    }
    int out = 0;
    for (int i = 0; i < length;) {
        int c = fgetc(fd);
        if (c == EOF) {
            return -3;
        }
        if (c != marker) {
            if (out >= 256) {
                return -3;
            }
            buf[out++] = static_cast<uint8_t>(c);
            i++;
            continue;
        }
        int count = fgetc(fd);
        int value = fgetc(fd);
        if (count == EOF || value == EOF) {
            return 1;
        }
        if (out + count > 256) {
            return -3;
        }
        memset(buf + out, value, static_cast<size_t>(count));
        out += count;
        i += 3;
    }
    return 0;
}
