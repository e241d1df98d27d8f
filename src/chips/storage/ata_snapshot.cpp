// ATA core: the drive's snapshot module (named like the drive, version 0.7).
#include <cstring>
#include <string>

#include "chips/storage/ata.h"
#include "chips/storage/ata_internal.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves a drive to a snapshot module and restores it. Both directions go through the same fields
// in the same order, using a small writer or reader whose ok flag keeps the first failure, so one
// check at the end covers them all. A restore first reads and corrects the fields into a Stored
// record, then attaches the image and finally copies the record over the drive. That order matters
// because the attach resets much of the state that the copy puts back. A failure before the attach
// leaves the drive unchanged.
constexpr uint8_t VERSION_MAJOR = 0;
// A change to the fields or their order needs a new number, since ata_snapshot_read accepts only
// an exact match.
constexpr uint8_t VERSION_MINOR = 7;

// Each call writes only while ok holds, so nothing more goes out after the first failure.
struct writer {
    snapshot_module_t *m;
    bool ok = true;
    void b(unsigned v) { ok = ok && snapshot_module_write_byte(m, uint8_t(v)) >= 0; }
    void w(unsigned v) { ok = ok && snapshot_module_write_word(m, uint16_t(v)) >= 0; }
    void d(uint32_t v) { ok = ok && snapshot_module_write_dword(m, v) >= 0; }
    void q(uint64_t v) { ok = ok && snapshot_module_write_qword(m, v) >= 0; }
    void bytes(const uint8_t *p, int n) { ok = ok && snapshot_module_write_byte_array(m, p, unsigned(n)) >= 0; }
};

// The counterpart of writer. Once a read has failed, the later ones are skipped and return 0, and
// read_fields still runs to its end.
struct reader {
    snapshot_module_t *m;
    bool ok = true;
    uint8_t b()
    {
        uint8_t v = 0;
        ok = ok && snapshot_module_read_byte(m, &v) >= 0;
        return v;
    }
    uint16_t w()
    {
        uint16_t v = 0;
        ok = ok && snapshot_module_read_word(m, &v) >= 0;
        return v;
    }
    uint32_t d()
    {
        uint32_t v = 0;
        ok = ok && snapshot_module_read_dword(m, &v) >= 0;
        return v;
    }
    uint64_t q()
    {
        uint64_t v = 0;
        ok = ok && snapshot_module_read_qword(m, &v) >= 0;
        return v;
    }
    void bytes(uint8_t *p, int n) { ok = ok && snapshot_module_read_byte_array(m, p, unsigned(n)) >= 0; }
};

// An outlying value becomes 1 and is not clamped to the nearer bound: 200 heads turn into 1, not
// 16. This suits callers whose range starts at 1.
int in_range(int64_t v, int64_t lo, int64_t hi)
{
    return (v >= lo && v <= hi) ? int(v) : 1;
}

// Everything of the module but the path, as read and checked.
struct Stored {
    int type;
    ata_drive_geometry_t geometry;
    uint8_t error, features, sector_count, remaining, lba_low;
    uint16_t cylinder;
    uint8_t device, device_control, command, power;
    uint8_t packet[12];
    int position;
    uint8_t buffer[ata::MAX_SECTOR_SIZE];
    int cur_cylinders, cur_heads, cur_sectors;
    int head_position;
    // The stream's place in the image in whole sectors, kept apart from head_position.
    uint32_t image_sector;
    int write_cache, look_ahead, busy;
    // Alarm clocks, meaningful only when the matching busy bit or the standby countdown is set.
    uint64_t spindle, head, standby;
    int standby_countdown, standby_timer;
};

