// The SID glue of the 64: the SID sound chip registered with the sound core,
// one I/O source per extra SID with its address setting, and the sound core's
// hooks into the SID front end.
#include <cstdio>

#include "c64/bus/c64io.h"
#include "c64/bus/c64sid.h"
#include "framework/settings/resources.h"
#include "sound/sid.h"
#include "sound/sound.h"

namespace {

// Declared ahead because the table below stores its address, while its body searches that same
// table.
int sid_dump_io(void *context, uint16_t addr);

// The window spans 32 bytes and the mask keeps the low five address bits: start 0xde00 gives an
// end of 0xde1f. SID n sits at index n - 2 in this and the other per-SID arrays.
#define EXTRA_SID(name, n, start)                                                            \
    {name, IO_DETACH_RESOURCE, "SidStereo", start, uint16_t(start + 0x1f), 0x1f, 1,        \
     sid##n##_store, sid##n##_read, sid##n##_peek, sid_dump_io, IO_CARTID_NONE,            \
     IO_PRIO_NORMAL, 0, IO_MIRROR_NONE}

io_source_t extra_sources[7] = {
    EXTRA_SID("Stereo SID", 2, 0xde00), EXTRA_SID("Triple SID", 3, 0xdf00),
    EXTRA_SID("Quad SID", 4, 0xdf80),   EXTRA_SID("Penta SID", 5, 0xde80),
    EXTRA_SID("Hexa SID", 6, 0xdf40),   EXTRA_SID("Hepta SID", 7, 0xde40),
    EXTRA_SID("Octa SID", 8, 0xdfc0),
};
io_source_list_t *extra_nodes[7] = {};
// These values repeat the start addresses above and the defaults of the settings below, so change
// all three together.
int address_setting[7] = {0xde00, 0xdf00, 0xdf80, 0xde80, 0xdf40, 0xde40, 0xdfc0};

int (*const dumps[7])(void) = {sid2_dump, sid3_dump, sid4_dump, sid5_dump,
                               sid6_dump, sid7_dump, sid8_dump};

int sid_dump_io(void *context, uint16_t addr)
{
    (void)context;
    // The callback gets only an address, so the SID is found by its current window. Where two
    // windows overlap, the lower-numbered SID answers.
    for (int i = 0; i < 7; ++i) {
        if (addr >= extra_sources[i].start_address && addr <= extra_sources[i].end_address) {
            return dumps[i]();
        }
    }
    return -1;
}

int extra_count(void)
{
    int c = 0;
    // A failed lookup counts as no extra SIDs.
    if (resources_get_int("SidStereo", &c) < 0) {
        c = 0;
    }
    return c;
}

int set_address(int val, void *param)
{
    // The SID number travels in the setting's pointer parameter, so one setter serves all seven
    // settings.
    int n = int(reinterpret_cast<intptr_t>(param));
    // Despite its name this call also stores the setting and moves the I/O source; a refused
    // address changes nothing.
    if (machine_sid_check_range(n, val) < 0) {
        return -1;
    }
    sid_set_window(n, uint16_t(val));
    return 0;
}

#define ADDRESS_SETTING(n, start)                                                           \
    {"Sid" #n "AddressStart", start, RES_SHARING_SHARED, 0, &address_setting[n - 2],       \
     set_address, reinterpret_cast<void *>(intptr_t(n))}

const resource_int_t address_resources[] = {
    ADDRESS_SETTING(2, 0xde00), ADDRESS_SETTING(3, 0xdf00), ADDRESS_SETTING(4, 0xdf80),
    ADDRESS_SETTING(5, 0xde80), ADDRESS_SETTING(6, 0xdf40), ADDRESS_SETTING(7, 0xde40),
    ADDRESS_SETTING(8, 0xdfc0), RESOURCE_INT_LIST_END,
};

}  // namespace

void machine_sid_init(void)
{
    sound_chip_register(&sid_sound_chip);
}

int machine_sid_resources_init(void)
{
    return resources_register_int(address_resources);
}

int machine_sid_check_range(int n, int addr)
{
    // The upper limit keeps the whole window inside the I/O area: 0xdfe0 ends at 0xdfff.
    if (n < 2 || n > 8 || addr < 0xd400 || addr > 0xdfe0) {
        return -1;
    }
    int i = n - 2;
    address_setting[i] = addr;
    io_source_t &src = extra_sources[i];
    src.start_address = uint16_t(addr);
    src.end_address = uint16_t(addr + 0x1f);
    // A window ending by 0xd7ff (start up to 0xd7e0) gets exclusive priority, so its read answer
    // is taken at once over other claims there.
    src.io_source_prio = addr < 0xd7e1 ? IO_PRIO_HIGH : IO_PRIO_NORMAL;
    if (extra_nodes[i]) {
        io_source_unregister(extra_nodes[i]);
        extra_nodes[i] = io_source_register(&src);
    } else if (extra_count() >= n - 1) {
        extra_nodes[i] = io_source_register(&src);
    }
    return 0;
}

void machine_sid_set_count(int c)
{
    // Dropping every claim first keeps a repeated call from registering a source twice.
    for (io_source_list_t *&node : extra_nodes) {
        if (node) {
            io_source_unregister(node);
            node = nullptr;
        }
    }
    // A count of 2 registers SIDs 2 and 3; zero or less registers none, and more than 7 acts as 7.
    for (int i = 0; i < c && i < 7; ++i) {
        extra_nodes[i] = io_source_register(&extra_sources[i]);
    }
}

void machine_sid_shutdown(void)
{
    for (io_source_list_t *&node : extra_nodes) {
        if (node) {
            io_source_unregister(node);
            node = nullptr;
        }
    }
}

int machine_sid_calculate_samples(struct sound_s **psid, int16_t *pbuf, int nr, int soc, int scc,
                                  uint64_t *delta_t)
{
    return sid_sound_machine_calculate_samples(psid, pbuf, nr, soc, scc, delta_t);
}

void machine_sid_enable(int enable)
{
    sid_sound_machine_enable(enable);
}
