// Entry of every test program: gives the process a private home directory so
// that no test reads or writes the developer's own settings, logs or caches,
// and window tests their own X server when asked to.
#include <gtest/gtest.h>

#include "support/private_display.h"
#include "support/test_support.h"

int main(int argc, char **argv)
{
    okra_test::home_dir();  // creates and exports the private home
    okra_test::start_private_display();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
