// The CPU history ring and the memory map: what the CPUs record while the
// machine runs, and the cpuhistory, memmapshow, memmapsave and memmapzap
// commands that show it.
#include "monitor/mon_memmap.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "video/output/screenshot.h"

// Holds two records of what the machine did, a ring of CPU steps and a table with one word of
// access flags per address, and prints both. The ring's data pointer, mask and position sit in a
// shared struct that must be republished whenever the vector behind it changes; until the first
// allocation it points at a single scratch slot. To show history, a backward seek finds the start,
// forward steps pick the matching slots, and each one is unpacked into an entry before printing.
// The table is independent of the ring: it is read, listed, cleared or turned into a 256 by 256
// picture, and only shutdown resets both.
uint16_t monitor_memmap_map[0x10000];

namespace {

monitor_cpuhistory_slot_t scratch_slot;

}  // namespace

monitor_cpuhistory_ring_t monitor_cpuhistory_ring = {&scratch_slot, 0, 0};

namespace {

// The slots (a power of two of them) and how many of the newest count as
// the ring's capacity: the walks never go further back than that.
std::vector<monitor_cpuhistory_slot_t> ring;
size_t ring_capacity = 0;
// A reference into the shared struct, so resetting or reading the position here acts on the same
// value the recorder's view holds.
unsigned int &ring_pos = monitor_cpuhistory_ring.pos;

// The ring as the inline recorder sees it.
void publish_ring(void)
{
    // With no ring, the scratch slot and a mask of 0 turn any masked position into index 0, so the
    // pointer stays usable before allocation and after shutdown.
    monitor_cpuhistory_ring.data = ring.empty() ? &scratch_slot : ring.data();
    monitor_cpuhistory_ring.mask = ring.empty() ? 0 : static_cast<unsigned int>(ring.size() - 1);
}
int ring_lines = 10;

uint16_t (&memmap)[0x10000] = monitor_memmap_map;

// Marks a slot that has not been filled yet; it is kept in the top byte of the slot's code, where
// the memspace otherwise sits.
const uint32_t EMPTY = MEMSPACE_INVALID;

uint32_t memspace_of(const monitor_cpuhistory_slot_t &e)
{
    return e.code >> 24;
}

bool wanted(const monitor_cpuhistory_slot_t &e, const int mems[5])
{
    for (int i = 0; i < 5; ++i) {
        // Unused filter places hold MEMSPACE_INVALID and are skipped, so they cannot match a slot
        // still marked EMPTY.
        if (mems[i] != MEMSPACE_INVALID && memspace_of(e) == static_cast<uint32_t>(mems[i])) {
            return true;
        }
    }
    return false;
}

// Wraps by masking, which needs a power-of-two slot count. Stepping back from 0 adds 0xffffffff,
// and with a mask of 0xffff that lands on 65535.
unsigned int ring_step(unsigned int pos, int by)
{
    return (pos + static_cast<unsigned int>(by)) & monitor_cpuhistory_ring.mask;
}

}  // namespace

// Rebuilds the ring only when the capacity changes. A count below 1 returns -1 before anything is
// touched; otherwise the count also becomes the default number of lines to show.
int monitor_cpuhistory_allocate(int lines)
{
    if (lines < 1) {
        std::fprintf(stderr, "%s(): illegal cpuhistory line count: %d\n", "monitor_cpuhistory_allocate", lines);
        return -1;
    }
    ring_lines = lines;
    // Counts under 10140 are raised to it: 10 lines give 5 * 10140 + 1 = 50701, rounded up to
    // 65536 slots, while 20000 lines give 100001 and 131072 slots.
    size_t capacity = 5u * static_cast<size_t>(lines < 10140 ? 10140 : lines) + 1;
    if (capacity != ring_capacity) {
        size_t slots = 1;
        while (slots < capacity) {
            slots <<= 1;
        }
        monitor_cpuhistory_slot_t empty{};
        empty.code = EMPTY << 24;
        ring.assign(slots, empty);
        ring_capacity = capacity;
        // Assigning can move the vector's storage and change its size, so the shared pointer and
        // mask must be refreshed here.
        publish_ring();
    }
    ring_pos = 0;
    return 0;
}

size_t monitor_cpuhistory_capacity(void)
{
    return ring_capacity;
}

