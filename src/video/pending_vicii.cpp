// Stand-ins for the cartridge system's ultimax windows of the VIC-II, until
// the cartridge system provides them: RAM shows everywhere.
#include <cstdint>

__attribute__((weak)) uint8_t *cartridge_ultimax_phi1_ptr(uint16_t addr)
{
    (void)addr;
    return nullptr;
}

__attribute__((weak)) uint8_t *cartridge_ultimax_phi2_ptr(uint16_t addr)
{
    (void)addr;
    return nullptr;
}
