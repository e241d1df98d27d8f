// The freeze button, the cartridge NMI, the slot questions and the
// write-back dispatch, in-process on a bare main-CPU clock.
#include <gtest/gtest.h>

#include <functional>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "crt_builder.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::Bytes;

// The clock value the two alarm queries return while no alarm is pending.
constexpr uint64_t kNever = ~0ull;

// The file gets no extension, and the tests pass the cartridge ID along with the path when they
// attach it.
std::string put(const Bytes &b)
{
    std::string path = okra_test::make_temp_dir("freeze") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// Runs the cartridge code against a clock that moves only when a test calls cpu.run, so alarm
// times can be checked to the cycle. The CPU is a member, so it exists before SetUp and outlives
// TearDown, which both call into cartridge code.
class CartFreeze : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        // Cartridge state is global and outlives a fixture, so a cartridge left by an earlier test
        // is taken off first.
        cartridge_detach_image(-1);
        cart_freeze_init();
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    // Builds a 16 KiB image from two 8 KiB halves with different fill bytes. A failed assertion in
    // here ends only this helper, and the calling test runs on.
    void attach_partner64(void)
    {
        Bytes image = bank(0x60);
        Bytes high = bank(0xe6);
        image.insert(image.end(), high.begin(), high.end());
        ASSERT_EQ(cartridge_attach_image(78, put(image).c_str()), 0);
    }
    // Looks at the request latched in the CPU, while cart_nmi_asserted tells whether the cartridge
    // holds the line. The two part once the CPU has taken the interrupt.
    bool nmi_pending(void) const
    {
        return (cpu.status->pending_flags & INTERRUPT_FLAG_NMI) != 0;
    }
    uint64_t frame(void) const
    {
        uint64_t f = machine_get_cycles_per_frame();
        // Never returns 0, so the range from 1 to frame() that the tests check cannot be empty.
        return f > 0 ? f : 1;
    }
    okra_test::BareMainCpu cpu;
};

TEST_F(CartFreeze, Partner64FreezesIntoUltimaxAndReleasesTheNmiThroughItsRegister)
{
    attach_partner64();
    c64io_store(0xde00, 0);  // the monitor switches itself off
    // Both lines are low before the press, so the Ultimax lines seen later must come from the
    // freeze.
    ASSERT_FALSE(export_lines.game || export_lines.exrom);

    cartridge_trigger_freeze();
    uint64_t first = cart_freeze_alarm_clk();
    cartridge_trigger_freeze();  // a second press moves the one alarm
    uint64_t at = cart_freeze_alarm_clk();
    // The clock stands still between the presses, so both alarms are held to the same window: at
    // least one cycle and at most one frame ahead.
    for (uint64_t clk : {first, at}) {
        EXPECT_GE(clk, maincpu_clock + 1);
        EXPECT_LE(clk, maincpu_clock + frame());
    }
    // Stops on the very cycle of the alarm, with the NMI already out but the cartridge lines still
    // unchanged.
    cpu.run(at - maincpu_clock);
    // The NMI is asserted when the freeze alarm fires, the cartridge maps
    // itself three cycles later.
    EXPECT_EQ(cart_freeze_alarm_clk(), kNever);
    EXPECT_TRUE(cart_nmi_asserted());
    EXPECT_TRUE(nmi_pending());
    EXPECT_EQ(cart_nmi_alarm_clk(), maincpu_clock + 3);
    EXPECT_FALSE(export_lines.game);
    // Three more cycles bring the second alarm, which switches the lines and then leaves no alarm
    // behind.
    cpu.run(3);
    EXPECT_EQ(cart_nmi_alarm_clk(), kNever);
    EXPECT_EQ(export_lines.game, 1);  // Ultimax
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_TRUE(cart_nmi_asserted());  // until the cartridge lets it go
    // A store to this register makes the cartridge drop the NMI, which the passing of time alone
    // did not do.
    c64io_store(0xdeff, 0);
    EXPECT_FALSE(cart_nmi_asserted());
}

TEST_F(CartFreeze, WithoutAFreezerThePressComesToNothing)
{
    ASSERT_EQ(cartridge_attach_image(-3, put(bank(0x80)).c_str()), 0);
    cartridge_trigger_freeze();
    // Covers the longest possible wait: up to one frame until the freeze alarm, three cycles until
    // the mapping, and one to spare.
    cpu.run(frame() + 4);
    EXPECT_EQ(cart_freeze_alarm_clk(), kNever);
    EXPECT_EQ(cart_nmi_alarm_clk(), kNever);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_FALSE(nmi_pending());
}

