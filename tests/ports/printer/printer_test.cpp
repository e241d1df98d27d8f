// The printer units in-process: the serial interface's channel bookkeeping
// seen by a recording driver, the settings, the shared text devices, the
// user-port handshake, and the dots of the MPS and 1520 drivers read back
// from the text output.
#include "printer_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/files/sysfile.h"
#include "ports/printer/printer.h"
#include "ports/printer/printer_internal.h"
#include "ports/userport/userport.h"
#include "storage/serial/serial.h"
#include "support/test_support.h"
#include "video/output/gfxoutput.h"


namespace {

// Channel 0xffff stands for the device as a whole: it opens before the first channel and closes
// after the last. The steps build on each other, since each one starts from the channels the
// previous one left open.
TEST_F(PrinterTest, SerialChannelsOpenAndCloseTheDeviceAroundThem)
{
    ASSERT_EQ(set("Printer4Driver", "rec"), 0);
    ASSERT_EQ(resources_set_int("Printer4", 1), 0);
    serial_t *d = device(4);
    EXPECT_EQ(d->putf(nullptr, 0x41, 0), 0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"open ffff", "open 0", "putc 0 65"}))
        << "a byte before any open opens its channel";

    // Channel 0 is still open from the byte above, so opening and closing channel 7 brings no
    // second "open ffff" and no "close ffff". Clearing the record first keeps earlier calls out of
    // the comparison.
    printer_calls.clear();
    EXPECT_EQ(d->openf(nullptr, nullptr, 0, 7, nullptr), 0);
    EXPECT_EQ(d->closef(nullptr, 7), 0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"open 7", "close 7"}));
    printer_calls.clear();
    // Channel 0 is now the last one open, so its close also closes the device.
    EXPECT_EQ(d->closef(nullptr, 0), 0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"close 0", "close ffff"}));
    printer_calls.clear();
    EXPECT_EQ(d->closef(nullptr, 0), 0) << "closing a closed channel is ignored";
    d->flushf(nullptr, 3);
    EXPECT_TRUE(printer_calls.empty());
    // The marker 0x55 shows that a read from the printer reports 0x80 and leaves the caller's byte
    // untouched.
    uint8_t b = 0x55;
    EXPECT_EQ(d->getf(nullptr, &b, 0), 0x80);
    EXPECT_EQ(b, 0x55);
}

// Turning the setting to 0 with channels 2 and 5 still open must wind them down in ascending
// order, flush before close for each, and close the device last.
TEST_F(PrinterTest, SwitchingTheDeviceOffFlushesAndClosesItsChannels)
{
    ASSERT_EQ(set("Printer4Driver", "rec"), 0);
    ASSERT_EQ(resources_set_int("Printer4", 1), 0);
    serial_t *d = device(4);
    d->openf(nullptr, nullptr, 0, 2, nullptr);
    d->openf(nullptr, nullptr, 0, 5, nullptr);
    printer_calls.clear();
    ASSERT_EQ(resources_set_int("Printer4", 0), 0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"flush 2", "close 2", "flush 5", "close 5",
                                               "close ffff"}));
    EXPECT_EQ(device(4)->inuse, 0);
}

TEST_F(PrinterTest, SettingsRefuseWhatTheUnitCannotTake)
{
    // Starting from -1, a read that stored nothing could not pass for the expected 0.
    int value = -1;
    EXPECT_LT(resources_set_int("Printer4", 2), 0);
    resources_get_int("Printer4", &value);
    EXPECT_EQ(value, 0);
    // These drivers exist but not for these units, and each is refused with a negative result.
    // Unit 6 takes "1520" further down, so its refusal by unit 4 depends on the unit and not on
    // the name.
    EXPECT_LT(set("Printer6Driver", "mps803"), 0);
    EXPECT_LT(set("Printer4Driver", "1520"), 0);
    EXPECT_LT(set("PrinterUserportDriver", "mps801"), 0);
    EXPECT_LT(set("Printer5Driver", "nosuch"), 0);
    for (const char *s : {"Printer4Driver", "Printer5Driver", "Printer6Driver", "PrinterUserportDriver"}) {
        EXPECT_EQ(set(s, "raw"), 0) << s;
    }
    EXPECT_EQ(set("Printer6Driver", "1520"), 0);
    EXPECT_LT(set("Printer4Output", "pdf"), 0);
    EXPECT_LT(resources_set_int("Printer4TextDevice", 3), 0);
}

