// The user-port RS232 interface. No line is connected yet.
#include "ports/rsuser.h"

namespace {

long clock_rate = 0;
void (*start_bit)(void) = nullptr;
void (*byte_rx)(uint8_t) = nullptr;

}  // namespace

void rsuser_init(long cycles_per_sec, void (*start_bit_trigger)(void),
                 void (*byte_rx_func)(uint8_t byte))
{
    clock_rate = cycles_per_sec;
    start_bit = start_bit_trigger;
    byte_rx = byte_rx_func;
}

void rsuser_change_timing(long cycles_per_sec)
{
    clock_rate = cycles_per_sec;
}
