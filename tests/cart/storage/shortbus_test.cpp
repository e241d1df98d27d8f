// The IDE64's short bus in-process: the DigiMAX's registers, bases and
// settings across IDE64 attach and detach, the ETFE on the fake capture
// library holding the CS8900a with or without the IDE64, and the "SHORTBUS"
// modules written and read with the IDE64's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/cs8900io.h"
#include "cart/io/ethernetcart.h"
#include "cart/storage/ide64.h"
#include "cart/storage/shortbus.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"

namespace {

// The lookup's result code is dropped. The value starts at -1, which none of the tests expects, so
// a lookup that stores nothing fails the comparison.
int setting(const char *name)
{
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

// The named source on the $DE or $DF page, null when it is off the bus.
io_source_t *device(const char *name)
{
    // Both pages are walked because the ETFE can sit at $DF00 as well as on the $DE page. The
    // search starts at the node after the list head, and the first device of that name wins.
    for (unsigned page : {0xdeu, 0xdfu}) {
        for (io_source_list_t *l = c64io_page_list(page)->next; l != nullptr; l = l->next) {
            if (std::strcmp(l->device->name, name) == 0) {
                return l->device;
            }
        }
    }
    return nullptr;
}

// Its range, {0, 0} when it is off the bus.
std::pair<unsigned, unsigned> on_bus(const char *name)
{
    // {0, 0} can stand for "off the bus" because a device found on these pages has a start address
    // of $DE00 or above.
    io_source_t *d = device(name);
    return d != nullptr ? std::pair<unsigned, unsigned>{d->start_address, d->end_address}
                        : std::pair<unsigned, unsigned>{0, 0};
}

// Starts each test with no cartridge, no IDE64 disk images and the fake capture library behind the
// CS8900a. The settings registry outlives a single test, so TearDown puts back what the tests
// change.
class ShortBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // the log's settings first: the log capture would start the registry afresh
        if (!resources_exists("LogLimit")) {
            // "IDE64version" marks a registry that is already running. With it present, only the
            // log's settings are added and the registry is not started again.
            if (!resources_exists("IDE64version")) {
                resources_init("C64");
            }
            log_resources_init();
        }
        // Registration is done once per process; later tests find the names and skip it.
        if (!resources_exists("IDE64version")) {
            ASSERT_EQ(ide64_resources_init(), 0);
        }
        if (!resources_exists("ETHERNETCART_ACTIVE")) {
            ASSERT_EQ(ethernetcart_resources_init(), 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        // Held at 0 for the length of the test and set back to 1 in TearDown.
        resources_set_int("CartridgeReset", 0);
        resources_set_int("IDE64USBServer", 0);
        for (int n = 1; n <= 4; n++) {
            resources_set_string(("IDE64Image" + std::to_string(n)).c_str(), "");
        }
        // The fake has to be in place before the driver and the interface are chosen, because both
        // are then looked for in it.
        okra_test::FakePcap::install();
        ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
        // Another name goes in first, so that setting "fake0" is a real change even when an
        // earlier test left "fake0" there. Only the second assignment is checked.
        resources_set_string("ETHERNET_INTERFACE", "reset0");
        ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake0"), 0);
        cs8900io_init();
    }
    void TearDown() override
    {
        // The cartridge goes first and each device is switched off before its base is restored, so
        // restoring the base moves nothing on the bus.
        cartridge_detach_image(-1);
        resources_set_int("SBDIGIMAX", 0);
        resources_set_int("SBDIGIMAXbase", 0xde40);
        resources_set_int("SBETFE", 0);
        resources_set_int("SBETFEbase", 0xde00);
        resources_set_int("CartridgeReset", 1);
        // "SBETFE" is already 0 at this point, so the CS8900 has been given up before its capture
        // library goes away.
        okra_test::FakePcap::uninstall();
    }
    // A V4 ROM (the version detection finds its bank store).
    void attach(void)
    {
        std::vector<uint8_t> rom(0x20000, 0xff);
        // The bytes are the 6510's STA $DE60, low address byte first. They sit at offset $1E80 of
        // an image otherwise filled with $FF.
        const uint8_t store[3] = {0x8d, 0x60, 0xde};
        std::memcpy(rom.data() + 0x1e80, store, 3);
        std::string path = dir + "/ide.bin";
        okra_test::write_file(path, std::string(rom.begin(), rom.end()));
        // A failed ASSERT leaves only this helper and the calling test runs on, so later failures
        // there can stem from here.
        ASSERT_EQ(cartridge_attach_image(39, path.c_str()), 0);
        ide64_config_init();
    }
    std::string dir = okra_test::make_temp_dir("shortbus");
    okra_test::BareMainCpu cpu;
};

// Each row sets the base with the device off, enables it, checks the registers, detaches and
// restores the factory settings, so the rows do not depend on each other.
TEST_F(ShortBus, DigimaxRegistersAtItsBaseWhileTheIde64IsAttached)
{
    struct Case {
        const char *what;
        int base;              // "SBDIGIMAXbase" set before "SBDIGIMAX" := 1
        int base_result;       // what setting the base returns
        bool attached;
        unsigned start;        // where the DigiMAX is found, 0: off the bus
        int enabled_after;     // "SBDIGIMAX" at the end
    };
    const Case cases[] = {
        {"factory base", 0xde40, 0, true, 0xde40, 1},
        {"second base", 0xde48, 0, true, 0xde48, 1},
        {"between the bases: refused", 0xde44, -1, true, 0xde40, 1},
        {"I/O-2: refused", 0xdf40, -1, true, 0xde40, 1},
        {"without the IDE64: nothing on the bus", 0xde48, 0, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.attached) {
            attach();
        }
        // The device is still off here, so a refused base changes nothing: $DE44 returns -1 and
        // the enable below puts the DigiMAX at the $DE40 already set. The next test shows the same
        // refusal while it is on the bus.
        EXPECT_EQ(resources_set_int("SBDIGIMAXbase", c.base), c.base_result);
        ASSERT_EQ(resources_set_int("SBDIGIMAX", 1), 0);
        EXPECT_EQ(on_bus("ShortBus DigiMAX").first, c.start);
        // Enabling is accepted without the IDE64 too; the setting reads 1 although nothing is on
        // the bus.
        EXPECT_EQ(setting("SBDIGIMAX"), c.enabled_after);
        if (c.start != 0) {
            // The end address is inclusive: four registers from $DE48 end at $DE4B.
            EXPECT_EQ(on_bus("ShortBus DigiMAX").second, c.start + 3);
            for (unsigned r = 0; r < 4; r++) {
                // The registers get $11, $22, $33 and $44, all different, so that swapped or
                // shared latches would show.
                c64io_store(uint16_t(c.start + r), uint8_t(0x11 * (r + 1)));
            }
            // the other base's registers are someone else's
            unsigned other = c.start ^ 8;
            // Flipping bit 3 turns $DE40 into $DE48 and back. $EE is none of the values stored
            // above, so a store that leaked into the latches would show in the reads below.
            for (unsigned r = 0; r < 4; r++) {
                c64io_store(uint16_t(other + r), 0xee);
            }
            for (unsigned r = 0; r < 4; r++) {
                EXPECT_EQ(c64io_read(uint16_t(c.start + r)), 0x11 * (r + 1)) << r;
                EXPECT_EQ(c64io_peek(uint16_t(c.start + r)), 0x11 * (r + 1)) << r;
            }
            c64io_store(uint16_t(c.start + 2), 0x5a);
            EXPECT_EQ(c64io_read(uint16_t(c.start + 2)), 0x5a) << "the value last written";
        }
        cartridge_detach_image(-1);
        EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0u) << "detach takes it off";
        // The settings outlive the detach, so they have to be reset by hand before the next row.
        resources_set_int("SBDIGIMAX", 0);
        resources_set_int("SBDIGIMAXbase", 0xde40);
    }
}

// One continuous sequence: each step starts from the settings and bus state the previous one left,
// so steps cannot be reordered or dropped on their own.
TEST_F(ShortBus, DigimaxSettingsSurviveDetachAndFollowTheBase)
{
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 1), 0);
    attach();
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0xde40u) << "attach puts the enabled device on";
    ASSERT_EQ(resources_set_int("SBDIGIMAXbase", 0xde48), 0);
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0xde48u) << "a move keeps it on";
    EXPECT_EQ(setting("SBDIGIMAX"), 1);
    // Unlike a refusal with the device off, this one also clears "SBDIGIMAX". The base stays at
    // the last valid value, $DE48, which is where the device returns once it is enabled again.
    EXPECT_EQ(resources_set_int("SBDIGIMAXbase", 0xde44), -1);
    EXPECT_EQ(setting("SBDIGIMAX"), 0) << "an invalid base while on the bus switches it off";
    EXPECT_EQ(setting("SBDIGIMAXbase"), 0xde48);
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0u);
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 1), 0);
    cartridge_detach_image(-1);
    EXPECT_EQ(setting("SBDIGIMAX"), 1) << "the setting outlives the IDE64";
    attach();
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0xde48u);
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 0), 0);
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0u);
}

