// Type probe of image files: by size for sector images, by header for G64,
// G71 and P64, and by content for CMD HD images.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "drive/core/driverom.h"
#include "drive/gcr/p64.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "storage/disk/fsimage.h"

namespace {

log_t probe_log = LOG_ERR;

struct d64_size {
    uint64_t plain;
    uint64_t with_errors;
    unsigned int tracks;
    unsigned int blocks;
};

// In each row plain is blocks * 256, and with_errors adds one error byte per block: 683 * 256 =
// 174848, and 174848 + 683 = 175531. Each track past 35 adds 17 blocks, up to 802 for 42 tracks.
const d64_size d64_sizes[] = {
    {174848, 175531, 35, 683}, {179200, 179900, 36, 700}, {183552, 184269, 37, 717},
    {187904, 188638, 38, 734}, {192256, 193007, 39, 751}, {196608, 197376, 40, 768},
    {200960, 201745, 41, 785}, {205312, 206114, 42, 802},
};

FILE *fd_of(disk_image_t *image)
{
    return image->media->fd;
}

int64_t file_size(disk_image_t *image)
{
    return archdep_file_size(fd_of(image));
}

// Prints image->tracks and read_only, so a probe must fill in the fields before calling it.
void recognised(disk_image_t *image, const char *type_name)
{
    log_verbose(LOG_DEFAULT, "%s disk image recognised: %s, %u tracks%s", type_name,
                image->media->name, image->tracks, image->read_only ? " (read only)." : ".");
}

// Counts whole 256-byte blocks from the start of the file.
unsigned int whole_blocks(disk_image_t *image)
{
    FILE *fd = fd_of(image);
    if (archdep_fseeko(fd, 0, SEEK_SET) != 0) {
        return 0;
    }
    uint8_t block[256];
    unsigned int count = 0;
    // A trailing partial block is not counted: 175531 bytes give 685 blocks with 171 bytes left
    // over. Files with error bytes therefore count a few blocks more than their plain form.
    while (fread(block, 1, 256, fd) == 256) {
        count++;
    }
    // The loop normally ends at the end of the file, which sets the stream's EOF flag; it is
    // cleared for later users of the same FILE.
    clearerr(fd);
    return count;
}

// Reads the error-info block of `len` bytes at `offset`.
bool read_error_info(disk_image_t *image, unsigned int len, int64_t offset)
{
    // media owns the buffer, so one left from an earlier probe is freed first. On failure pointer
    // and length are reset together, and no freed pointer stays behind.
    fsimage_t *media = image->media;
    lib_free(media->error_info);
    media->error_info = static_cast<uint8_t *>(lib_calloc(1, len));
    media->error_info_len = (int)len;
    media->error_info_dirty = 0;
    if (util_file_read_at(media->fd, media->error_info, len, offset) != 0) {
        lib_free(media->error_info);
        media->error_info = nullptr;
        media->error_info_len = 0;
        return false;
    }
    return true;
}

// The extension's characters after the dot, lower case.
std::string extension_of(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    // A name without a dot gives an empty string, so callers check the length before they index
    // into it.
    std::string ext = dot != nullptr ? dot + 1 : "";
    for (auto &c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 'a');
        }
    }
    return ext;
}

// A name whose extension's second and third characters are "81" is no D1M.
bool extension_is_d81(const char *name)
{
    std::string ext = extension_of(name);
    return ext.size() >= 3 && ext[1] == '8' && ext[2] == '1';
}

// Why the last probe recognised nothing, for the refusal of the attach.
std::string refusal;

// A probe's complaint: an error when the file carries that kind's signature
// (it is such an image, but a broken one), else only a verbose note, since
// any other file passes every probe on its way to what it really is.
void complain(bool has_signature, const char *text)
{
    if (has_signature) {
        log_error(probe_log, "%s", text);
        refusal = text;
    } else {
        log_verbose(probe_log, "%s", text);
    }
}

// The comparison is exact and expects the lower case that extension_of delivers: "d64" matches,
// "D64" would not.
bool known_disk_extension(const std::string &ext)
{
    static const char *const known[] = {"d64", "d67", "d71", "d80", "d81", "d82", "d90", "d1m",
                                        "d2m", "d4m", "dhd", "g64", "g71", "p64"};
    for (const char *k : known) {
        if (ext == k) {
            return true;
        }
    }
    return false;
}

