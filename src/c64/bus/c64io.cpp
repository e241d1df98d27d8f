/*
 * c64io.cpp - I/O area dispatch: per-page lists of io_source_t claims in
 * $D000-$D7FF and $DD00-$DFFF, walked on every access.
 */

#include <cstdint>

#include "c64/bus/c64io.h"
#include "c64/bus/c64io_list.h"
#include "c64/memory/mem.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

/* Lists of pages $D0-$D7 (0-7), $DD (8), $DE (9) and $DF (10), each headed
   by a sentinel node. */
#define IO_PAGE_LISTS 11
// Routes CPU accesses in the I/O area to the devices that claim the address. Each dispatched page
// has its own list, filled by io_source_register and emptied by io_source_unregister. The memory
// tables get one handler per page, while c64io_read, c64io_peek and c64io_store look the page up
// from the address; both ways end in the same dispatch functions. Those pick the answer by
// priority and fall back to the VIC-II's phi1 bus value when no device supplies one.
static io_source_list_t io_lists[IO_PAGE_LISTS];

static int order_counter;

static int io_collision_handling;

/* List index of a page, or -1 when the page is not dispatched here. */
static int page_list_index(unsigned int page)
{
    // $D3 gives 3 and $DE gives 9. Pages $D8 to $DC lie between the two ranges and give -1.
    if (page >= 0xd0 && page <= 0xd7) {
        return (int)(page - 0xd0);
    }
    if (page >= 0xdd && page <= 0xdf) {
        return (int)(page - 0xdd + 8);
    }
    return -1;
}

io_source_list_t *io_source_register(io_source_t *device)
{
    // The device is listed only under the page of its start address, so addresses past that page
    // never reach it, whatever its end address says.
    unsigned int page = device->start_address >> 8;
    int index = page_list_index(page);
    if (index < 0) {
        log_error(LOG_DEFAULT, "io_source_register internal error: I/O range 0x%04x does not exist",
                  page << 8);
        archdep_okra_exit(-1);
        return nullptr;
    }

    io_source_list_t *node = device_list_append(&io_lists[index], device);

    // Numbers run across all pages, so they give the order of registration even between devices on
    // different pages.
    device->order = order_counter++;
    return node;
}

void io_source_unregister(io_source_list_t *node)
{
    if (node == nullptr) {
        return;
    }
    device_list_unlink(node);
    // Takes the number back only if this device had the latest one. With orders 0, 1 and 2 and the
    // counter at 3, removing 2 sets it to 2, while removing 1 leaves it at 3. The node is still
    // read here, so it is freed last.
    if (order_counter != 0 && order_counter == node->device->order + 1) {
        order_counter = node->device->order;
    }
    lib_free(node);
}

void io_source_shutdown(void)
{
    for (io_source_list_t &head : io_lists) {
        // Starts from the head each time, because the node just removed is freed and can't be
        // followed.
        while (head.next != nullptr) {
            io_source_unregister(head.next);
        }
    }
}

io_source_list_t *c64io_page_list(unsigned int page)
{
    int index = page_list_index(page);
    return index < 0 ? nullptr : &io_lists[index];
}

static bool claims(const io_source_t *device, uint16_t addr)
{
    // Both ends are inclusive.
    return addr >= device->start_address && addr <= device->end_address;
}

/* The devices of a page with more than one claim: every claiming device is
   read (a read may have side effects), and the answer goes by priority. */
