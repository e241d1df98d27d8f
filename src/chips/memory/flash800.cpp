// The 1 MiB flash chip in byte mode: the shared command machine at fixed
// constants (16 sectors of 64 KiB, unlock by the low 12 address bits).
#include "chips/memory/flash040.h"

#include "chips/memory/flash_internal.h"

namespace {

// Ties the shared flashcore templates to one chip record and one context type. The functions below
// pass on the caller's context, which holds all changing state, while this record stays constant.
// Init has to come first, because it registers the alarm that carries an erase through to its end.
const flashcore::geometry chip = {0xc2, 0x58, 1, 0x100000, 0xf0000, 16, 0xaaa, 0x555, 0xfff,
                                  0x40, 40, 700000, 8000000, false, 8};

// The data pointer is the context that init() handed to alarm_new(), hence the cast back.
void flash800_alarm(uint64_t, void *data)
{
    flashcore::alarm_fired(static_cast<flash800_context_t *>(data), chip);
}

}  // namespace

void flash800core_init(flash800_context_t *c, alarm_context_t *alarm_context, int type,
                       uint8_t *data)
{
    flashcore::init(c, alarm_context, type, data, "Flash800Alarm", flash800_alarm);
}

void flash800core_reset(flash800_context_t *c)
{
    flashcore::reset(c);
}

void flash800core_shutdown(flash800_context_t *c)
{
    flashcore::shutdown(c);
}

void flash800core_store(flash800_context_t *c, uint32_t addr, uint8_t byte)
{
    flashcore::cpu_store(c, chip, addr, byte);
}

uint8_t flash800core_read(flash800_context_t *c, uint32_t addr)
{
    return flashcore::read(c, chip, addr);
}

int flash800core_snapshot_write(snapshot_t *s, flash800_context_t *c, const char *name)
{
    return flashcore::snapshot_write(s, c, chip, name);
}

int flash800core_snapshot_read(snapshot_t *s, flash800_context_t *c, const char *name)
{
    return flashcore::snapshot_read(s, c, chip, name);
}
