// The CS8900a's users in-process on the fake capture library: the owner's one
// holder at a time and its failed interface, the Ethernet cartridge's two
// wirings and windows, the clock-port registry with two fake owners, and the
// RR-Net MK3's ROM switch, identification bytes and BIOS write-back.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/clockport.h"
#include "cart/core/crt.h"
#include "crt_builder.h"
#include "cart/io/cs8900io.h"
#include "cart/io/ethernetcart.h"
#include "cart/io/rrnetmk3.h"
#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"

namespace {

using okra_test::FakePcap;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// How a wiring shows the controller's pointer (I/O 0xA), data (0xC), TxCMD
// (4), TxLength (6) and transmit data (0) ports.
struct Wiring {
    uint16_t pointer, data, txcmd, txlength, txdata;
};
constexpr Wiring kTfe = {0xde0a, 0xde0c, 0xde04, 0xde06, 0xde00};
constexpr Wiring kRrnet = {0xde02, 0xde04, 0xde0c, 0xde0e, 0xde08};

// Writes the low byte at addr first, then the high byte at addr + 1. With addr 0xde02 and value
// 0x0104, 0x04 goes to 0xde02 and 0x01 to 0xde03.
void store16(uint16_t addr, uint16_t value)
{
    c64io_store(addr, (uint8_t)value);
    c64io_store((uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

// Reads a 16-bit controller register in two steps: the offset goes to the pointer port, then the
// word comes back through the data port, low byte first. For kTfe and offset 0, 0xde0c gives 0x0e
// and 0xde0d gives 0x63, so the result is 0x630e. The pointer is left at the offset afterwards.
uint16_t pp_read(const Wiring &w, uint16_t offset)
{
    store16(w.pointer, offset);
    uint8_t lo = c64io_read(w.data);
    return (uint16_t)(lo | (c64io_read((uint16_t)(w.data + 1)) << 8));
}

// The pointer has to be stored before the data, because it selects the register that the data port
// reaches.
void pp_write(const Wiring &w, uint16_t offset, uint16_t value)
{
    store16(w.pointer, offset);
    store16(w.data, value);
}

// Sends a frame the way a 64 program does.
void transmit(const Wiring &w, const std::vector<uint8_t> &frame)
{
    pp_write(w, 0x0112, 0x00c0);
    store16(w.txcmd, 0x00c9);
    store16(w.txlength, (uint16_t)frame.size());
    // The value read is dropped and transmit() returns nothing, so a caller learns whether the
    // frame went out only by looking at fake->sent.
    pp_read(w, 0x0138);
    for (size_t i = 0; i < frame.size(); i++) {
        // The port is 16 bits wide, so the bytes alternate between its two addresses: with kTfe,
        // frame[0] goes to 0xde00, frame[1] to 0xde01 and frame[2] to 0xde00 again.
        c64io_store((uint16_t)(w.txdata + (i & 1)), frame[i]);
    }
}

// Fixture that gives each test the fake capture library, the interface name "fake0" and a
// controller nobody holds. A test may end while still holding the controller, since TearDown
// releases it.
class Ethernet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered resources outlive a single test, so registration runs only when the setting
        // does not exist yet.
        if (!resources_exists("ETHERNETCART_ACTIVE")) {
            // the log's settings first: the log capture would start the registry afresh
            if (!resources_exists("LogLimit")) {
                resources_init("C64");
                log_resources_init();
            }
            ASSERT_EQ(ethernetcart_resources_init(), 0);
        }
        // Another file's tests may have registered the Ethernet Cartridge alone.
        if (!resources_exists("RRNETMK3_flashjumper")) {
            ASSERT_EQ(rrnetmk3_resources_init(), 0);
        }
        fake = &FakePcap::install();
        ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
        // a new name clears a failed interface of an earlier test
        resources_set_string("ETHERNET_INTERFACE", "reset0");
        // The name set just before makes this a real change even when the last test also ended on
        // "fake0"; setting an unchanged name would leave ETHERNET_DISABLED as it was. Log messages
        // checked below quote "fake0".
        ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake0"), 0);
        ethernetcart_init();
    }
    void TearDown() override
    {
        // The cartridge lets go of the controller first, then cs8900io_disable() releases it from
        // a holder that took it directly. The fake goes last, so that the closing of the interface
        // still reaches it.
        resources_set_int("ETHERNETCART_ACTIVE", 0);
        cs8900io_disable();
        FakePcap::uninstall();
    }
    FakePcap *fake = nullptr;
};

TEST_F(Ethernet, OneHolderAtATime)
{
    okra_test::LogCapture log;
    ASSERT_EQ(cs8900io_enable("First"), 0);
    EXPECT_TRUE(fake->is_open());
    // The name passed in is what identifies the holder. A second name is turned away while the
    // first holds the controller, and the log names the current holder, not the one asking.
    EXPECT_EQ(cs8900io_enable("Second"), -1);
    EXPECT_TRUE(has(log.text(), "CS8900 already in use by First.")) << log.text();
    // The cartridge takes the controller under the same rule as any other holder, so switching it
    // on fails as a whole and the setting call returns -1.
    EXPECT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), -1);
    EXPECT_EQ(cs8900io_disable(), 0);
    EXPECT_FALSE(fake->is_open());
    EXPECT_EQ(cs8900io_enable("Second"), 0);
    EXPECT_STREQ(cs8900io_owner(), "Second");
}

