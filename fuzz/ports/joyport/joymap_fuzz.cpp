// The joystick mapping file reader, over two registered pads (one with a
// hat, one with axes only).  A map it read is dumped and the dump read back.
#include <cstdint>

#include "fuzz_support.h"
#include "ports/joyport/joystick_host.h"

namespace {

void add_pad(const char *name, int axes, int buttons, int hats)
{
    joystick_device_t *d = joystick_device_new();
    d->name = name;
    for (int i = 0; i < axes; ++i) {
        joystick_axis_t *a = joystick_axis_new("axis");
        a->code = 0x30u + (uint32_t)i;
        joystick_device_add_axis(d, a);
    }
    for (int i = 0; i < buttons; ++i) {
        joystick_button_t *b = joystick_button_new("button");
        b->code = 0x130u + (uint32_t)i;
        joystick_device_add_button(d, b);
    }
    for (int i = 0; i < hats; ++i) {
        joystick_hat_t *h = joystick_hat_new("hat");
        h->code = 0x39u + (uint32_t)i;
        joystick_device_add_hat(d, h);
    }
    joystick_device_register(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    add_pad("Pad A", 2, 12, 2);
    add_pad("Pad B", 4, 3, 0);
    joystick_mapping_set_ready(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in = okra_fuzz::write_input(data, size, "in.ojm");
    std::string dump = okra_fuzz::scratch_dir() + "/dump.ojm";
    if (joystick_mapping_load(in.c_str()) == 0 && joystick_mapping_dump(dump.c_str()) == 0) {
        joystick_mapping_load(dump.c_str());
    }
    return 0;
}
