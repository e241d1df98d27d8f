// The CPU history ring and the memory map: what the CPUs record while the
// machine runs, and the cpuhistory, memmapshow, memmapsave and memmapzap
// commands that show it.
#include "monitor/mon_memmap.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "c64/maincpu.h"
#include "video/screenshot.h"

uint16_t monitor_memmap_map[0x10000];
monitor_cpuhistory_ring_t monitor_cpuhistory_ring = {nullptr, 0, 0};

namespace {

std::vector<monitor_cpuhistory_entry_t> ring;
unsigned int &ring_pos = monitor_cpuhistory_ring.pos;

// The ring as the inline recorder sees it.
void publish_ring(void)
{
    monitor_cpuhistory_ring.data = ring.empty() ? nullptr : ring.data();
    monitor_cpuhistory_ring.size = static_cast<unsigned int>(ring.size());
}
int ring_lines = 10;

uint16_t (&memmap)[0x10000] = monitor_memmap_map;

const uint32_t EMPTY = MEMSPACE_INVALID;

bool wanted(const monitor_cpuhistory_entry_t &e, const int mems[5])
{
    for (int i = 0; i < 5; ++i) {
        if (mems[i] != MEMSPACE_INVALID && e.memspace == static_cast<uint32_t>(mems[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace

int monitor_cpuhistory_allocate(int lines)
{
    if (lines < 1) {
        std::fprintf(stderr, "%s(): illegal cpuhistory line count: %d\n", "monitor_cpuhistory_allocate", lines);
        return -1;
    }
    ring_lines = lines;
    size_t capacity = 5u * static_cast<size_t>(lines < 10140 ? 10140 : lines) + 1;
    if (capacity != ring.size()) {
        monitor_cpuhistory_entry_t empty{};
        empty.memspace = EMPTY;
        ring.assign(capacity, empty);
        publish_ring();
    }
    ring_pos = 0;
    return 0;
}

size_t monitor_cpuhistory_capacity(void)
{
    return ring.size();
}

void monitor_cpuhistory_set_op2(uint8_t op2)
{
    if (!ring.empty()) {
        ring[ring_pos].operand2 = op2;
    }
}

int monitor_cpuhistory_seek(int count, const int mems[5])
{
    if (ring.empty()) {
        return -1;
    }
    int limit = static_cast<int>(ring.size()) - 1;
    if (count > limit) {
        count = limit;
    }
    unsigned int pos = ring_pos;
    int found = 0;
    for (int steps = 0; steps < limit && found < count; ++steps) {
        const monitor_cpuhistory_entry_t &e = ring[pos];
        if (e.memspace == EMPTY) {
            break;
        }
        if (wanted(e, mems)) {
            ++found;
        }
        pos = pos == 0 ? static_cast<unsigned int>(ring.size()) - 1 : pos - 1;
    }
    return static_cast<int>(pos);
}

int monitor_cpuhistory_next(int pos, const int mems[5])
{
    while (pos >= 0 && static_cast<unsigned int>(pos) != ring_pos) {
        pos = (static_cast<size_t>(pos) + 1 >= ring.size()) ? 0 : pos + 1;
        if (ring[static_cast<size_t>(pos)].memspace != EMPTY && wanted(ring[static_cast<size_t>(pos)], mems)) {
            return pos;
        }
    }
    return -1;
}

const monitor_cpuhistory_entry_t *monitor_cpuhistory_entry(int pos)
{
    return &ring[static_cast<size_t>(pos)];
}

void monitor_cpuhistory_show(int count, const int mems_in[5])
{
    int mems[5];
    bool none = true;
    for (int i = 0; i < 5; ++i) {
        mems[i] = mems_in[i];
        none = none && mems[i] == MEMSPACE_INVALID;
    }
    if (none) {
        mems[0] = static_cast<int>(default_memspace);
    }
    if (count <= 0) {
        count = ring_lines;
    }
    for (int pos = monitor_cpuhistory_next(monitor_cpuhistory_seek(count, mems), mems); pos >= 0 && !mon_stop_output;
         pos = monitor_cpuhistory_next(pos, mems)) {
        const monitor_cpuhistory_entry_t &e = ring[static_cast<size_t>(pos)];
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

void monitor_memmap_shutdown(void)
{
    monitor_memmap_zap();
    ring.clear();
    ring.shrink_to_fit();
    publish_ring();
    ring_pos = 0;
}

void monitor_memmap_show(int mask, MON_ADDR start, MON_ADDR end)
{
    unsigned int s = mon_addr_is_valid(start) ? addr_location(start) : 0;
    unsigned int e = mon_addr_is_valid(end) ? addr_location(end) : 0xffff;
    if (e < s) {
        s = e;
    }
    monitor_out("addr: IO  ROM RAM\n");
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

void monitor_memmap_save(const char *filename, int format)
{
    const char *drv = format == 1 ? "PCX" : format == 2 ? "PNG" : format == 3 ? "GIF" : format == 4 ? "IFF" : "BMP";
    static uint8_t palette[256 * 3];
    for (unsigned int v = 0; v < 256; ++v) {
        palette[v * 3 + 0] = (v & 0x02) ? 128 : (v & 0x10) ? 96 : (v & 0x80) ? 31 : 0;
        palette[v * 3 + 1] = (v & 0x01) ? 128 : (v & 0x08) ? 96 : (v & 0x40) ? 31 : 0;
        palette[v * 3 + 2] = (v & 0x04) ? 128 : (v & 0x20) ? 96 : (v & 0x40) ? 31 : 0;
    }
    std::vector<uint8_t> pixels(0x10000);
    for (unsigned int a = 0; a < 0x10000; ++a) {
        unsigned int w = memmap[a];
        pixels[a] = static_cast<uint8_t>((w | ((w >> 2) & 0x40)) & 0xff);
    }
    if (screenshot_save_memmap(drv, filename, 256, 256, pixels.data(), palette) < 0) {
        monitor_out("Failed.\n");
    }
}