// A machine reset resets the I/O cartridges that are on: the controller of
// another holder (a clock port) is that holder's to reset.
TEST_F(Ethernet, MachineResetResetsTheControllerOfTheEnabledCartridgeOnly)
{
    ASSERT_EQ(cs8900io_enable("Clockport"), 0);
    // The reset message is looked for on standard output, so its presence or absence tells whether
    // cartridge_reset() reached the controller.
    std::string out = okra_test::captured_stdout([] { cartridge_reset(); });
    EXPECT_FALSE(has(out, "CS8900a rev.D reset")) << out;
    ASSERT_EQ(cs8900io_disable(), 0);
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    out = okra_test::captured_stdout([] { cartridge_reset(); });
    EXPECT_TRUE(has(out, "CS8900a rev.D reset")) << out;
}

TEST_F(Ethernet, FailedInterfaceDisablesUntilItsNameChanges)
{
    okra_test::LogCapture log;
    fake->refuse_open = true;
    // The open is refused while the cartridge is being switched on. That failure is remembered in
    // ETHERNET_DISABLED, not just returned.
    EXPECT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), -1);
    EXPECT_TRUE(has(log.text(), "Failed to initialize ethernet cartridge emulation using the "
                                "system interface 'fake0'."))
        << log.text();
    int disabled = 0;
    resources_get_int("ETHERNET_DISABLED", &disabled);
    EXPECT_EQ(disabled, 1);
    fake->refuse_open = false;
    EXPECT_EQ(cs8900io_enable("Other"), -1);  // silently
    // With nobody holding the controller, a register read gives 0 instead of the 0x09 or 0x0e
    // style contents of a live chip.
    EXPECT_EQ(cs8900io_read(0x0c), 0);
    resources_set_string("ETHERNET_INTERFACE", "fake0");
    resources_get_int("ETHERNET_DISABLED", &disabled);
    EXPECT_EQ(disabled, 1);  // the same name changes nothing
    resources_set_string("ETHERNET_INTERFACE", "fake1");
    resources_get_int("ETHERNET_DISABLED", &disabled);
    EXPECT_EQ(disabled, 0);
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // Changing the name only cleared the disabled state; the interface is opened when the
    // cartridge takes the controller, and under the new name.
    EXPECT_EQ(fake->opened, "fake1");
    // a name change while held reopens the interface
    resources_set_string("ETHERNET_INTERFACE", "fake2");
    EXPECT_EQ(fake->opened, "fake2");
    // One open more than closes means that "fake1" was closed when "fake2" took its place, and
    // that a single interface is open now.
    EXPECT_EQ(fake->opens - fake->closes, 1);
}

