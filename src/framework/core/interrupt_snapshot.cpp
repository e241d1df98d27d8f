// The interrupt state inside a CPU's snapshot module.
#include "framework/core/interrupt.h"

#include "framework/snapshot/snapshot.h"

// The five clocks go out as qwords in the order interrupt_snapshot_read_clocks takes them, so the
// two must change together. The || chain stops at the first failed write, so -1 can leave a partly
// written module.
int interrupt_snapshot_write_clocks(const interrupt_status_t *status, snapshot_module_t *m)
{
    if (snapshot_module_write_qword(m, status->irq_start_clk) < 0
        || snapshot_module_write_qword(m, status->nmi_edge_clk) < 0
        || snapshot_module_write_qword(m, status->irq_hold_clk) < 0
        || snapshot_module_write_qword(m, status->stolen_cycles) < 0
        || snapshot_module_write_qword(m, status->stolen_until_clk) < 0) {
        return -1;
    }
    return 0;
}

int interrupt_snapshot_write_counts(const interrupt_status_t *status, snapshot_module_t *m)
{
    if (snapshot_module_write_dword(m, (uint32_t)status->irq_count) < 0
        || snapshot_module_write_dword(m, (uint32_t)status->nmi_count) < 0
        || snapshot_module_write_dword(m, status->pending_flags) < 0) {
        return -1;
    }
    return 0;
}

// Lines, flags and counts are cleared before anything is read. A line bit left over from the old
// run would make interrupt_set_irq and interrupt_set_nmi return early, and the source could not
// raise its line again.
int interrupt_snapshot_read_clocks(interrupt_status_t *status, snapshot_module_t *m)
{
    // The chips restore their own lines after this.
    for (uint32_t i = 0; i < status->source_count; i++) {
        status->source_lines[i] = 0;
    }
    status->pending_flags = 0;
    status->irq_count = 0;
    status->nmi_count = 0;

    if (snapshot_module_read_qword(m, &status->irq_start_clk) < 0
        || snapshot_module_read_qword(m, &status->nmi_edge_clk) < 0
        || snapshot_module_read_qword(m, &status->irq_hold_clk) < 0
        || snapshot_module_read_qword(m, &status->stolen_cycles) < 0
        || snapshot_module_read_qword(m, &status->stolen_until_clk) < 0) {
        return -1;
    }
    return 0;
}

// All three values pass through locals, so a failed read leaves the zeros set by
// interrupt_snapshot_read_clocks instead of a mix. The per-source bits in source_lines are not
// touched here.
int interrupt_snapshot_read_counts(interrupt_status_t *status, snapshot_module_t *m)
{
    uint32_t irq_count;
    uint32_t nmi_count;
    uint32_t flags;

    if (snapshot_module_read_dword(m, &irq_count) < 0
        || snapshot_module_read_dword(m, &nmi_count) < 0
        || snapshot_module_read_dword(m, &flags) < 0) {
        return -1;
    }
    status->irq_count = (int)irq_count;
    status->nmi_count = (int)nmi_count;
    status->pending_flags = flags;
    return 0;
}
