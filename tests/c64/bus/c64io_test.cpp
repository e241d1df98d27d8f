// I/O area dispatch: registration, read priorities and collisions, masks and
// mirrors, stores to mirror sources, peeks and unregistering.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/bus/c64_iosources.h"
#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/memory/mem.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "mem_test_support.h"

namespace {

// A device with recording handlers; up to four instances, each with its own
// handler functions (the handlers carry no context).
struct FakeDevice {
    uint8_t answer = 0;
    // Copied into io_source_valid on each read, which is how a source tells the dispatcher whether
    // its byte counts.
    bool drives_bus = true;
    int reads = 0;
    int peeks = 0;
    std::vector<std::pair<uint16_t, uint8_t>> stores;
    std::vector<uint16_t> read_addrs;
    // Registration takes the address of this member, so it has to stay in place while the device
    // is registered.
    io_source_t source{};
};

// Static storage lets a handler reach its device by the template index alone, and keeps the
// sources alive across tests.
FakeDevice devices[4];

using Store = std::pair<uint16_t, uint8_t>;

// The call is counted and its address kept even when the device does not drive the bus, so tests
// can tell a source that was passed over from one that was never asked. The address is recorded as
// the dispatcher hands it over.
template <int N>
uint8_t fake_read(uint16_t addr)
{
    FakeDevice &d = devices[N];
    d.reads++;
    d.read_addrs.push_back(addr);
    d.source.io_source_valid = d.drives_bus ? 1 : 0;
    return d.answer;
}

// Returns the inverted answer, so a value from peek can't be mistaken for one from read: answer
// 0x0f peeks as 0xf0. The read count and the valid flag stay untouched.
template <int N>
uint8_t fake_peek(uint16_t addr)
{
    devices[N].peeks++;
    return (uint8_t)(devices[N].answer ^ 0xff);
}

template <int N>
void fake_store(uint16_t addr, uint8_t value)
{
    devices[N].stores.emplace_back(addr, value);
}

// Resets slot N completely, including counters, recorded stores and the source itself. Call it
// only while that slot is unregistered, because the dispatcher would otherwise see its source
// change. Without with_peek the peek handler is null.
template <int N>
FakeDevice &make(const char *name, uint16_t start, uint16_t end, uint16_t mask, int prio,
                 bool with_peek = false)
{
    FakeDevice &d = devices[N];
    d = FakeDevice{};
    d.source.name = name;
    d.source.detach_kind = IO_DETACH_CART;
    d.source.start_address = start;
    d.source.end_address = end;
    d.source.address_mask = mask;
    d.source.io_source_valid = 1;
    d.source.store = fake_store<N>;
    d.source.read = fake_read<N>;
    d.source.peek = with_peek ? fake_peek<N> : nullptr;
    d.source.io_source_prio = prio;
    return d;
}

class IoDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        mem_test::build_memory(0);
        mem_test::select_config(7);
    }
    void TearDown() override
    {
        // The page lists outlive the fixture. A source left in them would answer in the next test.
        for (io_source_list_t *node : nodes) {
            io_source_unregister(node);
        }
    }
    void add(FakeDevice &d) { nodes.push_back(io_source_register(&d.source)); }
    void remove(FakeDevice &d)
    {
        // Looks up the node by the address of its source. It returns right after the erase, which
        // invalidates the iterator.
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if ((*it)->device == &d.source) {
                io_source_unregister(*it);
                nodes.erase(it);
                return;
            }
        }
    }
    // Nodes returned by registration, in the order of the add calls; unregistering needs the node
    // and not the source.
    std::vector<io_source_list_t *> nodes;
};

TEST_F(IoDispatchTest, UnclaimedPageReadsTheVicBusByte)
{
    EXPECT_EQ(mem_read(0xde00), vicii_read_phi1());
    EXPECT_EQ(mem_read(0xdf7f), vicii_read_phi1());
    EXPECT_EQ(mem_io_peek(0xde00), vicii_read_phi1());
    mem_store(0xde00, 0x12);  // nobody takes it, nothing breaks
}