// A holder's interface that cannot be changed stays the holder's: the name
// is refused and the old interface opened again, or, when that fails too,
// the holder keeps the controller until a name that opens is set. No other
// device can take the controller meanwhile.
TEST_F(Ethernet, RefusedInterfaceLeavesTheHolderItsController)
{
    okra_test::LogCapture log;
    auto interface = [] {
        const char *name = nullptr;
        resources_get_string("ETHERNET_INTERFACE", &name);
        return std::string(name != nullptr ? name : "");
    };
    auto disabled = [] {
        // Starts at -1, so a failed lookup cannot pass for either of the expected values 0 and 1.
        int v = -1;
        resources_get_int("ETHERNET_DISABLED", &v);
        return v;
    };
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // Only this one name is refused, which lets the return to "fake0" succeed. The test then sees
    // the old name, an open interface and an unchanged owner.
    fake->refuse_name = "bad0";
    EXPECT_EQ(resources_set_string("ETHERNET_INTERFACE", "bad0"), -1);
    EXPECT_TRUE(has(log.text(), "using the system interface 'bad0'.")) << log.text();
    EXPECT_EQ(interface(), "fake0");
    EXPECT_EQ(disabled(), 0);
    EXPECT_TRUE(fake->is_open());
    EXPECT_EQ(fake->opened, "fake0");
    EXPECT_STREQ(cs8900io_owner(), "Ethernet Cart");

    // neither the new name nor the old one opens
    fake->refuse_open = true;
    EXPECT_EQ(resources_set_string("ETHERNET_INTERFACE", "bad1"), -1);
    EXPECT_EQ(interface(), "fake0");
    // Three states come apart here: the setting still says "fake0", nothing is open, and the
    // cartridge still owns the controller. Ownership therefore must not be worked out from whether
    // an interface is open.
    EXPECT_EQ(disabled(), 1);
    EXPECT_FALSE(fake->is_open());
    EXPECT_STREQ(cs8900io_owner(), "Ethernet Cart");
    fake->refuse_open = false;
    // The fake would accept an open again, yet the request fails, because the cartridge kept the
    // controller through the failed change.
    EXPECT_EQ(cs8900io_enable("Other"), -1);
    // A working name is opened at once on behalf of the existing holder; the cartridge does not
    // have to be switched off and on.
    ASSERT_EQ(resources_set_string("ETHERNET_INTERFACE", "fake1"), 0);
    EXPECT_EQ(disabled(), 0);
    EXPECT_EQ(fake->opened, "fake1") << "opened for the holder";
    EXPECT_TRUE(fake->is_open());
    EXPECT_EQ(cs8900io_enable("Other"), -1);
    EXPECT_TRUE(has(log.text(), "CS8900 already in use by Ethernet Cart.")) << log.text();
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 0), 0);
    EXPECT_FALSE(fake->is_open());
    EXPECT_EQ(cs8900io_owner(), nullptr);
    EXPECT_EQ(cs8900io_enable("Other"), 0);
    EXPECT_TRUE(fake->is_open());
    cs8900io_disable();
}