bool read_fields(reader &r, Stored &st)
{
    uint32_t type = r.d();
    // An unknown type becomes 0 here, before it decides the sector size below.
    st.type = (type >= 1 && type <= 4) ? int(type) : 0;
    st.geometry.cylinders = in_range(r.w(), 1, 65535);
    st.geometry.heads = in_range(r.b(), 1, 16);
    st.geometry.sectors = in_range(r.b(), 1, 63);
    // 268435455 is 2^28 - 1, the largest number that fits a 28-bit sector address.
    st.geometry.size = in_range(r.d(), 1, 268435455);
    st.error = r.b();
    st.features = r.b();
    st.sector_count = r.b();
    st.remaining = r.b();
    st.lba_low = r.b();
    st.cylinder = r.w();
    st.device = r.b();
    st.device_control = r.b();
    st.command = r.b();
    st.power = r.b();
    r.bytes(st.packet, 12);
    int sector_size = st.type == ATA_DRIVE_CD ? 2048 : 512;
    st.position = r.w();
    // an odd position would read its word past the end of the buffer
    if (st.position > sector_size || (st.position & 1)) {
        st.position = sector_size;
    }
    // The length must equal the drv->sector_size that the writer used, or all fields after the
    // buffer would be read from the wrong place.
    r.bytes(st.buffer, sector_size);
    st.cur_cylinders = in_range(r.w(), 1, 65535);
    st.cur_heads = in_range(r.b(), 1, 16);
    st.cur_sectors = in_range(r.b(), 1, 63);
    uint32_t head = r.d();
    st.head_position = head < 0x10000000 ? int(head) : 0;
    st.image_sector = r.d();
    st.write_cache = r.b() ? 1 : 0;
    st.look_ahead = r.b() ? 1 : 0;
    // Only two bits have a meaning: 1 for the spindle alarm and 2 for the head alarm.
    st.busy = r.b() & 3;
    st.spindle = r.q();
    st.head = r.q();
    st.standby = r.q();
    uint32_t countdown = r.d(), timer = r.d();
    // Dropping the top bit keeps both values from turning negative as int.
    st.standby_countdown = int(countdown & 0x7fffffff);
    st.standby_timer = int(timer & 0x7fffffff);
    // 0x00 and 0x80 pass as standby and idle. Anything with a low bit set, such as 0x41, becomes
    // 0xff, the active mode.
    if (st.power & 0x7f) {
        st.power = 0xff;
    }
    return r.ok;
}

// Runs after ata_image_attach, which opens the file and sets up the drive for the stored type. The
// buffer copy and the file position below depend on the sector size of that type.
void apply(ata_drive_t *drv, const Stored &st)
{
    drv->error = st.error;
    drv->features = st.features;
    drv->sector_count = st.sector_count;
    drv->remaining = st.remaining;
    drv->lba_low = st.lba_low;
    drv->cylinder = st.cylinder;
    // Splits the device byte that ata_snapshot_write packs. 0xe3 gives head 3, LBA mode on,
    // selected 0 and spare bits 0xa0.
    drv->selected = (st.device >> 4) & 1;
    drv->head = st.device & 0x0f;
    drv->lba_mode = (st.device >> 6) & 1;
    drv->spare_bits = st.device & 0xa0;
    drv->device_control = st.device_control;
    drv->command = st.command;
    drv->power = st.power;
    std::memcpy(drv->packet, st.packet, 12);
    drv->position = st.position;
    std::memcpy(drv->buffer, st.buffer, size_t(drv->sector_size));
    drv->cur_cylinders = st.cur_cylinders;
    drv->cur_heads = st.cur_heads;
    drv->cur_sectors = st.cur_sectors;
    drv->head_position = st.head_position;
    drv->write_cache = st.write_cache;
    drv->look_ahead = st.look_ahead;
    drv->busy = st.busy;
    drv->standby_countdown = st.standby_countdown;
    drv->standby_timer = st.standby_timer;
    // Alarms left over from before the restore must not fire into the restored state. Only those
    // that the snapshot marks as running are set again.
    alarm_unset(drv->spindle_alarm);
    alarm_unset(drv->head_alarm);
    alarm_unset(drv->standby_alarm);
    if (drv->busy & 1) {
        alarm_set(drv->spindle_alarm, st.spindle);
    }
    if (drv->busy & 2) {
        alarm_set(drv->head_alarm, st.head);
    }
    if (drv->standby_countdown != 0) {
        alarm_set(drv->standby_alarm, st.standby);
    }
    // Puts the stream back where it was, so that an unfinished multi-sector transfer goes on with
    // the right sector.
    if (drv->file != nullptr) {
        fseeko(drv->file, off_t(st.image_sector) * drv->sector_size, SEEK_SET);
    }
    if (drv->type == ATA_DRIVE_HDD || drv->type == ATA_DRIVE_CF) {
        // From here on write_sector fails with ERR_MEDIA for these drives.
        drv->read_only = 1;  // the image no longer matches the restored machine
    }
}

}  // namespace

