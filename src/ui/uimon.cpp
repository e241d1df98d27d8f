// The monitor console. The monitor writes to the standard output stream;
// there is no console window to open.
#include "ui/uimon.h"

int uimon_init(void)
{
    return 0;
}

void uimon_shutdown(void)
{
}