TEST_F(Ethernet, CartridgeWirings)
{
    struct Case {
        int mode;
        const Wiring *w;
    };
    const Case cases[] = {{0, &kTfe}, {1, &kRrnet}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode ? "RR-Net" : "TFE");
        // The wiring is changed while the cartridge is off: each pass ends by switching it off,
        // and the next one switches it on in the new mode.
        resources_set_int("ETHERNETCARTMode", c.mode);
        ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
        // Both wirings must give the same two words from offsets 0 and 2. A pointer or data port
        // at the wrong address would show up here before any frame is sent.
        EXPECT_EQ(pp_read(*c.w, 0x0000), 0x630e);
        EXPECT_EQ(pp_read(*c.w, 0x0002), 0x0900);
        // The fill byte follows the mode, 0x40 for TFE and 0x41 for RR-Net, so a frame left in
        // fake->sent by the first pass cannot satisfy the check in the second.
        std::vector<uint8_t> frame(60, (uint8_t)(0x40 + c.mode));
        transmit(*c.w, frame);
        // Stops the test here when nothing was sent, since back() on an empty container is
        // undefined.
        ASSERT_FALSE(fake->sent.empty());
        EXPECT_EQ(fake->sent.back(), frame);
        ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 0), 0);
    }
    // RR-Net: $DE00 and $DE01 read 0 (answered) and ignore writes
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // The pointer is given a known value before the two stores. Its low byte must still read 0x04
    // at the end, which shows that neither 0x12 nor 0x34 found its way into it.
    store16(kRrnet.pointer, 0x0104);
    c64io_store(0xde00, 0x12);
    c64io_store(0xde01, 0x34);
    EXPECT_EQ(c64io_read(0xde00), 0);
    EXPECT_EQ(c64io_read(0xde01), 0);
    EXPECT_EQ(c64io_peek(kRrnet.pointer), 0x04);
}

TEST_F(Ethernet, CartridgeBase)
{
    resources_set_int("ETHERNETCARTMode", 0);
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // A refused base is not harmless to a running cartridge: the call returns a negative value and
    // the cartridge is off afterwards, which is why it is switched on again below.
    EXPECT_LT(resources_set_int("ETHERNETCARTBase", 0xde08), 0);
    EXPECT_EQ(ethernetcart_cart_enabled(), 0);  // refused: left off
    ASSERT_EQ(resources_set_int("ETHERNETCARTBase", 0xdf80), 0);
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // All ports move with the base: pointer at 0xdf80 + 0x0a, data at 0xdf80 + 0x0c. The word
    // 0x630e then reads as 0x0e at 0xdf8c and 0x63 at 0xdf8d.
    store16(0xdf8a, 0x0000);
    EXPECT_EQ(c64io_read(0xdf8c), 0x0e);
    EXPECT_EQ(c64io_read(0xdf8d), 0x63);
    // 0xffff is not an address but asks for the default base, 0xde00 here. Unlike the refused
    // value above, this change leaves the cartridge on.
    ASSERT_EQ(resources_set_int("ETHERNETCARTBase", 0xffff), 0);  // the default again
    EXPECT_EQ(ethernetcart_cart_enabled(), 1);
    store16(0xde0a, 0x0000);
    EXPECT_EQ(c64io_read(0xde0c), 0x0e);
}

TEST_F(Ethernet, SnapshotsAreRefused)
{
    std::string path = okra_test::make_temp_dir("ethsnap") + "/s.vsf";
    struct Case {
        const char *module;
        int (*write)(snapshot_t *);
        int (*read)(snapshot_t *);
    };
    const Case cases[] = {
        {"CARTETHERNET", ethernetcart_snapshot_write_module, ethernetcart_snapshot_read_module},
        {"CARTRRNETMK3", rrnetmk3_snapshot_write_module, rrnetmk3_snapshot_read_module}};
    for (const Case &c : cases) {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(c.write(s), -1);
        // The text is built from the last snapshot error, so it is fetched right after the failed
        // write and before the read is tried. The caller owns the string and frees it with
        // lib_free().
        char *text = snapshot_error_text(snapshot_get_error());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text),
                  std::string("Snapshots are not implemented for module ") + c.module);
        lib_free(text);
        EXPECT_EQ(c.read(s), -1);
        snapshot_close(s);
    }
}