// A driver that fails to take over the unit is refused like an unknown one:
// the unit keeps its driver and the setting its value.
TEST_F(PrinterTest, DriverThatFailsToStartLeavesTheUnitItsDriver)
{
    // Choosing the driver works here without its ROM, because nothing has asked for an
    // initialisation yet. After the open below, the same choice has to load the ROM at once and
    // fails.
    ASSERT_EQ(set("Printer4Driver", "nl10"), 0);
    ASSERT_EQ(set("Printer4Output", "text"), 0);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0) << "asks for an initialisation";
    ASSERT_EQ(set("Printer4Driver", "raw"), 0);
    std::string log = okra_test::captured_stdout(
        [&] { EXPECT_LT(set("Printer4Driver", "nl10"), 0) << "no NL-10 ROM here"; });
    EXPECT_NE(log.find("Could not load NL-10 ROM file 'nl10.bin'."), std::string::npos) << log;
    const char *value = nullptr;
    ASSERT_EQ(resources_get_string("Printer4Driver", &value), 0);
    EXPECT_STREQ(value, "raw");
    // The raw driver passes bytes unchanged, so the file must hold exactly these two.
    print(0, 0, {'o', 'k'});
    EXPECT_EQ(okra_test::read_file(dir + "/out.txt"), "ok") << "the raw driver still prints";
}

TEST_F(PrinterTest, DeviceSevenFromASettingsFileDoesNotStopTheMachine)
{
    ASSERT_EQ(resources_set_int("Printer7", 1), 0) << "stored only";
    EXPECT_EQ(interface_serial_late_init(), 0);
    ASSERT_EQ(resources_set_int("Printer5", 1), 0);
    EXPECT_EQ(interface_serial_late_init(), 0);
    EXPECT_EQ(device(5)->inuse, 1);
}

// Units 0 and 1 are devices 4 and 5, both writing to one text file. Two opens need two closes: "b"
// still goes out after the first, "c" is refused after the second, and the file ends as "ab".
TEST_F(PrinterTest, SharedTextDeviceStaysOpenForItsLastUser)
{
    ASSERT_EQ(set("Printer4Driver", "raw"), 0);
    ASSERT_EQ(set("Printer4Output", "text"), 0);
    ASSERT_EQ(set("Printer5Driver", "raw"), 0);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0);
    ASSERT_EQ(driver_select_open(1, 0xffff), 0);
    EXPECT_EQ(driver_select_putc(0, 0, 'a'), 0);
    driver_select_close(0, 0xffff);
    EXPECT_EQ(driver_select_putc(1, 0, 'b'), 0) << "the other unit still writes";
    driver_select_close(1, 0xffff);
    EXPECT_LT(driver_select_putc(1, 0, 'c'), 0) << "closed at the last close";
    EXPECT_EQ(okra_test::read_file(dir + "/out.txt"), "ab");
}

TEST_F(PrinterTest, GraphicsPagesFailClearlyWhenNoNameOrFileIsLeft)
{
    output_parameter_t param = {8, 2, 72, 72, nullptr};
    ASSERT_EQ(set("Printer4Output", "graphics"), 0);
    ASSERT_EQ(set("PrinterTextDevice1", dir + "/pg"), 0);
    // Takes all the names from pg000 to pg999, so the open below finds none free. Removing pg500
    // then leaves a single gap that the next open must find.
    for (int n = 0; n < 1000; ++n) {
        char name[16];
        snprintf(name, sizeof name, "/pg%03d.bmp", n);
        okra_test::write_file(dir + name, "x");
    }
    EXPECT_LT(output_select_open(0, &param), 0) << "past 999";
    std::filesystem::remove(dir + "/pg500.bmp");
    ASSERT_EQ(output_select_open(0, &param), 0);
    for (uint8_t b : {'*', ' ', '*', '\n'}) {
        EXPECT_EQ(output_select_putc(0, b), 0);
    }
    EXPECT_EQ(output_select_formfeed(0), 0);
    // A 1 bpp BMP has 14 + 40 bytes of headers and two 4-byte palette entries, 62 in all, so a
    // larger file also holds dots.
    EXPECT_GT(std::filesystem::file_size(dir + "/pg500.bmp"), 62u);

    // The open and the first dot succeed even though the folder does not exist. The failure shows
    // at the line end, so callers must check the result of each byte and not just of the open.
    ASSERT_EQ(set("PrinterTextDevice1", dir + "/missing/pg"), 0);
    ASSERT_EQ(output_select_open(0, &param), 0);
    EXPECT_EQ(output_select_putc(0, '*'), 0);
    EXPECT_LT(output_select_putc(0, '\n'), 0) << "a page file that cannot be made fails";
}

