/*
 * Sets up the printer units in-process for each test and offers helpers to drive them and read
 * back their text output. Setup makes a temporary folder, initialises the settings, registers a
 * recording driver and points the first text device at a file in that folder. Bytes sent through
 * the helpers pass the selected driver and end up in that file, which is then split into rows. The
 * recorder and the flag callback write to globals shared by all tests, so setup resets them.
 */
#include "printer_fixture.h"

#include <filesystem>

#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "ports/printer/printer.h"
#include "ports/printer/printer_internal.h"
#include "support/test_support.h"
#include "video/output/gfxoutput.h"

std::vector<std::string> printer_calls;
int printer_flag_pulses = 0;

namespace {

std::string sa_text(unsigned int sa)
{
    // 0xffff stands for the device itself rather than a channel, and is logged as "ffff"; channel
    // 7 becomes "7".
    return sa == 0xffff ? "ffff" : std::to_string(sa);
}

int rec_open(unsigned int prnr, unsigned int sa)
{
    // The unit number is not logged, so calls from two units using this driver look alike.
    printer_calls.push_back("open " + sa_text(sa));
    return 0;
}

void rec_close(unsigned int prnr, unsigned int sa)
{
    printer_calls.push_back("close " + sa_text(sa));
}

int rec_putc(unsigned int prnr, unsigned int sa, uint8_t b)
{
    printer_calls.push_back("putc " + sa_text(sa) + " " + std::to_string(b));
    return 0;
}

int rec_getc(unsigned int prnr, unsigned int sa, uint8_t *b)
{
    // Nothing is logged and *b is left as the caller had it.
    return 0;
}

int rec_flush(unsigned int prnr, unsigned int sa)
{
    printer_calls.push_back("flush " + sa_text(sa));
    return 0;
}

const printer_driver_t recorder = {
    "rec", "Recorder", rec_open, rec_close, rec_putc, rec_getc, rec_flush, nullptr, nullptr,
    {1, 1, 1, 1, 1},
};

void count_flag(uint8_t level)
{
    // Only non-zero levels count, so a change to 1 and back to 0 adds one pulse.
    printer_flag_pulses += level != 0;
}

}  // namespace

void PrinterTest::SetUp()
{
    printer_calls.clear();
    dir = okra_test::make_temp_dir("printer");
    std::filesystem::create_directories(dir + "/PRINTER");
    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(sysfile_resources_init(), 0);
    ASSERT_EQ(sysfile_init("C64"), 0);
    gfxoutput_early_init(0);
    machine_bus_init();
    ASSERT_EQ(printer_resources_init(), 0);
    ASSERT_EQ(driver_select_register(&recorder), 0);
    // The defaults come before the Directory setting, which they would otherwise overwrite.
    resources_set_defaults();
    // The temporary folder is listed ahead of the data folder, so a test's own ROM takes
    // precedence over one of the same name there.
    std::string path = dir + ":" + OKRA_SOURCE_DIR + "/data";
    ASSERT_EQ(resources_set_string("Directory", path.c_str()), 0);
    printer_init();
    userport_printer_set_flag_callback(count_flag);
    set("PrinterTextDevice1", dir + "/out.txt");
    // Reset last, so that pulses caused by the set-up itself are not counted.
    printer_flag_pulses = 0;
}

void PrinterTest::TearDown()
{
    printer_shutdown();
    printer_resources_shutdown();
    resources_shutdown();
}

int PrinterTest::set(const char *name, const std::string &value)
{
    return resources_set_string(name, value.c_str());
}

serial_t *PrinterTest::device(unsigned int unit)
{
    return serial_device_get(unit);
}

void PrinterTest::print(unsigned int prnr, unsigned int sa, const std::vector<uint8_t> &bytes)
{
    ASSERT_GE(driver_select_open(prnr, 0xffff), 0);
    driver_select_open(prnr, sa);
    for (uint8_t b : bytes) {
        // Results of the channel open and of each byte are ignored here; tests that care call the
        // driver functions directly.
        driver_select_putc(prnr, sa, b);
    }
    driver_select_close(prnr, sa);
    driver_select_close(prnr, 0xffff);
}

std::vector<std::string> PrinterTest::rows()
{
    std::vector<std::string> out;
    std::string text = okra_test::read_file(dir + "/out.txt");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            // A last line without a newline still counts, while a final newline adds no empty row:
            // "a\n\nb\n" gives "a", "" and "b".
            end = text.size();
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

void PrinterTest::write_rom(const std::string &name, const std::string &contents)
{
    okra_test::write_file(dir + "/PRINTER/" + name, contents);
}