TEST_F(Ethernet, ClockPortRegistryWithTwoOwners)
{
    okra_test::LogCapture log;
    EXPECT_STREQ(clockport_get_device_name(0), "None");
    // Number 1 has no device behind it. Like 0, it yields a null pointer on opening.
    EXPECT_STREQ(clockport_get_device_name(1), "Unknown");
    EXPECT_STREQ(clockport_get_device_name(3), "RRNet MK3");
    EXPECT_EQ(clockport_device_open(0, "MMC64"), nullptr);
    EXPECT_EQ(clockport_device_open(1, "MMC64"), nullptr);

    clockport_device_t *first = clockport_device_open(CLOCKPORT_DEVICE_RRNET, "MMC64");
    ASSERT_NE(first, nullptr);
    // Device and owner both differ from the first, but the two RR-Net kinds share one controller,
    // so the second open fails. The log names the device and owner that hold it.
    EXPECT_EQ(clockport_device_open(CLOCKPORT_DEVICE_RRNET_MK3, "IDE64"), nullptr);
    EXPECT_TRUE(has(log.text(), "ClockPort RRNET already in use by MMC64.")) << log.text();
    // Closing through the device's own function pointer is what frees the controller for the next
    // open.
    first->close(first);

    clockport_device_t *mk3 = clockport_device_open(CLOCKPORT_DEVICE_RRNET_MK3, "IDE64");
    ASSERT_NE(mk3, nullptr);
    EXPECT_STREQ(mk3->owner, "IDE64");
    const uint8_t ids[4] = {0xfb, 0xff, 0x51, 0xe1};
    const uint8_t chip[4] = {0x09, 0x00, 0x00, 0x00};  // CS8900a I/O 4-7: TxCMD, TxLength
    // On the MK3, registers 12 to 15 have two faces: read gives the identification bytes, peek
    // shows the chip registers beneath. For register 12 that is 0xfb against 0x09.
    for (uint16_t r = 12; r < 16; r++) {
        int valid = 0;
        EXPECT_EQ(mk3->read(r, &valid, mk3->device_context), ids[r - 12]);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(mk3->peek(r, mk3->device_context), chip[r - 12]);
    }
    for (uint16_t r = 0; r < 2; r++) {
        // Preset to 7, a value the read function has no reason to write, so an untouched flag can
        // be told from one set to 0 or 1. Registers 0 and 1 leave it alone.
        int valid = 7;
        EXPECT_EQ(mk3->read(r, &valid, mk3->device_context), 0);
        EXPECT_EQ(valid, 7);
    }
    // register 2 reaches I/O 10 (the pointer), register 12 I/O 4 (TxCMD)
    mk3->store(2, 0x02, mk3->device_context);
    mk3->store(3, 0x00, mk3->device_context);
    int valid = 0;
    // With the pointer at 0x0002, registers 4 and 5 return 0x00 and 0x09, the low and high bytes
    // of the word 0x0900 that the cartridge reads at the same offset.
    EXPECT_EQ(mk3->read(4, &valid, mk3->device_context), 0x00);  // I/O 12: id byte 2
    EXPECT_EQ(mk3->read(5, &valid, mk3->device_context), 0x09);
    // register 12 reaches I/O 4 (TxCMD)
    mk3->store(12, 0xc9, mk3->device_context);
    mk3->store(13, 0x00, mk3->device_context);
    // Looks at the controller directly, past the clock port. Stores to register 12 do reach TxCMD
    // although reads of it return an identification byte.
    EXPECT_EQ(cs8900io_peek(4), 0xc9);
    mk3->close(mk3);

    // the Ethernet cartridge holds the controller: the glue refuses
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // No clock-port device is open at this point. The refusal comes from the controller's owner
    // check, hence the CS8900 message instead of the ClockPort one.
    EXPECT_EQ(clockport_device_open(CLOCKPORT_DEVICE_RRNET, "MMC64"), nullptr);
    EXPECT_TRUE(has(log.text(), "CS8900 already in use by Ethernet Cart.")) << log.text();

    // a plain RR-Net shows the controller in registers 12-15
    resources_set_int("ETHERNETCART_ACTIVE", 0);
    clockport_device_t *plain = clockport_device_open(CLOCKPORT_DEVICE_RRNET, "MMC64");
    ASSERT_NE(plain, nullptr);
    // The byte is 0x09 and not the 0xc9 stored through the MK3 above: the new holder finds the
    // register at its starting value.
    EXPECT_EQ(plain->read(12, &valid, plain->device_context), 0x09);
    plain->close(plain);
}