// The refusal of a file no probe took: its size, where the extension names a
// disk image kind that goes by size, or its missing header.
void note_refusal(disk_image_t *image, int64_t size)
{
    // A text from complain names the actual defect, so it is kept. The probes don't empty refusal
    // themselves: without fsimage_probe_refusal_clear between attaches, an older text would be
    // kept here too.
    if (!refusal.empty()) {
        return;
    }
    std::string ext = extension_of(image->media->name);
    if (!known_disk_extension(ext)) {
        return;
    }
    std::string kind = ext;
    for (auto &c : kind) {
        c = (char)toupper((unsigned char)c);
    }
    // Among the known extensions those starting with g or p are kinds told by their header, so the
    // first letter picks the wording. The check above also ensures that ext[0] exists. A 1000-byte
    // a.d64 gives "`a.d64' has 1000 bytes, which is no size of a D64 image."
    char *text = (ext[0] == 'g' || ext[0] == 'p')
                     ? lib_msprintf("`%s' has no %s header.", image->media->name, kind.c_str())
                     : lib_msprintf("`%s' has %lld bytes, which is no size of a %s image.",
                                    image->media->name, (long long)size, kind.c_str());
    // The string makes its own copy, so the formatted text can be freed.
    refusal = text;
    lib_free(text);
}

bool probe_d64(disk_image_t *image, int64_t size)
{
    for (const auto &d : d64_sizes) {
        if ((uint64_t)size != d.plain && (uint64_t)size != d.with_errors) {
            continue;
        }
        // The size has already matched, so too few whole blocks means that the data could not be
        // read. More are expected when error bytes follow, as these fill two or three further
        // blocks.
        if (whole_blocks(image) < d.blocks) {
            log_error(probe_log, "Cannot read D64 image.");
            return false;
        }
        image->type = DISK_IMAGE_TYPE_D64;
        image->tracks = d.tracks;
        image->max_half_tracks = 84;
        // The error bytes start right after the last block: for 35 tracks, 683 bytes at offset 683
        // * 256 = 174848.
        if ((uint64_t)size == d.with_errors
            && !read_error_info(image, d.blocks, (int64_t)d.blocks * 256)) {
            return false;
        }
        recognised(image, "D64");
        return true;
    }
    return false;
}

// A sector image of one exact block count.
bool probe_blocks(disk_image_t *image, unsigned int want, unsigned int limit, int type,
                  unsigned int tracks, unsigned int max_half_tracks)
{
    // Blocks are numbered from 0 in the message, so the count read is also the number of the first
    // one missing: after 600 good blocks, block 600 is reported.
    unsigned int blocks = whole_blocks(image);
    if (blocks < want) {
        log_error(probe_log, "Cannot read block %u.", blocks);
        return false;
    }
    if (blocks >= limit) {
        log_error(probe_log, "Disk image too large.");
        return false;
    }
    image->type = type;
    image->tracks = tracks;
    image->max_half_tracks = max_half_tracks;
    recognised(image, disk_image_type_name(type));
    return true;
}

bool probe_d71(disk_image_t *image, int64_t size)
{
    if (size != 349696 && size != 351062) {
        return false;
    }
    // 349696 bytes are 1366 blocks. The longer form has 1366 error bytes on top, which count as 5
    // more whole blocks, so the test is for too few and not for an exact number.
    if (whole_blocks(image) < 1366) {
        log_error(probe_log, "Cannot read block %u.", whole_blocks(image));
        return false;
    }
    image->type = DISK_IMAGE_TYPE_D71;
    image->tracks = 70;
    image->max_half_tracks = 140;
    if (size == 351062 && !read_error_info(image, 1366, 349696)) {
        return false;
    }
    recognised(image, "D71");
    return true;
}