// Enabling the ETFE claims the CS8900 at once, while its registers appear only when the IDE64 is
// attached. Each row checks the claim first, then the bus.
TEST_F(ShortBus, EtfeHoldsTheControllerAndShowsAtItsBaseWithTheIde64)
{
    struct Case {
        int base;
        int result;
        unsigned start;
    };
    const Case cases[] = {{0xde00, 0, 0xde00}, {0xde10, 0, 0xde10}, {0xdf00, 0, 0xdf00},
                          {0xde20, -1, 0}, {0xdf10, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        ASSERT_EQ(resources_set_int("SBETFE", 1), 0);
        EXPECT_STREQ(cs8900io_owner(), "IDE64 shortbus ETFE");
        EXPECT_EQ(on_bus("Shortbus ETFE").first, 0u) << "no IDE64: nothing on the bus";
        {
            okra_test::LogCapture log;
            // The controller has one owner at a time, so the Ethernet cartridge is refused while
            // the ETFE holds it, and the log names the holder.
            EXPECT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), -1);
            std::string text = log.text();
            EXPECT_NE(text.find("CS8900 already in use by IDE64 shortbus ETFE."), std::string::npos) << text;
        }
        // The base changes while the ETFE is enabled. A refused one switches it off and frees the
        // controller, which leaves the row nothing to attach or detach.
        EXPECT_EQ(resources_set_int("SBETFEbase", c.base), c.result);
        EXPECT_EQ(setting("SBETFE"), c.result == 0 ? 1 : 0) << "an invalid base leaves it off";
        if (c.result < 0) {
            EXPECT_EQ(cs8900io_owner(), nullptr);
            continue;
        }
        attach();
        EXPECT_EQ(on_bus("Shortbus ETFE").first, c.start);
        EXPECT_EQ(on_bus("Shortbus ETFE").second, c.start + 15);
        // TFE wiring: PacketPage pointer at +$0A, data at +$0C: the chip id
        c64io_store(uint16_t(c.start + 0x0a), 0);
        // The pointer is written low byte first and now selects PacketPage address 0. The 16-bit
        // chip id there is $630E, read as $0E at +$0C and $63 at +$0D.
        c64io_store(uint16_t(c.start + 0x0b), 0);
        EXPECT_EQ(c64io_read(uint16_t(c.start + 0x0c)), 0x0e);
        EXPECT_EQ(c64io_read(uint16_t(c.start + 0x0d)), 0x63);
        if (c.start == 0xde00) {
            EXPECT_EQ(on_bus("IDE64Clockport").first, 0xde00u) << "both claim $DE00 on a V4 board";
        }
        std::string dump = okra_test::captured_stdout([&] { device("Shortbus ETFE")->dump(nullptr, 0); });
        char mapped[64];
        std::snprintf(mapped, sizeof mapped, "CS8900 mapped to $%04x ($%04x-$%04x).\n", c.start, c.start,
                      c.start + 15);
        // Searching backwards from position 0 can match only at the very start, so the mapping
        // must be the first line of the dump.
        EXPECT_EQ(dump.rfind(mapped, 0), 0u) << dump;
        EXPECT_NE(dump.find("Package Page Ptr: $0000"), std::string::npos) << dump;
        cartridge_detach_image(-1);
        EXPECT_EQ(on_bus("Shortbus ETFE").first, 0u);
        EXPECT_STREQ(cs8900io_owner(), "IDE64 shortbus ETFE") << "held without the IDE64";
        ASSERT_EQ(resources_set_int("SBETFE", 0), 0);
        EXPECT_EQ(cs8900io_owner(), nullptr);
        // Done with the ETFE off, so the next row starts from $DE00 with the controller free.
        resources_set_int("SBETFEbase", 0xde00);
    }
    // a refused controller refuses the setting
    ASSERT_EQ(cs8900io_enable("Other"), 0);
    // With another owner in place the claim fails, and the setting must stay 0 instead of reading
    // as enabled without a controller.
    EXPECT_EQ(resources_set_int("SBETFE", 1), -1);
    EXPECT_EQ(setting("SBETFE"), 0);
    cs8900io_disable();
}