static __attribute__((noinline)) uint8_t dispatch_read_shared(const io_source_list_t *head,
                                                              uint16_t addr)
{
    bool answered = false;
    uint8_t answer = 0;
    /* A mirror answers only when no other device of the page does, whatever
       the order in which they were registered. */
    bool mirror_answered = false;
    uint8_t mirror_answer = 0;
    for (const io_source_list_t *node = head->next; node != nullptr; node = node->next) {
        io_source_t *device = node->device;
        if (device->read == nullptr || !claims(device, addr)) {
            continue;
        }
        // The handler gets a masked offset, not the full address. Validity is tested after the
        // call, so that it reflects this read and not an earlier one.
        uint8_t value = device->read((uint16_t)(addr & device->address_mask));
        if (!device->io_source_valid) {
            continue;
        }
        if (device->io_source_prio == IO_PRIO_HIGH) {
            // A high-priority answer ends the walk: devices earlier in the list have been read by
            // now, later ones are not.
            return value;
        }
        if (device->io_source_prio == IO_PRIO_LOW) {
            // The first valid mirror is kept but doesn't end the walk. If it gives 0x11 and a
            // later normal device gives 0x22, the read returns 0x22.
            if (!mirror_answered) {
                mirror_answered = true;
                mirror_answer = value;
            }
        } else if (!answered) {
            answered = true;
            answer = value;
        }
    }
    if (answered) {
        return answer;
    }
    // Also the result for an empty list, since the loop then never runs.
    return mirror_answered ? mirror_answer : vicii_read_phi1();
}

/* A page that one device holds alone (CIA2 at $DD00 in most set-ups) answers
   without the walk: its value when it claims the address and says it is
   valid, else the bus. */
static uint8_t dispatch_read(const io_source_list_t *head, uint16_t addr)
{
    // The VIC-II must reach the current cycle before a device handler or the phi1 fallback looks
    // at its state.
    vicii_catch_up_for_read(0);

    const io_source_list_t *node = head->next;
    // Empty pages take the shared path too, which returns the bus value for them.
    if (node == nullptr || node->next != nullptr) {
        return dispatch_read_shared(head, addr);
    }
    io_source_t *device = node->device;
    if (device->read == nullptr || !claims(device, addr)) {
        return vicii_read_phi1();
    }
    uint8_t value = device->read((uint16_t)(addr & device->address_mask));
    return device->io_source_valid ? value : vicii_read_phi1();
}

static uint8_t peek_device(io_source_t *device, uint16_t addr)
{
    uint16_t offset = (uint16_t)(addr & device->address_mask);
    // A device without a peek handler is read instead, so any side effects of its read happen here
    // as well.
    return device->peek != nullptr ? device->peek(offset) : device->read(offset);
}

static uint8_t dispatch_peek(const io_source_list_t *head, uint16_t addr)
{
    io_source_t *mirror = nullptr;
    for (const io_source_list_t *node = head->next; node != nullptr; node = node->next) {
        io_source_t *device = node->device;
        if (!claims(device, addr) || (device->peek == nullptr && device->read == nullptr)) {
            continue;
        }
        // The first claiming device that isn't a mirror answers, and io_source_valid is not
        // consulted. Unlike a read, this calls just one device.
        if (device->io_source_prio != IO_PRIO_LOW) {
            return peek_device(device, addr);
        }
        if (mirror == nullptr) {
            mirror = device;
        }
    }
    return mirror != nullptr ? peek_device(mirror, addr) : vicii_read_phi1();
}

static void dispatch_store(const io_source_list_t *head, uint16_t addr, uint8_t value)
{
    // Comes before any handler runs, so that the cycles up to the write are handled with the old
    // register values.
    vicii_catch_up_for_store();

    io_source_t *mirror = nullptr;
    int stored = 0;
    for (const io_source_list_t *node = head->next; node != nullptr; node = node->next) {
        io_source_t *device = node->device;
        if (device->store == nullptr || !claims(device, addr)) {
            continue;
        }
        if (device->io_source_prio == IO_PRIO_LOW) {
            mirror = device;
            continue;
        }
        // Unlike a read, a write goes to every claiming device that isn't a mirror, and high
        // priority doesn't stop it.
        device->store((uint16_t)(addr & device->address_mask), value);
        stored++;
    }
    // A mirror gets the write only when no other device took it, whatever their order in the list.
    if (stored == 0 && mirror != nullptr) {
        mirror->store((uint16_t)(addr & mirror->address_mask), value);
    }
}

/* One read, peek and store handler per dispatched page, for the tables. */
template <int N>
static uint8_t page_read(uint16_t addr)
{
    // The table entries receive only an address, so the list is fixed by the template argument and
    // no page lookup is needed on each access.
    return dispatch_read(&io_lists[N], addr);
}

