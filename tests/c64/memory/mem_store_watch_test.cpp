// The store watch of the hooks that sleep: a store into a watched range wakes
// them, whichever way it reaches RAM (the page tables, DMA, injection), and
// stores the byte as before; a store beside the
// ranges leaves them asleep; a rebuild of the tables drops the watch and
// wakes them; a page whose handler differs by configuration is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "c64/memory/c64mem_deps.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cpu_harness.h"
#include "mem_test_support.h"

using namespace cpu_test;

namespace {

// The cursor's zero-page bytes, the keyboard count and a screen line's first
// six bytes at $0428.
constexpr uint16_t LINE = 0x0428;

class StoreWatch : public CpuTest {
protected:
    void SetUp() override
    {
        CpuTest::SetUp();
        mem_test::build_memory(0);
        ASSERT_TRUE(mem_watch_cursor(LINE, 6));
        asleep();
    }
    void TearDown() override
    {
        mem_store_watch_clear();
        maincpu_hooks_set(MAINCPU_HOOK_AUTOSTART, 0);
        CpuTest::TearDown();
        mem_initialize_memory();
    }
    static void asleep(void)
    {
        maincpu_hooks_set(MAINCPU_HOOK_AUTOSTART, 1);
        maincpu_hooks_sleep(MAINCPU_HOOK_AUTOSTART);
    }
    static bool awake(void)
    {
        return (maincpu_hooks & MAINCPU_HOOK_AUTOSTART) != 0;
    }
};

struct StoreCase {
    const char *what;
    uint16_t addr;
    std::function<void(uint16_t, uint8_t)> store;
    bool wakes;
};

}  // namespace

TEST_F(StoreWatch, StoresIntoTheRangesWakeTheHooks)
{
    auto table = [](uint16_t a, uint8_t v) { mem_store(a, v); };
    const StoreCase cases[] = {
        {"screen byte, first", LINE, table, true},
        {"screen byte, last", LINE + 5, table, true},
        {"screen byte after the range", LINE + 6, table, false},
        {"screen byte before the range", LINE - 1, table, false},
        {"cursor flash switch", 0xcc, table, true},
        {"cursor column", 0xd3, table, true},
        {"line pointer, high byte", 0xd2, table, true},
        {"cursor blink count", 0xcd, table, false},
        {"keyboard count", 0xc6, table, true},
        {"DMA into the row", 0xd6, [](uint16_t a, uint8_t v) { mem_dma_store(a, v); }, true},
        {"DMA beside it", 0xd7, [](uint16_t a, uint8_t v) { mem_dma_store(a, v); }, false},
        {"injected key", 0xc6, [](uint16_t a, uint8_t v) { mem_inject_key(a, v); }, true},
        {"injected screen byte", LINE + 2, [](uint16_t a, uint8_t v) { mem_inject(a, v); }, true},
        {"without the cartridge", LINE + 3, [](uint16_t a, uint8_t v) { mem_store_without_cart(a, v); }, true},
        {"all-RAM table", LINE + 4, [](uint16_t a, uint8_t v) { mem_store_all_ram(a, v); }, true},
    };
    for (const StoreCase &c : cases) {
        asleep();
        c.store(c.addr, 0x42);
        EXPECT_EQ(awake(), c.wakes) << c.what;
        EXPECT_EQ(mem_ram[c.addr], 0x42) << c.what;
    }
}

TEST_F(StoreWatch, ARebuildOfTheTablesDropsTheWatchAndWakes)
{
    mem_initialize_memory();
    EXPECT_TRUE(awake());
    asleep();
    mem_store(0xcc, 1);
    EXPECT_FALSE(awake());
}

TEST_F(StoreWatch, APageWithHandlersByConfigurationIsRefused)
{
    // $1000 is open in the Ultimax configurations, RAM in the others.
    const mem_watch_range_t ranges[] = {{0x1000, 0x1001}};
    EXPECT_FALSE(mem_store_watch_set(ranges, 1));
    asleep();
    mem_store(0xcc, 1);
    EXPECT_FALSE(awake()) << "a refused watch watches nothing";
}
