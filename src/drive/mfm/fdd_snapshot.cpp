// The "FDD%d" snapshot module of an MFM mechanism: its state, the track in
// memory and its mark bits.
#include <algorithm>
#include <vector>

#include "drive/mfm/fdd.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves and restores a mechanism as fifteen single bytes, three dwords, two more bytes and then
// the track with its mark bits. Neither array has a length in the module: both sides derive it
// from image_rate, so the byte order and the two size formulas must stay in step. The reader
// gathers everything in locals and touches the drive after the last check, so a rejected module
// changes nothing. The image itself is not part of the module, and attaching one after the read
// would discard the restored track.
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;

int track_size_of(int rate)
{
    static const int kbits[4] = {500, 300, 250, 1000};
    // Must give the same sizes as the function of this name in fdd.cpp, which lays out the
    // buffers.
    return kbits[rate & 3] * 25;
}

}  // namespace

int fdd_snapshot_write_module(fd_drive_t *fdd, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, fdd->name.c_str(), SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The reader addresses these by index, b[0] for number up to b[14] for image_rate, so a new
    // field can't be slipped in between.
    const int bytes[] = {fdd->number, fdd->disk_change, fdd->write_protect, fdd->track, fdd->tracks,
                         fdd->head, fdd->sectors, fdd->motor, fdd->rate, fdd->size_code, fdd->iso,
                         fdd->gap2, fdd->gap3, fdd->head_invert, fdd->image_rate};
    int rc = 0;
    for (int b : bytes) {
        // Or-ing keeps any negative result negative, so one test at the end covers all writes.
        rc |= snapshot_module_write_byte(m, (uint8_t)b);
    }
    rc |= snapshot_module_write_dword(m, (uint32_t)fdd->image_sectors);
    rc |= snapshot_module_write_dword(m, (uint32_t)fdd->rotations);
    rc |= snapshot_module_write_dword(m, (uint32_t)fdd->position);
    // No loaded track, -1, becomes 0xff; the highest real value is 83 * 2 + 1 = 167.
    rc |= snapshot_module_write_byte(m, (uint8_t)fdd->loaded_track);
    rc |= snapshot_module_write_byte(m, (uint8_t)fdd->dirty);
    // A mechanism without a disk keeps no track: its format's worth of $4E.
    int size = track_size_of(fdd->image_rate);
    std::vector<uint8_t> data = fdd->track_data;
    std::vector<uint8_t> marks = fdd->mark_bits;
    data.resize((size_t)size, 0x4e);
    // One bit per track byte, rounded up: 6250 bytes need 782.
    marks.resize(((size_t)size + 7) / 8, 0);
    rc |= snapshot_module_write_byte_array(m, data.data(), (unsigned int)data.size());
    rc |= snapshot_module_write_byte_array(m, marks.data(), (unsigned int)marks.size());
    if (rc < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int fdd_snapshot_read_module(fd_drive_t *fdd, snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, fdd->name.c_str(), &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, SNAP_MAJOR, SNAP_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    uint8_t b[15];
    uint32_t image_sectors, rotations, position;
    uint8_t loaded_track, dirty;
    int rc = snapshot_module_read_byte_array(m, b, sizeof b);
    rc |= snapshot_module_read_dword(m, &image_sectors);
    rc |= snapshot_module_read_dword(m, &rotations);
    rc |= snapshot_module_read_dword(m, &position);
    rc |= snapshot_module_read_byte(m, &loaded_track);
    rc |= snapshot_module_read_byte(m, &dirty);
    int image_rate = b[14] & 3;
    int size = track_size_of(image_rate);
    std::vector<uint8_t> data((size_t)size), marks(((size_t)size + 7) / 8);
    if (rc == 0) {
        rc |= snapshot_module_read_byte_array(m, data.data(), (unsigned int)data.size());
        rc |= snapshot_module_read_byte_array(m, marks.data(), (unsigned int)marks.size());
    }
    // image_sectors is a divisor in block_addr, so zero has to be refused.
    if (rc < 0 || image_sectors == 0 || image_sectors > 256 || b[6] == 0 || b[6] > 64) {
        snapshot_module_close(m);
        return -1;
    }
    fdd->disk_change = b[1];
    fdd->write_protect = b[2];
    fdd->track = std::clamp((int)b[3], 0, 83);
    fdd->tracks = std::clamp((int)b[4], 0, 83);
    fdd->head = b[5] & 1;
    fdd->sectors = b[6];
    fdd->motor = b[7] & 1;
    fdd->rate = b[8] & 3;
    fdd->size_code = b[9] & 3;
    if (fdd->size_code == 0) {
        // block_addr shifts by size_code - 1, so 0 would give a negative shift.
        fdd->size_code = 1;
    }
    fdd->iso = b[10] & 1;
    fdd->gap2 = b[11];
    fdd->gap3 = b[12];
    fdd->head_invert = b[13] & 1;
    fdd->image_rate = image_rate;
    fdd->image_sectors = (int)image_sectors;
    // Dropping the top bit keeps the count from turning negative.
    fdd->rotations = (int)(rotations & 0x7fffffff);
    fdd->track_size = size;
    // Brings the position inside the track, whatever the module held.
    fdd->position = (int)(position % (uint32_t)size);
    fdd->loaded_track = loaded_track == 0xff ? -1 : loaded_track;
    fdd->dirty = dirty & 1;
    fdd->track_data = std::move(data);
    fdd->mark_bits = std::move(marks);
    return snapshot_module_close(m);
}