/* ------------------------------------------------------------------------ */
/* RR-Net MK3 */

void limit_file_size(rlim_t bytes)
{
    // SIGXFSZ ends the process by default. Once it is ignored, a write beyond the limit fails with
    // an error that the program can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {bytes, bytes};
    // The hard limit is lowered too, and an unprivileged process cannot raise it again, so this
    // belongs in a child process only.
    setrlimit(RLIMIT_FSIZE, &limit);
}

class RrnetMk3 : public Ethernet {
protected:
    void SetUp() override
    {
        Ethernet::SetUp();
        // Settings keep their values between tests, and some tests here turn both on, so each one
        // starts from 0.
        resources_set_int("RRNETMK3_flashjumper", 0);
        resources_set_int("RRNETMK3_bios_write", 0);
        dir = okra_test::make_temp_dir("mk3");
        // 8194 bytes are a two-byte load address, 0x8000 with the low byte first, followed by 8192
        // bytes of ROM.
        image.assign(8194, 0);
        image[0] = 0x00;
        image[1] = (char)0x80;
        for (size_t i = 2; i < image.size(); i++) {
            // Neighbouring bytes differ by 13, so reading one address too high or too low is
            // noticed. The pattern repeats every 256 bytes.
            image[i] = (char)(i * 13 + 1);
        }
        path = dir + "/bios.bin";
        okra_test::write_file(path, image);
        rawcart.assign(CRT_RAW_BUFFER_SIZE, 0xff);
    }
    void TearDown() override
    {
        // The cartridge has to go before the base class releases the controller and removes the
        // fake. The flag avoids a detach when nothing was attached.
        if (attached) {
            rrnetmk3_detach();
        }
        Ethernet::TearDown();
    }
    // Attaching takes two calls: the file is read into rawcart, and config_setup then takes the
    // image from there. The second runs only when the first succeeded, and attached follows suit
    // for TearDown.
    int attach(const std::string &file)
    {
        int result = rrnetmk3_bin_attach(file.c_str(), rawcart.data());
        if (result == 0) {
            rrnetmk3_config_setup(rawcart.data());
            attached = true;
        }
        return result;
    }
    void detach(void)
    {
        rrnetmk3_detach();
        attached = false;
    }
    // n counts from the start of the file, load address included: ROM offset k is file_byte(2 +
    // k), and address 0x8123 is file_byte(2 + 0x123).
    uint8_t file_byte(size_t n) const { return (uint8_t)image[n]; }

    std::string dir, path, image;
    std::vector<uint8_t> rawcart;
    bool attached = false;
};

TEST_F(RrnetMk3, RomSwitchAndIdentification)
{
    ASSERT_EQ(attach(path), 0);
    EXPECT_EQ(rrnetmk3_roml_read(0x8000), file_byte(2));  // after the load address
    EXPECT_EQ(rrnetmk3_roml_read(0x9fff), file_byte(8193));
    // The identification bytes are the last four bytes of the ROM image: 0xde0c shows file byte
    // 8190 and 0xde0f shows file byte 8193.
    for (uint16_t a = 0xde0c; a <= 0xde0f; a++) {
        EXPECT_EQ(c64io_read(a), file_byte(8190 + (a - 0xde0c)));
    }
    uint8_t value = 0;
    EXPECT_EQ(rrnetmk3_peek_mem(0x8123, &value), 1);
    EXPECT_EQ(value, file_byte(2 + 0x123));
    EXPECT_EQ(c64io_peek(0xde80), 0);

    mem_ram[0x8000] = 0x5a;
    // The address does the switching, as 0 is stored in both cases: 0xde88 takes the ROM out and
    // uncovers RAM, 0xde80 brings it back. Peeking shows 1 while it is out.
    c64io_store(0xde88, 0);
    EXPECT_EQ(rrnetmk3_roml_read(0x8000), 0x5a);
    EXPECT_EQ(rrnetmk3_peek_mem(0x8000, &value), 0);
    EXPECT_EQ(c64io_peek(0xde88), 1);
    c64io_store(0xde80, 0);
    EXPECT_EQ(rrnetmk3_roml_read(0x8000), file_byte(2));

    // the controller in RR-Net wiring: $DE02 is I/O 10, $DE04 I/O 12
    EXPECT_EQ(pp_read(kRrnet, 0x0000), 0x630e);
    // the flash takes no write without the jumper, and RAM stays as it was
    mem_ram[0x9000] = 0x11;
    // True means that the cartridge has dealt with the store, not that the flash changed. Both the
    // ROM byte and the RAM beneath keep their values.
    EXPECT_TRUE(rrnetmk3_roml_store(0x9000, 0x22));
    EXPECT_EQ(rrnetmk3_roml_read(0x9000), file_byte(2 + 0x1000));
    EXPECT_EQ(mem_ram[0x9000], 0x11);
}

