/*
 * Makes the listing disk by writing two small source files into the work folder and handing them
 * to cc1541 through the shell.
 */
#include "disk_fixture.h"

#include <cstdlib>

#include "support/test_support.h"

namespace disk_fixture {

bool run(const std::string &command)
{
    // Output is thrown away, so a failure shows only as false.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool make_listing_disk(const std::string &image, const std::string &work)
{
    std::string prog = okra_test::fixture("storage", "prog");
    okra_test::write_file(work + "/locked.prg", std::string("\x01\x08\x00\x00", 4));
    okra_test::write_file(work + "/open.seq", "NEVER CLOSED");
    return run("cc1541 -q -n 'test disk' -i 'ab 2a' -f prog -w '" + prog + "' -f locked -P -w '"
               + work + "/locked.prg' -f open -O -T SEQ -w '" + work + "/open.seq' '" + image
               + "'");
}

}  // namespace disk_fixture
