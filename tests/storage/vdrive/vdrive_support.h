// A virtual drive on an image file, driven through its bus-channel entry
// points as the serial layer drives it: open, write, flush, read, close.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "storage/disk/cbmimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrive-internal.h"
#include "storage/disk/diskimage_support.h"

namespace vdrive_test {

using diskimage_test::image_ptr;
using diskimage_test::quote;
using diskimage_test::run;

// The flag is one object for the whole program even though the function sits in a header, so the
// layers are set up once however many units and test files use it.
inline void init_once()
{
    static bool done = false;
    if (!done) {
        diskimage_test::init_layer();
        vdrive_init();
        done = true;
    }
}

// Owns a drive and up to two disk images. The drive only gets raw pointers to the images, so each
// image has to be detached before it is released.
struct unit_t {
    vdrive_t *v = nullptr;
    image_ptr images[2];
    std::string paths[2];

    // An empty path gives a unit without a disk. A failed attach is recorded as a test failure,
    // but the object is still built and can be destroyed normally.
    explicit unit_t(const std::string &path = "", int read_only = 0, unsigned int number = 8)
    {
        init_once();
        v = (vdrive_t *)lib_calloc(1, sizeof(vdrive_t));
        vdrive_setup_unit(v, number);
        if (!path.empty()) {
            EXPECT_EQ(attach(path, 0, read_only), 0) << path;
        }
    }
    ~unit_t()
    {
        // Detaching uses the drive, so both images go before the drive is released and its memory
        // freed.
        for (unsigned int d = 0; d < 2; d++) {
            detach(d);
        }
        vdrive_release_unit(v);
        lib_free(v);
    }
    // A copy would share v, and both destructors would free it.
    unit_t(const unit_t &) = delete;
    unit_t &operator=(const unit_t &) = delete;

    // Returns 0, -1 when the image cannot be opened, or the drive's own error. After a failure the
    // slot is empty, so a later detach does nothing.
    int attach(const std::string &path, unsigned int drive = 0, int read_only = 0)
    {
        images[drive] = diskimage_test::open_image(path, read_only);
        if (!images[drive]) {
            return -1;
        }
        paths[drive] = path;
        int rc = vdrive_attach_image(images[drive].get(), v->unit, drive, v);
        if (rc != 0) {
            images[drive].reset();
        }
        return rc;
    }
    void detach(unsigned int drive)
    {
        if (images[drive]) {
            vdrive_detach_image(images[drive].get(), v->unit, drive, v);
            images[drive].reset();
        }
    }

    // The error channel's text up to and without the carriage return.
    std::string status()
    {
        std::string text;
        // The bound keeps a channel that never signals its end from hanging the test.
        for (int i = 0; i < 300; i++) {
            uint8_t b = 0;
            int st = vdrive_iec_read(v, &b, 15);
            text.push_back((char)b);
            // Status bit 0x40 comes together with the last byte, so the byte is stored before the
            // bit is tested.
            if (st & 0x40) {
                break;
            }
        }
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        return text;
    }
    // Raw reply bytes of the error channel (memory and clock reads).
    std::string reply()
    {
        // Nothing is stripped here, because a clock reply can be binary and its exact length is
        // checked by the tests.
        std::string text;
        for (int i = 0; i < 300; i++) {
            uint8_t b = 0;
            int st = vdrive_iec_read(v, &b, 15);
            text.push_back((char)b);
            if (st & 0x40) {
                break;
            }
        }
        return text;
    }
    // OPEN 15,8,15,"text": the command runs at the UNLISTEN that ends the open.
    std::string command(const std::string &text)
    {
        // The text goes over with its size, so commands may contain zero bytes.
        vdrive_iec_open(v, (const uint8_t *)text.data(), (unsigned int)text.size(), 15, nullptr);
        vdrive_iec_flush(v, 15);
        // Reading the message uses it up. The next status() then answers "00, OK,00,00" unless
        // something new has happened.
        return status();
    }
    // Leaves the answer unread so that reply() can fetch it raw.
    void send(const std::string &text)
    {
        vdrive_iec_open(v, (const uint8_t *)text.data(), (unsigned int)text.size(), 15, nullptr);
        vdrive_iec_flush(v, 15);
    }

    int open(const std::string &name, unsigned int secondary)
    {
        return vdrive_iec_open(v, (const uint8_t *)name.data(), (unsigned int)name.size(), secondary, nullptr);
    }
    int close(unsigned int secondary) { return vdrive_iec_close(v, secondary); }