// Walks back from the newest slot until count matches are found, an empty slot turns up or the
// capacity is used up. It returns the position just before the oldest match, ready for
// monitor_cpuhistory_next: with the newest at 7, all slots matching and a count of 2, it returns
// 5, and the next calls give 6 and 7. Without a ring it returns -1.
int monitor_cpuhistory_seek(int count, const int mems[5])
{
    if (ring.empty()) {
        return -1;
    }
    // One less than the capacity keeps the walk from coming full circle. Even when capacity and
    // slot count are both 65536, 65535 steps back end one slot after the newest, not on it, where
    // the forward walk would stop at once.
    int limit = static_cast<int>(ring_capacity) - 1;
    if (count > limit) {
        count = limit;
    }
    unsigned int pos = ring_pos;
    int found = 0;
    for (int steps = 0; steps < limit && found < count; ++steps) {
        const monitor_cpuhistory_slot_t &e = ring[pos];
        if (memspace_of(e) == EMPTY) {
            break;
        }
        if (wanted(e, mems)) {
            ++found;
        }
        pos = ring_step(pos, -1);
    }
    return static_cast<int>(pos);
}

// Steps forward before testing, so pos itself is not returned again. The newest slot is the last
// one examined; a negative pos, as seek gives without a ring, passes straight through as -1.
int monitor_cpuhistory_next(int pos, const int mems[5])
{
    while (pos >= 0 && static_cast<unsigned int>(pos) != ring_pos) {
        pos = static_cast<int>(ring_step(static_cast<unsigned int>(pos), 1));
        const monitor_cpuhistory_slot_t &e = ring[static_cast<size_t>(pos)];
        if (memspace_of(e) != EMPTY && wanted(e, mems)) {
            return pos;
        }
    }
    return -1;
}

// Unpacks a slot into one static entry, so the result holds only until the next call. The position
// must be a valid index into an allocated ring.
const monitor_cpuhistory_entry_t *monitor_cpuhistory_entry(int pos)
{
    static monitor_cpuhistory_entry_t shown;
    const monitor_cpuhistory_slot_t &e = ring[static_cast<size_t>(pos)];
    shown.clock = e.clock;
    shown.address = e.address;
    // N comes from bit 7 of n, and Z is set when z is zero, so both are merged into p here: p 0x24
    // with n and z both 0x80 gives 0xa4.
    shown.status = static_cast<uint16_t>(e.p | (e.n & 0x80) | (e.z ? 0 : 0x02));
    // The code word holds the opcode in its low byte, then the two operands, then the memspace:
    // opcode ad with operands 34 12 is stored as 0x1234ad below the memspace byte.
    shown.opcode = static_cast<uint8_t>(e.code);
    shown.operand1 = static_cast<uint8_t>(e.code >> 8);
    shown.operand2 = static_cast<uint8_t>(e.code >> 16);
    shown.a = e.a;
    shown.x = e.x;
    shown.y = e.y;
    shown.sp = e.sp;
    shown.memspace = memspace_of(e);
    return &shown;
}

void monitor_cpuhistory_show(int count, const int mems_in[5])
{
    int mems[5];
    bool none = true;
    for (int i = 0; i < 5; ++i) {
        mems[i] = mems_in[i];
        none = none && mems[i] == MEMSPACE_INVALID;
    }
    // With no memspace chosen the filter would match nothing, so the default memspace takes the
    // first place.
    if (none) {
        mems[0] = static_cast<int>(default_memspace);
    }
    if (count <= 0) {
        count = ring_lines;
    }
    for (int pos = monitor_cpuhistory_next(monitor_cpuhistory_seek(count, mems), mems); pos >= 0 && !mon_stop_output;
         pos = monitor_cpuhistory_next(pos, mems)) {
        const monitor_cpuhistory_entry_t &e = *monitor_cpuhistory_entry(pos);
        int mem = static_cast<int>(e.memspace);
        uint8_t bytes[5] = {e.opcode, e.operand1, e.operand2, 0, 0};
        // A drive recorded without a monitor interface reads as the 6502 it runs.
        monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[mem] ? monitor_cpu_for_memspace[mem]
                                                                : monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
        const char *text = monitor_disassemble_instruction(mem, e.address, bytes, nullptr, cpu);
        unsigned int p = e.status;
        monitor_out(".%s:%04x  %-26s A:%02x X:%02x Y:%02x SP:%02x %c%c-%c%c%c%c%c %12lu\n", mon_memspace_string[mem],
                    e.address, text, e.a, e.x, e.y, e.sp, (p & 0x80) ? 'N' : '.', (p & 0x40) ? 'V' : '.',
                    (p & 0x10) ? 'B' : '.', (p & 0x08) ? 'D' : '.', (p & 0x04) ? 'I' : '.', (p & 0x02) ? 'Z' : '.',
                    (p & 0x01) ? 'C' : '.', static_cast<unsigned long>(e.clock));
    }
}

