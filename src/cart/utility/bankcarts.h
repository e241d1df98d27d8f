// Utility cartridges that switch banks of more ROM than the port's 16 KiB
// window: Blackbox V8 and V9, Comal 80, Easy Calc Result, Hyper-BASIC,
// Kingsoft, Prophet64, ROSS, Structured BASIC and HES Turtle Graphics II.
// Each module keeps its own file; they share these entry points and the
// packet and snapshot helpers below.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/core/cart_entries.h"

#define BANKCART_ENTRIES(prefix)    \
    CART_CRT_MODULE_ENTRIES(prefix) \
    int prefix##_dump(void);

BANKCART_ENTRIES(blackbox8)
BANKCART_ENTRIES(blackbox9)
BANKCART_ENTRIES(easycalc)
BANKCART_ENTRIES(hyperbasic)
BANKCART_ENTRIES(kingsoft)
BANKCART_ENTRIES(prophet64)
BANKCART_ENTRIES(ross)
BANKCART_ENTRIES(stb)
BANKCART_ENTRIES(turtle2)

#undef BANKCART_ENTRIES

// Comal 80 reads the revision from the .crt's subtype and has a setting.
CART_MODULE_ENTRIES(comal80)
int comal80_crt_attach(FILE *fd, uint8_t *rawcart, int subtype);
int comal80_dump(void);
int comal80_resources_init(void);
int comal80_cmdline_options_init(void);

// The dump handler of a module's I/O sources: the module's dump.
template <int (*Dump)(void)>
int bankcart_io_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return Dump();
}

// The peek of a source that reads 0 without side effects.
uint8_t bankcart_peek_zero(uint16_t addr);

struct cart_extra_hooks_s;
extern const struct cart_extra_hooks_s hyperbasic_extra_hooks;
extern const struct cart_extra_hooks_s kingsoft_extra_hooks;
void hyperbasic_io1_store(uint16_t addr, uint8_t value);

// What a .crt packet must be: its size, the banks allowed (below
// bank_count) and the load addresses ($8000, also $A000, or any).
struct BankPacketRule {
    enum Start { AT_8000, AT_8000_OR_A000, ANY };
    uint16_t size;
    unsigned int bank_count;
    Start start;
};

// Whether a packet header was read and fits the rule; its data then goes to
// bank × size in the raw buffer, and false when that read fails.
bool bankcart_read_packet(FILE *fd, uint8_t *rawcart, const BankPacketRule &rule);

// Reads packets of the rule until the file ends (or after `most` of them,
// 0: no limit); any packet that does not fit fails. The number read, -1 on
// a bad packet; *highest gets the highest bank.
int bankcart_read_packets(FILE *fd, uint8_t *rawcart, const BankPacketRule &rule,
                          unsigned int most = 0, int *highest = nullptr);

struct snapshot_s;
struct snapshot_module_s;

// Reads a cartridge module in steps: its bytes, then ROM images whose sizes
// may depend on them. finish copies the images into the bank buffers only
// when every read went well and the caller's checks passed.
class BankModuleReader {
public:
    ~BankModuleReader();
    // false (with the snapshot error for a newer module) when the module is
    // missing or newer than major.minor.
    bool open(struct snapshot_s *s, const char *name, uint8_t major, uint8_t minor);
    // Whether the module found is older than major.minor.
    bool older(uint8_t major, uint8_t minor) const;
    bool bytes(uint8_t *dest, unsigned int count);
    // An image of `size` bytes for `dest`.
    bool image(uint8_t *dest, uint32_t size);
    // Closes the module; 0 with the images copied when ok, else -1.
    int finish(bool ok);

private:
    struct snapshot_module_s *module_ = nullptr;
    uint8_t major_ = 0;
    uint8_t minor_ = 0;
    struct Image {
        uint8_t *dest;
        std::vector<uint8_t> data;
    };
    std::vector<Image> images_;
};

// Structured BASIC's .crt rule and raw image, which HES Turtle Graphics II
// shares: 16 KiB, without a load address in front of a raw one.
extern const BankPacketRule stb_packet_rule;
int stb_load_raw(const char *filename, uint8_t *rawcart);
