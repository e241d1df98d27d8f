#include "chips/fmopl.h"

// No FM OPL chip is instantiated yet (the sound cartridges bring it), so
// there are no timer steps to derive from the clock rate.
void fmopl_set_machine_parameter(long cycles_per_second)
{
    (void)cycles_per_second;
}
