// GCRIMAGE and P64IMAGE snapshot modules.
//
// GCRIMAGE 3.2 writes all 168 slots and the half tracks per side (70, or 84
// for a G71) after them, so a G71's second side comes back whole and in its
// own layout; 3.1 (at most 140 slots, no layout field) still reads, as 70
// per side unless it holds more than 140 slots.
#include "drive/gcr/driveimage_snapshot.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "storage/disk/gcr.h"

namespace {

// open_module accepts a module only between the oldest minor its caller names and these numbers. A
// new GCRIMAGE minor therefore needs its own branch in drive_image_snapshot_read_gcr, as the
// layout field of minor 2 has.
constexpr uint8_t kGcrMajor = 3;
constexpr uint8_t kGcrMinor = 2;
constexpr uint8_t kP64Major = 3;
constexpr uint8_t kP64Minor = 1;
// Upper bound for one slot's length. It is checked before the slot's buffer is sized, so a damaged
// length cannot cause a huge allocation.
constexpr uint32_t kMaxSlotBytes = 65536;

std::string module_name(const char *format, unsigned int dnr)
{
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    std::snprintf(name, sizeof name, format, dnr);
    return name;
}

// Closes the module, so the caller must not touch m afterwards, and returns -1 so that an error
// path can be written as "return fail(...)". Error 0 sets no snapshot error here.
int fail(snapshot_module_t *m, int error)
{
    if (error != 0) {
        snapshot_set_error(error);
    }
    snapshot_module_close(m);
    return -1;
}

// An open module of at most this reader's version (error 24 above it, 25
// below the oldest it reads); NULL with *absent set when there is none.
snapshot_module_t *open_module(snapshot_t *s, const std::string &name, uint8_t major,
                               uint8_t oldest_minor, uint8_t newest_minor, uint8_t *minor,
                               bool *absent)
{
    uint8_t vmajor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &vmajor, minor);
    *absent = m == nullptr;
    // Only this path leaves *absent true. A version refusal below also returns NULL but with
    // *absent false, which lets the readers answer 1 for a missing module and -1 for a refused
    // one.
    if (m == nullptr) {
        return nullptr;
    }
    if (snapshot_version_is_bigger(vmajor, *minor, major, newest_minor)) {
        fail(m, SNAPSHOT_MODULE_HIGHER_VERSION);
        return nullptr;
    }
    if (snapshot_version_is_smaller(vmajor, *minor, major, oldest_minor)) {
        fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
        return nullptr;
    }
    return m;
}

// The mechanism's P64 pulse streams in the P64 file format; false when they
// do not serialise.
bool p64_bytes(const drive_t *dptr, std::vector<uint8_t> &out)
{
    p64_memory_stream_t stream;
    p64_memory_stream_init(&stream);
    const bool ok = p64_image_write_to_stream(dptr->p64, &stream);
    if (ok) {
        // The bytes are copied out because the stream's buffer is freed just below.
        out.assign(stream.data, stream.data + stream.size);
    }
    p64_memory_stream_destroy(&stream);
    return ok;
}

}  // namespace

// P64 is tested first, and out is emptied before anything else, so a false return never leaves an
// earlier surface in it.
bool drive_image_surface_take(const drive_t *dptr, drive_image_surface_t &out)
{
    out = drive_image_surface_t{};
    if (dptr->p64_image_loaded) {
        out.p64 = true;
        return dptr->p64 != nullptr && p64_bytes(dptr, out.p64_bytes);
    }
    if (!dptr->gcr_image_loaded || dptr->gcr == nullptr) {
        return false;
    }
    for (const gcr_track_t &slot : dptr->gcr->tracks) {
        // A slot without data becomes an empty vector instead of being skipped, so the index in
        // out.slots stays the index in the mechanism's table.
        out.slots.emplace_back(slot.data, slot.data + (slot.data != nullptr ? slot.size : 0));
    }
    out.per_side = drive_image_half_tracks_per_side(dptr);
    return true;
}