bool probe_d81(disk_image_t *image, int64_t size)
{
    // Pairs for 80 to 83 tracks of 40 blocks, without and with error bytes: 80 * 40 * 256 =
    // 819200, and 3200 error bytes make it 822400.
    static const int64_t sizes[] = {819200, 822400, 829440, 832680,
                                    839680, 842960, 849920, 853240};
    bool match = false;
    for (int64_t s : sizes) {
        match = match || s == size;
    }
    std::string ext = extension_of(image->media->name);
    // 829440 and 832680 bytes are also the two sizes of a D1M. An extension with 1 as its second
    // character, such as d1m, leaves the file to probe_cmdfd later on; under other names D81 takes
    // it.
    if (!match || (ext.size() >= 3 && ext[1] == '1')) {
        return false;
    }
    unsigned int blocks = whole_blocks(image);
    if (blocks < 3200) {
        log_error(probe_log, "Cannot read block %u.", blocks);
        return false;
    }
    if (blocks > 3333) {
        log_error(probe_log, "Disk image too large.");
        return false;
    }
    // For all four sizes the error bytes add 12 whole blocks, less than the 40 of one more track,
    // so the count still tells the tracks. 3332 blocks mean 83 tracks, and since 83 * 40 + 12 =
    // 3332, error bytes follow at 83 * 10240 = 849920.
    unsigned int tracks = blocks >= 3320 ? 83 : blocks >= 3280 ? 82 : blocks >= 3240 ? 81 : 80;
    bool errors = blocks == tracks * 40 + 12;
    image->type = DISK_IMAGE_TYPE_D81;
    image->tracks = tracks;
    image->max_half_tracks = 166;
    if (errors && !read_error_info(image, tracks * 40, (int64_t)tracks * 10240)) {
        return false;
    }
    recognised(image, "D81");
    return true;
}

bool probe_p64(disk_image_t *image)
{
    uint8_t header[8];
    if (util_file_read_at(fd_of(image), header, 8, 0) != 0) {
        complain(false, "Cannot read image header.");
        return false;
    }
    if (std::memcmp(header, "P64-1541", 8) != 0) {
        return false;
    }
    image->type = DISK_IMAGE_TYPE_P64;
    image->tracks = 42;
    image->max_half_tracks = 84;
    // A lent pulse record is filled at once, and a failure there turns the file down. Without one
    // the pulses are not parsed here; the P64 back end loads them at the first access.
    if (image->p64 != nullptr && fsimage_read_p64_image(image) < 0) {
        return false;
    }
    recognised(image, "P64");
    return true;
}

bool probe_gcr(disk_image_t *image)
{
    uint8_t header[32];
    if (util_file_read_at(fd_of(image), header, 32, 0) != 0) {
        complain(false, "Cannot read image header.");
        return false;
    }
    const bool gcr = std::memcmp(header, "GCR-1541", 8) == 0 || std::memcmp(header, "GCR-1571", 8) == 0;
    // These checks come before the signature decides, so files of other kinds can fail them too.
    // Passing gcr to complain keeps such cases at a verbose note.
    if (header[8] != 0 || header[9] == 0) {
        char *text = header[8] != 0 ? lib_msprintf("Import GCR: Unknown GCR image version %i.", header[8])
                                    : lib_msprintf("Import GCR: Invalid number of tracks (%i).", header[9]);
        complain(gcr, text);
        lib_free(text);
        return false;
    }
    if (std::memcmp(header, "GCR-1541", 8) == 0) {
        image->type = DISK_IMAGE_TYPE_G64;
    } else if (std::memcmp(header, "GCR-1571", 8) == 0) {
        image->type = DISK_IMAGE_TYPE_G71;
    } else {
        return false;
    }
    // header[9] counts half tracks: 84 gives 42 tracks, and an odd count is rounded down.
    image->tracks = header[9] / 2u;
    image->max_half_tracks = header[9];
    recognised(image, "GCR");
    return true;
}

bool probe_cmdfd(disk_image_t *image, int64_t size, int64_t plain, int64_t errors,
                 unsigned int want, unsigned int want_errors, int type, unsigned int tracks)
{
    if (size != plain && size != errors) {
        return false;
    }
    // The error bytes count as whole blocks as far as they fill them: a D1M of 832680 bytes has
    // 3240 data blocks and 3240 error bytes, or 12 more blocks, hence 3252. They are accepted but,
    // unlike in probe_d64, not loaded.
    unsigned int blocks = whole_blocks(image);
    if (blocks != want && blocks != want_errors) {
        if (blocks > want_errors) {
            log_error(probe_log, "Disk image too large.");
        } else {
            log_error(probe_log, "Cannot read block %u.", blocks);
        }
        return false;
    }
    image->type = type;
    image->tracks = tracks;
    image->max_half_tracks = tracks * 2;
    recognised(image, disk_image_type_name(type));
    return true;
}

bool probe_d90(disk_image_t *image, int64_t size)
{
    if (size != 5013504 && size != 7520256) {
        return false;
    }
    image->type = DISK_IMAGE_TYPE_D90;
    // The size tells the two geometries apart: 5013504 bytes are 19584 blocks, or 153 * 128, and
    // 7520256 bytes are 29376, or 153 * 192. The content is not looked at.
    image->sectors = size == 5013504 ? 128 : 192;
    image->tracks = 152;
    image->max_half_tracks = 0;
    recognised(image, "D90");
    return true;
}

