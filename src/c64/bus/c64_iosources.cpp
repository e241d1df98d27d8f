// The I/O sources of the built-in VIC-II and SID: the chips and their
// mirrors across $D000-$D3FF and $D400-$D7FF.
#include "c64/bus/c64_iosources.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64io.h"
#include "c64/machine/c64model.h"
#include "c64/bus/c64sid.h"
#include "framework/settings/resources.h"
#include "sound/sid.h"
#include "video/vicii/vicii.h"

namespace {

// Describes the register ranges of the built-in VIC-II and SID as tables of I/O sources and
// registers them. Beside each table runs an array of nodes, where null means not registered; this
// keeps an entry from being registered twice and lets the VIC-II sources be taken away and put
// back. c64_io_sources_init works on both arrays, the two vicii functions on the VIC-II array
// alone, and shutdown empties both before it shuts down the SID.
int vicii_dump_io(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return vicii_dump();
}

int sid_dump_io(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return sid_dump();
}

#define VICII_SOURCE(name, start, end, mirror)                                               \
    {name, IO_DETACH_NONE, nullptr, start, end, 0x3f, 1, vicii_store, vicii_read, vicii_peek, \
     vicii_dump_io, IO_CARTID_NONE, IO_PRIO_HIGH, 0, mirror}
// Priority is a parameter here, unlike in VICII_SOURCE, because the SID's own range is registered
// high and its mirrors low.
#define SID_SOURCE(name, start, end, prio, mirror)                                              \
    {name, IO_DETACH_NONE, nullptr, start, end, 0x1f, 1, sid_store, sid_read, sid_peek,     \
     sid_dump_io, IO_CARTID_NONE, prio, 0, mirror}

io_source_t vicii_sources[] = {
    // the chip answers on every page of its mirrors as on its own: each
    // mirror page is exclusive, and the monitor lists the first page only
    VICII_SOURCE("VIC-II", 0xd000, 0xd0ff, IO_MIRROR_OTHER),
    VICII_SOURCE("VIC-II $D100-$D1FF mirrors", 0xd100, 0xd1ff, IO_MIRROR_MIRROR),
    VICII_SOURCE("VIC-II $D200-$D2FF mirrors", 0xd200, 0xd2ff, IO_MIRROR_MIRROR),
    VICII_SOURCE("VIC-II $D300-$D3FF mirrors", 0xd300, 0xd3ff, IO_MIRROR_MIRROR),
};

// The five ranges join without a gap: the first covers the 32 bytes $D400-$D41F, and the mirrors
// start right behind it at $D420.
io_source_t sid_sources[] = {
    SID_SOURCE("SID", 0xd400, 0xd41f, IO_PRIO_HIGH, IO_MIRROR_NONE),
    SID_SOURCE("SID $D420-$D4FF mirrors", 0xd420, 0xd4ff, IO_PRIO_LOW, IO_MIRROR_MIRROR),
    SID_SOURCE("SID $D500-$D5FF mirrors", 0xd500, 0xd5ff, IO_PRIO_LOW, IO_MIRROR_MIRROR),
    SID_SOURCE("SID $D600-$D6FF mirrors", 0xd600, 0xd6ff, IO_PRIO_LOW, IO_MIRROR_MIRROR),
    SID_SOURCE("SID $D700-$D7FF mirrors", 0xd700, 0xd7ff, IO_PRIO_LOW, IO_MIRROR_MIRROR),
};

// Entry i belongs to entry i of the source table, so table, node array and the loop limits 4 and 5
// have to change together.
io_source_list_t *vicii_nodes[4] = {nullptr, nullptr, nullptr, nullptr};
io_source_list_t *sid_nodes[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void c64_io_sources_init(void)
{
    int hack = 0;
    // If the setting does not exist or cannot be read, hack is 0 and the standard VIC-II sources
    // are registered.
    if (!resources_exists("MemoryHack") || resources_get_int("MemoryHack", &hack) < 0) {
        hack = 0;
    }
    // The +60K and +256K expansions bring their own VIC-II sources.
    if (hack != 2 && hack != 3) {
        for (int i = 0; i < 4; ++i) {
            if (vicii_nodes[i] == nullptr) {
                vicii_nodes[i] = io_source_register(&vicii_sources[i]);
            }
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (sid_nodes[i] == nullptr) {
            sid_nodes[i] = io_source_register(&sid_sources[i]);
        }
    }
    c64_cia2_set_present(c64model_cia2_present());
}

void c64_io_vicii_sources_register(void)
{
    for (int i = 0; i < 4; ++i) {
        if (vicii_nodes[i] == nullptr) {
            vicii_nodes[i] = io_source_register(&vicii_sources[i]);
        }
    }
}

void c64_io_vicii_sources_unregister(void)
{
    for (io_source_list_t *&node : vicii_nodes) {
        // Null nodes are skipped, so a second call, or one made when init left the VIC-II sources
        // out, does nothing.
        if (node != nullptr) {
            io_source_unregister(node);
        }
        node = nullptr;
    }
}

void c64_io_sources_shutdown(void)
{
    for (io_source_list_t *&node : vicii_nodes) {
        io_source_unregister(node);
        node = nullptr;
    }
    for (io_source_list_t *&node : sid_nodes) {
        io_source_unregister(node);
        node = nullptr;
    }
    machine_sid_shutdown();
}
