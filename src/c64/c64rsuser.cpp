#include "c64/c64rsuser.h"

// The user-port RS232 interface is not built yet; nothing to wire.
void c64_rsuser_init(void)
{
}
