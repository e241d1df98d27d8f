// Shared by the WiC64 fuzz targets: the modem plugged in without network and
// the machine's side of the user port (PA2, port B with its PC2 strobe) with
// the main CPU clock moved on by hand.
#include "wic64_fuzz_support.h"

#include <algorithm>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "ports/userport/userport.h"
#include "ports/userport/wic64_internal.h"

namespace wic64_fuzz {

void start(void)
{
    okra_fuzz::start_machine({"+wic64DHCP", "-wic64ipaddress", "10.0.0.7", "-wic64server",
                              "http://127.0.0.1:9/", "-wic64token", "T0k3n"});
    okra_fuzz::quiet_log();
    wic64_fake_network = true;
}

void plug_in(void)
{
    resources_set_int("UserportDevice", 0);
    resources_set_int("UserportDevice", USERPORT_DEVICE_WIC64);
}

void run(uint64_t cycles)
{
    uint64_t target = maincpu_clock + cycles;
    while (maincpu_clock < target) {
        uint64_t next = alarm_context_next_pending_clk(maincpu_alarm_context);
        maincpu_clock = std::min(std::max(next, maincpu_clock + 1), target);
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
    }
}

void send(const uint8_t *data, size_t size)
{
    userport_store_pa2(1);
    for (size_t i = 0; i < size; i++) {
        userport_store_pbx(data[i], 1);
        run(8);
    }
    run(64);
}

size_t receive(size_t limit)
{
    userport_store_pa2(0);
    run(8);
    size_t n = 0;
    while (!wic64.reply.empty() && n < limit) {
        userport_read_pbx(0xff);
        userport_store_pbx(0xff, 1);
        run(4);
        n++;
    }
    return n;
}

}  // namespace wic64_fuzz
