// The monitor console.
#pragma once

int uimon_init(void);
void uimon_shutdown(void);