TEST_F(PrinterTest, UserportStrobeFallingEdgePrintsOneByteAndPulsesFlag)
{
    ASSERT_EQ(set("PrinterUserportDriver", "rec"), 0);
    userport_device_t *up = userport_printer_device();
    ASSERT_EQ(up->enable(1), 0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"open ffff", "open 4"}));
    printer_calls.clear();
    // Storing the byte prints nothing by itself. Of the strobe levels 1, 0, 0, 1 only the step
    // from 1 to 0 counts, giving one byte (0x41 is 65) and one flag pulse; the repeated 0 and the
    // rise do nothing.
    up->store_pbx(0x41, 0);
    up->store_pa2(1);
    up->store_pa2(0);
    up->store_pa2(0);
    up->store_pa2(1);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"putc 4 65"}));
    EXPECT_EQ(printer_flag_pulses, 1);

    std::string snap = dir + "/up.vsf";
    // The snapshot is taken with 0x99 waiting and the strobe high, then both are changed. After
    // the restore a low strobe must print 153: with the strobe left low there would be no edge,
    // and with the data left alone the byte would be 0.
    up->store_pbx(0x99, 0);
    up->store_pa2(1);
    ASSERT_EQ(okra_test::write_snapshot(snap, [&](snapshot_t *s) { return up->snapshot_write(s); }), 0);
    up->store_pbx(0x00, 0);
    up->store_pa2(0);
    ASSERT_EQ(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return up->snapshot_read(s); }), 0);
    // Drops the zero byte that the falling edge before the restore printed.
    printer_calls.clear();
    up->store_pa2(0);
    EXPECT_EQ(printer_calls, (std::vector<std::string>{"putc 4 153"})) << "data and strobe restored";

    up->enable(0);
    EXPECT_EQ(printer_calls.back(), "close ffff");
}

TEST_F(PrinterTest, UserportSnapshotRefusesANewerModule)
{
    std::string snap = dir + "/new.vsf";
    ASSERT_EQ(okra_test::write_snapshot(snap, [](snapshot_t *s) {
                  // Both data bytes are present, so the minor version 2 is what makes the read
                  // fail, as the error code checked below confirms.
                  snapshot_module_t *m = snapshot_module_create(s, "UPPRINTER", 0, 2);
                  snapshot_module_write_byte(m, 1);
                  snapshot_module_write_byte(m, 1);
                  return snapshot_module_close(m);
              }),
              0);
    userport_device_t *up = userport_printer_device();
    EXPECT_LT(okra_test::read_snapshot(snap, [&](snapshot_t *s) { return up->snapshot_read(s); }), 0);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);

    // Here the minor version is 1 but the module ends after one byte, and the read must report the
    // shortage instead of accepting half the state.
    std::string short_snap = dir + "/short.vsf";
    ASSERT_EQ(okra_test::write_snapshot(short_snap, [](snapshot_t *s) {
                  snapshot_module_t *m = snapshot_module_create(s, "UPPRINTER", 0, 1);
                  snapshot_module_write_byte(m, 1);
                  return snapshot_module_close(m);
              }),
              0);
    EXPECT_LT(okra_test::read_snapshot(short_snap, [&](snapshot_t *s) { return up->snapshot_read(s); }), 0);
}

}  // namespace
