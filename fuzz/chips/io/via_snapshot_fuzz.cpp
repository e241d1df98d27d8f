// The VIA snapshot reader: any module contents are refused or applied, and the
// chip runs and answers its registers afterwards.
#include <cstdint>
#include <string>

#include "chips/io/via.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string path;
// Goes on from input to input; the reset before each module does not touch it.
uint64_t clk = 1000;
int rmw = 0;
uint32_t opcode_info = 0;
alarm_context_t *alarms;
via_context_t *via;

// These stubs stand for everything around the chip: outputs and interrupts go nowhere, and both
// ports read 0xff.
void undump(via_context_t *, uint8_t) {}
void store_port(via_context_t *, uint8_t, uint8_t, uint16_t) {}
void store_pcr(via_context_t *, uint8_t, uint16_t) {}
void store_byte(via_context_t *, uint8_t) {}
uint8_t read_pra(via_context_t *, uint16_t) { return 0xff; }
uint8_t read_prb(via_context_t *) { return 0xff; }
void set_int(via_context_t *, unsigned int, int, uint64_t) {}
void restore_int(via_context_t *, unsigned int, int) {}
void set_line(via_context_t *, int) {}
void set_cb2(via_context_t *, int, int) {}

interrupt_status_t *status = nullptr;

// Runs once. The alarm context and the interrupt status come first because viacore_init() takes
// both, and the hooks are filled in before it so that none is still null.
void make_via()
{
    alarms = alarm_context_new("Fuzz");
    // Kept for the life of the process, like the chip itself.
    status = interrupt_status_new();
    interrupt_status_init(status, &opcode_info);
    via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    via->name = lib_strdup("Drive0Via1");
    via->module_name = lib_strdup("VIA1D0");
    via->clk_ptr = &clk;
    via->rmw_flag = &rmw;
    viacore_setup_context(via);
    // With module_name, this covers the two names build() chooses between.
    via->module_name_alt1 = lib_strdup("VIA1D1541");
    via->undump_pra = via->undump_prb = via->undump_pcr = via->undump_acr = undump;
    via->store_pra = via->store_prb = store_port;
    via->store_pcr = store_pcr;
    via->store_acr = via->store_sr = via->store_t2l = store_byte;
    via->read_pra = read_pra;
    via->read_prb = read_prb;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->set_ca2 = via->set_cb1 = set_line;
    via->set_cb2 = set_cb2;
    viacore_init(via, alarms, status);
}

// Input byte 0: the module's minor version (and a major version of 1 or 3
// now and then), byte 1: its name; the rest is the module body.
void build(snapshot_t *s, const uint8_t *data, size_t size)
{
    // Inputs of 0 or 1 bytes are allowed, so each header byte has a default; an empty input gives
    // version 2.2 under the name VIA1D0.
    uint8_t v = size > 0 ? data[0] : 2;
    // Bit 7 leaves the usual major version 2, and bit 6 then chooses: 0x81 gives 1.1, 0xc0 gives
    // 3.0, while 0x43 stays at 2.3.
    uint8_t major = (v & 0x80) ? (uint8_t)(1 + ((v >> 6) & 1) * 2) : 2;
    const char *name = (size > 1 && (data[1] & 1)) ? "VIA1D1541" : "VIA1D0";
    okra_fuzz::write_module(s, name, major, (uint8_t)(v & 3), okra_fuzz::input_from(data, size, 2));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = okra_fuzz::start_quiet("via.osf");
    make_via();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256
        || !okra_fuzz::crafted_snapshot(
            path, [&](snapshot_t *s) { build(s, data, size); },
            [](snapshot_t *s) {
                // Clears what the last input left, so a refused module does not run on with an
                // earlier one's registers. The reader's result is dropped; the loop below runs
                // either way.
                viacore_reset(via);
                viacore_snapshot_read(via, s);
            })) {
        return 0;
    }
    for (int i = 0; i < 3000; i++) {
        clk++;
        alarm_context_dispatch(alarms, clk);
        // True 31 times in 3000 steps, so reads cover addresses 0 to 30 and peeks 3 to 33, past
        // the chip's 16 registers. The cycles between let timers run.
        if (i % 97 == 0) {
            viacore_read(via, (uint16_t)(i / 97));
            viacore_peek(via, (uint16_t)(i / 97 + 3));
        }
    }
    return 0;
}
