// The filesystem device on unit 8 over a temporary host folder, driven through
// the serial device table's operations as the bus bridge drives them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "support/test_support.h"

namespace fsdevice_test {

struct Read {
    std::string data;
    int last_status = 0;
};

class FsDeviceTest : public ::testing::Test {
protected:
    static vdrive_t *vdrive;

    static void SetUpTestSuite()
    {
        okra_test::LogCapture capture;  // brings up the settings registry
        ASSERT_EQ(fsdevice_resources_init(), 0);
        machine_bus_init();
        vdrive_init();
        vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
        vdrive_setup_unit(vdrive, 8);
        serial_device_type_set(SERIAL_DEVICE_FS, 8);
    }

    static void TearDownTestSuite()
    {
        vdrive_release_unit(vdrive);
        lib_free(vdrive);
        vdrive = nullptr;
        machine_bus_device_detach(8);
    }

    std::string root;

    void SetUp() override
    {
        root = okra_test::make_temp_dir("fsroot") + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(resources_set_string("FSDevice8Dir", (root + "/").c_str()), 0);
        for (const char *name : {"FSDevice8SaveP00", "FSDevice8HideCBMFiles", "FSDeviceLongNames",
                                 "FSDeviceOverwrite"}) {
            resources_set_int(name, 0);
        }
        resources_set_int("FSDevice8ConvertP00", 1);
        ASSERT_EQ(fsdevice_attach(8, 0, "FS Drive"), 0);
        status();  // the attach message
        // The numbers of error messages belong to the unit: start from 0, 0.
        EXPECT_EQ(command("U1:0 0 0 0"), "00, OK,00,00");
    }

    void TearDown() override
    {
        for (unsigned int sa = 0; sa < 15; sa++) {
            dev()->closef(vdrive, sa);
        }
    }

    static serial_t *dev()
    {
        return serial_device_get(8);
    }

    int open(unsigned int sa, const std::string &name)
    {
        return dev()->openf(vdrive, (const uint8_t *)name.data(), (unsigned int)name.size(), sa, nullptr);
    }

    Read read_all(unsigned int sa, size_t limit = 1 << 20)
    {
        Read r;
        for (size_t i = 0; i < limit; i++) {
            uint8_t b = 0;
            r.last_status = dev()->getf(vdrive, &b, sa);
            if (r.last_status & 0x02) {
                break;
            }
            r.data += (char)b;
            if (r.last_status & 0x40) {
                break;
            }
        }
        return r;
    }

    int write(unsigned int sa, const std::string &bytes)
    {
        int st = 0;
        for (char c : bytes) {
            st |= dev()->putf(vdrive, (uint8_t)c, sa);
        }
        return st;
    }

    // Opens, delivers and closes a file: what LOAD does.
    Read load(const std::string &name)
    {
        Read r;
        r.last_status = open(0, name);
        if (r.last_status == 0) {
            r = read_all(0);
        }
        dev()->closef(vdrive, 0);
        return r;
    }

    // What SAVE does; the open's status.
    int save(const std::string &name, const std::string &bytes)
    {
        int st = open(1, name);
        if (st == 0) {
            st = write(1, bytes);
        }
        dev()->closef(vdrive, 1);
        return st;
    }

    // Channel 15's message without its carriage return.
    std::string status()
    {
        Read r = read_all(15, 2000);
        EXPECT_EQ(r.last_status, 0x40);
        if (!r.data.empty() && r.data.back() == '\r') {
            r.data.pop_back();
        }
        return r.data;
    }

    // A command sent on channel 15; its status message.
    std::string command(const std::string &text)
    {
        write(15, text);
        dev()->flushf(vdrive, 15);
        return status();
    }

    std::string host(const std::string &name) const
    {
        return root + "/" + name;
    }
};

inline vdrive_t *FsDeviceTest::vdrive = nullptr;

// The lines of a listing program: "blocks text" with the text as delivered.
inline std::vector<std::string> listing_lines(const std::string &prg)
{
    std::vector<std::string> lines;
    size_t p = 2;
    while (p + 4 <= prg.size()) {
        if (prg[p] == 0 && prg[p + 1] == 0) {
            break;
        }
        unsigned int number = (uint8_t)prg[p + 2] | ((uint8_t)prg[p + 3] << 8);
        size_t end = prg.find('\0', p + 4);
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(std::to_string(number) + " " + prg.substr(p + 4, end - p - 4));
        p = end + 1;
    }
    return lines;
}

}  // namespace fsdevice_test
