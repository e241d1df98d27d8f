// The clocks' data file "okra.rtc": records of machine, device, offset,
// latch, RAM and registers, read and merged on save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chips/rtc/rtc.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"

namespace {

// These four slots carry the result of rtc_load_context to the getters. They are shared by all
// clocks, so a caller must fetch its values before another clock loads.
uint8_t *loaded_ram = nullptr;
uint8_t *loaded_regs = nullptr;
int64_t loaded_offset = 0;
int loaded_latch = 0;

// False when the file can't be opened or a read fails, in which case text may hold only part of
// it. An empty file is a success with empty text.
bool read_whole(const char *path, std::string &text)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    text.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The text from `at` to the closing delimiter; false when it is missing.
bool field(const std::string &text, size_t &at, char open, char close, std::string &out)
{
    // Anything between the current position and the opening delimiter is skipped, so line breaks
    // in the file carry no meaning. The position moves only on success: from 0 in "[M](D)" the
    // first field is M and the position becomes 3.
    size_t start = text.find(open, at);
    if (start == std::string::npos) {
        return false;
    }
    size_t end = text.find(close, start + 1);
    if (end == std::string::npos) {
        return false;
    }
    out = text.substr(start + 1, end - start - 1);
    at = end + 1;
    return true;
}

// Two letters per byte, high half first, with 'a' for 0 up to 'p' for 15: 0x3f becomes "dp".
std::string hex(const uint8_t *data, int size)
{
    std::string s;
    for (int i = 0; i < size; ++i) {
        s += (char)('a' + (data[i] >> 4));
        s += (char)('a' + (data[i] & 15));
    }
    return s;
}

bool all_zero(const uint8_t *data, int size)
{
    for (int i = 0; i < size; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

// Other records are put back from their field texts without decoding them, so their values survive
// a save unchanged. A record that had no latch line stays without one.
std::string copied_record(const rtc_record_s &r)
{
    std::string s = "[" + r.machine + "]\n(" + r.device + ")\n{" + r.offset + "}\n";
    if (r.has_latch) {
        s += "*" + r.latch + "*\n";
    }
    return s + "<" + r.ram + ">\n\"" + r.regs + "\"\n\n";
}

// Writes the text to a new file beside `path` and puts it in place.
void replace_file(const std::string &path, const std::string &text)
{
    // The temporary file lies in the same directory because rename can't cross file systems.
    // mkstemp fills in the six X in the string itself.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        return;
    }
    // A short write counts as a failure, so an incomplete text is never renamed into place.
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    // mkstemp creates the file readable by its owner alone; this opens it for reading by others.
    // Here and below the call comes before ok, so the close happens even after an earlier failure.
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // The rename swaps the file in one step. If anything failed, the temporary file is removed and
    // the old data file stays.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
    }
}

}  // namespace

char *rtc_get_file_path(void)
{
    const char *dir = archdep_user_config_path();
    // Without a configuration directory the file is placed in the current directory.
    return lib_msprintf("%s/okra.rtc", dir != nullptr ? dir : ".");
}

int rtc_parse_buffer(const std::string &text, rtc_record_s **out, int *count)
{
    *out = nullptr;
    *count = 0;
    if (text.empty()) {
        return 0;
    }
    std::vector<rtc_record_s> records;
    size_t at = text.find('[');
    if (at == std::string::npos) {
        return 0;
    }
    // One malformed record fails the whole text and leaves *out null, so a caller never gets a
    // partial list.
    while (at != std::string::npos && at < text.size()) {
        rtc_record_s r;
        if (!field(text, at, '[', ']', r.machine) || !field(text, at, '(', ')', r.device)
            || !field(text, at, '{', '}', r.offset)) {
            return 0;
        }
        size_t star = text.find('*', at);
        size_t lt = text.find('<', at);
        // The latch is optional. A star counts only if it comes before the next '<'; otherwise it
        // belongs to a later record.
        if (star != std::string::npos && (lt == std::string::npos || star < lt)) {
            if (!field(text, at, '*', '*', r.latch)) {
                return 0;
            }
            r.has_latch = true;
        }
        if (!field(text, at, '<', '>', r.ram) || !field(text, at, '"', '"', r.regs)) {
            return 0;
        }
        records.push_back(r);
        at = text.find('[', at);
    }
    *out = new rtc_record_s[records.size()];
    for (size_t i = 0; i < records.size(); ++i) {
        (*out)[i] = records[i];
    }
    *count = (int)records.size();
    return 1;
}

void rtc_free_records(rtc_record_s *records)
{
    // Matches the new[] in the parser. Null is fine, so callers may pass the result of a failed
    // parse.
    delete[] records;
}

void rtc_decode_field(const std::string &f, uint8_t *out, int n)
{
    memset(out, 0, (size_t)n);
    // 'x' lies outside the letters 'a' to 'p' and marks a field of zeros, which the memset has
    // already produced.
    if (!f.empty() && f[0] == 'x') {
        return;
    }
    // A byte needs both of its letters, so an odd one at the end is ignored: five letters fill two
    // bytes. "dp" gives 3 * 16 + 15 = 63.
    for (int i = 0; i < n && (size_t)(2 * i + 1) < f.size(); ++i) {
        out[i] = (uint8_t)(((f[2 * i] - 'a') * 16 + (f[2 * i + 1] - 'a')) & 0xff);
    }
}