TEST_F(RrnetMk3, RawImageSizes)
{
    // The sizes lie next to the two accepted ones, 8192 and 8194, plus a doubled one.
    // rrnetmk3_bin_attach() is called directly, so attached stays false after the refusals.
    for (size_t size : {8191u, 8193u, 8195u, 16384u}) {
        std::string bad = dir + "/bad" + std::to_string(size);
        okra_test::write_file(bad, std::string(size, 'x'));
        EXPECT_EQ(rrnetmk3_bin_attach(bad.c_str(), rawcart.data()), -1) << size;
    }
    std::string plain = dir + "/plain.bin";
    okra_test::write_file(plain, image.substr(2));
    ASSERT_EQ(attach(plain), 0);
    EXPECT_EQ(rrnetmk3_roml_read(0x8000), file_byte(2));
    EXPECT_EQ(c64io_read(0xde0f), file_byte(8193));
    detach();
    ASSERT_EQ(attach(path), 0);  // the controller was released
}

TEST_F(RrnetMk3, FlashWritesGoBackIntoTheFile)
{
    // Both settings come before the attach because the jumper decides whether the ROM starts
    // switched in.
    resources_set_int("RRNETMK3_flashjumper", 1);
    resources_set_int("RRNETMK3_bios_write", 1);
    ASSERT_EQ(attach(path), 0);
    EXPECT_EQ(c64io_peek(0xde80), 1);  // the jumper starts it switched out
    // While the ROM is switched out the store is not taken and returns false, so 0x99 does not
    // belong in the flash.
    EXPECT_FALSE(rrnetmk3_roml_store(0x8000, 0x99));
    c64io_store(0xde80, 0);
    EXPECT_TRUE(rrnetmk3_roml_store(0x8010, 0xa5));
    EXPECT_TRUE(rrnetmk3_roml_store(0x9ffe, 0x5a));
    EXPECT_EQ(rrnetmk3_roml_read(0x8010), 0xa5);
    // The changed flash goes to the file on detach, so the file may be read only after this.
    detach();
    std::string saved = okra_test::read_file(path);
    ASSERT_EQ(saved.size(), 8194u);
    EXPECT_EQ(saved.substr(0, 2), image.substr(0, 2));  // load address kept
    EXPECT_EQ((uint8_t)saved[2 + 0x10], 0xa5);
    EXPECT_EQ((uint8_t)saved[2 + 0x1ffe], 0x5a);
    // File bytes 3 to 17 are ROM offsets 1 to 0x0f, the stretch just below the changed byte at
    // 0x8010. They must come back unchanged.
    EXPECT_EQ(saved.substr(3, 0x0f), image.substr(3, 0x0f));
}