// The P64 branch can refuse and the GCR branch cannot, so GCR input must be checked before the
// call, as drive_image_snapshot_read_gcr does. Both branches end with no image and with exactly
// one of the two loaded flags set.
int drive_image_surface_put(drive_t *dptr, const drive_image_surface_t &in)
{
    if (in.p64) {
        if (dptr->p64 == nullptr || in.p64_bytes.empty()) {
            return -1;
        }
        p64_memory_stream_t stream;
        p64_memory_stream_init(&stream);
        p64_memory_stream_write(&stream, in.p64_bytes.data(), uint32_t(in.p64_bytes.size()));
        p64_memory_stream_seek(&stream, 0);
        // Parsing goes into a scratch image because the reader clears its target first and may
        // fail halfway. The mechanism's own pulses stay until the parse has succeeded.
        auto parsed = std::make_unique<p64_image_t>();
        p64_image_init(parsed.get());
        const int ok = p64_image_read_from_stream(parsed.get(), &stream);
        p64_memory_stream_destroy(&stream);
        if (!ok) {
            p64_image_destroy(parsed.get());
            return -1;
        }
        // The old pulse arrays are freed before the struct copy overwrites the only pointers to
        // them. After the copy the arrays belong to dptr->p64, and the unique_ptr frees just the
        // outer struct.
        p64_image_destroy(dptr->p64);
        *dptr->p64 = *parsed;  // the streams move over; parsed is not destroyed
        dptr->image = nullptr;
        dptr->p64_image_loaded = 1;
        dptr->gcr_image_loaded = 0;
        dptr->complicated_image_loaded = 1;
        return 0;
    }
    // Runs over the whole table and not just in.slots, so slots the input lacks end up empty. With
    // 140 input slots, slots 140 and up lose their old data.
    for (unsigned int k = 0; k < MAX_GCR_TRACKS; ++k) {
        gcr_track_t &slot = dptr->gcr->tracks[k];
        lib_free(slot.data);
        slot.data = nullptr;
        slot.size = 0;
        if (k < in.slots.size() && !in.slots[k].empty()) {
            slot.size = unsigned(in.slots[k].size());
            slot.data = static_cast<uint8_t *>(lib_malloc(slot.size));
            std::copy(in.slots[k].begin(), in.slots[k].end(), slot.data);
        }
    }
    dptr->image = nullptr;
    dptr->complicated_image_loaded = 1;
    dptr->gcr_image_loaded = 1;
    dptr->p64_image_loaded = 0;
    // With no image attached the layout cannot be derived from an image type, so the value saved
    // with the surface is handed over here.
    drive_image_set_restored_layout(dptr, in.per_side);
    return 0;
}

int drive_image_snapshot_write_gcr(snapshot_t *s, const drive_t *dptr, unsigned int dnr)
{
    snapshot_module_t *m =
        snapshot_module_create(s, module_name("GCRIMAGE%u", dnr).c_str(), kGcrMajor, kGcrMinor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_dword(m, MAX_GCR_TRACKS) < 0) {
        return fail(m, 0);
    }
    for (const gcr_track_t &slot : dptr->gcr->tracks) {
        // A slot without data is written as length 0 with no bytes after it. The reader depends on
        // finding one length for each slot.
        const uint32_t len = slot.data != nullptr ? slot.size : 0;
        if (snapshot_module_write_dword(m, len) < 0
            || (len > 0 && snapshot_module_write_byte_array(m, slot.data, len) < 0)) {
            return fail(m, 0);
        }
    }
    if (snapshot_module_write_dword(m, drive_image_half_tracks_per_side(dptr)) < 0) {
        return fail(m, 0);
    }
    return snapshot_module_close(m);
}

