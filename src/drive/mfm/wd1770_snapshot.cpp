// The "WD1770%u" snapshot module: the registers and the command engine,
// followed by the mechanism's own module.
#include "drive/mfm/fdd.h"
#include "drive/mfm/wd1770.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves and restores a floppy controller's state in one snapshot module, followed by the module of
// its disk mechanism. Fields are read back by position, so both functions must keep the same order
// and widths. Reading gathers the fields in locals, checks them, restores the mechanism and only
// then changes the controller.
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;
// Readers take modules up to 1.1.
constexpr uint8_t SNAP_MINOR_READ = 1;

}  // namespace

int wd1770_snapshot_write_module(wd1770_t *wd, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, wd->name.c_str(), SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Results are ORed together: a negative one leaves the sign bit set, so one rc < 0 test after
    // the last write covers them all.
    int rc = 0;
    for (uint8_t b : {wd->data, wd->track, wd->sector, wd->status, wd->command}) {
        rc |= snapshot_module_write_byte(m, b);
    }
    rc |= snapshot_module_write_word(m, wd->crc);
    rc |= snapshot_module_write_byte(m, (uint8_t)wd->cmd);
    // Signed values travel as 32-bit patterns: a step of -1 is stored as 0xFFFFFFFF and the
    // reader's cast to int makes it -1 again.
    for (int d : {wd->type, wd->step, wd->count, wd->aux, wd->direction}) {
        rc |= snapshot_module_write_dword(m, (uint32_t)d);
    }
    rc |= snapshot_module_write_qword(m, wd->last_clock);
    for (uint8_t b : {wd->intrq, wd->fm, wd->mark_seen, wd->step_table}) {
        rc |= snapshot_module_write_byte(m, b);
    }
    if (rc < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return fdd_snapshot_write_module(wd->fdd, s);
}

int wd1770_snapshot_read_module(wd1770_t *wd, snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, wd->name.c_str(), &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, SNAP_MAJOR, SNAP_MINOR_READ) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    uint8_t regs[5], cmd, flags[4];
    uint16_t crc;
    uint32_t d[5];
    uint64_t last_clock;
    int rc = snapshot_module_read_byte_array(m, regs, sizeof regs);
    rc |= snapshot_module_read_word(m, &crc);
    rc |= snapshot_module_read_byte(m, &cmd);
    for (uint32_t &v : d) {
        rc |= snapshot_module_read_dword(m, &v);
    }
    rc |= snapshot_module_read_qword(m, &last_clock);
    rc |= snapshot_module_read_byte_array(m, flags, sizeof flags);
    // Only steps the engine knows, and byte counts within a sector.
    int step = (int)d[1];
    bool step_ok = step == -1 || (step >= 10 && step <= 18) || (step >= 40 && step <= 51)
                   || step == 60 || step == 61 || step == 70 || step == 71 || (step >= 80 && step <= 82)
                   || step == 90;
    int count = (int)d[2];
    // A count of -1 passes but -2 does not; aux may be 0 to 65536.
    if (rc < 0 || cmd > 10 || !step_ok || count < -1 || count > 2048 || (int)d[3] < 0
        || (int)d[3] > 0x10000) {
        snapshot_module_close(m);
        return -1;
    }
    // The mechanism is restored before the assignments below, so if it fails the controller's own
    // registers keep their old values.
    if (snapshot_module_close(m) < 0 || fdd_snapshot_read_module(wd->fdd, s) < 0) {
        return -1;
    }
    wd->data = regs[0];
    wd->track = regs[1];
    wd->sector = regs[2];
    wd->status = regs[3];
    wd->command = regs[4];
    wd->crc = crc;
    wd->cmd = cmd;
    wd->type = (int)d[0];
    wd->step = step;
    wd->count = count;
    wd->aux = (int)d[3];
    wd->direction = d[4] & 1;
    wd->last_clock = last_clock;
    // Flags are cut to bit 0, which keeps step_table within its two values.
    wd->intrq = flags[0] & 1;
    wd->fm = flags[1] & 1;
    wd->mark_seen = flags[2] & 1;
    wd->step_table = flags[3] & 1;
    return 0;
}
