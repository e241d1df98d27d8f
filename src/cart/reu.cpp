// The REU. Not emulated yet: no transfer is ever armed.
#include "cart/reu.h"

int reu_dma(int mode)
{
    (void)mode;
    return 0;
}
