// Base images and input overlays of the virtual drive fuzz targets.
#include "vdrive_fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "fuzz_support.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"

namespace vdrive_fuzz {

namespace {

// Builds one formatted disk image per layout at start-up, then gives each input a private copy
// with chosen blocks replaced. init must run first, since it fills both the base bytes and the
// list of block numbers that attach relies on. attach writes the patched copy to a scratch file,
// mounts it on a new drive and remembers the pair, which detach later takes apart. The channel
// helpers serve the targets and also the building of the base images.
struct layout_t {
    const char *file;
    unsigned int type;
    std::vector<uint8_t> base;
    std::vector<unsigned int> blocks;  // file blocks the input overlays, in order
};

layout_t layouts[] = {{"base.d64", 1541, {}, {}}, {"base.d81", 1581, {}, {}}, {"base.d71", 1571, {}, {}}};

disk_image_t *open_image(const std::string &path)
{
    disk_image_t *image = disk_image_new();
    image->read_only = 0;
    image->device = DISK_IMAGE_DEVICE_FS;
    disk_image_media_create(image);
    disk_image_name_set(image, path.c_str());
    if (disk_image_open(image) != 0) {
        disk_image_media_destroy(image);
        disk_image_destroy(image);
        return nullptr;
    }
    return image;
}

void close_image(disk_image_t *image)
{
    disk_image_close(image);
    disk_image_media_destroy(image);
    disk_image_destroy(image);
}

// A formatted image with a program, a sequential file and a relative file.
void make_base(layout_t &l)
{
    std::string path = okra_fuzz::scratch_dir() + "/" + l.file;
    if (cbmimage_create_image(path.c_str(), l.type) != 0) {
        abort();
    }
    disk_image_t *image = open_image(path);
    vdrive_t *v = (vdrive_t *)lib_calloc(1, sizeof(vdrive_t));
    vdrive_setup_unit(v, 8);
    if (!image || vdrive_attach_image(image, 8, 0, v) != 0) {
        abort();
    }
    command(v, "N:FUZZ,01", 9);
    auto save = [&](const char *name, unsigned int secondary, size_t bytes) {
        if (open(v, name, strlen(name), secondary) == 0) {
            for (size_t i = 0; i < bytes; i++) {
                vdrive_iec_write(v, (uint8_t)(i * 13), secondary);
            }
            vdrive_iec_close(v, secondary);
        }
    };
    save("PROG", 1, 800);
    save("TEXT,S,W", 2, 300);
    // The last byte is the record length, 0x14 or 20, which the 19 letters and the carriage return
    // written below fill exactly.
    const char rel[] = "REL,L,\x14";
    if (open(v, rel, sizeof rel - 1, 3) == 0) {
        for (int r = 0; r < 30; r++) {
            for (int i = 0; i < 19; i++) {
                vdrive_iec_write(v, (uint8_t)('A' + r % 26), 3);
            }
            vdrive_iec_write(v, '\r', 3);
            vdrive_iec_listen(v, 3);
        }
        vdrive_iec_close(v, 3);
    }
    // The blocks to overlay: the BAM, then the directory chain and the
    // first blocks of every file (and the REL side sectors).
    auto block_of = [&](unsigned int t, unsigned int s) {
        unsigned int it, is;
        vdrive_map_sector(v, &it, &is, t, s);
        return (unsigned int)disk_image_check_sector(image, it, is);
    };
    // A negative track marks the end of the BAM list.
    for (unsigned int k = 0; k < 33 && v->bam_tracks[k] >= 0; k++) {
        l.blocks.push_back(block_of((unsigned int)v->bam_tracks[k], (unsigned int)v->bam_sectors[k]));
    }
    uint8_t buf[256];
    unsigned int t = v->dir_track, s = v->dir_sector;
    // Follows the directory chain until its link names track 0, a read fails or 8 sectors have
    // been visited.
    for (int guard = 0; t != 0 && guard < 8 && vdrive_read_sector(v, buf, t, s) == 0; guard++) {
        l.blocks.push_back(block_of(t, s));
        for (unsigned int e = 0; e < 8; e++) {
            const uint8_t *entry = buf + 32 * e;
            // Each 32-byte entry has its file type at byte 2, the first block at 3 and 4, and a
            // REL file's side sector at 21 and 22.
            if (entry[2] && entry[3]) {
                l.blocks.push_back(block_of(entry[3], entry[4]));
            }
            if (entry[2] && entry[21]) {
                l.blocks.push_back(block_of(entry[21], entry[22]));
            }
        }
        t = buf[0];
        s = buf[1];
    }
    vdrive_detach_image(image, 8, 0, v);
    close_image(image);
    vdrive_release_unit(v);
    lib_free(v);
    // Read only after the image is closed, so that anything written during closing is included.
    l.base = okra_fuzz::read_file(path);
}

struct attached_t {
    vdrive_t *v;
    disk_image_t *image;
};

// Lets detach find the image that belongs to a drive; it holds one pair at a time, so detach
// before attaching again.
attached_t current = {nullptr, nullptr};

}  // namespace

void init()
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    log_set_limit_early(0);
    for (layout_t &l : layouts) {
        make_base(l);
    }
}

