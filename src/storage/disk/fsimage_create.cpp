// Creation of empty image files. Each is written to a temporary file beside
// the target and renamed over it only when complete, so a failed creation
// leaves an existing file as it was.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "storage/disk/fsimage.h"

namespace {

// Builds empty disk images and puts them in place in one step. The creation functions open a
// temp_image on the target, generate the contents for the type and commit; a return before the
// commit lets the destructor throw the temporary file away. G64 and G71 go out as header, tables
// and track records, while P64 is encoded to pulses and serialised in memory first. CMD FD images
// are laid out in a buffer with their system blocks, plain sector images are zero blocks, and a
// DHD starts as an empty file.
log_t create_log = LOG_ERR;
constexpr unsigned int kG64MaxTrack = 7928;
// A track record is a two-byte length followed by room for the longest track, however long the
// track really is. The fixed size lets write_gcr compute the offset table before any track is
// encoded.
constexpr unsigned int kG64Record = kG64MaxTrack + 2;

// The new image, written through the shared atomic save: a symbolic link the
// user named stays a link and its target gets the image, a replaced file
// keeps its mode, and anything else than a regular file is refused.
class temp_image {
public:
    // save_ is null when the save could not be started. Check ok() before write or commit, since
    // both go through the pointer.
    explicit temp_image(const char *target) : save_(util_save_begin(target, 0)) {}
    // Ends a save that was never committed with 0, which drops it. This is what makes the plain
    // early returns in the creation functions leave the target alone.
    ~temp_image()
    {
        if (save_ != nullptr) {
            util_save_end(save_, 0);
        }
    }
    // A copy would hold the same save and end it a second time.
    temp_image(const temp_image &) = delete;
    temp_image &operator=(const temp_image &) = delete;

    bool ok() const { return save_ != nullptr; }
    // True means that stdio took the bytes, not that they are on disk; a late write error can
    // still show up in commit.
    bool write(const void *data, size_t len)
    {
        return len == 0 || fwrite(data, 1, len, save_->fd) == len;
    }
    // Closes the file and moves it over the target; false when that fails.
    bool commit()
    {
        // The pointer is given up before the save ends, so the destructor does not end it again.
        // The object takes no more writes after this.
        util_save_t *save = save_;
        save_ = nullptr;
        // The order matters: fflush hands stdio's buffer to the system, fsync forces it to the
        // disk, and the rename comes after both. Otherwise a crash could leave the target's name
        // on a file whose contents were never stored.
        bool synced = fflush(save->fd) == 0 && fsync(fileno(save->fd)) == 0;
        return util_save_end(save, synced ? 1 : 0) == 0;
    }

private:
    util_save_t *save_;
};

// Block counts without error info; 0 marks a type that is not made of plain zero blocks, and
// fsimage_create refuses it. The two-sided types are double their one-sided form, 2 * 683 = 1366
// and 2 * 2083 = 4166, which agrees with the side offsets in fsimage_check_sector.
unsigned int sector_image_blocks(unsigned int type)
{
    switch (type) {
        case DISK_IMAGE_TYPE_D64: return 683;
        case DISK_IMAGE_TYPE_D71: return 1366;
        case DISK_IMAGE_TYPE_D81: return 3200;
        case DISK_IMAGE_TYPE_D67: return 690;
        case DISK_IMAGE_TYPE_D80: return 2083;
        case DISK_IMAGE_TYPE_D82: return 4166;
        case DISK_IMAGE_TYPE_D90: return 29376;
        default: return 0;
    }
}

// Low byte first whatever the host's byte order, as the G64 tables require. The vector must
// already reach to at + 4.
void store_u32(std::vector<uint8_t> &v, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        v[at + i] = (uint8_t)(value >> (8 * i));
    }
}

// Fills a track buffer with $55 and encodes every sector of the track as a
// good sector of zero bytes with ID $A0 $A0.
void format_track(uint8_t *buf, unsigned int size, unsigned int type, unsigned int track,
                  unsigned int header_track)
{
    std::memset(buf, 0x55, size);
    const uint8_t zero[256] = {};
    const unsigned int header_gap = disk_image_header_gap_size(type, track);
    const unsigned int gap = disk_image_gap_size(type, track);
    const unsigned int sync = disk_image_sync_size(type, track);
    // Space one sector takes: a sync before the header and one before the data, the two gaps, and
    // 335 bytes of GCR. Those are 8 header bytes and 260 data block bytes, which the 4-to-5 coding
    // turns into 10 and 325.
    const unsigned int pitch = header_gap + gap + 2 * sync + 335;
    const unsigned int sectors = disk_image_sector_per_track(type, track);
    // The second condition keeps the encoder inside the buffer: a sector that would cross the end
    // is left out. With a pitch of 360, 7928 bytes have room for 22 sectors.
    for (unsigned int s = 0; s < sectors && s * pitch + pitch <= size; s++) {
        const uint8_t header[4] = {(uint8_t)s, (uint8_t)header_track, 0xA0, 0xA0};
        gcr_encode_sector(zero, buf + s * pitch, header, header_gap, sync, 1);
    }
}