/* ------------------------------------------------------------ memory map */

uint16_t monitor_memmap_get(uint16_t addr)
{
    return memmap[addr];
}

void monitor_memmap_zap(void)
{
    std::memset(memmap, 0, sizeof memmap);
}

void monitor_memmap_init(void)
{
    monitor_memmap_zap();
}

// Publishing after the vector is released matters: the shared pointer would otherwise still refer
// to freed slots.
void monitor_memmap_shutdown(void)
{
    monitor_memmap_zap();
    ring.clear();
    ring.shrink_to_fit();
    ring_capacity = 0;
    publish_ring();
    ring_pos = 0;
}

void monitor_memmap_show(int mask, MON_ADDR start, MON_ADDR end)
{
    unsigned int s = mon_addr_is_valid(start) ? addr_location(start) : 0;
    unsigned int e = mon_addr_is_valid(end) ? addr_location(end) : 0xffff;
    // An end below the start reduces the listing to the end address alone.
    if (e < s) {
        s = e;
    }
    monitor_out("addr: IO  ROM RAM\n");
    // The counter is wider than 16 bits so that it can pass 0xffff and end the loop; a uint16_t
    // would wrap to 0 and never finish.
    for (unsigned int a = s; a <= e && !mon_stop_output; ++a) {
        unsigned int w = memmap[a];
        if (!(w & static_cast<unsigned int>(mask))) {
            continue;
        }
        monitor_out("%04x: %c%c%c %c%c%c %c%c%c%s%s%s\n", a, (w & MEMMAP_I_O_R) ? 'r' : '-',
                    (w & MEMMAP_I_O_W) ? 'w' : '-', (w & MEMMAP_I_O_X) ? 'x' : '-', (w & MEMMAP_ROM_R) ? 'r' : '-',
                    (w & MEMMAP_ROM_W) ? 'w' : '-', (w & MEMMAP_ROM_X) ? 'x' : '-', (w & MEMMAP_RAM_R) ? 'r' : '-',
                    (w & MEMMAP_RAM_W) ? 'w' : '-', (w & MEMMAP_RAM_X) ? 'x' : '-',
                    ((w & MEMMAP_RAM_R) && !(w & MEMMAP_NOT_DUMMY)) ? " (dummy)" : "",
                    (w & MEMMAP_UNINIT_READ) ? " (uninitialized read)" : "",
                    (w & MEMMAP_UNINIT_EXEC) ? " (uninitialized exec)" : "");
    }
}

// Writes one pixel per address, using the low flag byte as palette index. Formats 1 to 4 pick PCX,
// PNG, GIF and IFF, and other values fall back to BMP.
void monitor_memmap_save(const char *filename, int format)
{
    const char *drv = format == 1 ? "PCX" : format == 2 ? "PNG" : format == 3 ? "GIF" : format == 4 ? "IFF" : "BMP";
    static uint8_t palette[256 * 3];
    for (unsigned int v = 0; v < 256; ++v) {
        // Within each colour component the first set bit wins: index 0x03 gives 128, 128, 0, and
        // 0xc0 gives 31, 31, 31.
        palette[v * 3 + 0] = (v & 0x02) ? 128 : (v & 0x10) ? 96 : (v & 0x80) ? 31 : 0;
        palette[v * 3 + 1] = (v & 0x01) ? 128 : (v & 0x08) ? 96 : (v & 0x40) ? 31 : 0;
        palette[v * 3 + 2] = (v & 0x04) ? 128 : (v & 0x20) ? 96 : (v & 0x40) ? 31 : 0;
    }
    std::vector<uint8_t> pixels(0x10000);
    for (unsigned int a = 0; a < 0x10000; ++a) {
        unsigned int w = memmap[a];
        // Flag 0x100 does not fit an 8-bit index, so it is shifted down by two and shares 0x40:
        // 0x100 becomes 0x40.
        pixels[a] = static_cast<uint8_t>((w | ((w >> 2) & 0x40)) & 0xff);
    }
    if (screenshot_save_memmap(drv, filename, 256, 256, pixels.data(), palette) < 0) {
        monitor_out("Failed.\n");
    }
}