template <int N>
static uint8_t page_peek(uint16_t addr)
{
    return dispatch_peek(&io_lists[N], addr);
}

template <int N>
static void page_store(uint16_t addr, uint8_t value)
{
    dispatch_store(&io_lists[N], addr, value);
}

// Expands the numbers into three arrays whose positions match page_list_index. A new page needs
// its index there, a larger IO_PAGE_LISTS and another number in io_handlers.
template <int... N>
struct page_handlers {
    static constexpr mem_read_func_t read[] = { page_read<N>... };
    static constexpr mem_read_func_t peek[] = { page_peek<N>... };
    static constexpr mem_store_func_t store[] = { page_store<N>... };
};

using io_handlers = page_handlers<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10>;

mem_read_func_t c64io_page_read_func(unsigned int page)
{
    // Returns nullptr for a page not dispatched here, so the caller has to supply its own handler
    // for it.
    int index = page_list_index(page);
    return index < 0 ? nullptr : io_handlers::read[index];
}

mem_read_func_t c64io_page_peek_func(unsigned int page)
{
    int index = page_list_index(page);
    return index < 0 ? nullptr : io_handlers::peek[index];
}

mem_store_func_t c64io_page_store_func(unsigned int page)
{
    int index = page_list_index(page);
    return index < 0 ? nullptr : io_handlers::store[index];
}

uint8_t c64io_read(uint16_t addr)
{
    int index = page_list_index(addr >> 8);
    return index < 0 ? vicii_read_phi1() : dispatch_read(&io_lists[index], addr);
}

uint8_t c64io_peek(uint16_t addr)
{
    int index = page_list_index(addr >> 8);
    return index < 0 ? vicii_read_phi1() : dispatch_peek(&io_lists[index], addr);
}

void c64io_store(uint16_t addr, uint8_t value)
{
    int index = page_list_index(addr >> 8);
    // Writes to a page without a list are dropped.
    if (index >= 0) {
        dispatch_store(&io_lists[index], addr, value);
    }
}

void io_source_ioreg_add_list(struct monitor_ioreg_s **mem_ioreg_list)
{
    for (const io_source_list_t &head : io_lists) {
        for (const io_source_list_t *node = head.next; node != nullptr; node = node->next) {
            const io_source_t *device = node->device;
            // Lists one copy of the registers instead of all the repeats: CIA2 at $DD00 with mask
            // 0x0f ends at $DD0F. A mask wider than the claimed range is cut at end_address, and
            // the sum is kept in an unsigned int so that it can't wrap at 16 bits.
            unsigned int last = (unsigned int)device->start_address + device->address_mask;
            if (last > device->end_address) {
                last = device->end_address;
            }
            monitor_ioreg_list_add(mem_ioreg_list, device->name, device->start_address,
                                   (uint16_t)last, device->dump, nullptr,
                                   (int)device->mirror_mode);
        }
    }
}

/* ------------------------------------------------------------------------ */
/* Settings and options */

static int set_io_collision_handling(int value, void *param)
{
    (void)param;
    // A refused value leaves the setting unchanged.
    if (value < 0 || value > 2) {
        return -1;
    }
    io_collision_handling = value;
    return 0;
}

static const resource_int_t resources_int[] = {
    { "IOCollisionHandling", 0, RES_SHARING_FIXED, 0, &io_collision_handling,
      set_io_collision_handling, nullptr },
    RESOURCE_INT_LIST_END
};

int cartio_resources_init(void)
{
    return resources_register_int(resources_int);
}

static const cmdline_option_t cmdline_options[] = {
    { "-iocollision", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
      "IOCollisionHandling", nullptr, "<method>",
      "Select the way the I/O collisions should be handled, (0: error message and detach all "
      "involved carts, 1: error message and detach last attached involved carts, 2: warning in "
      "log and 'AND' the valid return values",
      nullptr },
    CMDLINE_LIST_END
};

int cartio_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}