// One snapshot module with its raw body bytes. The major version is fixed at 0 in write_crafted;
// the minor one varies to try the version check.
struct Module {
    const char *name;
    uint8_t minor;
    std::vector<uint8_t> body;
};

// Crafted modules ahead of a whole IDE64 snapshot: the first module of a
// name is the one read.
int write_crafted(const std::string &path, const std::vector<Module> &modules)
{
    return okra_test::write_snapshot(path, [&](snapshot_t *s) {
        for (const Module &m : modules) {
            snapshot_module_t *w = snapshot_module_create(s, m.name, 0, m.minor);
            if (w == nullptr || snapshot_module_write_byte_array(w, m.body.data(), unsigned(m.body.size())) < 0
                || snapshot_module_close(w) < 0) {
                return -1;
            }
        }
        // The IDE64 writes its own "SHORTBUS" module here too, behind the crafted one of the same
        // name.
        return ide64_snapshot_write_module(s);
    });
}

// The latches are filled with $A0 to $A3 before writing. Base, enable and one latch are then
// changed, so the values found afterwards can only come from the snapshot.
TEST_F(ShortBus, SnapshotCarriesTheDigimaxAndRefusesTheEtfe)
{
    ASSERT_EQ(resources_set_int("SBDIGIMAXbase", 0xde48), 0);
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 1), 0);
    attach();
    for (unsigned r = 0; r < 4; r++) {
        c64io_store(uint16_t(0xde48 + r), uint8_t(0xa0 + r));
    }
    std::string path = dir + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, ide64_snapshot_write_module), 0);
    // everything changed: moved, other latches, off
    c64io_store(0xde49, 0);
    ASSERT_EQ(resources_set_int("SBDIGIMAXbase", 0xde40), 0);
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 0), 0);
    ASSERT_EQ(okra_test::read_snapshot(path, ide64_snapshot_read_module), 0);
    EXPECT_EQ(setting("SBDIGIMAX"), 1);
    EXPECT_EQ(setting("SBDIGIMAXbase"), 0xde48);
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0xde48u);
    for (unsigned r = 0; r < 4; r++) {
        EXPECT_EQ(c64io_read(uint16_t(0xde48 + r)), 0xa0 + r) << r;
    }
    // the ETFE on: neither written nor read
    ASSERT_EQ(resources_set_int("SBETFE", 1), 0);
    // The error is cleared first, so the code checked below must come from this write.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(okra_test::write_snapshot(dir + "/e.vsf", ide64_snapshot_write_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    ASSERT_EQ(resources_set_int("SBETFE", 0), 0);
}

