// TPI core: the snapshot module, named after the instance, version 1.0.
#include "chips/io/tpicore.h"

#include "framework/snapshot/snapshot.h"

namespace {

// Saves and restores the chip as one module of ten bytes: the eight registers, irq_stack, and the
// CA and CB states packed into one byte. Port outputs and the interrupt line are not stored but
// worked out again from the registers on reading. The input levels are not in the module either,
// so the owner has to put them back with tpicore_restore_int.
constexpr uint8_t VERSION_MAJOR = 1;
constexpr uint8_t VERSION_MINOR = 0;

constexpr uint8_t LINES_CA_HIGH = 0x80;
constexpr uint8_t LINES_CB_HIGH = 0x40;

}  // namespace

int tpicore_snapshot_write(tpi_context_t *tpi, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, tpi->name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    uint8_t bytes[10];
    for (int i = 0; i < 8; i++) {
        bytes[i] = tpi->tpi_regs[i];
    }
    bytes[8] = tpi->irq_stack;
    bytes[9] = (uint8_t)((tpi->ca_state ? LINES_CA_HIGH : 0) | (tpi->cb_state ? LINES_CB_HIGH : 0));
    if (snapshot_module_write_byte_array(m, bytes, 10) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int tpicore_snapshot_read(tpi_context_t *tpi, snapshot_t *s)
{
    // The line is released before anything can fail, so an error return leaves it inactive.
    tpi->restore_int(tpi->int_num, 0);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, tpi->name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (major > VERSION_MAJOR || (major == VERSION_MAJOR && minor > VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t bytes[10];
    bool ok = snapshot_module_read_byte_array(m, bytes, 10) >= 0;
    // Closing comes first in the test so that the module is closed even when the read failed;
    // registers are touched only after both succeed.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    for (int i = 0; i < 8; i++) {
        tpi->tpi_regs[i] = bytes[i];
    }
    tpi->irq_stack = bytes[8] & 0x1f;
    tpi->ca_state = bytes[9] & LINES_CA_HIGH;
    tpi->cb_state = bytes[9] & LINES_CB_HIGH;
    uint8_t *r = tpi->tpi_regs;
    tpi->old_pa = r[TPI_PA] | (uint8_t)~r[TPI_DDRA];
    tpi->old_pb = r[TPI_PB] | (uint8_t)~r[TPI_DDRB];
    tpi->undump_pa(tpi, tpi->old_pa);
    tpi->undump_pb(tpi, tpi->old_pb);
    // In mode 1 PC holds latches, not port data, so nothing is sent to port C.
    if (!(r[TPI_CR] & 1)) {
        tpi->old_pc = r[TPI_PC] | (uint8_t)~r[TPI_DDRC];
        tpi->undump_pc(tpi, tpi->old_pc);
    }
    tpi->set_ca(tpi, tpi->ca_state);
    tpi->set_cb(tpi, tpi->cb_state);
    tpi->restore_int(tpi->int_num, r[TPI_AIR] ? tpi->irq_type : 0);
    return 0;
}
