#include "c64/c64sid.h"

// The SID front end and the sound core are not built yet: there is no sound
// chip to register.
void machine_sid_init(void)
{
}
