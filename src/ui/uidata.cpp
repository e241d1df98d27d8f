// UI data. Without a toolkit window there is nothing to load.
#include "ui/uidata.h"

int uidata_init(void)
{
    return 0;
}

void uidata_shutdown(void)
{
}
