// The control-port samplers: the top two (device 18) or four (19) bits of
// the host sampler's current sample on lines 0-1 or 0-3, active low.
#include "ports/joyport/joyport.h"
#include "sound/sampler.h"

namespace {

struct sampler_row_t {
    int id;
    const char *name;
    const char *owner;
    int shift;
    uint8_t mask;
};
const sampler_row_t rows[] = {
    {18, "Sampler (2bit)", "2bit control port sampler", 6, 0x03},
    {19, "Sampler (4bit)", "4bit control port sampler", 4, 0x0f},
};

// The enabled device, -1 for none, and whether it holds the sampler input:
// a start refused because another device (a user-port sampler, a sampler
// cartridge) holds it leaves that device's hold alone at the release.
int enabled_id = -1;
bool holds_sampler = false;

const sampler_row_t *row_of(int id)
{
    for (const sampler_row_t &r : rows) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

int enable_common(int id, int own_id)
{
    bool on = id != 0;
    if (on == (enabled_id == own_id)) {
        return 0;
    }
    if (on) {
        holds_sampler = sampler_start(SAMPLER_OPEN_MONO, row_of(own_id)->owner) == 0;
        enabled_id = own_id;
    } else {
        if (holds_sampler) {
            sampler_stop();
            holds_sampler = false;
        }
        enabled_id = -1;
    }
    return 0;
}

int enable_2bit(int port, int id)
{
    (void)port;
    return enable_common(id, 18);
}

int enable_4bit(int port, int id)
{
    (void)port;
    return enable_common(id, 19);
}

uint8_t read_common(int port, int own_id)
{
    if (enabled_id != own_id) {
        return 0xff;
    }
    const sampler_row_t *r = row_of(own_id);
    uint8_t v = (uint8_t)((sampler_get_sample(SAMPLER_CHANNEL_DEFAULT) >> r->shift) & r->mask);
    joyport_display_joyport(port, own_id, v);
    return (uint8_t)(v ^ 0xff);
}

uint8_t read_2bit(int port)
{
    return read_common(port, 18);
}

uint8_t read_4bit(int port)
{
    return read_common(port, 19);
}

}  // namespace

int joyport_sampler_resources_init(void)
{
    for (const sampler_row_t &r : rows) {
        joyport_device_t dev{};
        dev.name = r.name;
        dev.resource_id = JOYPORT_RES_ID_SAMPLER;
        dev.pot_optional = 1;
        dev.needs_native_feature = 1;
        dev.device_type = JOYPORT_DEVICE_SAMPLER;
        dev.enable = r.id == 18 ? enable_2bit : enable_4bit;
        dev.read_digital = r.id == 18 ? read_2bit : read_4bit;
        if (joyport_device_register(r.id, &dev) < 0) {
            return -1;
        }
    }
    return 0;
}