TEST_F(CartFreeze, TriggerNmiSkipsTheQuestionAndResetCancelsBothAlarms)
{
    ASSERT_EQ(cartridge_attach_image(-3, put(bank(0x80)).c_str()), 0);
    // Asserts the line at once, with no freeze alarm before it, on the same kind of cartridge
    // whose freeze press came to nothing in the test above.
    cart_trigger_nmi();
    EXPECT_TRUE(cart_nmi_asserted());
    EXPECT_EQ(cart_nmi_alarm_clk(), maincpu_clock + 3);
    cartridge_trigger_freeze();
    // Reset cancels the alarms. The test then releases the NMI line with calls of its own.
    cartridge_reset();
    EXPECT_EQ(cart_freeze_alarm_clk(), kNever);
    EXPECT_EQ(cart_nmi_alarm_clk(), kNever);
    cart_nmi_release();
    cart_nmi_release();  // a released line stays released
    EXPECT_FALSE(cart_nmi_asserted());
}

TEST_F(CartFreeze, ConfigurationFlagsReleaseAndAssertTheNmi)
{
    attach_partner64();
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_TRIGGER_FREEZE_NMI_ONLY);
    EXPECT_TRUE(cart_nmi_asserted());
    // Clears the latched request by hand, as taking the interrupt would, while the line itself
    // stays asserted. Only a new edge can set it again.
    cpu.status->pending_flags &= ~INTERRUPT_FLAG_NMI;  // the CPU took it
    // Asserting an asserted line makes no new edge.
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_TRIGGER_FREEZE_NMI_ONLY);
    EXPECT_FALSE(nmi_pending());
    // Release, then assert as the very last step: a fresh edge.
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX,
                         CMODE_RELEASE_FREEZE | CMODE_TRIGGER_FREEZE_NMI_ONLY);
    EXPECT_TRUE(cart_nmi_asserted());
    EXPECT_TRUE(nmi_pending());
    // With the release flag alone nothing asserts the line again, so it ends up released.
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
    EXPECT_FALSE(cart_nmi_asserted());
}

TEST_F(CartFreeze, SnapshotKeepsAPendingFreeze)
{
    attach_partner64();
    cartridge_trigger_freeze();
    // An absolute clock value. The CPU does not run until after the restore, so it still lies
    // ahead when it is compared and used.
    uint64_t at = cart_freeze_alarm_clk();
    std::string path = okra_test::make_temp_dir("freezesnap") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_write_modules(s), 0);
    snapshot_close(s);
    // Cancels the live alarm, so the time found after the read can only have come from the
    // snapshot.
    cartridge_reset();
    ASSERT_EQ(cart_freeze_alarm_clk(), kNever);

    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_read_modules(s), 0);
    snapshot_close(s);
    EXPECT_EQ(cart_freeze_alarm_clk(), at);
    EXPECT_EQ(cart_nmi_alarm_clk(), kNever);
    c64io_store(0xde00, 0);
    // Runs up to the freeze alarm and then the three cycles until the cartridge maps itself. The
    // lines change only if the restored time was really scheduled and not merely stored.
    cpu.run(at - maincpu_clock + 3);  // the restored alarm is armed
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_TRUE(cart_nmi_asserted());
    c64io_store(0xdeff, 0);
}

// Requests for cartridges without the operation fail with their message.
TEST_F(CartFreeze, WriteBackAndEnableRefuseIdsWithoutTheOperation)
{
    attach_partner64();
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *message;
    };
    // The message tells which route a call took. The extension is compared with regard to case:
    // x.crt goes to the .crt writer, x.CRT to the raw one.
    const Case cases[] = {
        {".crt save of the REU", [] { return cartridge_crt_save(-105, "/tmp/x.crt"); },
         "Failed saving .crt cartridge image for cartridge ID -105."},
        {"upper-case CRT is a raw image", [] { return cartridge_save_image(78, "/tmp/x.CRT"); },
         "Failed saving binary cartridge image for cartridge ID 78."},
        {".crt by extension", [] { return cartridge_save_image(78, "/tmp/x.crt"); },
         "Failed saving .crt cartridge image for cartridge ID 78."},
        {"flush", [] { return cartridge_flush_image(78); },
         "Failed flushing cartridge image for cartridge ID 78."},
        {"secondary flush", [] { return cartridge_flush_secondary_image(38); },
         "Failed flushing secondary image for cartridge ID 38."},
        // A main-slot cartridge has no enable of its own (the SFX Sound
        // Expander's would depend on whether its setting is registered).
        {"enable", [] { return cartridge_enable(78); },
         "Failed to enable cartridge with ID 78."},
    };
    for (const Case &c : cases) {
        // Both streams are captured and joined, so the test does not depend on which of them the
        // message goes to.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = c.call();
        std::string out = testing::internal::GetCapturedStdout();
        out += testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_EQ(cartridge_disable(-106), 0);  // not enabled: nothing to do
    // These questions are answered apart from the attempts above: ID 78 gets a yes for saving and
    // flushing although its calls there failed.
    EXPECT_TRUE(cartridge_can_save_image(78));
    EXPECT_TRUE(cartridge_can_flush_image(78));  // it has a file name
    EXPECT_FALSE(cartridge_can_save_image(-105));
    EXPECT_FALSE(cartridge_can_save_secondary_image(38));
    // The attached cartridge sits in the main slot, so the other two slots report no ID.
    EXPECT_EQ(cart_get_slot0_id(), -1);
    EXPECT_EQ(cart_get_slot1_id(), -1);
}

}  // namespace
