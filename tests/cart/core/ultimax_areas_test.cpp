// The areas an Ultimax cartridge leaves unmapped, by main id: the machine's
// own map, or the open bus (reads), nothing (stores) and the I/O area
// ($D000-$DFFF); the slot-1 cartridges in front of them; and the stores to
// the RAM at $8000 that a slot-1 cartridge sees.
#include <gtest/gtest.h>

#include <string>

#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/freezer/expert.h"
#include "cart/freezer/isepic.h"
#include "cart_fixture.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "video/vicii/vicii.h"

namespace {

constexpr uint8_t kMachine = 0x21;  // every byte of the machine's map looked at
constexpr uint8_t kStored = 0x77;

enum Area { Read1000, Store1000, ReadA000, StoreA000, ReadC000, StoreC000, ReadIo, StoreIo, StoreRoml, StoreRomh };

struct AreaOps {
    const char *name;
    uint16_t addr;
    uint8_t (*read)(uint16_t);
    void (*store)(uint16_t, uint8_t);
};

const AreaOps kAreas[] = {
    {"$1000-$7FFF read", 0x2000, cart_ultimax_1000_7fff_read, nullptr},
    {"$1000-$7FFF store", 0x2000, nullptr, cart_ultimax_1000_7fff_store},
    {"$A000-$BFFF read", 0xa000, cart_ultimax_a000_bfff_read, nullptr},
    {"$A000-$BFFF store", 0xa000, nullptr, cart_ultimax_a000_bfff_store},
    {"$C000-$CFFF read", 0xc000, cart_ultimax_c000_cfff_read, nullptr},
    {"$C000-$CFFF store", 0xc000, nullptr, cart_ultimax_c000_cfff_store},
    {"$D000-$DFFF read", 0xd000, cart_ultimax_d000_dfff_read, nullptr},
    {"$D000-$DFFF store", 0xd000, nullptr, cart_ultimax_d000_dfff_store},
    {"ROML store", 0x8000, nullptr, cart_ultimax_roml_store},
    {"ROMH store", 0xe000, nullptr, cart_ultimax_romh_store},
};

class UltimaxAreas : public cart_fixture::Freezer<true> {
protected:
    void SetUp() override
    {
        cart_fixture::Freezer<true>::SetUp();
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("ExpertCartridgeEnabled")) {
            ASSERT_EQ(expert_resources_init(), 0);
        }
        if (!resources_exists("IsepicCartridgeEnabled")) {
            ASSERT_EQ(isepic_resources_init(), 0);
        }
        mem_set_vbank(0);
        mem_initialize_memory();
        // RAM, character ROM and RAM at $D000: the configuration without
        // cartridge tells the machine's map from the I/O area.
        mem_store(0x0000, 0x07);
        mem_store(0x0001, 0x01);
        saved_chargen = mem_chargen_rom[0];
        mem_chargen_rom[0] = kMachine;
    }
    void TearDown() override
    {
        cart_main_id = CARTRIDGE_NONE;
        resources_set_int("ExpertCartridgeEnabled", 0);
        resources_set_int("IsepicCartridgeEnabled", 0);
        mem_chargen_rom[0] = saved_chargen;
        mem_initialize_memory();
        cart_fixture::Freezer<true>::TearDown();
    }
    // Whether the access reached the machine's map (read: its byte came back;
    // store: its RAM took the byte).
    bool reaches_machine(Area area)
    {
        const AreaOps &a = kAreas[area];
        for (uint16_t at : {0x2000, 0x8000, 0xa000, 0xc000, 0xd000, 0xe000}) {
            mem_ram[at] = kMachine;
        }
        if (a.read != nullptr) {
            return a.read(a.addr) == kMachine;
        }
        a.store(a.addr, kStored);
        return mem_ram[a.addr] == kStored;
    }
    uint8_t saved_chargen = 0;
};

