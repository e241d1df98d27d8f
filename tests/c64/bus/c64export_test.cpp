// The expansion-port device list: adding, removing, walking and the lines of
// the monitor's listing.
#include <gtest/gtest.h>

#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64export_internal.h"

namespace {

// A null argument yields the first node and a node yields its successor, with null at the end.
// Device pointers are collected, so the tests compare identity and order, not contents.
std::vector<export_t *> listed()
{
    std::vector<export_t *> out;
    for (export_list_t *node = export_query_list(nullptr); node != nullptr;
         node = export_query_list(node)) {
        out.push_back(node->device);
    }
    return out;
}

TEST(ExportList, KeepsOrderOfAdditionAndRemovesOnce)
{
    // The list refers to these locals by address, so all three have to be removed again before the
    // test returns.
    export_t a = { "A", 1, 0, nullptr, nullptr, 1 };
    export_t b = { "B", 0, 1, nullptr, nullptr, -105 };
    export_t c = { "C", 0, 0, nullptr, nullptr, -102 };
    ASSERT_TRUE(listed().empty());
    EXPECT_EQ(export_add(&a), 0);
    EXPECT_EQ(export_add(&b), 0);
    EXPECT_EQ(export_add(&c), 0);
    EXPECT_EQ(listed(), (std::vector<export_t *>{ &a, &b, &c }));

    EXPECT_EQ(export_remove(&b), 0);
    EXPECT_EQ(listed(), (std::vector<export_t *>{ &a, &c }));
    EXPECT_EQ(export_remove(&b), -1);  // a second removal finds nothing
    EXPECT_EQ(export_remove(&c), 0);   // the last one
    EXPECT_EQ(export_remove(&a), 0);   // and the first
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(export_remove(&a), -1);
}

TEST(ExportList, DumpLines)
{
    io_source_t io1 = {};
    io1.start_address = 0xde00;
    io1.end_address = 0xdeff;
    io_source_t io2 = {};
    io2.start_address = 0xdf00;
    io2.end_address = 0xdf7f;

    // Both line flags are 0 and print as dashes. The missing first I/O source prints as none,
    // while the second prints its start and end address.
    const export_t reu = { "REU", 0, 0, nullptr, &io2, -105 };
    const export_t idle = { "Idle", 0, 0, nullptr, nullptr, -124 };
    const export_t both = { "Both", 1, 1, &io1, &io2, -1 };
    EXPECT_EQ(export_dump_line(&reu), "  0/-105     -     -      none df00-df7f REU\n");
    // Only the slot-0, slot-1 and I/O cartridges are outside the main slot.
    EXPECT_EQ(export_dump_line(&idle), "* 0/-124     -     -      none      none (inactive) Idle\n");
    EXPECT_EQ(export_dump_line(&both), "* 0/-1     *     * de00-deff df00-df7f Both\n");
}

TEST(ExportList, ModeLineFollowsTheMachineLines)
{
    // The text shows the inverse of each flag: exrom = 1 prints as (0) (active), and game = 0
    // prints as (1) (inactive).
    export_lines.exrom = 1;
    export_lines.game = 0;
    std::string line = export_dump_mode_line();
    EXPECT_NE(line.find("GAME status: (1) (inactive), EXROM status: (0) (active)\n"),
              std::string::npos)
        << line;
    // export_lines is shared by the whole program, so the changed flag goes back to 0. The game
    // flag already is 0.
    export_lines.exrom = 0;
    EXPECT_EQ(export_resources_init(), 0);
}

}  // namespace
