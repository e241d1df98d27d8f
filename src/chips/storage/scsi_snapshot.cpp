// SCSI disks: the snapshot module, named by the owner, version 0.0.
//
// The module is read whole into a local record and checked before the bus
// changes: positions and lengths index the buffers.
#include "chips/storage/scsi.h"

#include <cstring>
#include <initializer_list>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves and restores the bus state through one intermediate record, Stored. A single template,
// items, walks that record for both directions, with writer or reader supplying the actual
// transfer, so the two cannot disagree about order. Writing copies the context into the record and
// then streams it; reading streams into a fresh record, validates it, and copies it to the context
// only when everything succeeded. A failed read therefore leaves the context as it was.
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;

// Holds just what goes into the module. A new field needs an entry here, in items and in both copy
// lists, and changes the layout.
struct Stored {
    uint8_t phase, target_id, data_bus, owner_lines, bsy, owner_input1, selected, sel, rst,
        owner_input2, cd, io, msg, link, check, lun, opcode, sense_key, asc, message_phase;
    uint32_t position, command_length, block, blocks_left, data_length, size_override;
    uint8_t command[256];
    uint8_t data[SCSI_BLOCK_SIZE];
};

// Once a transfer fails, ok stays false and the short circuit skips the rest, so items needs no
// error checks and the caller tests ok once at the end.
struct writer {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_write_byte(m, v) >= 0; }
    void dword(uint32_t &v) { ok = ok && snapshot_module_write_dword(m, v) >= 0; }
    void bytes(uint8_t *p, unsigned int n) { ok = ok && snapshot_module_write_byte_array(m, p, n) >= 0; }
};

// Has the same member names as writer, which is what lets items accept either. After a failure the
// remaining fields keep the zeros the record started with.
struct reader {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_read_byte(m, &v) >= 0; }
    void dword(uint32_t &v) { ok = ok && snapshot_module_read_dword(m, &v) >= 0; }
    void bytes(uint8_t *p, unsigned int n) { ok = ok && snapshot_module_read_byte_array(m, p, n) >= 0; }
};

template <class IO>
void items(IO &io, Stored &st)
{
    // The order of these lists is the module's layout: 20 single bytes, six dwords, then the
    // command and data arrays. Reordering them would make existing snapshots load into the wrong
    // fields.
    for (uint8_t *b : {&st.phase, &st.target_id, &st.data_bus, &st.owner_lines, &st.bsy, &st.owner_input1,
                       &st.selected, &st.sel, &st.rst, &st.owner_input2, &st.cd, &st.io, &st.msg, &st.link,
                       &st.check, &st.lun, &st.opcode, &st.sense_key, &st.asc, &st.message_phase}) {
        io.byte(*b);
    }
    for (uint32_t *d : {&st.position, &st.command_length, &st.block, &st.blocks_left, &st.data_length,
                        &st.size_override}) {
        io.dword(*d);
    }
    io.bytes(st.command, sizeof st.command);
    io.bytes(st.data, sizeof st.data);
}

bool check(const Stored &st)
{
    // Phases 0 to 5 and 16 are accepted; 6 to 15 name no phase.
    bool phase_ok = st.phase <= SCSI_PHASE_MESSAGE_IN || st.phase == SCSI_PHASE_BUS_FREE;
    // Position may equal the block size, the value reached once a whole block has passed. In the
    // command phase it is also bound by the command length: position 7 with length 6 is refused
    // there but accepted in a data phase.
    bool lengths_ok = (st.command_length == 6 || st.command_length == 10 || st.command_length == 256)
                      && st.data_length <= SCSI_BLOCK_SIZE && st.position <= SCSI_BLOCK_SIZE
                      && (st.phase != SCSI_PHASE_COMMAND || st.position <= st.command_length);
    // 0xff stands for no selected target and is let through; the image functions reject it
    // themselves through their range test.
    bool unit_ok = (st.target_id < SCSI_TARGETS || st.target_id == 0xff) && st.lun < SCSI_LUNS;
    if (!phase_ok || !lengths_ok || !unit_ok) {
        log_error(LOG_DEFAULT, "SCSI: snapshot state out of range.");
        return false;
    }
    return true;
}

}  // namespace

int scsi_snapshot_write(scsi_context_t *scsi, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, scsi->module_name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    Stored st{};
    st.phase = scsi->phase;
    st.target_id = scsi->target_id;
    st.data_bus = scsi->data_bus;
    st.owner_lines = scsi->owner_lines;
    st.bsy = scsi->bsy;
    st.owner_input1 = scsi->owner_input1;
    st.selected = scsi->selected;
    st.sel = scsi->sel;
    st.rst = scsi->rst;
    st.owner_input2 = scsi->owner_input2;
    st.cd = scsi->cd;
    st.io = scsi->io;
    st.msg = scsi->msg;
    st.link = scsi->link;
    st.check = scsi->check;
    st.lun = scsi->lun;
    st.opcode = scsi->opcode;
    st.sense_key = scsi->sense_key;
    st.asc = scsi->asc;
    st.message_phase = scsi->message_phase;
    st.position = scsi->position;
    st.command_length = scsi->command_length;
    st.block = scsi->block;
    st.blocks_left = scsi->blocks_left;
    st.data_length = scsi->data_length;
    st.size_override = scsi->size_override;
    memcpy(st.command, scsi->command, sizeof st.command);
    memcpy(st.data, scsi->data, sizeof st.data);
    writer w{m};
    items(w, st);
    // The module is closed on the failure path too, and a failing close below also counts as a
    // failed write.
    if (!w.ok) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int scsi_snapshot_read(scsi_context_t *scsi, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, scsi->module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Older or equal versions are accepted, newer ones refused. With the current 0.0, a module
    // marked 0.1 or 1.0 fails here before any item is read.
    if (major > VERSION_MAJOR || (major == VERSION_MAJOR && minor > VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    Stored st{};
    reader r{m};
    items(r, st);
    bool ok = r.ok && check(st);
    // The close stands first in the condition so that it runs even when the items were bad.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    scsi->phase = st.phase;
    scsi->target_id = st.target_id;
    scsi->data_bus = st.data_bus;
    scsi->owner_lines = st.owner_lines;
    scsi->bsy = st.bsy;
    scsi->owner_input1 = st.owner_input1;
    scsi->selected = st.selected;
    scsi->sel = st.sel;
    scsi->rst = st.rst;
    scsi->owner_input2 = st.owner_input2;
    scsi->cd = st.cd;
    scsi->io = st.io;
    scsi->msg = st.msg;
    scsi->link = st.link;
    scsi->check = st.check;
    scsi->lun = st.lun;
    scsi->opcode = st.opcode;
    scsi->sense_key = st.sense_key;
    scsi->asc = st.asc;
    scsi->message_phase = st.message_phase;
    scsi->position = st.position;
    scsi->command_length = st.command_length;
    scsi->block = st.block;
    scsi->blocks_left = st.blocks_left;
    scsi->data_length = st.data_length;
    scsi->size_override = st.size_override;
    memcpy(scsi->command, st.command, sizeof st.command);
    memcpy(scsi->data, st.data, sizeof st.data);
    return 0;
}