TEST_F(UltimaxAreas, MainIdsThatOnlyReplaceRomLeaveTheMachineShowing)
{
    ASSERT_NE(vicii_read_phi1(), kMachine) << "the open bus must differ from the marker";
    struct Case {
        int id;
        std::initializer_list<Area> machine;  // the areas where the machine's map shows
    };
    const Case cases[] = {
        {42, {Read1000, Store1000, ReadA000, StoreA000, ReadC000, StoreC000, StoreRoml}},  // Game Killer
        {54, {Read1000, Store1000, ReadC000, StoreC000, ReadIo, StoreIo}},                // Kingsoft
        {60, {Read1000, Store1000, ReadA000, ReadC000}},                                  // GMod2
        {62, {Read1000, Store1000, ReadA000, StoreA000, ReadC000, StoreC000, ReadIo, StoreIo, StoreRoml,
              StoreRomh}},                                                                // GMod3
        {47, {ReadIo, StoreIo, StoreRomh}},                                               // Snapshot 64
        {34, {ReadIo, StoreIo}},                                                          // Capture
        {44, {Read1000, Store1000, ReadA000, StoreA000, ReadC000, StoreC000, ReadIo, StoreIo, StoreRoml,
              StoreRomh}},                                                                // Exos
        {5, {}},                                                                          // Ocean
        {CARTRIDGE_NONE, {}},
    };
    for (const Case &c : cases) {
        cart_main_id = c.id;
        for (int area = Read1000; area <= StoreRomh; area++) {
            if (c.id == 34 && area != ReadIo && area != StoreIo) {
                continue;  // Capture serves the other areas itself
            }
            if (c.id == 60 && (area == StoreRoml || area == StoreRomh)) {
                continue;  // so does the GMod2 its ROM areas
            }
            bool expected = false;
            for (Area m : c.machine) {
                expected = expected || m == area;
            }
            EXPECT_EQ(reaches_machine((Area)area), expected) << "id " << c.id << ", " << kAreas[area].name;
        }
    }
}

TEST_F(UltimaxAreas, SlotOneCartridgesThatDriveNothingLetTheVicIISeeRam)
{
    struct Case {
        const char *what;
        const char *enable;
    };
    const Case cases[] = {
        {"Expert off the bus", "ExpertCartridgeEnabled"},
        {"ISEPIC, switch off", "IsepicCartridgeEnabled"},
    };
    for (const Case &c : cases) {
        cart_clear_ultimax_caches();
        EXPECT_NE(cartridge_ultimax_phi1_ptr(0x1000), nullptr) << "no cartridge: the open bus";
        ASSERT_EQ(resources_set_int(c.enable, 1), 0) << c.what;
        cart_clear_ultimax_caches();
        EXPECT_EQ(cartridge_ultimax_phi1_ptr(0x1000), nullptr) << c.what;
        EXPECT_EQ(cartridge_ultimax_phi2_ptr(0x1ffa), nullptr) << c.what;
        resources_set_int(c.enable, 0);
    }
    // The enabled Expert leaves the machine's map in the areas it does not serve.
    ASSERT_EQ(resources_set_int("ExpertCartridgeEnabled", 1), 0);
    EXPECT_TRUE(reaches_machine(Read1000));
    EXPECT_TRUE(reaches_machine(StoreC000));
    EXPECT_TRUE(reaches_machine(ReadIo));
}

// $01=$36 maps RAM at $8000 with a cartridge present: in its program mode
// the Expert's RAM takes the stores, the computer's RAM too.
TEST_F(UltimaxAreas, ExpertSeesStoresToRamAtRoml)
{
    ASSERT_EQ(resources_set_int("ExpertCartridgeEnabled", 1), 0);
    ASSERT_EQ(resources_set_int("ExpertCartridgeMode", 1), 0);
    cart_roml_ram_store(0x8123, 0x5e);
    EXPECT_EQ(expert_roml_read(0x8123), 0x5e);
    EXPECT_EQ(mem_ram[0x8123], 0x5e);
}

}  // namespace