TEST_F(ShortBus, CraftedModulesAreTakenWholeOrRefused)
{
    attach();
    // The first byte is 1 when something is enabled. The second belongs to the DigiMAX and the
    // fourth to the ETFE, as the last row shows.
    const std::vector<uint8_t> on = {1, 1, 0, 0, 0};
    // The base takes four bytes, low byte first: $40 $DE 0 0 is $DE40, while $40 $DE 1 0 in a row
    // below is $1DE40 and is refused. Of the eight bytes after it, the first four come back as the
    // registers.
    const std::vector<uint8_t> dm = {0x40, 0xde, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char *what;
        std::vector<Module> modules;
        int result;
        int error;          // the snapshot error, -1: not checked
        unsigned start;     // where the DigiMAX is after the read
    };
    const std::vector<Case> cases = {
        {"the DigiMAX at $DE40", {{"SHORTBUS", 0, on}, {"SHORTBUSDIGIMAX", 0, dm}}, 0, -1, 0xde40},
        {"none enabled: nothing changes", {{"SHORTBUS", 0, {0, 0, 0, 0, 0}}}, 0, -1, 0},
        {"newer SHORTBUS", {{"SHORTBUS", 1, on}, {"SHORTBUSDIGIMAX", 0, dm}}, -1, SNAPSHOT_MODULE_HIGHER_VERSION, 0},
        {"newer SHORTBUSDIGIMAX", {{"SHORTBUS", 0, on}, {"SHORTBUSDIGIMAX", 1, dm}}, -1,
         SNAPSHOT_MODULE_HIGHER_VERSION, 0},
        {"SHORTBUS cut short", {{"SHORTBUS", 0, {1, 1, 0}}, {"SHORTBUSDIGIMAX", 0, dm}}, -1, -1, 0},
        {"SHORTBUSDIGIMAX cut short", {{"SHORTBUS", 0, on}, {"SHORTBUSDIGIMAX", 0, {0x40, 0xde, 0, 0, 1, 2}}}, -1,
         -1, 0},
        {"a base between the two",
         {{"SHORTBUS", 0, on}, {"SHORTBUSDIGIMAX", 0, {0x44, 0xde, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}}, -1, -1, 0},
        {"a base past 16 bits",
         {{"SHORTBUS", 0, on}, {"SHORTBUSDIGIMAX", 0, {0x40, 0xde, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8}}}, -1, -1, 0},
        {"the ETFE enabled", {{"SHORTBUS", 0, {1, 0, 0, 1, 0}}}, -1, -1, 0},
    };
    std::string path = dir + "/c.vsf";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The DigiMAX is off whenever a row's file is written, so a device found on the bus after
        // the read comes from the crafted modules.
        ASSERT_EQ(write_crafted(path, c.modules), 0);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, ide64_snapshot_read_module), c.result);
        if (c.error >= 0) {
            EXPECT_EQ(snapshot_get_error(), c.error);
        }
        EXPECT_EQ(on_bus("ShortBus DigiMAX").first, c.start);
        // A refused read must leave the device off even when "SHORTBUS" itself was valid and only
        // the DigiMAX module was bad.
        EXPECT_EQ(setting("SBDIGIMAX"), c.start != 0 ? 1 : 0);
        if (c.start != 0) {
            for (unsigned r = 0; r < 4; r++) {
                EXPECT_EQ(c64io_read(uint16_t(c.start + r)), r + 1) << r;
            }
        }
        resources_set_int("SBDIGIMAX", 0);
    }
    // An IDE64 snapshot from before the short bus (no "SHORTBUS" module) is
    // read as one with nothing on it.
    ASSERT_EQ(okra_test::write_snapshot(path, ide64_snapshot_write_module), 0);
    std::string file = okra_test::read_file(path);
    // The length 9 keeps the terminating zero in the search, so the name "SHORTBUSDIGIMAX" cannot
    // match. The new name has the same eight characters, which leaves the file's layout unchanged.
    size_t at = file.find(std::string("SHORTBUS\0", 9));
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 8, "SHORTBUX");
    okra_test::write_file(path, file);
    // Switched on only after the file was written, so a read that reset the short bus would take
    // it off again.
    ASSERT_EQ(resources_set_int("SBDIGIMAX", 1), 0);
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(okra_test::read_snapshot(path, ide64_snapshot_read_module), 0);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_NO_ERROR);
    EXPECT_EQ(on_bus("ShortBus DigiMAX").first, 0xde40u) << "left as it was";
}

}  // namespace
