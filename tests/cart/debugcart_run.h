// Runs the real program for the cartridge tests: headless at warp speed with
// the test ROMs, ended by the test ROM through the debug cartridge.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace debugcart_run {

// The options every run starts with: at most `cycles`.
inline std::vector<std::string> args(const std::string &cycles)
{
    return {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
            "-limitcycles", cycles, "-debugcart"};
}

// The same with the machine's start-up patterns fixed by "-seed 0".
inline std::vector<std::string> seeded_args(const std::string &cycles)
{
    std::vector<std::string> a = args(cycles);
    a.insert(a.end(), {"-seed", "0"});
    return a;
}

// `head`, the monitor commands (when there are any) as a file in a new
// temporary folder named after `dir` for "-moncommands", then `extra`.
inline okra_test::RunResult run_commands(const char *dir, const std::vector<std::string> &head,
                                         const std::string &commands, const std::vector<std::string> &extra)
{
    std::vector<std::string> all = head;
    if (!commands.empty()) {
        std::string cmds = okra_test::make_temp_dir(dir) + "/cmds";
        okra_test::write_file(cmds, commands);
        all.insert(all.end(), {"-moncommands", cmds});
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return okra_test::run_okra(all);
}

// The program for at most `cycles` with `extra` behind the common options;
// with a file size limit (KiB) it runs under bash with SIGXFSZ ignored, so
// a write cut by the limit fails instead of ending the program.
inline okra_test::RunResult run(const std::string &cycles, const std::vector<std::string> &extra,
                                int size_limit_kib = 0)
{
    std::vector<std::string> all = args(cycles);
    all.insert(all.end(), extra.begin(), extra.end());
    if (size_limit_kib == 0) {
        return okra_test::run_okra(all);
    }
    std::vector<std::string> shell = {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(size_limit_kib) +
                                                "; exec \"$0\" \"$@\"",
                                      OKRA_BINARY};
    shell.insert(shell.end(), all.begin(), all.end());
    return okra_test::run_program("/bin/bash", shell);
}

}  // namespace debugcart_run
