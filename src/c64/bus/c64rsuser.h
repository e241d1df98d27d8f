// The RS232 interface on the user port, wired to CIA2's FLAG and SDR.
#pragma once

void c64_rsuser_init(void);
