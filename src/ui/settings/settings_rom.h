// The ROM page's state that lives for the whole run.
#pragma once

// Forgets the ROM set dialogs' folder and file and the page's style (UI teardown).
void settings_rom_page_shutdown(void);
