// The WiC64 Wi-Fi modem on the user port (device 23, "Userport WiC64"): the
// machine sends command blocks on port B with PA2 high and reads reply blocks
// with PA2 low, each byte strobed by CIA2's PC2 and acknowledged on FLAG. HTTP
// and TCP go to the host's network through libcurl; Wi-Fi answers are fixed.
#pragma once

// Registers the settings, resets the modem once and registers the device
// (called by the user-port framework while the settings are set up).
int userport_wic64_resources_init(void);
int userport_wic64_cmdline_options_init(void);
void userport_wic64_resources_shutdown(void);

// One row of the modem's timezone table.
typedef struct tzones_s {
    int idx;
    const char *tz_name;
    int hour_offs;
    int min_offs;
    int dst;
} tzones_t;

// The 32 rows; `count` gets 32.
const tzones_t *userport_wic64_get_timezones(int *count);
// Timezone, default server and remote time-out back to their factory values;
// MAC and token too while "WIC64Resetuser" is set.
void userport_wic64_factory_reset(void);
