// The user-port RS232 interface of the 64: the start bit of an incoming byte
// pulls CIA2's FLAG line, and the received byte is shifted into CIA2's serial
// data register.
#include "c64/bus/c64rsuser.h"

#include <cstdint>

#include "c64/bus/c64cia.h"
#include "chips/io/cia.h"
#include "framework/machine/machine.h"
#include "ports/rs232/rsuser.h"

namespace {

void start_bit_trigger(void)
{
    if (cia2 != nullptr) {
        ciacore_set_flag(cia2);
    }
}

void byte_rx_func(uint8_t byte)
{
    if (cia2 != nullptr) {
        ciacore_set_sdr(cia2, byte);
    }
}

}  // namespace

void c64_rsuser_init(void)
{
    rsuser_init((long)machine_get_cycles_per_second(), start_bit_trigger, byte_rx_func);
}

// Test entry point: the two handlers handed to the RS232 interface.
void c64_rsuser_test_handlers(void (**start_bit)(void), void (**byte_rx)(uint8_t))
{
    *start_bit = start_bit_trigger;
    *byte_rx = byte_rx_func;
}
