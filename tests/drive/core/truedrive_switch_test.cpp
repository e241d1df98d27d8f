// Switching true drive emulation of a unit hands its disk between the
// virtual drive and the true drive: a BAM change the virtual drive still
// holds reaches the image before the true drive reads it, and a BAM the true
// drive wrote is what the virtual drive allocates from afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drive/core/drive.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "storage/autostart/attach.h"
#include "storage/disk/gcr.h"
#include "storage/vdrive/vdrive.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

int save(vdrive_t *v, const char *name, size_t length)
{
    int st = vdrive_iec_open(v, (const uint8_t *)name, (unsigned int)strlen(name), 1, nullptr);
    for (size_t i = 0; st == 0 && i < length; ++i) {
        st = vdrive_iec_write(v, (uint8_t)i, 1);
    }
    int closed = vdrive_iec_close(v, 1);
    return st != 0 ? st : closed;
}

// The true DOS writing the BAM block: track 1 all used, on the surface
// under the head, written back when the drive lets go of the disk.
int use_track1_on_surface(drive_t *d)
{
    drive_select_half_track(36, 0, d);
    gcr_track_t track{d->track_data, d->track_size};
    uint8_t bam[256];
    if (gcr_read_sector(&track, bam, 0) != 1) {
        return -1;
    }
    memset(bam + 4, 0, 4);
    if (gcr_write_sector(&track, bam, 0) != 1) {
        return -1;
    }
    d->track_dirty = 1;
    return 0;
}

void scenario_tde_switch(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    std::string d64 = machine_child::dir() + "/t.d64";
    put_value("attach", file_system_attach_disk(8, 0, d64.c_str()));
    vdrive_t *v = vdrive_unit_get(8);
    put_value("vdrive", v != nullptr);
    if (v == nullptr) {
        return;
    }
    put_value("save_one", save(v, "ONE", 300));
    // A change the virtual drive has not written yet: the disk name.
    memcpy(v->bam + v->bam_name, "PENDING", 7);
    v->bam_state[0] = 1;
    put_value("tde_on", resources_set_int("Drive8TrueEmulation", 1));
    put_value("enabled", unit->enabled);
    put_value("pending_written", okra_test::read_file(d64).compare(357 * 256 + 0x90, 7, "PENDING") == 0);
    run_machine(1000);
    put_value("surface", use_track1_on_surface(unit->drives[0]));
    put_value("tde_off", resources_set_int("Drive8TrueEmulation", 0));
    put_value("save_two", save(v, "TWO", 600));
}

const bool registered = machine_child::add_scenario("tde_switch", scenario_tde_switch);

TEST(TrueDriveSwitch, TheVirtualDriveWritesItsBamOnAndRereadsItOff)
{
    ASSERT_TRUE(registered);
    std::string dir = okra_test::make_temp_dir("tdeswitch");
    ASSERT_EQ(std::system(("cc1541 -q -n 'switch' -i 'sw' '" + dir + "/t.d64' >/dev/null 2>&1").c_str()), 0);
    machine_child::Result r = machine_child::run("tde_switch", {"+drive8truedrive"}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const std::string &k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach"), 0);
    EXPECT_EQ(v("save_one"), 0);
    EXPECT_EQ(v("tde_on"), 0);
    EXPECT_EQ(v("enabled"), 1);
    EXPECT_EQ(v("surface"), 0);
    EXPECT_EQ(v("tde_off"), 0);
    EXPECT_EQ(v("save_two"), 0);
    std::string image = okra_test::read_file(dir + "/t.d64");
    ASSERT_GE(image.size(), 174848u);
    const std::string bam = image.substr(357 * 256, 256);
    // Written before the true drive took the disk.
    EXPECT_EQ(v("pending_written"), 1);
    // What the true drive wrote survives the virtual drive's next SAVE.
    EXPECT_EQ(bam.substr(4, 4), std::string(4, '\0'));
}

}  // namespace