std::string rtc_record_text(const uint8_t *ram, int ram_size, const uint8_t *regs, int reg_size,
                            const char *machine, const char *device, int64_t offset, int latch)
{
    char num[64];
    std::string s = std::string("[") + machine + "]\n(" + device + ")\n";
    // The offset is cut to a signed 32-bit number, the same width the loader reads back.
    snprintf(num, sizeof num, "{%d}\n*%d*\n", (int32_t)(uint32_t)(uint64_t)offset, latch);
    s += num;
    // Absent and all-zero contents are both written as x, which decodes to zeros.
    if (ram_size <= 0 || ram == nullptr || all_zero(ram, ram_size)) {
        s += "<x>\n";
    } else {
        s += "<" + hex(ram, ram_size) + ">\n";
    }
    if (reg_size == 0) {
        s += "\"x\"\n";
    } else if (reg_size < 0 || regs == nullptr || all_zero(regs, reg_size)) {
        s += "\"x\"\n\n";
    } else {
        s += "\"" + hex(regs, reg_size) + "\"\n\n";
    }
    return s;
}

int rtc_load_context(const char *device, int ram_size, int reg_size)
{
    const char *machine = machine_get_name();
    // Cleared, not freed: buffers of an earlier load belong to the caller that fetched them.
    loaded_ram = nullptr;
    loaded_regs = nullptr;
    loaded_offset = 0;
    loaded_latch = 0;
    char *path = rtc_get_file_path();
    std::string text;
    bool ok = read_whole(path, text);
    lib_free(path);
    rtc_record_s *records = nullptr;
    int count = 0;
    if (!ok || !rtc_parse_buffer(text, &records, &count)) {
        return 0;
    }
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const rtc_record_s &r = records[i];
        // Both names must match. The loop does not stop at a match, so with duplicate records the
        // last one wins, and the buffers of the earlier one are freed before being replaced.
        if (r.machine != machine || r.device != device) {
            continue;
        }
        if (ram_size > 0) {
            lib_free(loaded_ram);
            loaded_ram = static_cast<uint8_t *>(lib_malloc((size_t)ram_size));
            rtc_decode_field(r.ram, loaded_ram, ram_size);
        }
        if (reg_size > 0) {
            lib_free(loaded_regs);
            loaded_regs = static_cast<uint8_t *>(lib_malloc((size_t)reg_size));
            rtc_decode_field(r.regs, loaded_regs, reg_size);
        }
        loaded_offset = (int64_t)(int32_t)strtol(r.offset.c_str(), nullptr, 10);
        loaded_latch = r.has_latch ? (int)strtol(r.latch.c_str(), nullptr, 10) : 0;
        found = 1;
    }
    rtc_free_records(records);
    return found;
}

uint8_t *rtc_get_loaded_ram(void)
{
    // The slot keeps its pointer until the next load, so the buffer must be freed only once
    // however often it is fetched.
    return loaded_ram;
}

uint8_t *rtc_get_loaded_clockregs(void)
{
    return loaded_regs;
}

int64_t rtc_get_loaded_offset(void)
{
    return loaded_offset;
}

int rtc_get_loaded_latch(void)
{
    return loaded_latch;
}

void rtc_save_context(const uint8_t *ram, int ram_size, const uint8_t *regs, int reg_size,
                      const char *device, int64_t offset, int latch)
{
    const char *machine = machine_get_name();
    char *cpath = rtc_get_file_path();
    std::string path = cpath;
    lib_free(cpath);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // The directory may not exist before the first save, and the temporary file is created in
        // it.
        archdep_mkdir_recursive(path.substr(0, slash).c_str(), 0700);
    }
    std::string mine = rtc_record_text(ram, ram_size, regs, reg_size, machine, device, offset, latch);
    std::string old;
    rtc_record_s *records = nullptr;
    int count = 0;
    std::string text;
    if (read_whole(path.c_str(), old) && rtc_parse_buffer(old, &records, &count) && count > 0) {
        bool placed = false;
        for (int i = 0; i < count; ++i) {
            if (records[i].machine == machine && records[i].device == device) {
                // The new record takes the place of the first match and further matches are
                // dropped, leaving one record per machine and device. A device without a record
                // yet is appended after the loop.
                if (!placed) {
                    text += mine;
                    placed = true;
                }
            } else {
                text += copied_record(records[i]);
            }
        }
        if (!placed) {
            text += mine;
        }
    } else {
        text = mine;
    }
    rtc_free_records(records);
    replace_file(path, text);
}

int rtc_write_time(snapshot_module_t *m, int64_t value)
{
    // The order of evaluation of || guarantees that the zero dword goes first, and a failure there
    // skips the second.
    return snapshot_module_write_dword(m, 0) < 0
                   || snapshot_module_write_dword(m, (uint32_t)(uint64_t)value) < 0
               ? -1
               : 0;
}

int rtc_read_offset(snapshot_module_t *m, int64_t *value)
{
    uint32_t hi = 0, lo = 0;
    // The first dword is read only to step over it; its value is not used. The second is taken as
    // signed, so 0xFFFFFDA8 gives an offset of -600.
    if (snapshot_module_read_dword(m, &hi) < 0 || snapshot_module_read_dword(m, &lo) < 0) {
        return -1;
    }
    *value = (int64_t)(int32_t)lo;
    return 0;
}

int rtc_read_abs_time(snapshot_module_t *m, time_t *value)
{
    uint32_t hi = 0, lo = 0;
    // Same layout as an offset, but the low dword is widened without a sign: an absolute time of
    // 0x80000000 stays positive.
    if (snapshot_module_read_dword(m, &hi) < 0 || snapshot_module_read_dword(m, &lo) < 0) {
        return -1;
    }
    *value = (time_t)lo;
    return 0;
}
