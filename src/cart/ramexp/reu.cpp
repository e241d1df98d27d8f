// The RAM Expansion Unit (1700/1750/1764 and larger): eleven registers in
// I/O-2 program a DMA controller that moves bytes between the machine's
// memory and up to 16 MiB of its own RAM, one byte per cycle (two for a
// swap), started by the command register or by the next store to $FF00.
#include "cart/ramexp/reu.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "video/vicii/vicii.h"

namespace {

// Register stores arrive through the I/O-2 device, and a command with its execute bit set goes to
// reu_dma, which either arms the transfer or runs it. dma_start then moves the whole block in one
// call, advancing the CPU clock itself, and update_registers writes back addresses, length and
// status. The geometry derived from the size governs address wrapping, bank bits and which
// addresses have RAM behind them. Size and file name changes go through the power switch's
// restart, so geo has to be set before activate allocates ram.
constexpr int kId = -105;
constexpr uint32_t kLow19 = 0x7ffff;

// The end and fault bits sit at the same positions in the status and in the interrupt mask.
enum : uint8_t {
    ST_IRQ = 0x80, ST_END = 0x40, ST_FAULT = 0x20, ST_SIZE = 0x10,
    CMD_EXECUTE = 0x80, CMD_AUTOLOAD = 0x20, CMD_NO_FF00 = 0x10,
    IM_ENABLE = 0x80, IM_END = 0x40, IM_FAULT = 0x20,
    AC_FIX_C64 = 0x80, AC_FIX_REU = 0x40,
};

// A register store sets the live value and its shadow alike. A transfer advances only the live
// values, and autoload copies the shadows back when it ends.
struct Regs {
    uint8_t status, command;
    uint16_t c64, c64_shadow, reu, reu_shadow, length, length_shadow;
    uint8_t bank, bank_shadow, int_mask, addr_control;
};

// What the size decides.
struct Geometry {
    // The defaults equal geometry_of(512) and belong with the initial size_kib of 512; change them
    // together.
    uint32_t bytes = 512 * 1024;
    uint32_t wrap = 0x80000;
    uint32_t index_mask = 0x7ffff;
    uint8_t bank_mask = 0x07;
    uint32_t writeback_mask = 0x7ffff;
    uint8_t size_flag = ST_SIZE;
};

Regs regs;
Geometry geo;
std::vector<uint8_t> ram;  // empty while the REU is off
// The last byte on the REU's side of the bus, which reads from addresses without RAM return.
uint8_t floating_value = 0xff;
// True while dma_start runs. Register reads then give no valid answer and register stores are
// dropped, so a transfer across I/O-2 cannot alter its own registers.
bool active;
// A transfer is waiting for its trigger, a call of reu_dma with a negative mode.
bool armed;
int enabled;
int size_kib = 512;
char *filename_setting;
int image_write;
int int_num = -1;
log_t reu_log = LOG_DEFAULT;
RamImage image = {"REU", &reu_log};

uint8_t reu_io2_read(uint16_t addr);
void reu_io2_store(uint16_t addr, uint8_t value);

io_source_t device = {"RAM Expansion Module", IO_DETACH_RESOURCE, "REU", 0xdf00, 0xdfff, 0x1f, 0,
                      reu_io2_store, reu_io2_read, reu_io2_peek, nullptr, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};
export_t entry = {"RAM Expansion Module", 0, 0, nullptr, &device, kId};
CartPort port = {&entry, &device};

bool size_valid(int kib)
{
    switch (kib) {
        case 128: case 256: case 512: case 1024: case 2048: case 4096: case 8192: case 16384:
            return true;
        default:
            return false;
    }
}

// Turns a valid size into its masks. 256 KiB keeps the 512 KiB masks, so addresses 0x40000 to
// 0x7ffff stay distinct but have no RAM; 128 KiB is masked to 0x1ffff and mirrors instead.
Geometry geometry_of(int kib)
{
    Geometry g;
    g.bytes = (uint32_t)kib * 1024;
    g.wrap = kib == 128 ? 0x20000 : 0x80000;
    g.size_flag = kib == 128 ? 0 : ST_SIZE;
    if (kib <= 512) {
        g.index_mask = kib == 128 ? 0x1ffff : 0x7ffff;
        g.bank_mask = 0x07;
        g.writeback_mask = 0x7ffff;
    } else {
        // This works as a mask because the valid sizes are powers of two: 1024 KiB gives 0xfffff.
        g.index_mask = g.bytes - 1;
        g.bank_mask = 0xff;
        g.writeback_mask = g.bytes - 1;
    }
    return g;
}

void raise_irq(void)
{
    // int_num is -1 until reu_init has obtained a source, and the request is then skipped.
    if (maincpu_int_status != nullptr && int_num >= 0) {
        interrupt_set_irq(maincpu_int_status, int_num, 1, maincpu_clock);
    }
}

void release_irq(void)
{
    if (maincpu_int_status != nullptr && int_num >= 0) {
        interrupt_set_irq(maincpu_int_status, int_num, 0, maincpu_clock);
    }
}

void registers_reset(void)
{
    // Up to 512 KiB the upper five bank bits are unused and read as ones, hence 0xf8.
    uint8_t bank = size_kib <= 512 ? 0xf8 : 0x00;
    regs = {};
    // geo must already match size_kib here, since the size bit is part of the status.
    regs.status = geo.size_flag;
    regs.command = CMD_NO_FF00;
    regs.bank = regs.bank_shadow = bank;
    regs.length = regs.length_shadow = 0xffff;
    regs.int_mask = 0x1f;
    regs.addr_control = 0x3f;
}

// The power-on pattern with the REU's stripes inverted in every 256 KiB.
void clear_ram(void)
{
    ramimage_pattern(ram.data(), ram.size());
    if (ram.size() < 0x10000) {
        return;
    }
    // Each pair is a start and an exclusive end within a 256 KiB block. In the second block the
    // first stripe covers 0x42a00 to 0x453ff.
    static const uint32_t stripes[12][2] = {
        {0x02a00, 0x05400}, {0x08000, 0x0ac00}, {0x0d600, 0x10000}, {0x12a00, 0x15400},
        {0x18000, 0x1ac00}, {0x1d600, 0x20000}, {0x20000, 0x22a00}, {0x25400, 0x28000},
        {0x2ac00, 0x2d600}, {0x30000, 0x32a00}, {0x35400, 0x38000}, {0x3ac00, 0x3d600}};
    for (size_t block = 0; block < ram.size(); block += 0x40000) {
        for (const auto &s : stripes) {
            // The check against ram.size() cuts the table short for 128 KiB, where only the first
            // six stripes apply.
            for (size_t i = block + s[0]; i < block + s[1] && i < ram.size(); i++) {
                ram[i] ^= 0xff;
            }
        }
    }
}

int activate(void)
{
    // The pattern is laid down before image.activate, so it remains wherever that call writes
    // nothing.
    ram.assign(geo.bytes, 0);
    clear_ram();
    log_message(reu_log, "%uKiB unit installed.", (unsigned int)size_kib);
    int rc = image.activate(filename_setting, ram);
    if (rc < 0) {
        return -1;
    }
    // Only a result of 1 resets the registers; another non-negative result keeps their contents.
    if (rc == 1) {
        registers_reset();
    }
    return 0;
}

void deactivate(void)
{
    image.release(filename_setting, image_write, ram);
}

// Switching off leaves an armed transfer armed: only its start disarms it.
RamImageSwitch power = {&enabled, activate, deactivate, [] { return port.add(); },
                        [] { port.remove(); }};

/* ------------------------------------------------------------------------ */
/* Transfers */

// A 24-bit REU address steps in its low 19 bits only.
inline uint32_t step_reu(uint32_t a, uint32_t step)
{
    // The bits above the low 19 are kept, so 0x0fffff steps to 0x080000 and not into the next 512
    // KiB. With 128 KiB, 0x1ffff steps to 0x20000, which equals the wrap and becomes 0.
    uint32_t low = ((a & kLow19) + step) & kLow19;
    if (low == geo.wrap) {
        low = 0;
    }
    return (a & ~kLow19) | low;
}

// Stores the masked index even when it returns false. With 256 KiB, address 0x40000 gives index
// 0x40000, which equals ram.size() and so is unconnected.
inline bool connected(uint32_t a, uint32_t *index)
{
    *index = a & geo.index_mask;
    return *index < ram.size();
}

inline uint8_t read_reu(uint32_t a)
{
    uint32_t i;
    return connected(a, &i) ? ram[i] : floating_value;
}

inline void write_reu(uint32_t a, uint8_t value)
{
    uint32_t i;
    if (connected(a, &i)) {
        ram[i] = value;
    }
}

inline void tick(void)
{
    // The clock moves first, so that the video chip is caught up to the new cycle before the
    // caller goes on to access memory.
    maincpu_clock++;
    vicii_catch_up_for_read(0);
}

// Ends a transfer: bits are the status flags to add, length is the remaining count, and c64 and a
// are the next addresses. With autoload set, the last three are ignored in favour of the shadows.
void update_registers(uint8_t bits, uint32_t length, uint16_t c64, uint32_t a)
{
    regs.status |= bits;
    if (regs.command & CMD_AUTOLOAD) {
        regs.c64 = regs.c64_shadow;
        regs.reu = regs.reu_shadow;
        regs.bank = regs.bank_shadow;
        regs.length = regs.length_shadow;
    } else {
        // A fixed address keeps its register value, whatever the transfer passes in.
        if (!(regs.addr_control & AC_FIX_C64)) {
            regs.c64 = c64;
        }
        if (!(regs.addr_control & AC_FIX_REU)) {
            // Up to 512 KiB this drops the unused bank bits: 0xf81234 becomes 0x001234, so bank 0
            // is stored, which register_value shows as 0xf8.
            uint32_t wb = a & geo.writeback_mask;
            regs.reu = (uint16_t)wb;
            regs.bank = (uint8_t)(wb >> 16);
        }
        regs.length = (uint16_t)length;
    }
    // An interrupt needs the enable bit and the bit for this event together. With only one of them
    // set, the status flag is still recorded.
    if ((bits & ST_END) && (regs.int_mask & (IM_ENABLE | IM_END)) == (IM_ENABLE | IM_END)) {
        regs.status |= ST_IRQ;
        raise_irq();
    }
    if ((bits & ST_FAULT) && (regs.int_mask & (IM_ENABLE | IM_FAULT)) == (IM_ENABLE | IM_FAULT)) {
        regs.status |= ST_IRQ;
        raise_irq();
    }
}

void dma_start(void)
{
    // A length of 0 stands for 65536 bytes, which the 16-bit register cannot hold.
    uint32_t n = regs.length ? regs.length : 0x10000;
    uint16_t c64_step = (regs.addr_control & AC_FIX_C64) ? 0 : 1;
    uint32_t reu_step = (regs.addr_control & AC_FIX_REU) ? 0 : 1;
    uint32_t a = ((uint32_t)regs.bank << 16) | regs.reu;
    uint16_t c = regs.c64;
    active = true;
    switch (regs.command & 3) {
        case 0: {
            // The last byte is kept in a local, so floating_value changes only after the whole
            // transfer.
            uint8_t v = floating_value;
            for (uint32_t i = 0; i < n; i++) {
                tick();
                v = mem_dma_read(c);
                write_reu(a, v);
                a = step_reu(a, reu_step);
                c = (uint16_t)(c + c64_step);
            }
            // A completed transfer leaves the length register at 1, not 0, unless autoload
            // restores it.
            update_registers(ST_END, 1, c, a);
            floating_value = v;
            break;
        }
        case 1: {
            for (uint32_t i = 0; i < n; i++) {
                // The steps of tick are spread around the store: the byte is written after the
                // clock moves but before the video chip catches up. A plain tick in front would
                // reverse that order.
                maincpu_clock++;
                // Keeping each byte here makes addresses without RAM repeat the last one read.
                // With 256 KiB, a load running from 0x3ffff to 0x40000 stores the same byte twice.
                floating_value = read_reu(a);
                mem_dma_store(c, floating_value);
                vicii_catch_up_for_read(0);
                a = step_reu(a, reu_step);
                c = (uint16_t)(c + c64_step);
            }
            update_registers(ST_END, 1, c, a);
            uint32_t i;
            // After the loop the bus holds the byte at the next REU address, or the last byte
            // transferred if no RAM is there.
            if (connected(a, &i)) {
                floating_value = ram[i];
            }
            break;
        }
        case 2:
            for (uint32_t i = 0; i < n; i++) {
                // Both old bytes are read before either side is written, otherwise the swap would
                // lose one. The two ticks make up its two cycles per byte.
                uint8_t r = read_reu(a);
                tick();
                uint8_t v = mem_dma_read(c);
                write_reu(a, v);
                mem_dma_store(c, r);
                tick();
                a = step_reu(a, reu_step);
                c = (uint16_t)(c + c64_step);
            }
            update_registers(ST_END, 1, c, a);
            break;
        default: {
            uint32_t i = 0;
            bool differ = false;
            for (; i < n; i++) {
                tick();
                uint8_t r = read_reu(a);
                uint8_t v = mem_dma_read(c);
                // The addresses step before the comparison, so on a mismatch they already point
                // behind the differing byte.
                a = step_reu(a, reu_step);
                c = (uint16_t)(c + c64_step);
                if (r != v) {
                    differ = true;
                    break;
                }
            }
            if (!differ) {
                update_registers(ST_END, 1, c, a);
                break;
            }
            // Counts the bytes after the mismatch. With a length of 5 and the second byte
            // differing, i is 1, left is 3 and the length register ends at 3.
            uint32_t left = n - i - 1;
            // The mismatch was in the very last byte, so the block is also finished and both flags
            // are set.
            if (left == 0) {
                update_registers(ST_END | ST_FAULT, 1, c, a);
                break;
            }
            tick();
            // One byte remains after the mismatch. It is compared too, and end of block is
            // reported along with the fault only if it matches; the addresses do not step past it.
            if (left == 1) {
                bool equal = read_reu(a) == mem_dma_read(c);
                update_registers(equal ? (ST_END | ST_FAULT) : ST_FAULT, 1, c, a);
            } else {
                update_registers(ST_FAULT, left, c, a);
            }
            break;
        }
    }
    active = false;
    // Clears the execute bit and sets the no-$FF00 bit, keeping autoload and the transfer type:
    // 0xa1 becomes 0x31.
    regs.command = (uint8_t)((regs.command & 0x6f) | CMD_NO_FF00);
}

/* ------------------------------------------------------------------------ */
/* Registers */

uint8_t register_value(unsigned int index, bool peek)
{
    switch (index) {
        case 0: return regs.status;
        case 1: return regs.command;
        case 2: return (uint8_t)regs.c64;
        case 3: return (uint8_t)(regs.c64 >> 8);
        case 4: return (uint8_t)regs.reu;
        case 5: return (uint8_t)(regs.reu >> 8);
        // The bus sees the upper five bank bits as ones. A peek above 512 KiB returns the real
        // bank, which the snapshot writer relies on to save all eight bits.
        case 6: return (peek && size_kib > 512) ? regs.bank : (uint8_t)(regs.bank | 0xf8);
        case 7: return (uint8_t)regs.length;
        case 8: return (uint8_t)(regs.length >> 8);
        case 9: return regs.int_mask;
        case 10: return regs.addr_control;
        default: return 0xff;
    }
}

// The new byte goes into the shadow, and the whole shadow then replaces the live value, so the
// other half returns to what was last written. With shadow 0x1000 and live 0x1234, a low byte of
// 0x80 makes both 0x1080.
void combine(uint16_t *live, uint16_t *shadow, bool high, uint8_t value)
{
    *shadow = high ? (uint16_t)((*shadow & 0x00ff) | (value << 8))
                   : (uint16_t)((*shadow & 0xff00) | value);
    *live = *shadow;
}

// Changes register contents only, without starting a transfer or raising an interrupt, which lets
// the snapshot reader use it too. Index 0, the status, is ignored.
void store_register(unsigned int index, uint8_t value)
{
    switch (index) {
        case 1: regs.command = value; break;
        case 2: case 3: combine(&regs.c64, &regs.c64_shadow, index == 3, value); break;
        case 4: case 5: combine(&regs.reu, &regs.reu_shadow, index == 5, value); break;
        case 6:
            regs.bank = regs.bank_shadow = (uint8_t)(value & geo.bank_mask);
            break;
        case 7: case 8: combine(&regs.length, &regs.length_shadow, index == 8, value); break;
        // The unused low bits are stored as ones, so reads return them set. The address control
        // register below does the same with its low six bits.
        case 9: regs.int_mask = value | 0x1f; break;
        case 10: regs.addr_control = value | 0x3f; break;
        default: break;
    }
}

uint8_t reu_io2_read(uint16_t addr)
{
    if (active) {
        device.io_source_valid = 0;
        return 0;
    }
    device.io_source_valid = 1;
    unsigned int index = addr & 0x1f;
    uint8_t value = register_value(index, false);
    // Reading the status acknowledges it: the interrupt, end and fault flags are cleared after
    // value was taken, while the size bit survives the mask.
    if (index == 0) {
        regs.status &= 0x1f;
        release_irq();
    }
    return value;
}

void reu_io2_store(uint16_t addr, uint8_t value)
{
    unsigned int index = addr & 0x1f;
    if (active || index > 10) {
        return;
    }
    // The register is stored before the checks below, because dma_start and the interrupt tests
    // read it from regs.
    store_register(index, value);
    if (index == 9) {
        // Enabling an interrupt after its event still raises it, as long as the flag has not been
        // cleared by a status read.
        if ((regs.int_mask & (IM_ENABLE | IM_END)) == (IM_ENABLE | IM_END)
            && (regs.status & ST_END)) {
            regs.status |= ST_IRQ;
            raise_irq();
        }
        if ((regs.int_mask & (IM_ENABLE | IM_FAULT)) == (IM_ENABLE | IM_FAULT)
            && (regs.status & ST_FAULT)) {
            regs.status |= ST_IRQ;
            raise_irq();
        }
    } else if (index == 1 && (value & CMD_EXECUTE) && enabled) {
        // With the no-$FF00 bit set the transfer runs within this store; otherwise it is only
        // armed.
        reu_dma((value & CMD_NO_FF00) ? 1 : 0);
    }
}

/* ------------------------------------------------------------------------ */
/* Settings */

int set_size(int value, void *param)
{
    (void)param;
    // geometry_of reads size_kib, so it must come after change, and both happen inside the restart
    // so that ram is allocated to the new size.
    return image.set_size(&size_kib, value, size_valid(value), [](auto change) {
        power.restart([change] {
            change();
            geo = geometry_of(size_kib);
        });
    });
}

int set_filename(const char *name, void *param)
{
    (void)param;
    return ramimage_set_name(&filename_setting, name, [](auto change) { power.restart(change); });
}

const resource_int_t resources_int[] = {
    {"REU", 0, RES_SHARING_FIXED, 0, &enabled, ramimage_set_enabled, &power},
    {"REUsize", 512, RES_SHARING_LOCAL, 0, &size_kib, set_size, nullptr},
    {"REUImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"REUfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-reu", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "REU",
     (resource_value_t)1, nullptr, "Enable the RAM Expansion Unit", nullptr},
    {"+reu", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "REU",
     (resource_value_t)0, nullptr, "Disable the RAM Expansion Unit", nullptr},
    {"-reusize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "REUsize", nullptr,
     "<size in KiB>", "Size of the RAM expansion unit. (128/256/512/1024/2048/4096/8192/16384)",
     nullptr},
    {"-reuimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "REUfilename",
     nullptr, "<Name>", "Specify name of REU image", nullptr},
    {"-reuimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "REUImageWrite",
     (resource_value_t)1, nullptr, "Allow writing to REU image", nullptr},
    {"+reuimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "REUImageWrite",
     (resource_value_t)0, nullptr, "Do not write to REU image", nullptr},
    CMDLINE_LIST_END};

}  // namespace