TEST_F(IoDispatchTest, FirstRegisteredOfTwoAnsweringSourcesWins)
{
    FakeDevice &a = make<0>("first", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &b = make<1>("second", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    a.answer = 0x11;
    b.answer = 0x22;
    add(a);
    add(b);
    // With equal priority the first valid answer is kept while the walk goes on, so the second
    // device's 0x22 is fetched and dropped.
    EXPECT_EQ(mem_read(0xde05), 0x11);
    EXPECT_EQ(a.reads, 1);
    EXPECT_EQ(b.reads, 1);  // still called, for its side effects
}

// In the rows below, priority 1 marks an exclusive source, 0 an ordinary one and -1 a mirror.
// Devices are registered in index order.
struct ReadCase {
    const char *what;
    int prio[3];
    bool drives[3];
    int expected;  // index of the answering device, -1 the open bus
    int calls[3];  // read calls per device
};

// In the first row device 0 answers, but the exclusive device 1 replaces it and ends the walk, so
// the read gives 0xa1 and device 2 is not called. An exclusive source that stays silent ends
// nothing. A mirror's answer is held only until an ordinary source gives a valid one, so the walk
// has to go on behind it.
const ReadCase read_cases[] = {
    { "exclusive answer is taken at once", { 0, 1, 0 }, { true, true, true }, 1, { 1, 1, 0 } },
    { "silent source is passed over", { 0, 0, 0 }, { false, true, true }, 1, { 1, 1, 1 } },
    { "silent exclusive does not stop the walk", { 1, 0, 0 }, { false, false, true }, 2, { 1, 1, 1 } },
    { "nobody drives the bus", { 0, 1, 0 }, { false, false, false }, -1, { 1, 1, 1 } },
    { "first exclusive wins over later ones", { 1, 1, 0 }, { true, true, true }, 0, { 1, 0, 0 } },
    { "a device registered after a mirror answers", { -1, 0, -1 }, { true, true, true }, 1, { 1, 1, 1 } },
    { "the first mirror answers when nobody else does", { -1, -1, 0 }, { true, true, false }, 0, { 1, 1, 1 } },
};

TEST_F(IoDispatchTest, ReadPrioritiesAndValidity)
{
    for (const ReadCase &c : read_cases) {
        FakeDevice *d[3] = {
            &make<0>("a", 0xdf00, 0xdfff, 0xff, c.prio[0]),
            &make<1>("b", 0xdf00, 0xdfff, 0xff, c.prio[1]),
            &make<2>("c", 0xdf00, 0xdfff, 0xff, c.prio[2]),
        };
        for (int i = 0; i < 3; i++) {
            // The byte names its device: 0xa0, 0xa1 or 0xa2.
            d[i]->answer = (uint8_t)(0xa0 + i);
            d[i]->drives_bus = c.drives[i];
            add(*d[i]);
        }
        int expected = c.expected < 0 ? vicii_read_phi1() : 0xa0 + c.expected;
        EXPECT_EQ(mem_read(0xdf10), expected) << c.what;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(d[i]->reads, c.calls[i]) << c.what << ", device " << i;
        }
        // The next case resets the same three slots through make, so they have to be out of the
        // page list by then.
        for (int i = 0; i < 3; i++) {
            remove(*d[i]);
        }
    }
}

TEST_F(IoDispatchTest, SourceOutsideItsRangeIsNotAsked)
{
    FakeDevice &a = make<0>("window", 0xde80, 0xde8f, 0x0f, IO_PRIO_NORMAL);
    a.answer = 0x77;
    add(a);
    // The two addresses next to the window, one below and one above, fall through to the open bus.
    // The read count of 1 further down shows that the device was not even called for them.
    EXPECT_EQ(mem_read(0xde7f), vicii_read_phi1());
    EXPECT_EQ(mem_read(0xde90), vicii_read_phi1());
    EXPECT_EQ(mem_read(0xde8f), 0x77);
    EXPECT_EQ(a.reads, 1);
    ASSERT_EQ(a.read_addrs.size(), 1u);
    EXPECT_EQ(a.read_addrs[0], 0x0f);
}

TEST_F(IoDispatchTest, VicRegistersAndTheirMirrorsAreMasked)
{
    FakeDevice &vic = make<0>("VIC-II", 0xd000, 0xd0ff, 0x3f, IO_PRIO_HIGH);
    FakeDevice &mirror = make<1>("VIC-II $D100-$D1FF mirrors", 0xd100, 0xd1ff, 0x3f, IO_PRIO_HIGH);
    add(vic);
    add(mirror);
    mem_read(0xd03f);
    // 0xd140 & 0x3f = 0, so the mirror page starts over at register 0 after every 64 bytes.
    mem_read(0xd140);
    ASSERT_EQ(vic.read_addrs.size(), 1u);
    EXPECT_EQ(vic.read_addrs[0], 0x3f);
    ASSERT_EQ(mirror.read_addrs.size(), 1u);
    EXPECT_EQ(mirror.read_addrs[0], 0x00);
}

// The machine's own VIC-II sources: one per page, each exclusive; the monitor
// gets the chip's page as the block that has mirrors and the other three as
// its mirrors, which a plain `io` leaves out.
TEST_F(IoDispatchTest, BuiltInVicSourcesNameTheirMirrorPages)
{
    // The page list starts with a head node, so a null next means the page has no source. The loop
    // relies on this when it takes next as the only source.
    ASSERT_EQ(c64io_page_list(0xd0)->next, nullptr);
    c64_io_vicii_sources_register();
    struct Row {
        unsigned page;
        const char *name;
        int prio;
        uint32_t mirror_mode;
    };
    const Row rows[] = {
        {0xd0, "VIC-II", IO_PRIO_HIGH, IO_MIRROR_OTHER},
        {0xd1, "VIC-II $D100-$D1FF mirrors", IO_PRIO_HIGH, IO_MIRROR_MIRROR},
        {0xd2, "VIC-II $D200-$D2FF mirrors", IO_PRIO_HIGH, IO_MIRROR_MIRROR},
        {0xd3, "VIC-II $D300-$D3FF mirrors", IO_PRIO_HIGH, IO_MIRROR_MIRROR},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        io_source_list_t *node = c64io_page_list(r.page)->next;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->next, nullptr);
        EXPECT_STREQ(node->device->name, r.name);
        EXPECT_EQ(node->device->start_address, r.page << 8);
        EXPECT_EQ(node->device->end_address, (r.page << 8) | 0xff);
        EXPECT_EQ(node->device->address_mask, 0x3f);
        EXPECT_EQ(node->device->io_source_prio, r.prio);
        EXPECT_EQ(node->device->mirror_mode, r.mirror_mode);
    }
    monitor_ioreg_t *list = mem_ioreg_list_get(nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> shown;
    // The list is an array whose last entry has next = 0. That entry is handled before the loop
    // stops, so the final CIA1 entry is not lost.
    for (int i = 0;; i++) {
        if (list[i].mirror_mode != IO_MIRROR_MIRROR) {
            shown.emplace_back(list[i].name);
        }
        if (!list[i].next) {
            break;
        }
    }
    // The caller owns the list. The names were copied into strings beforehand.
    lib_free(list);
    c64_io_vicii_sources_unregister();
    EXPECT_EQ(shown, (std::vector<std::string>{"VIC-II", "CIA1"}));
}

TEST_F(IoDispatchTest, SidMirrorOnlyTakesStoresNobodyElseTakes)
{
    FakeDevice &sid = make<0>("SID", 0xd400, 0xd41f, 0x1f, IO_PRIO_HIGH);
    FakeDevice &mirror = make<1>("SID $D420-$D4FF mirrors", 0xd420, 0xd4ff, 0x1f, IO_PRIO_LOW);
    add(sid);
    add(mirror);

    mem_store(0xd41f, 0x01);
    // 0xd41f and 0xd43f both mask to register 0x1f, so only the separate store records tell which
    // source took which write.
    mem_store(0xd43f, 0x02);
    ASSERT_EQ(sid.stores.size(), 1u);
    EXPECT_EQ(sid.stores[0], Store(0x1f, 0x01));
    ASSERT_EQ(mirror.stores.size(), 1u);
    EXPECT_EQ(mirror.stores[0], Store(0x1f, 0x02));

    // An extra SID placed at $D420 takes precedence over the mirror.
    FakeDevice &stereo = make<2>("Stereo SID", 0xd420, 0xd43f, 0x1f, IO_PRIO_NORMAL);
    // Registered after the mirror and still served first: for stores the low priority decides, not
    // the order of registration.
    add(stereo);
    mem_store(0xd43f, 0x03);
    ASSERT_EQ(stereo.stores.size(), 1u);
    EXPECT_EQ(stereo.stores[0], Store(0x1f, 0x03));
    EXPECT_EQ(mirror.stores.size(), 1u);
    // Outside the extra SID the mirror still gets them.
    mem_store(0xd45f, 0x04);
    EXPECT_EQ(mirror.stores.size(), 2u);
}

TEST_F(IoDispatchTest, StoreReachesEveryOrdinarySourceOfTheAddress)
{
    FakeDevice &a = make<0>("a", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &b = make<1>("b", 0xde00, 0xde0f, 0x0f, IO_PRIO_HIGH);
    add(a);
    add(b);
    // Unlike a read, a store is not ended by an exclusive source: both devices get it, whichever
    // comes first.
    mem_store(0xde01, 0x5a);
    EXPECT_EQ(a.stores.size(), 1u);
    EXPECT_EQ(b.stores.size(), 1u);
    // One past the end of b's range, so only a takes it.
    mem_store(0xde10, 0x5b);
    EXPECT_EQ(a.stores.size(), 2u);
    EXPECT_EQ(b.stores.size(), 1u);
}

TEST_F(IoDispatchTest, PeekPrefersPeekAndFallsBackToRead)
{
    FakeDevice &a = make<0>("peeker", 0xde00, 0xde0f, 0x0f, IO_PRIO_NORMAL, true);
    FakeDevice &b = make<1>("reader", 0xde10, 0xde1f, 0x0f, IO_PRIO_NORMAL);
    a.answer = 0x0f;
    b.answer = 0x21;
    add(a);
    add(b);
    // 0x0f ^ 0xff = 0xf0 shows that the peek handler answered; the read count of 0 shows that the
    // peek had no read side effects.
    EXPECT_EQ(mem_io_peek(0xde00), 0xf0);
    EXPECT_EQ(a.peeks, 1);
    EXPECT_EQ(a.reads, 0);
    EXPECT_EQ(mem_io_peek(0xde10), 0x21);
    // This device has no peek handler, so the peek went through its read handler and counts as a
    // read.
    EXPECT_EQ(b.reads, 1);
    // A mirror registered first is passed over for a device of the address.
    FakeDevice &mirror = make<2>("mirror", 0xdf00, 0xdfff, 0x1f, IO_PRIO_LOW, true);
    FakeDevice &clock = make<3>("clock", 0xdf00, 0xdf01, 0xff, IO_PRIO_NORMAL, true);
    mirror.answer = 0x11;
    clock.answer = 0x22;
    add(mirror);
    add(clock);
    // Both sources cover 0xdf01, and the clock's inverted 0x22 gives 0xdd. At 0xdf02 only the
    // mirror is left, with 0x11 inverted to 0xee.
    EXPECT_EQ(mem_io_peek(0xdf01), 0xdd);
    EXPECT_EQ(mem_io_peek(0xdf02), 0xee);
}

TEST_F(IoDispatchTest, UnregisteredSourceNoLongerAnswers)
{
    FakeDevice &a = make<0>("a", 0xdf00, 0xdfff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &b = make<1>("b", 0xdf00, 0xdfff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &c = make<2>("c", 0xdf00, 0xdfff, 0xff, IO_PRIO_NORMAL);
    a.answer = 1;
    b.answer = 2;
    c.answer = 3;
    add(a);
    add(b);
    add(c);
    // Each removal takes the current first source, so the next read has to come from the one
    // behind it, until the page is open bus again.
    remove(a);  // from the front
    EXPECT_EQ(mem_read(0xdf00), 2);
    remove(b);
    EXPECT_EQ(mem_read(0xdf00), 3);
    EXPECT_EQ(a.reads, 0);
    remove(c);
    EXPECT_EQ(mem_read(0xdf00), vicii_read_phi1());
}

// With a at n and b at n + 1, removing b gives n + 1 back, and c gets it. Removing a, which is not
// the newest, leaves the counter alone, so d gets n + 2 and no number is in use twice.
TEST_F(IoDispatchTest, OrderCounterOnlyStepsBackForTheNewestSource)
{
    FakeDevice &a = make<0>("a", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &b = make<1>("b", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    FakeDevice &c = make<2>("c", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    add(a);
    add(b);
    EXPECT_EQ(b.source.order, a.source.order + 1);
    remove(b);
    add(c);
    EXPECT_EQ(c.source.order, a.source.order + 1);  // the newest left: number reused
    remove(a);
    FakeDevice &d = make<3>("d", 0xde00, 0xdeff, 0xff, IO_PRIO_NORMAL);
    add(d);
    EXPECT_EQ(d.source.order, c.source.order + 1);
}

TEST_F(IoDispatchTest, IoBankOfMonitorDispatchesByPage)
{
    FakeDevice &a = make<0>("a", 0xd700, 0xd7ff, 0xff, IO_PRIO_NORMAL);
    a.answer = 0x64;
    add(a);
    EXPECT_EQ(mem_io_read(0xd701), 0x64);
    mem_io_store(0xd702, 0x65);
    ASSERT_EQ(a.stores.size(), 1u);
    EXPECT_EQ(a.stores[0].first, 0x02);
    // Outside the I/O area the read gives 0xff and reaches no device.
    EXPECT_EQ(mem_io_read(0x1234), 0xff);
    mem_io_store(0xd800, 0x1a);
    // Page 0xd8 goes to colour RAM, which keeps only the low four bits: 0x1a becomes 0x0a.
    EXPECT_EQ(mem_color_ram[0], 0x0a);
}

TEST_F(IoDispatchTest, IoRegisterListInPageOrderEndingWithCia1)
{
    // The highest page is registered first, so the list below can't be in page order by accident.
    FakeDevice &df = make<0>("io2", 0xdf00, 0xdfff, 0x0f, IO_PRIO_NORMAL);
    FakeDevice &d4 = make<1>("sid", 0xd400, 0xd41f, 0x1f, IO_PRIO_HIGH);
    FakeDevice &d4m = make<2>("sid mirror", 0xd420, 0xd4ff, 0x1f, IO_PRIO_LOW);
    // Marked before registration; make leaves the mode at 0.
    d4m.source.mirror_mode = IO_MIRROR_MIRROR;
    add(df);
    add(d4);
    add(d4m);

    monitor_ioreg_t *list = mem_ioreg_list_get(nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<monitor_ioreg_t> entries;
    for (int i = 0;; i++) {
        entries.push_back(list[i]);
        if (!list[i].next) {
            break;
        }
    }
    lib_free(list);

    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[0].name, "sid");
    EXPECT_EQ(entries[0].start, 0xd400);
    EXPECT_EQ(entries[0].end, 0xd41f);
    EXPECT_STREQ(entries[1].name, "sid mirror");
    // The end comes from the mask and not from the source's own range: 0xd420 + 0x1f = 0xd43f,
    // although the source reaches up to 0xd4ff.
    EXPECT_EQ(entries[1].end, 0xd43f);  // start + mask
    EXPECT_EQ(entries[1].mirror_mode, 1);
    EXPECT_STREQ(entries[2].name, "io2");
    EXPECT_EQ(entries[2].end, 0xdf0f);
    // CIA1 is not among the sources registered here. Its entry is appended last, although 0xdc00
    // lies below the 0xdf00 of the entry before it.
    EXPECT_STREQ(entries[3].name, "CIA1");
    EXPECT_EQ(entries[3].start, 0xdc00);
    EXPECT_EQ(entries[3].end, 0xdc0f);
    ASSERT_NE(entries[3].dump, nullptr);
    EXPECT_EQ(entries[3].dump(nullptr, 0xdd00), -1);  // not a CIA1 address
}

TEST(IoDispatchDeathTest, SourceOutsideTheDispatchedPagesEndsTheProgram)
{
    // Page 0xd8 has no dispatch list, so there is nowhere to put this source.
    static io_source_t colour = { "colour", IO_DETACH_CART, nullptr, 0xd800, 0xd8ff, 0xff, 1,
                                  nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0 };
    // In this style the child process starts the test program anew and runs just this death test,
    // instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only the low eight bits, so 255 is also what exit(-1) yields.
    EXPECT_EXIT(io_source_register(&colour), ::testing::ExitedWithCode(255), "");
}

TEST(IoDispatch, CollisionSettingTakesOnly0To2)
{
    mem_test::build_memory(0);  // makes sure the settings registry is up
    // Registered only when absent, since an earlier test in the same process may already have done
    // it.
    if (!resources_exists("IOCollisionHandling")) {
        ASSERT_EQ(cartio_resources_init(), 0);
    }
    int value = -1;
    EXPECT_EQ(resources_set_int("IOCollisionHandling", 2), 0);
    EXPECT_LT(resources_set_int("IOCollisionHandling", 3), 0);
    EXPECT_LT(resources_set_int("IOCollisionHandling", -1), 0);
    // Both refused values must leave the last accepted one, 2, in place.
    ASSERT_EQ(resources_get_int("IOCollisionHandling", &value), 0);
    EXPECT_EQ(value, 2);
    // The setting is shared by the whole process, so it goes back to 0 for the tests that follow.
    EXPECT_EQ(resources_set_int("IOCollisionHandling", 0), 0);
}

TEST(IoDispatch, PageHandlersExistOnlyForDispatchedPages)
{
    for (unsigned int page = 0xd0; page <= 0xdf; page++) {
        // Pages 0xd8 to 0xdc are the gap: they have no dispatching handlers of any of the three
        // kinds.
        bool dispatched = page <= 0xd7 || page >= 0xdd;
        EXPECT_EQ(c64io_page_read_func(page) != nullptr, dispatched) << std::hex << page;
        EXPECT_EQ(c64io_page_store_func(page) != nullptr, dispatched) << std::hex << page;
        EXPECT_EQ(c64io_page_peek_func(page) != nullptr, dispatched) << std::hex << page;
    }
    // Just below the I/O area, the lookup gives null as well.
    EXPECT_EQ(c64io_page_read_func(0xcf), nullptr);
    // Neighbouring pages must not share a handler.
    EXPECT_NE(c64io_page_read_func(0xd0), c64io_page_read_func(0xd1));
}

}  // namespace
