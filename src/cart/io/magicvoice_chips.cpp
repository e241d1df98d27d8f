// Magic Voice chips: the TPI at $DF80-$DFFF with its port callbacks, the
// 32-bit FIFO that feeds the T6721 one bit at a time, the interrupt path
// (TPI -> cartridge NMI) and the sound chip that mixes the speech into the
// output.
#include <algorithm>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/magicvoice.h"
#include "cart/io/magicvoice_internal.h"
#include "chips/sound/t6721.h"
#include "chips/io/tpicore.h"
#include "framework/core/lib.h"
#include "monitor/monitor.h"
#include "sound/sound.h"

namespace magicvoice {

namespace {

// Connects a TPI, a bit FIFO and a T6721 to the bus, the interrupt line and the sound output.
// Register writes reach the port callbacks: port A strobes nibbles into the FIFO, from which the
// speech chip draws bits through fifo_pop, while port B commands the speech chip and changes the
// memory map. The speech chip's line callbacks pulse TPI inputs, and set_int turns the TPI's state
// into the cartridge NMI. magicvoice_setup_context must create both chips first; after
// magicvoice_shutdown the null pointers make the register and sound handlers return early.
constexpr int kId = 49;
constexpr int kFifoBits = 32;

tpi_context_t *tpi;
t6721_state_t *chip;

// A ring buffer with one bit per byte. The two positions are equal both when it is empty and when
// it is full, so fill tells these cases apart.
struct Fifo {
    uint8_t bits[kFifoBits] = {};
    int write_pos = 0, read_pos = 0, fill = 0;
    // Set when the chip raises APD; the next bit pushed then starts from an empty buffer.
    bool reset_pending = false;
    bool ready = false;  // TPI port A bit 7
};
Fifo fifo;
// The previous port A value is kept because a strobe sends the nibble written before it, see
// store_pa.
uint8_t last_pa, last_pc;
uint32_t last_dtrd;
bool nmi_requested;
std::vector<int16_t> speech;  // one sound fragment of speech samples

/* ------------------------------------------------------------------------ */
/* FIFO */

void fifo_clear(void)
{
    fifo.write_pos = fifo.read_pos = fifo.fill = 0;
}

// Four bits of a port A strobe, bit 0 first; the chip runs one step per bit.
void fifo_push(uint8_t nibble)
{
    for (int i = 0; i < 4; i++) {
        if (fifo.reset_pending) {
            fifo_clear();
            fifo.reset_pending = false;
        } else if (fifo.fill >= kFifoBits) {
            // The chip still gets its step when the buffer is full, which gives it the chance to
            // draw a bit and make room.
            fifo.ready = false;
            t6721_run_cycles(chip, 1);
            return;  // the rest of the nibble is lost
        }
        fifo.bits[fifo.write_pos] = (uint8_t)((nibble >> i) & 1);
        fifo.write_pos = (fifo.write_pos + 1) % kFifoBits;
        int before = fifo.fill++;
        // Ready means that a whole further nibble fits: with 27 bits before, 28 are now stored and
        // 4 places are free. With 28 before, only 3 are left and ready drops. This is set before
        // the chip runs, since fifo_pop may update it during that step.
        fifo.ready = before <= 27 && chip->dtrd;
        t6721_run_cycles(chip, 1);
    }
}

int fifo_pop(t6721_state_t *c, uint8_t *bit)
{
    // With nothing stored the caller gets 0 and its bit is left unwritten.
    if (fifo.fill == 0) {
        return 0;
    }
    int before = fifo.fill--;
    // The same limit seen from the other side: 29 bits before the pop leave 28, so four places are
    // free again.
    fifo.ready = before >= 1 && before <= 29 && c->dtrd;
    *bit = fifo.bits[fifo.read_pos];
    fifo.read_pos = (fifo.read_pos + 1) % kFifoBits;
    return 1;
}

/* ------------------------------------------------------------------------ */
/* T6721 lines */

void apd_changed(t6721_state_t *c)
{
    // Only the high level matters here; when APD goes low the FIFO is left as it is.
    if (c->apd) {
        fifo.reset_pending = true;
        fifo_clear();
        fifo.ready = c->dtrd != 0;
    }
}

// End of speech pulses the TPI's I2 input.
void eos_changed(t6721_state_t *c)
{
    // Writing the opposite level first guarantees an edge whatever level the input had. I2 is left
    // at the level of eos.
    tpicore_set_int(tpi, 2, !c->eos);
    tpicore_set_int(tpi, 2, (int)c->eos);
}

// Each change of the data request pulses I3.
void dtrd_changed(t6721_state_t *c)
{
    // Calls without a change must not pulse the input, or the TPI would see requests that were not
    // made.
    if (c->dtrd == last_dtrd) {
        return;
    }
    fifo.ready = fifo.fill <= 28 && c->dtrd;
    // Here the pulse runs the other way round from eos_changed, so I3 is left at the inverse of
    // dtrd.
    tpicore_set_int(tpi, 3, (int)c->dtrd);
    tpicore_set_int(tpi, 3, !c->dtrd);
    last_dtrd = c->dtrd;
}

/* ------------------------------------------------------------------------ */
/* TPI ports */

uint8_t with_inputs(uint8_t latch, uint8_t ddr, uint8_t in)
{
    // A direction bit of 1 takes the latch, 0 the input line: latch 0x35, direction 0x0f and input
    // 0xa0 give 0x05 | 0xa0 = 0xa5.
    return (uint8_t)((latch & ddr) | (in & ~ddr));
}

void store_pa(tpi_context_t *t, uint8_t value)
{
    (void)t;
    // Bit 4 is the strobe, and the data is the low nibble of the previous write: 0x05 followed by
    // 0x10 pushes 5. The level counts, not an edge, so every write with bit 4 set pushes once.
    if (value & 0x10) {
        fifo_push(last_pa & 0x0f);
    }
    last_pa = value;
}

void store_pb(tpi_context_t *t, uint8_t value)
{
    (void)t;
    // The strobe is set before t6721_store, so that the chip sees its new level together with the
    // nibble.
    chip->write_strobe = (value >> 4) & 1;
    t6721_store(chip, value & 0x0f);
    // The same low nibble that goes to the chip also selects a 4 KiB window: 3 gives 0x3000.
    inputs.window = (uint16_t)((value & 0x0f) * 0x1000);
    inputs.pb5 = (value & 0x20) != 0;
    inputs.pb6 = (value & 0x40) != 0;
    map_update(true);
}

void store_pc(tpi_context_t *, uint8_t) {}

uint8_t read_pa(tpi_context_t *t)
{
    // GAME and end of speech appear inverted in bits 5 and 6, while FIFO ready appears as it is in
    // bit 7.
    uint8_t in = (uint8_t)((inputs.behind.game ? 0 : 0x20) | (chip->eos ? 0 : 0x40)
                           | (fifo.ready ? 0x80 : 0));
    return with_inputs(t->tpi_regs[TPI_PA], t->tpi_regs[TPI_DDRA], in);
}

uint8_t read_pb(tpi_context_t *t)
{
    uint8_t in = (uint8_t)((inputs.behind.exrom ? 0 : 0x80) | t6721_read(chip));
    return with_inputs(t->tpi_regs[TPI_PB], t->tpi_regs[TPI_DDRB], in);
}

uint8_t read_pc(tpi_context_t *t)
{
    // Bits not driven as outputs repeat what the last read returned; chips_reset starts them at 0.
    last_pc = with_inputs(t->tpi_regs[TPI_PC], t->tpi_regs[TPI_DDRC], last_pc);
    return last_pc;
}

void undump(tpi_context_t *, uint8_t) {}
void reset_hook(tpi_context_t *) {}
void restore_int(unsigned int, int) {}

void set_ca(tpi_context_t *, int level)
{
    inputs.ca = level != 0;
    map_update(true);
}

void set_cb(tpi_context_t *, int level)
{
    // Stored inverted: level 0 makes cb_low true, which is also the state reset_inputs sets.
    inputs.cb_low = level == 0;
    map_update(true);
}

// The TPI's interrupt output drives the cartridge NMI.
void set_int(unsigned int, int)
{
    // The arguments are ignored and the state is worked out from the registers. In the 6525's
    // interrupt mode port C holds the latched interrupts and its direction register the mask, so
    // an interrupt counts only when it is both latched and enabled.
    bool now = (tpi->tpi_regs[TPI_PC] & tpi->tpi_regs[TPI_DDRC] & 0x0f) != 0;
    // Acting on changes only pairs each trigger with one release.
    if (now == nmi_requested) {
        return;
    }
    nmi_requested = now;
    if (now) {
        cart_trigger_nmi();
    } else {
        cart_nmi_release();
    }
}

/* ------------------------------------------------------------------------ */
/* Registers */

void mv_io_store(uint16_t addr, uint8_t value)
{
    if (tpi == nullptr) {
        return;  // after shutdown
    }
    tpicore_store(tpi, addr, value);
}

uint8_t mv_io_read(uint16_t addr)
{
    if (tpi == nullptr) {
        return 0;
    }
    uint8_t value = tpicore_read(tpi, addr);
    // Bits 2 and 3, the positions of I2 and I3, are replaced by the live chip state after the TPI
    // has handled the read. With playing set and eos clear, 0x0c becomes 0x08.
    if ((addr & 7) == TPI_AIR) {
        value = (uint8_t)((value & ~0x0c) | (chip->eos ? 0x04 : 0) | (chip->playing ? 0x08 : 0));
    }
    return value;
}

uint8_t mv_io_peek(uint16_t addr)
{
    if (tpi == nullptr) {
        return 0;
    }
    return tpicore_peek(tpi, addr);
}

int mv_io_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    if (tpi == nullptr) {
        return -1;
    }
    monitor_out("TPI\n");
    tpicore_dump(tpi);
    monitor_out("T6721:\n");
    t6721_dump(chip);
    return 0;
}

}  // namespace