// Mode 0 arms a transfer, a positive mode starts one at once, and a negative mode starts one only
// if armed. Returns 1 if a transfer ran and 0 otherwise.
int reu_dma(int mode)
{
    if (!enabled) {
        return 0;
    }
    if (mode == 0) {
        armed = true;
        return 0;
    }
    if (mode < 0 && !armed) {
        return 0;
    }
    // Disarmed before the start, so a call with a negative mode during the transfer finds nothing
    // waiting.
    armed = false;
    dma_start();
    return 1;
}

uint8_t reu_io2_peek(uint16_t addr)
{
    return register_value(addr & 0x1f, true);
}

int reu_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int reu_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void reu_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

void reu_init(void)
{
    if (reu_log == LOG_DEFAULT) {
        reu_log = log_open("REU");
    }
    // Without a CPU interrupt status there is no source, and -1 turns raise_irq and release_irq
    // into no-ops.
    int_num = maincpu_int_status != nullptr ? interrupt_source_new(maincpu_int_status, "REU") : -1;
}

int reu_cart_enabled(void)
{
    return enabled;
}

int reu_enable(void)
{
    return resources_set_int("REU", 1);
}

int reu_disable(void)
{
    return resources_set_int("REU", 0);
}

void reu_detach(void)
{
    resources_set_int("REU", 0);
    power.off();
}

