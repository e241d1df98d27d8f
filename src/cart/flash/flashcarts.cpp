// Settings and options of the flash cartridges, registered together.
#include "cart/flash/flashcarts.h"

#include "cart/flash/easyflash.h"
#include "cart/flash/gmod2.h"
#include "cart/flash/gmod3.h"
#include "cart/flash/megabyter.h"
#include "cart/flash/mmcreplay.h"
#include "cart/freezer/retroreplay.h"

// Gathers the setup calls of the individual flash cartridges into three entry points, which
// register their settings, register their command line options and release what the settings hold.
int flashcarts_resources_init(void)
{
    // The chain stops at the first negative result: if gmod2 fails, the settings of gmod3,
    // retroreplay and mmcreplay are not registered, those of easyflash and megabyter already are,
    // and the caller gets -1.
    return (easyflash_resources_init() < 0 || megabyter_resources_init() < 0 || gmod2_resources_init() < 0 ||
            gmod3_resources_init() < 0 || retroreplay_resources_init() < 0 ||
            mmcreplay_resources_init() < 0) ? -1
                                                                                                       : 0;
}

int flashcarts_cmdline_options_init(void)
{
    return (easyflash_cmdline_options_init() < 0 || megabyter_cmdline_options_init() < 0 ||
            gmod2_cmdline_options_init() < 0 || gmod3_cmdline_options_init() < 0 ||
            retroreplay_cmdline_options_init() < 0 || mmcreplay_cmdline_options_init() < 0)
               ? -1
               : 0;
}

void flashcarts_resources_shutdown(void)
{
    easyflash_resources_shutdown();
    megabyter_resources_shutdown();
    gmod2_resources_shutdown();
    gmod3_resources_shutdown();
    retroreplay_resources_shutdown();
    mmcreplay_resources_shutdown();
}
