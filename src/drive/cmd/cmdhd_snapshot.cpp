// The CMD HD's snapshot modules: "CMDHD%u" with the control latch, the PPI
// lines and registers, then VIA9, VIA10, the SCSI bus and the clock. The
// disks themselves are not saved: the DHD and its SCSI files stay attached.
#include "chips/io/i8255a.h"
#include "chips/rtc/rtc_digit.h"
#include "chips/storage/scsi.h"
#include "chips/io/via.h"
#include "drive/cmd/cmdbus.h"
#include "drive/cmd/cmdhd_internal.h"
#include "drive/core/drive.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"

namespace {

constexpr uint8_t kMajor = 1;
constexpr uint8_t kMinor = 0;

// The module is read into this copy first, so one that is cut short changes nothing in the drive.
// The PPI in it supplies registers only; its owner and port handlers stay null and must not be
// copied over the drive's own.
struct record_t {
    uint8_t control;
    uint8_t ppi_in[3];
    uint8_t ppi_out[3];
    uint8_t scsi_pb3;
    uint8_t strobe_latch;
    i8255a_state_t ppi;
};

int fail(snapshot_module_t *m)
{
    snapshot_module_close(m);
    return -1;
}

// The order of the fields is the file format and must match cmdhd_snapshot_write. On failure the
// module stays open, and the caller closes it through fail.
int read_record(snapshot_module_t *m, record_t &r)
{
    if (snapshot_module_read_byte(m, &r.control) < 0 || snapshot_module_read_byte_array(m, r.ppi_in, 3) < 0
        || snapshot_module_read_byte_array(m, r.ppi_out, 3) < 0 || snapshot_module_read_byte(m, &r.scsi_pb3) < 0
        || snapshot_module_read_byte(m, &r.strobe_latch) < 0 || i8255a_snapshot_read_data(&r.ppi, m) < 0) {
        return -1;
    }
    return 0;
}

// The unit's bytes on the parallel bus follow the restored ports.
void restore_bus_side(cmdhd_context_t *hd)
{
    unsigned int u = hd->unit->unit_index & 3;
    cmdbus.drive_handshake[u] = 0xff;
    // Bit 4 of the PPI control byte makes port A an input. The unit then contributes $FF, which
    // leaves the AND on the bus unaffected; as an output it contributes the latch.
    cmdbus.drive_data[u] = (hd->ppi->ppi_control & 0x10) ? 0xff : hd->ppi->latch_a;
    // The saved latch is in place before port C is applied, and set_pc then rebuilds the handshake
    // byte. As that applies the acknowledge rule and can alter the latch, the saved value is put
    // back afterwards, before the bus is recomputed.
    cmdbus_drive_restore(u, hd->ppi_out[2], hd->strobe_latch);
    cmdbus_drive_set_pc(u, hd->ppi_out[2]);
    cmdbus_drive_restore(u, hd->ppi_out[2], hd->strobe_latch);
    cmdbus_update();
}

}  // namespace

int cmdhd_snapshot_write(cmdhd_context_t *hd, snapshot_t *s)
{
    if (hd == nullptr) {
        return -1;
    }
    // While the drive runs the bus code holds the current latch, so the record's copy is refreshed
    // before it is written.
    hd->strobe_latch = cmdbus_drive_latch(hd->unit->unit_index);
    snapshot_module_t *m = snapshot_module_create(s, hd->name, kMajor, kMinor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, hd->control) < 0 || snapshot_module_write_byte_array(m, hd->ppi_in, 3) < 0
        || snapshot_module_write_byte_array(m, hd->ppi_out, 3) < 0 || snapshot_module_write_byte(m, hd->scsi_pb3) < 0
        || snapshot_module_write_byte(m, hd->strobe_latch) < 0 || i8255a_snapshot_write_data(hd->ppi, m) < 0) {
        return fail(m);
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // These modules follow the drive's own one, in the same order as cmdhd_snapshot_read takes
    // them.
    if (viacore_snapshot_write(hd->via9, s) < 0 || viacore_snapshot_write(hd->via10, s) < 0
        || scsi_snapshot_write(hd->scsi, s) < 0 || rtc72421_snapshot_write(hd->rtc, s) < 0) {
        return -1;
    }
    return 0;
}

int cmdhd_snapshot_read(cmdhd_context_t *hd, snapshot_t *s)
{
    if (hd == nullptr) {
        return -1;
    }
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, hd->name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // A module of a newer version is refused before any field is read.
    if (snapshot_version_is_bigger(major, minor, kMajor, kMinor)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        return fail(m);
    }
    record_t r{};
    if (read_record(m, r) < 0) {
        return fail(m);
    }
    snapshot_module_close(m);

    // The whole module has been read, so the drive may change from here on. The restored port C
    // byte also brings back the memory mapping that cmdhd_read and cmdhd_store use.
    hd->control = r.control;
    for (int i = 0; i < 3; ++i) {
        hd->ppi_in[i] = r.ppi_in[i];
        hd->ppi_out[i] = r.ppi_out[i];
    }
    hd->scsi_pb3 = r.scsi_pb3 & 0x08;
    hd->strobe_latch = r.strobe_latch ? 1 : 0;
    hd->ppi->ppi_control = r.ppi.ppi_control;
    hd->ppi->latch_a = r.ppi.latch_a;
    hd->ppi->latch_b = r.ppi.latch_b;
    hd->ppi->latch_c = r.ppi.latch_c;
    hd->unit->drives[0]->led_status = (uint32_t)(~hd->control & 3);
    // The restored port B lines keep the buttons as they were.
    alarm_unset(hd->exec_alarm);
    // Needs the PPI registers, port C and the strobe latch restored above.
    restore_bus_side(hd);

    // A failure here returns -1 with the drive's own fields and its side of the bus already
    // replaced.
    if (viacore_snapshot_read(hd->via9, s) < 0 || viacore_snapshot_read(hd->via10, s) < 0
        || scsi_snapshot_read(hd->scsi, s) < 0 || rtc72421_snapshot_read(hd->rtc, s) < 0) {
        return -1;
    }
    return 0;
}