int reu_bin_attach(const char *filename, uint8_t *rawcart)
{
    long length = cart_file_size(filename);
    // Only whole KiB count: 131072 bytes give 128, while 131073 give -1 and are refused.
    int kib = length > 0 && length % 1024 == 0 ? (int)(length / 1024) : -1;
    if (kib < 0 || !size_valid(kib) || (uint32_t)length > CRT_RAW_BUFFER_SIZE) {
        log_message(reu_log, "Unknown REU size %d.", kib < 0 ? (int)(length / 1024) : kib);
        return -1;
    }
    // Size and name are set before the REU is switched on, so that activation finds both in place.
    if (util_file_load(filename, rawcart, (size_t)length, UTIL_FILE_LOAD_RAW) < 0
        || resources_set_int("REUsize", kib) < 0
        || resources_set_string("REUfilename", filename) < 0) {
        return -1;
    }
    return resources_set_int("REU", 1);
}

void reu_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, ram.size());
}

const char *reu_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

int reu_bin_save(const char *filename)
{
    return image.save(filename, ram);
}

int reu_flush_image(void)
{
    return reu_bin_save(filename_setting);
}

void reu_reset(void)
{
    registers_reset();
}

void reu_powerup(void)
{
    // With an image configured the contents are kept. An empty ram means the REU is off and there
    // is nothing to fill.
    if ((filename_setting == nullptr || *filename_setting == '\0') && !ram.empty()) {
        clear_ram();
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "REU1764" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "REU1764";

}  // namespace

int reu_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t bytes[16];
    for (unsigned int i = 0; i < 16; i++) {
        // Peeking leaves the status flags and the interrupt line alone, which a register read
        // would clear. Entries 11 to 15 are 0xff and are not used when loading.
        bytes[i] = reu_io2_peek((uint16_t)i);
    }
    int bad = snapshot_module_write_dword(m, (uint32_t)size_kib) < 0
              || snapshot_module_write_byte_array(m, bytes, 16) < 0
              || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int reu_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint32_t kib = 0;
    uint8_t bytes[16];
    if (snapshot_module_read_dword(m, &kib) < 0 || snapshot_module_read_byte_array(m, bytes, 16) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Compared as unsigned before the cast, so a large value cannot pass as a negative int. It
    // also limits the allocation below to 16 MiB.
    if (kib > 16384 || !size_valid((int)kib)) {
        log_error(reu_log, "Size %d in snapshot not supported.", (int)kib);
        snapshot_module_close(m);
        return -1;
    }
    std::vector<uint8_t> contents(kib * 1024);
    if (snapshot_module_read_byte_array(m, contents.data(), (unsigned int)contents.size()) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // Whole and in range: now the REU takes it.
    if (resources_set_int("REUsize", (int)kib) < 0 || resources_set_int("REU", 1) < 0) {
        // A partly applied configuration is not kept: the REU is switched off when either setting
        // fails.
        resources_set_int("REU", 0);
        return -1;
    }
    // Replaces the memory only after switching on, since activate fills ram itself. The sizes
    // agree, as both come from the same KiB value.
    ram = std::move(contents);
    // Set directly, because store_register ignores the status.
    regs.status = bytes[0];
    for (unsigned int i = 1; i <= 10; i++) {
        // Going through store_register and not the I/O store keeps a saved command with its
        // execute bit set from starting a transfer. The bank is masked with the geometry of the
        // restored size.
        store_register(i, bytes[i]);
    }
    if (maincpu_int_status != nullptr && int_num >= 0) {
        // The interrupt line is rebuilt from the saved status bit, as the register stores above do
        // not touch it.
        interrupt_restore_irq(maincpu_int_status, int_num, (bytes[0] & ST_IRQ) ? 1 : 0);
    }
    return 0;
}