TEST_F(RrnetMk3, CrtImageAndItsWriteBack)
{
    struct Case {
        uint16_t bank;
        size_t size;
        int result;
    };
    // Bank 1 with 8 KiB is taken; bank 2 is refused, and so is a chip of only 4 KiB.
    const Case cases[] = {{1, 0x2000, 0}, {2, 0x2000, -1}, {0, 0x1000, -1}};
    for (const Case &c : cases) {
        crt_test::Crt crt;
        crt.type = CARTRIDGE_RRNETMK3;
        crt.exrom = 1;
        crt.game = 0;
        crt.chips.push_back({c.bank, 0x8000, crt_test::bank(0x3c, c.size)});
        std::string file = dir + "/mk3.crt";
        okra_test::write_file(file, crt_test::text(crt_test::build(crt)));
        crt_header_t header;
        FILE *fd = crt_open(file.c_str(), &header);
        ASSERT_NE(fd, nullptr);
        int result = rrnetmk3_crt_attach(fd, rawcart.data(), file.c_str());
        // The attach function leaves the stream open, on success and on failure, so closing it
        // stays with the caller.
        fclose(fd);
        ASSERT_EQ(result, c.result) << c.bank << " " << c.size;
        if (result < 0) {
            continue;
        }
        // This path bypasses attach(), so it has to set up the configuration and the flag for
        // TearDown itself.
        rrnetmk3_config_setup(rawcart.data());
        attached = true;
        EXPECT_EQ(rrnetmk3_roml_read(0x8000), 0x3c);
        resources_set_int("RRNETMK3_flashjumper", 1);
        resources_set_int("RRNETMK3_bios_write", 1);
        c64io_store(0xde80, 0);
        rrnetmk3_roml_store(0x8001, 0xc3);
        detach();
        fd = crt_open(file.c_str(), &header);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(header.type, CARTRIDGE_RRNETMK3);
        EXPECT_STREQ(header.name, "RR-Net MK3");
        crt_chip_header_t chip;
        ASSERT_EQ(crt_read_chip_header(&chip, fd), 0);
        // The image came from bank 1 but is written back as bank 0: the file is built anew on
        // detach, not patched in place.
        EXPECT_EQ(chip.bank, 0);
        EXPECT_EQ(chip.start, 0x8000);
        EXPECT_EQ(chip.size, 0x2000);
        std::vector<uint8_t> data(0x2000);
        ASSERT_EQ(crt_read_chip(data.data(), 0, &chip, fd), 0);
        fclose(fd);
        EXPECT_EQ(data[0], 0x3c);
        // The byte stored at 0x8001 sits at offset 1, next to the untouched 0x3c at offset 0.
        EXPECT_EQ(data[1], 0xc3);
    }
}

TEST_F(RrnetMk3, FailedWriteBackKeepsTheOldFile)
{
    resources_set_int("RRNETMK3_flashjumper", 1);
    resources_set_int("RRNETMK3_bios_write", 1);
    ASSERT_EQ(attach(path), 0);
    c64io_store(0xde80, 0);
    rrnetmk3_roml_store(0x8000, 0x77);
    // The fast style forks and runs the statement straight away, so the child inherits the
    // attached cartridge and its changed flash.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The limit of 4096 is below the 8194 bytes to be written. The child exits with 0 only if the
    // failure was logged and the file still equals the original image. The parent keeps its own
    // limits, and its cartridge stays attached until TearDown.
    EXPECT_EXIT(
        {
            // the file may not grow past 4 KiB: the write-back fails
            limit_file_size(4096);
            okra_test::LogCapture log;
            rrnetmk3_detach();
            bool reported = has(log.text(), "Writing the RR-Net MK3 BIOS back to");
            _exit(reported && okra_test::read_file(path) == image ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RrnetMk3, RefusedWhileTheCartridgeHoldsTheController)
{
    okra_test::LogCapture log;
    ASSERT_EQ(resources_set_int("ETHERNETCART_ACTIVE", 1), 0);
    // Called directly because failure is expected: the MK3 needs the same controller, and attached
    // must stay false so that TearDown does not detach it.
    EXPECT_EQ(rrnetmk3_bin_attach(path.c_str(), rawcart.data()), -1);
    EXPECT_TRUE(has(log.text(), "CS8900 already in use by Ethernet Cart.")) << log.text();
}

}  // namespace
