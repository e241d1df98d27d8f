// What the cartridge unit tests share: images written to temporary files,
// the machine's cartridge lines read back, a cartridge's monitor lines,
// snapshot modules written by hand, fixtures that leave no cartridge behind,
// and the freeze button pressed on the bare CPU.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace cart_fixture {

// The bytes as the file `name` in a new temporary folder named after `dir`.
inline std::string put(const char *dir, const crt_test::Bytes &b, const char *name = "image")
{
    std::string path = okra_test::make_temp_dir(dir) + "/" + name;
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// Mode of the machine's lines: 0 8K, 1 16K, 2 off, 3 Ultimax.
inline int mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// The monitor lines of the I/O source of cartridge `id` on the page of
// `page_addr`, or "no dump" when it has none there.
inline std::string io_dump(uint16_t page_addr, int id)
{
    io_source_list_t *head = c64io_page_list(page_addr >> 8);
    for (io_source_list_t *n = head != nullptr ? head->next : nullptr; n != nullptr; n = n->next) {
        if (n->device->cart_id == id && n->device->dump != nullptr) {
            return okra_test::captured_stdout([&] { n->device->dump(nullptr, page_addr); });
        }
    }
    return "no dump";
}

// A snapshot file holding the one module `name` of the version with what
// `fill` writes into it: the module's closing, or -1 when the file or the
// module cannot be made.
inline int write_module(const std::string &path, const char *name, uint8_t major, uint8_t minor,
                        const std::function<void(snapshot_module_t *)> &fill)
{
    return okra_test::write_snapshot(path, [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
        if (m == nullptr) {
            return -1;
        }
        fill(m);
        return snapshot_module_close(m);
    });
}

// The same with the bytes `body` as the module's contents: 0, or -1 when
// anything fails.
inline int write_module(const std::string &path, const char *name, uint8_t major, uint8_t minor,
                        const crt_test::Bytes &body)
{
    int rc = 0;
    int closed = write_module(path, name, major, minor, [&](snapshot_module_t *m) {
        rc = snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
    });
    return closed < 0 ? -1 : rc;
}

// Attaches the file as `type` (CARTRIDGE_CRT or the id), checks that it is
// the main cartridge `id` and brings it up as a reset does.
inline void attach(int type, int id, const std::string &path)
{
    ASSERT_EQ(cartridge_attach_image(type, path.c_str()), 0) << id;
    ASSERT_EQ(cart_get_main_id(), id);
    cartridge_init_config();
    cartridge_reset();
}

// The button, then the cycles until the cartridge has mapped itself.
inline void freeze(okra_test::BareMainCpu &cpu)
{
    cartridge_trigger_freeze();
    uint64_t at = cart_freeze_alarm_clk();
    ASSERT_NE(at, ~0ull);
    cpu.run(at - maincpu_clock + 3);
}

// The cartridge banks allocated and no cartridge attached before and after
// each test.
class Cart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
    }
};

// The same with the freeze button's alarm set up; with kFreshMemory the
// memory map is initialised first, with VIC bank 0.
template <bool kFreshMemory>
class Freezer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        if (kFreshMemory) {
            mem_set_vbank(0);
            mem_initialize_memory();
        }
        cartridge_detach_image(-1);
        cart_freeze_init();
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    okra_test::BareMainCpu cpu;
};

}  // namespace cart_fixture