vdrive_t *attach(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    // The first byte picks the layout by remainder: 4 % 3 is 1, giving base.d81.
    layout_t &l = layouts[data[0] % (sizeof layouts / sizeof layouts[0])];
    std::vector<uint8_t> image = l.base;
    data++;
    size--;
    // With 300 bytes left, the first listed block is replaced whole and the second only in its
    // first 44 bytes. A block listed twice takes the later bytes.
    for (size_t i = 0; i < l.blocks.size() && size > 0; i++) {
        size_t n = size < 256 ? size : 256;
        size_t at = (size_t)l.blocks[i] * 256;
        if (at + n <= image.size()) {
            memcpy(image.data() + at, data, n);
        }
        // Input is used up even when the block was out of range, so later blocks still get the
        // same input bytes.
        data += n;
        size -= n;
    }
    std::string path = okra_fuzz::write_input(image.data(), image.size(), l.file);
    disk_image_t *img = open_image(path);
    if (!img) {
        return nullptr;
    }
    vdrive_t *v = (vdrive_t *)lib_calloc(1, sizeof(vdrive_t));
    vdrive_setup_unit(v, 8);
    if (vdrive_attach_image(img, 8, 0, v) != 0) {
        vdrive_release_unit(v);
        lib_free(v);
        close_image(img);
        return nullptr;
    }
    current = {v, img};
    return v;
}

void detach(vdrive_t *v)
{
    // Ignores a null drive or one that is not the current pair, which also makes a repeated detach
    // harmless while nothing new is attached.
    if (!v || current.v != v) {
        return;
    }
    vdrive_close_all_channels(v);
    vdrive_detach_image(current.image, 8, 0, v);
    close_image(current.image);
    vdrive_release_unit(v);
    lib_free(v);
    current = {nullptr, nullptr};
}

void command(vdrive_t *v, const char *text, size_t length)
{
    // The command text travels as the file name of an open on channel 15, and up to 300 bytes of
    // the reply are then read off.
    vdrive_iec_open(v, (const uint8_t *)text, (unsigned int)length, 15, nullptr);
    vdrive_iec_flush(v, 15);
    drain(v, 15, 300);
}

void drain(vdrive_t *v, unsigned int secondary, size_t limit)
{
    for (size_t i = 0; i < limit; i++) {
        uint8_t b;
        int st = vdrive_iec_read(v, &b, secondary);
        // Either status bit ends the read, while the limit bounds a file whose block chain loops.
        if (st & 0x42) {
            break;
        }
    }
}

int open(vdrive_t *v, const char *name, size_t length, unsigned int secondary)
{
    return vdrive_iec_open(v, (const uint8_t *)name, (unsigned int)length, secondary, nullptr);
}

}  // namespace vdrive_fuzz
