// The FM OPL sound chip (YM3812/YM3526) of the sound cartridges.
#pragma once

// The machine's clock rate sets the chip's timer steps.
void fmopl_set_machine_parameter(long cycles_per_second);