// The mask 0x07 leaves eight registers, which fill the 128 bytes sixteen times over. The structure
// has external linkage because switch_on and switch_off register and remove it.
io_source_t io_device = {"Magic Voice", IO_DETACH_CART, nullptr, 0xdf80, 0xdfff, 0x07, 1,
                         mv_io_store, mv_io_read, mv_io_peek, mv_io_dump, kId, IO_PRIO_NORMAL,
                         0, IO_MIRROR_NONE};

namespace {

/* ------------------------------------------------------------------------ */
/* Sound */

int sound_init(sound_t *, int speed, int cycles_per_sec)
{
    // Without a chip there are no rates to set, but the call still succeeds.
    if (chip != nullptr) {
        t6721_set_rates(chip, speed, cycles_per_sec);
    }
    return 1;
}

int calculate_samples(sound_t **, int16_t *pbuf, int nr, int channels, int, uint64_t *)
{
    // Without a chip the buffer stays untouched and the full count is returned, so the other sound
    // passes through unchanged.
    if (chip == nullptr || nr <= 0) {
        return nr;
    }
    // The buffer only grows, so fragments of the usual size need no new allocation.
    if (speech.size() < (size_t)nr) {
        speech.resize((size_t)nr);
    }
    t6721_update_output(chip, speech.data(), nr);
    for (int i = 0; i < nr; i++) {
        for (int c = 0; c < channels; c++) {
            // The output is interleaved and the one speech sample goes to every channel: in
            // stereo, sample 2 is mixed into pbuf[4] and pbuf[5].
            int16_t &s = pbuf[i * channels + c];
            s = magicvoice_mix(s, speech[(size_t)i]);
        }
    }
    return nr;
}

int not_cycle_based(void)
{
    return 0;
}

int one_channel(void)
{
    return 1;
}

sound_chip_t sound_chip = {nullptr, sound_init, nullptr, calculate_samples, nullptr, nullptr,
                           nullptr, not_cycle_based, one_channel, 0};

}  // namespace