// Returns 0, or -1 when the module cannot be created, written or closed. The field order is the
// format and must match read_fields.
int ata_snapshot_write(ata_drive_t *drv, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, drv->name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    writer o{m};
    o.ok = snapshot_module_write_string(m, drv->filename ? drv->filename : "") >= 0;
    o.d(uint32_t(drv->type));
    o.w(unsigned(drv->geometry.cylinders));
    o.b(unsigned(drv->geometry.heads));
    o.b(unsigned(drv->geometry.sectors));
    o.d(uint32_t(drv->geometry.size));
    o.b(drv->error);
    o.b(drv->features);
    o.b(drv->sector_count);
    o.b(drv->remaining);
    o.b(drv->lba_low);
    o.w(drv->cylinder);
    // Bit 4 is the selected drive, bit 6 the LBA mode, bits 0 to 3 the head, and spare_bits
    // supplies bits 7 and 5.
    o.b(unsigned((drv->selected << 4) | drv->head | (drv->lba_mode << 6) | drv->spare_bits));
    o.b(drv->device_control);
    o.b(drv->command);
    o.b(drv->power);
    o.bytes(drv->packet, 12);
    o.w(unsigned(drv->position));
    o.bytes(drv->buffer, drv->sector_size);
    o.w(unsigned(drv->cur_cylinders));
    o.b(unsigned(drv->cur_heads));
    o.b(unsigned(drv->cur_sectors));
    o.d(uint32_t(drv->head_position));
    // With no file, or when ftello fails with -1, the stored sector is 0.
    off_t pos = drv->file != nullptr ? ftello(drv->file) : 0;
    o.d(uint32_t(pos > 0 ? pos / drv->sector_size : 0));
    o.b(unsigned(drv->write_cache));
    o.b(unsigned(drv->look_ahead));
    o.b(unsigned(drv->busy));
    // An alarm that is not running is stored as ALARM_CLOCK_NEVER, and the restore skips it by the
    // busy bits.
    o.q((drv->busy & 1) ? alarm_pending_clk(drv->spindle_alarm) : ALARM_CLOCK_NEVER);
    o.q((drv->busy & 2) ? alarm_pending_clk(drv->head_alarm) : ALARM_CLOCK_NEVER);
    o.q(drv->standby_countdown ? alarm_pending_clk(drv->standby_alarm) : ALARM_CLOCK_NEVER);
    o.d(uint32_t(drv->standby_countdown));
    o.d(uint32_t(drv->standby_timer));
    // The close comes first in the condition, so the module is closed even after a failed write.
    return (snapshot_module_close(m) < 0 || !o.ok) ? -1 : 0;
}

int ata_snapshot_read(ata_drive_t *drv, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, drv->name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // The module is read at this version only: an older or a newer one is
    // incompatible.
    if (major != VERSION_MAJOR || minor != VERSION_MINOR) {
        // Only an older version is logged here, but both cases set the same snapshot error.
        if (!snapshot_version_is_bigger(major, minor, VERSION_MAJOR, VERSION_MINOR)) {
            log_error(drv->log, "Snapshot %s is incompatible (too old)", drv->name);
        }
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return -1;
    }
    char *path = nullptr;
    if (snapshot_module_read_string(m, &path) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // The text is copied so that the string from the module can be freed at once. A missing name
    // counts as empty on both sides.
    std::string saved = path ? path : "";
    lib_free(path);
    std::string current = drv->filename ? drv->filename : "";
    // The image itself is not in the snapshot, so the drive must already have the same path set.
    if (saved != current) {
        log_warning(drv->log, "IDE image filename mismatch. expected: %s got: %s\n", saved.c_str(),
                    current.c_str());
        snapshot_set_error(SNAPSHOT_ATA_IMAGE_FILENAME_MISMATCH);
        snapshot_module_close(m);
        return -1;
    }
    // Static because the record holds a full sector buffer. Its contents last between calls, and
    // read_fields overwrites them each time.
    static Stored st;
    reader r{m};
    bool ok = read_fields(r, st);
    // The last point at which a restore can fail. Nothing in the drive has been changed so far.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    ata_image_attach(drv, current.c_str(), st.type, st.geometry);
    apply(drv, st);
    return 0;
}