    // Reads a channel to its end (at most `limit` bytes).
    std::string read_channel(unsigned int secondary, size_t limit = 1 << 20)
    {
        std::string data;
        while (data.size() < limit) {
            uint8_t b = 0;
            int st = vdrive_iec_read(v, &b, secondary);
            // Bit 0x02 means no byte was delivered, so b is dropped. With 0x40 the byte is valid
            // and is the last one. On a relative file that comes at the end of each record, so one
            // call returns one record.
            if (st & 0x02) {
                break;
            }
            data.push_back((char)b);
            if (st & 0x40) {
                break;
            }
        }
        return data;
    }

    // LOAD: the file's bytes, or the open's status as failure.
    bool load(const std::string &name, std::string *data, unsigned int secondary = 0)
    {
        int st = open(name, secondary);
        // *data stays untouched and the reason waits on the error channel for status().
        if (st != 0) {
            return false;
        }
        *data = read_channel(secondary);
        close(secondary);
        return true;
    }
    // SAVE: 0, or the status of the failing step.
    int save(const std::string &name, const std::string &data, unsigned int secondary = 1)
    {
        int st = open(name, secondary);
        if (st != 0) {
            return st;
        }
        for (char c : data) {
            st = vdrive_iec_write(v, (uint8_t)c, secondary);
            if (st != 0) {
                // The channel is closed even after a failed write, but the status returned is that
                // of the write.
                close(secondary);
                return st;
            }
        }
        // The last, partly filled block is written at the close, so a short file can fail here for
        // the first time.
        return close(secondary);
    }

    int free_blocks() { return vdrive_bam_count_free_blocks(v); }
};

// One BASIC line of a directory listing.
struct line_t {
    // The block count for a file, the free blocks on the last line, and the drive number on a
    // header line.
    unsigned int number;
    std::string text;
};

// Lines of a listing program (after the load address); stops at the end marker.
inline std::vector<line_t> listing_lines(const std::string &program)
{
    std::vector<line_t> lines;
    size_t p = 2;
    // A line needs at least its two link bytes and its two number bytes.
    while (p + 4 <= program.size()) {
        // Link bytes are only tested for zero and not followed. Lines are found by their
        // terminating zero.
        if (program[p] == 0 && program[p + 1] == 0) {
            break;
        }
        line_t l;
        // Low byte first: 0x98, 0x02 gives 664. The casts keep bytes from 0x80 up from being
        // sign-extended.
        l.number = (uint8_t)program[p + 2] | ((uint8_t)program[p + 3] << 8);
        p += 4;
        while (p < program.size() && program[p] != 0) {
            l.text.push_back(program[p++]);
        }
        p++;
        lines.push_back(l);
    }
    return lines;
}

inline std::string make_dir(const std::string &tag) { return okra_test::make_temp_dir(tag); }

// A fresh image of a type made by the creator and formatted with N:.
inline std::string new_image(const std::string &dir, const std::string &file, unsigned int type,
                             const std::string &name = "TEST,01")
{
    std::string path = dir + "/" + file;
    // These types are created with name and ID already in place, so they skip the N: command
    // below.
    if (type == 1000 || type == 2000 || type == 4000) {
        EXPECT_EQ(cbmimage_create_cmdfd_image(path.c_str(), name.c_str(), type), 0);
        return path;
    }
    EXPECT_EQ(cbmimage_create_image(path.c_str(), type), 0);
    {
        // The inner scope detaches the image before the path is handed out, so the caller can open
        // the file itself.
        unit_t u(path);
        EXPECT_EQ(u.command("N:" + name), "00, OK,00,00") << file;
    }
    return path;
}

// The i / 253 term keeps the pattern from repeating every 256 bytes, so swapped or repeated blocks
// show up. With seed 1 the bytes start 7, 38, 69, and byte 256 is 8, not 7 again.
inline std::string patterned(size_t n, unsigned int seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = (char)((i * 31 + seed * 7 + i / 253) & 0xff);
    }
    return s;
}

// Error output is mixed in and the exit code is dropped. If the tool cannot run, the text the
// caller looks for is missing and its check fails.
inline std::string run_output(const std::string &command)
{
    std::string out;
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (!f) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    pclose(f);
    return out;
}

}  // namespace vdrive_test