// The track number a G71 header carries: the second side's tracks 43-77 are
// DOS tracks 36-70, and the first side's tracks 36-42 become 71-77.
unsigned int g71_header_track(unsigned int t)
{
    if (t >= 36 && t <= 42) {
        return t + 35;
    }
    if (t >= 43 && t <= 77) {
        return t - 7;
    }
    // Tracks 1-35 and 78-84 keep their number. The mapping stays one to one over 1-84, so no two
    // tracks of the image carry the same header track.
    return t;
}

bool write_gcr(temp_image &out, unsigned int type)
{
    const bool g71 = type == DISK_IMAGE_TYPE_G71;
    // The tables have an entry for each half track, so n counts half tracks while `tracks` counts
    // the full tracks that get data. A G64 has 84 entries, of which 35 are filled.
    const unsigned int n = g71 ? 168 : 84;
    const unsigned int tracks = g71 ? 84 : 35;
    std::vector<uint8_t> header = {'G', 'C', 'R', '-', '1', '5', g71 ? (uint8_t)'7' : (uint8_t)'4',
                                   '1', 0, (uint8_t)n, kG64MaxTrack & 0xFF, kG64MaxTrack >> 8};
    if (!out.write(header.data(), header.size())) {
        log_error(create_log, "Cannot write GCR header.");
        return false;
    }
    std::vector<uint8_t> offsets(4 * n, 0), speeds(4 * n, 0);
    for (unsigned int t = 1; t <= tracks; t++) {
        // Full tracks use the even entries; the odd ones stay 0, which means no data for that half
        // track. The records start behind the 12-byte header and two tables of 4 * n bytes. In a
        // G64 track 1 is at 12 + 672 = 684 and track 2 at 684 + 7930 = 8614. The writes below must
        // keep this order for the offsets to hold.
        store_u32(offsets, 4 * 2 * (t - 1), 12 + 8 * n + kG64Record * (t - 1));
        store_u32(speeds, 4 * 2 * (t - 1), disk_image_speed_map(type, t));
    }
    if (!out.write(offsets.data(), offsets.size())) {
        log_error(create_log, "Cannot write track header.");
        return false;
    }
    if (!out.write(speeds.data(), speeds.size())) {
        log_error(create_log, "Cannot write speed header.");
        return false;
    }
    // One buffer serves all tracks: format_track refills the whole data area, so nothing of the
    // previous track is left in it.
    std::vector<uint8_t> record(kG64Record);
    for (unsigned int t = 1; t <= tracks; t++) {
        const unsigned int raw = disk_image_raw_track_size(type, t);
        record[0] = (uint8_t)raw;
        record[1] = (uint8_t)(raw >> 8);
        format_track(record.data() + 2, kG64MaxTrack, type, t, g71 ? g71_header_track(t) : t);
        if (!out.write(record.data(), record.size())) {
            log_error(create_log, "Cannot write track data.");
            return false;
        }
    }
    return true;
}

// Tracks are first built as GCR and then turned into pulses, because the P64 format stores flux
// changes. Errors are carried in `ok` instead of returning at once, so that the stream and the
// image are released on both paths.
bool write_p64(temp_image &out)
{
    auto *p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
    p64_image_init(p64);
    std::vector<uint8_t> track;
    for (unsigned int t = 1; t <= 35; t++) {
        const unsigned int raw = disk_image_raw_track_size(DISK_IMAGE_TYPE_P64, t);
        track.assign(raw, 0x55);
        format_track(track.data(), raw, DISK_IMAGE_TYPE_P64, t, t);
        // Pulse streams are indexed by half track on side 0: track 1 goes to 2 and track 35 to 70.
        // The length is given in bits, hence raw * 8.
        p64_pulse_stream_convert_from_gcr(&p64->pulse_streams[0][2 * t], track.data(), raw * 8);
    }
    p64_memory_stream_t stream;
    p64_memory_stream_init(&stream);
    bool ok = p64_image_write_to_stream(p64, &stream) != 0;
    if (ok && !out.write(stream.data, stream.size)) {
        log_error(create_log, "Cannot write image data.");
        ok = false;
    }
    p64_memory_stream_destroy(&stream);
    p64_image_destroy(p64);
    lib_free(p64);
    return ok;
}

