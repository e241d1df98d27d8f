// The 29F040 family: five chip types over the shared command machine.
#include "chips/memory/flash040.h"

#include "chips/memory/flash_internal.h"

namespace {

using flashcore::geometry;

// manufacturer, device id and its address, size, sector mask and shift,
// unlock addresses and their compare mask, toggle bits, erase times-out and
// times in main CPU cycles, id-address swap, snapshot mask bytes.
const geometry types[FLASH040_TYPE_NUM] = {
    {0x01, 0xa4, 1, 0x80000, 0x70000, 16, 0x5555, 0x2aaa, 0x7fff, 0x40, 80, 2000000, 14000000,
     false, 8},
    {0x01, 0xa4, 1, 0x80000, 0x70000, 16, 0x555, 0x2aa, 0x7ff, 0x40, 50, 1000000, 8000000, false,
     8},
    {0x01, 0x20, 1, 0x20000, 0x1c000, 14, 0x5555, 0x2aaa, 0x7fff, 0x40, 80, 1000000, 1000000,
     false, 8},
    {0x01, 0x41, 1, 0x400000, 0x3f0000, 16, 0x556, 0x2a9, 0x7ff, 0x44, 50, 1000000, 64000000,
     true, 8},
    {0x01, 0x7e, 2, 0x800000, 0x7f0000, 16, 0xaaa, 0x555, 0xfff, 0x40, 50, 500000, 64000000,
     false, 16},
};

const geometry &of(const flash040_context_t *c)
{
    return types[(c->type >= 0 && c->type < FLASH040_TYPE_NUM) ? c->type : 0];
}

void flash040_alarm(uint64_t, void *data)
{
    auto *c = static_cast<flash040_context_t *>(data);
    flashcore::alarm_fired(c, of(c));
}

}  // namespace

void flash040core_init(flash040_context_t *c, alarm_context_t *alarm_context, int type,
                       uint8_t *data)
{
    flashcore::init(c, alarm_context, type, data, "Flash040Alarm", flash040_alarm);
}

void flash040core_reset(flash040_context_t *c)
{
    flashcore::reset(c);
}

void flash040core_shutdown(flash040_context_t *c)
{
    flashcore::shutdown(c);
}

void flash040core_store(flash040_context_t *c, uint32_t addr, uint8_t byte)
{
    flashcore::cpu_store(c, of(c), addr, byte);
}

uint8_t flash040core_read(flash040_context_t *c, uint32_t addr)
{
    return flashcore::read(c, of(c), addr);
}

int flash040core_snapshot_write(snapshot_t *s, flash040_context_t *c, const char *name)
{
    return flashcore::snapshot_write(s, c, of(c), name);
}

int flash040core_snapshot_read(snapshot_t *s, flash040_context_t *c, const char *name)
{
    return flashcore::snapshot_read(s, c, of(c), name);
}