void chips_enabled(bool on)
{
    sound_chip.chip_enabled = on ? 1 : 0;
    // A request still pending must be released here, or the NMI line would stay held by a
    // cartridge that is off.
    if (!on && nmi_requested) {
        nmi_requested = false;
        cart_nmi_release();
    }
}

void chips_reset(void)
{
    if (tpi == nullptr) {
        return;
    }
    t6721_reset(chip);
    tpicore_reset(tpi);
    // Cleared after both chip resets, so whatever their callbacks left in the FIFO is discarded.
    fifo = Fifo();
    last_pa = last_pc = 0;
    last_dtrd = 0;
}

}  // namespace magicvoice

using namespace magicvoice;

int16_t magicvoice_mix(int16_t s, int16_t v)
{
    if (s == 0) {
        return v;
    }
    if (v == 0) {
        return s;
    }
    int a = s, b = v;
    int r;
    // Samples of opposite sign cannot overflow when added. For equal signs the product term bends
    // the sum back into range: 16384 and 16384 give 32768 - 8192 = 24576, and the negative pair
    // gives -24576.
    if ((a < 0) != (b < 0)) {
        r = a + b;
    } else if (a > 0) {
        r = a + b - a * b / 32768;
    } else {
        r = a + b + a * b / 32768;
    }
    // Two full-scale samples would reach 32768.
    return (int16_t)std::clamp(r, -32768, 32767);
}

void magicvoice_setup_context(struct machine_context_s *machine_context)
{
    (void)machine_context;
    // Each chip is created only once, so a repeated call merely resets the speech chip. The TPI
    // comes first because the speech chip's line callbacks drive its inputs.
    if (tpi == nullptr) {
        tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
        tpi->name = lib_strdup("TPI");
        tpi->clk_ptr = &maincpu_clock;
        tpi->rmw_flag = &maincpu_rmw_active;
        tpi->store_pa = store_pa;
        tpi->store_pb = store_pb;
        tpi->store_pc = store_pc;
        tpi->read_pa = read_pa;
        tpi->read_pb = read_pb;
        tpi->read_pc = read_pc;
        tpi->undump_pa = tpi->undump_pb = tpi->undump_pc = undump;
        tpi->reset_hook = reset_hook;
        tpi->set_ca = set_ca;
        tpi->set_cb = set_cb;
        tpi->set_int = set_int;
        tpi->restore_int = restore_int;
        tpicore_setup_context(tpi);
    }
    if (chip == nullptr) {
        chip = static_cast<t6721_state_t *>(lib_calloc(1, sizeof(t6721_state_t)));
        chip->read_data_bit = fifo_pop;
        chip->apd_changed = apd_changed;
        chip->eos_changed = eos_changed;
        chip->dtrd_changed = dtrd_changed;
        // Working rates until sound_init supplies those of the actual output.
        t6721_set_rates(chip, 44100, 985248);
    }
    t6721_reset(chip);
}

void magicvoice_shutdown(void)
{
    if (tpi != nullptr) {
        tpicore_shutdown(tpi);
        tpi = nullptr;
    }
    lib_free(chip);
    chip = nullptr;
}

void magicvoice_sound_chip_init(void)
{
    // Registering does not make it sound: chip_enabled starts at 0 and follows chips_enabled.
    sound_chip_register(&sound_chip);
}