// Writes the zeros out instead of seeking, so the file gets its full length: 683 blocks make
// 174848 bytes.
bool write_zero_blocks(temp_image &out, unsigned int blocks, const char *name)
{
    const uint8_t zero[256] = {};
    for (unsigned int i = 0; i < blocks; i++) {
        if (!out.write(zero, 256)) {
            log_error(create_log, "Cannot seek to end of disk image `%s'.", name);
            return false;
        }
    }
    return true;
}

// Name and ID from "name,id": the name before the first comma (a blank when
// empty), up to two ID characters after it (blanks for missing ones).
void split_disk_name(const char *text, std::string &name, uint8_t id[2])
{
    std::string s = text != nullptr ? text : "";
    id[0] = id[1] = ' ';
    size_t comma = s.find(',');
    if (comma == std::string::npos) {
        // Without a comma the whole text is the name and the ID stays blank. A null or empty text
        // leaves the name empty, which put_padded turns into pure padding.
        name = s;
    } else {
        name = s.substr(0, comma);
        std::string rest = s.substr(comma + 1);
        for (size_t i = 0; i < 2 && i < rest.size(); i++) {
            id[i] = (uint8_t)rest[i];
        }
        if (name.empty()) {
            name = " ";
        }
    }
    // Cut to the 16 characters a CBM disk name can have.
    if (name.size() > 16) {
        name.resize(16);
    }
}

// $A0 is the shifted space CBM DOS pads names with. Longer text is cut at len, and no terminating
// zero is written.
void put_padded(uint8_t *dst, const std::string &text, size_t len)
{
    std::memset(dst, 0xA0, len);
    std::memcpy(dst, text.data(), text.size() < len ? text.size() : len);
}

// Builds the whole image in memory: zeros first, then the few blocks that need contents. Any type
// other than D1M and D2M gets the D4M values, so the caller has to check the type before.
std::vector<uint8_t> cmdfd_layout(unsigned int type, const char *disk_name)
{
    const unsigned int blocks = type == DISK_IMAGE_TYPE_D1M   ? 3240
                                : type == DISK_IMAGE_TYPE_D2M ? 6480
                                                              : 12960;
    const unsigned int sys = type == DISK_IMAGE_TYPE_D1M   ? 3205
                             : type == DISK_IMAGE_TYPE_D2M ? 6405
                                                           : 12805;
    const uint8_t last_track = type == DISK_IMAGE_TYPE_D1M ? 12 : type == DISK_IMAGE_TYPE_D2M ? 25 : 50;
    const uint8_t sys_113 = type == DISK_IMAGE_TYPE_D1M ? 6 : type == DISK_IMAGE_TYPE_D2M ? 12 : 25;
    const uint8_t sys_169 = type == DISK_IMAGE_TYPE_D1M ? 0x40 : type == DISK_IMAGE_TYPE_D2M ? 0x80 : 0x00;
    const uint8_t size_hi = type == DISK_IMAGE_TYPE_D2M ? 128 : 0;

    std::string name;
    uint8_t id[2];
    split_disk_name(disk_name, name, id);
    std::vector<uint8_t> img((size_t)blocks * 256, 0);
    // The pointers it returns go straight into img and hold as long as the vector is not resized.
    auto block = [&img](unsigned int b) { return img.data() + (size_t)b * 256; };

    // Directory header. Its first two bytes link to track 1, sector $22, which is block 34, the
    // first directory block set up below.
    uint8_t *hdr = block(1);
    hdr[0] = 0x01;
    hdr[1] = 0x22;
    hdr[2] = 'H';
    put_padded(hdr + 4, name, 18);
    hdr[22] = id[0];
    hdr[23] = id[1];
    hdr[24] = 0xA0;
    hdr[25] = '1';
    hdr[26] = 'H';
    hdr[27] = 0xA0;
    hdr[28] = 0xA0;
    hdr[32] = 0x01;
    hdr[33] = 0x01;

    uint8_t *bam = block(2);
    bam[2] = 'H';
    // The complement of the format letter in the byte before it: $48 inverted is $B7. The two have
    // to change together.
    bam[3] = 0xB7;
    bam[4] = id[0];
    bam[5] = id[1];
    bam[6] = 0xC0;
    bam[8] = last_track;
    // The free-block map starts at byte 32 with one bit per block, highest bit first, where 1
    // means free. Bytes 32-35 stay 0 for blocks 0-31, and $1F marks 32-34 as used, so the header,
    // the map and the first directory block are taken and block 35 is the first free one.
    bam[36] = 0x1F;
    std::memset(bam + 37, 0xFF, 256 - 37);
    // Blocks 3-33 carry the map on for the higher tracks, where nothing is in use yet.
    for (unsigned int b = 3; b <= 33; b++) {
        std::memset(block(b), 0xFF, 256);
    }
    // Track 0 with $FF as the second byte ends the directory chain: this block is the last one and
    // is empty.
    block(34)[1] = 0xFF;

    uint8_t *area = block(sys);
    std::memset(area, 0xFF, 256);
    area[0] = 0;
    area[56] = area[57] = 0;
    area[112] = 0;
    area[113] = sys_113;
    area[168] = 0;
    area[169] = sys_169;
    std::memset(area + 224, 0, 16);
    area[226] = 1;
    area[227] = 1;
    // Exactly 16 characters with the trailing blanks, filling the block to its last byte; the
    // string's terminator is not copied.
    std::memcpy(area + 240, "CMD FD SERIES   ", 16);

    // Partition table with entries of 32 bytes: the second entry's type and name at 34 and 37
    // match the first one's at 2 and 5. The table is a chain of four blocks, sys + 3 to sys + 6,
    // whose links count sectors from the start of the table and not from the start of the image.
    uint8_t *table = block(sys + 3);
    table[0] = 0x01;
    table[1] = 0x01;
    table[2] = 0xFF;
    put_padded(table + 5, "SYSTEM", 16);
    table[34] = 0x01;
    put_padded(table + 37, "PARTITION 1", 16);
    // Read high byte first, bytes 62 and 63 come to 1536, 3200 or 6400, half of last_track * 256
    // in each of the three sizes. A change to last_track has to be carried over to this pair.
    table[62] = sys_113;
    table[63] = size_hi;
    block(sys + 4)[0] = 0x01;
    block(sys + 4)[1] = 0x02;
    block(sys + 5)[0] = 0x01;
    block(sys + 5)[1] = 0x03;
    block(sys + 6)[1] = 0xFF;
    return img;
}

}  // namespace