// Everything is read into a local surface and checked, and the module is closed, before
// drive_image_surface_put touches the mechanism. An early return therefore leaves the drive
// unchanged.
int drive_image_snapshot_read_gcr(snapshot_t *s, drive_t *dptr, unsigned int dnr)
{
    uint8_t minor = 0;
    bool absent = false;
    snapshot_module_t *m = open_module(s, module_name("GCRIMAGE%u", dnr), kGcrMajor, 1,
                                       kGcrMinor, &minor, &absent);
    if (m == nullptr) {
        return absent ? 1 : -1;
    }
    uint32_t count = 0;
    if (snapshot_module_read_dword(m, &count) < 0) {
        return fail(m, 0);
    }
    // Checked before the resize below, since the count comes from the file.
    if (count > MAX_GCR_TRACKS) {
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    drive_image_surface_t surface;
    surface.slots.resize(count);
    for (std::vector<uint8_t> &slot : surface.slots) {
        uint32_t len = 0;
        if (snapshot_module_read_dword(m, &len) < 0) {
            return fail(m, 0);
        }
        // The second test keeps a truncated module from asking for more bytes than it has left,
        // even when the length is under the cap.
        if (len > kMaxSlotBytes || len > snapshot_module_bytes_left(m)) {
            return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
        }
        slot.resize(len);
        if (len > 0 && snapshot_module_read_byte_array(m, slot.data(), len) < 0) {
            return fail(m, 0);
        }
    }
    // Default for minor 1, which has no layout field: 140 slots give 70 half tracks per side, 168
    // give 84. From minor 2 on, the stored value replaces it.
    uint32_t per_side = count > 140 ? 84 : 70;
    if (minor >= 2 && snapshot_module_read_dword(m, &per_side) < 0) {
        return fail(m, 0);
    }
    // Applies to the stored value, since the default above is one of these two already.
    if (per_side != 70 && per_side != 84) {
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    snapshot_module_close(m);
    surface.per_side = per_side;
    return drive_image_surface_put(dptr, surface);
}

int drive_image_snapshot_write_p64(snapshot_t *s, const drive_t *dptr, unsigned int dnr)
{
    std::vector<uint8_t> bytes;
    // The pulses are serialised before the module is created, so a failure here leaves no
    // half-written module in the snapshot.
    if (dptr->p64 == nullptr || !p64_bytes(dptr, bytes)) {
        return -1;
    }
    snapshot_module_t *m =
        snapshot_module_create(s, module_name("P64IMAGE%u", dnr).c_str(), kP64Major, kP64Minor);
    if (m == nullptr) {
        return -1;
    }
    const uint32_t size = uint32_t(bytes.size());
    return snapshot_module_write_dword(m, size) < 0
                   || (size > 0 && snapshot_module_write_byte_array(m, bytes.data(), size) < 0)
               ? fail(m, 0)
               : snapshot_module_close(m);
}

int drive_image_snapshot_read_p64(snapshot_t *s, drive_t *dptr, unsigned int dnr)
{
    uint8_t minor = 0;
    bool absent = false;
    // Oldest and newest minor are the same here, so exactly one version of this module is read.
    snapshot_module_t *m = open_module(s, module_name("P64IMAGE%u", dnr), kP64Major, kP64Minor,
                                       kP64Minor, &minor, &absent);
    if (m == nullptr) {
        return absent ? 1 : -1;
    }
    if (dptr->p64 == nullptr) {
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    uint32_t len = 0;
    if (snapshot_module_read_dword(m, &len) < 0) {
        return fail(m, 0);
    }
    // The length comes from the file: never more than the module holds.
    if (len > snapshot_module_bytes_left(m)) {
        return fail(m, SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR);
    }
    drive_image_surface_t surface;
    surface.p64 = true;
    surface.p64_bytes.resize(len);
    if (len > 0 && snapshot_module_read_byte_array(m, surface.p64_bytes.data(), len) < 0) {
        return fail(m, 0);
    }
    snapshot_module_close(m);
    // A length of 0 gets this far and is refused here, because the put rejects empty P64 bytes.
    // The put sets no snapshot error itself, so it is set below.
    if (drive_image_surface_put(dptr, surface) < 0) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    return 0;
}