// Whether the CMD HD's boot ROM file is there.
bool cmdhd_bootrom_loaded()
{
    return drive_rom_type_found(DISK_IMAGE_TYPE_DHD) != 0;
}

// The three padding blanks are part of the comparison. A file shorter than 16 bytes fails the read
// and counts as no cartridge.
bool is_cartridge_file(disk_image_t *image)
{
    uint8_t header[16];
    return util_file_read_at(fd_of(image), header, 16, 0) == 0
           && std::memcmp(header, "C64 CARTRIDGE   ", 16) == 0;
}

// The loosest probe, as it knows no fixed size, and so it has to be tried last. With the boot ROM
// present it takes an empty file, or one of at least 73728 bytes (288 blocks) in whole blocks that
// is no cartridge. Without the ROM an empty file is refused, and others must carry the signature.
bool probe_dhd(disk_image_t *image, int64_t size)
{
    static const uint8_t signature[16] = {'C', 'M', 'D', ' ', 'H', 'D', ' ', ' ',
                                          0x8D, 0x03, 0x88, 0x8E, 0x02, 0x88, 0xEA, 0x60};
    image->tracks = 65535;
    if (size == 0) {
        if (!cmdhd_bootrom_loaded()) {
            log_error(probe_log, "Sorry, you can't attach an empty DHD image unless the "
                                 "CMDHD boot ROM is loaded.");
            return false;
        }
    } else {
        if (size % 256 != 0 || size < 73728) {
            return false;
        }
        if (is_cartridge_file(image)) {
            // Only a file whose name says DHD was meant as one.
            complain(extension_of(image->media->name) == "dhd",
                     "trying to attach a CRT file as DHD image, aborting.");
            return false;
        }
        if (!cmdhd_bootrom_loaded()) {
            bool found = false;
            uint8_t block[512];
            // The signature must end one of the 512-byte pieces read at 1024 and every 65536 bytes
            // after that, so it is compared at 1024 + 496 = 1520, then at 67056. A failed read, as
            // when the file ends inside a piece, stops the search.
            for (int64_t at = 1024; at < size && !found; at += 65536) {
                if (util_file_read_at(fd_of(image), block, 512, at) != 0) {
                    break;
                }
                found = std::memcmp(block + 512 - 16, signature, 16) == 0;
            }
            if (!found) {
                return false;
            }
        }
    }
    image->type = DISK_IMAGE_TYPE_DHD;
    image->max_half_tracks = 0;
    recognised(image, "DHD");
    return true;
}

}  // namespace

// Runs the probes in turn and stops at the first that accepts, so their order decides between
// kinds that share a size. The fields of image count only after a return of 0: a probe that
// declines may have changed some, as probe_dhd sets tracks before its checks.
int fsimage_probe(disk_image_t *image)
{
    const int64_t size = file_size(image);
    if (size < 0) {
        return -1;
    }
    const bool found =
        probe_d64(image, size)
        || (size == 176640
            && probe_blocks(image, 690, 691, DISK_IMAGE_TYPE_D67, 35, 70))
        || probe_d71(image, size) || probe_d81(image, size)
        || (size == 533248 && probe_blocks(image, 2083, 2090, DISK_IMAGE_TYPE_D80, 77, 154))
        || (size == 1066496 && probe_blocks(image, 4166, 4173, DISK_IMAGE_TYPE_D82, 154, 308))
        || probe_p64(image) || probe_gcr(image)
        || (!extension_is_d81(image->media->name)
            && probe_cmdfd(image, size, 829440, 832680, 3240, 3252, DISK_IMAGE_TYPE_D1M, 13))
        || probe_cmdfd(image, size, 1658880, 1665360, 6480, 6505, DISK_IMAGE_TYPE_D2M, 26)
        || probe_cmdfd(image, size, 3317760, 3330720, 12960, 13010, DISK_IMAGE_TYPE_D4M, 51)
        || probe_d90(image, size) || probe_dhd(image, size);
    if (!found) {
        note_refusal(image, size);
    }
    return found ? 0 : -1;
}

// The pointer leads into refusal itself and holds until a later probe or clear changes the text,
// so a caller that needs it longer must copy it. The text is empty when there is nothing to
// report.
const char *fsimage_probe_refusal(void)
{
    return refusal.c_str();
}

void fsimage_probe_refusal_clear(void)
{
    refusal.clear();
}

void fsimage_probe_init(void)
{
    probe_log = log_open("Filesystem Image Probe");
}