// CMD FD types are turned away because they need a disk name and go through fsimage_create_cmdfd.
// A type without a block count, DHD among them, fails without a message. The commit is reached
// only after the contents were written in full.
int fsimage_create(const char *name, unsigned int type)
{
    temp_image out(name);
    if (!out.ok()) {
        log_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    bool ok;
    switch (type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
            ok = write_gcr(out, type);
            break;
        case DISK_IMAGE_TYPE_P64:
            ok = write_p64(out);
            break;
        case DISK_IMAGE_TYPE_D1M:
        case DISK_IMAGE_TYPE_D2M:
        case DISK_IMAGE_TYPE_D4M:
            log_error(create_log, "Wrong image type.  Cannot create disk image.");
            return -1;
        default:
            if (sector_image_blocks(type) == 0) {
                return -1;
            }
            ok = write_zero_blocks(out, sector_image_blocks(type), name);
            break;
    }
    if (ok && !out.commit()) {
        log_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    return ok ? 0 : -1;
}

int fsimage_create_cmdfd(const char *name, const char *disk_name, unsigned int type)
{
    temp_image out(name);
    if (!out.ok()) {
        log_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    // Has to stand before cmdfd_layout, which would lay out an unknown type as a D4M.
    if (type != DISK_IMAGE_TYPE_D1M && type != DISK_IMAGE_TYPE_D2M
        && type != DISK_IMAGE_TYPE_D4M) {
        log_error(create_log, "Wrong image type.  Cannot create disk image.");
        return -1;
    }
    std::vector<uint8_t> img = cmdfd_layout(type, disk_name);
    if (!out.write(img.data(), img.size())) {
        log_error(create_log, "Cannot seek to end of disk image `%s'.", name);
        return -1;
    }
    if (!out.commit()) {
        log_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    return 0;
}

// Writes no contents at all: what is committed is a file of zero bytes.
int fsimage_create_cmdhd(const char *name, unsigned int type)
{
    temp_image out(name);
    if (!out.ok()) {
        log_error(create_log, "Cannot create hard disk image `%s'.", name);
        return -1;
    }
    if (type != DISK_IMAGE_TYPE_DHD) {
        log_error(create_log, "Wrong image type.  Cannot create hard disk image.");
        return -1;
    }
    if (!out.commit()) {
        log_error(create_log, "Cannot create hard disk image `%s'.", name);
        return -1;
    }
    return 0;
}

void fsimage_create_init(void)
{
    create_log = log_open("Disk Create");
}
