// The cartridge system. No cartridge can be attached yet: every page handler
// passes the access on to the machine's own memory.
#include "cart/cartridge.h"

#include "c64/mem.h"

// The address goes on unchanged, so it is the full 16-bit CPU address and not an offset into a ROM
// bank.
uint8_t cart_roml_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_roml_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

void cart_roml_ram_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

uint8_t cart_romh_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

uint8_t cart_romh_peek(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_romh_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

void cart_romh_ram_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

uint8_t cart_ultimax_0800_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_ultimax_0800_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

uint8_t cart_ultimax_1000_7fff_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_ultimax_1000_7fff_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

void cart_ultimax_roml_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

uint8_t cart_ultimax_a000_bfff_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_ultimax_a000_bfff_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

uint8_t cart_ultimax_c000_cfff_read(uint16_t addr)
{
    return mem_read_without_cart(addr);
}

void cart_ultimax_c000_cfff_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

void cart_ultimax_romh_store(uint16_t addr, uint8_t value)
{
    mem_store_without_cart(addr, value);
}

// Unlike the other Ultimax ranges, this one goes straight to the I/O handlers: in that mode the
// I/O area stays visible whatever the processor port selects.
uint8_t cart_ultimax_d000_dfff_read(uint16_t addr)
{
    return mem_io_read(addr);
}

void cart_ultimax_d000_dfff_store(uint16_t addr, uint8_t value)
{
    mem_io_store(addr, value);
}

// Hands back a null base with an empty range, so there is no block to access directly. All three
// results are written unconditionally, so none of the pointers may be null.
void cart_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    (void)addr;
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

uint8_t cartridge_peek_mem(uint16_t addr)
{
    // Indexes the RAM array directly, so no read handler runs and no chip register is touched:
    // $D020 gives the RAM byte beneath the I/O area.
    return mem_ram[addr];
}

void cartridge_init_config(void)
{
}

int cart_get_main_id(void)
{
    return -1;
}

int cart_is_main_slot_type(int id)
{
    (void)id;
    return 0;
}

const char *cart_config_string(uint8_t mode)
{
    static const char *const names[4] = {"8k game", "16k game", "Off", "Ultimax"};
    // Only the low two bits select the name, which keeps the index inside the table: mode 0x07
    // gives 3, "Ultimax". The string is static and must not be freed.
    return names[mode & 3];
}

int cartridge_type_enabled(int crtid)
{
    (void)crtid;
    return 0;
}

int cartridge_resources_init(void)
{
    return 0;
}

int cartridge_cmdline_options_init(void)
{
    return 0;
}

void cartridge_shutdown_resources(void)
{
}

// Allocates nothing, so cart_banks_free has nothing to release and may run without a prior call
// here.
int cart_banks_alloc(void)
{
    return 0;
}

void cart_banks_free(void)
{
}

void cartridge_setup_context(struct machine_context_s *machine_context)
{
    (void)machine_context;
}

void cartridge_init(void)
{
}

void cartridge_reset(void)
{
}

void cartridge_powerup(void)
{
}

void cartridge_shutdown(void)
{
}

void cartridge_unset_default(void)
{
}

void cartridge_detach_image(int type)
{
    (void)type;
}

void cartridge_sound_chip_init(void)
{
}

// Adds nothing to the snapshot, matching the reader below, which consumes nothing. Change both
// together, or they will disagree about the contents.
int cartridge_snapshot_write_modules(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

int cartridge_snapshot_read_modules(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

// Null means the cartridge supplies no memory for this address, so test the result before
// dereferencing it.
uint8_t *cartridge_ultimax_phi1_ptr(uint16_t addr)
{
    (void)addr;
    return nullptr;
}

uint8_t *cartridge_ultimax_phi2_ptr(uint16_t addr)
{
    (void)addr;
    return nullptr;
}
