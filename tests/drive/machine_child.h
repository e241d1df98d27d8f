// A whole machine started inside a child of the drive test program (a fresh
// process per scenario): the scenario drives the chips through their calls
// and writes what it saw as "key=value" lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace machine_child {

struct Result {
    int status = -1;
    std::string log;
    std::map<std::string, std::string> values;
};

// More scenarios from other files of the test program (at static set-up).
bool add_scenario(const std::string &name, void (*scenario)(void));
// Inside a scenario: a "key=value" line, bytes as hex, the main CPU for a
// number of cycles with the drives following, the scenario's directory.
void put_value(const std::string &key, long value);
void put_hex(const std::string &key, const uint8_t *data, size_t n);
void run_machine(uint64_t cycles);
const std::string &dir(void);
// Whether the C64 snapshot file holds the module.
bool snapshot_has_module(const std::string &file, const char *name);

// Runs scenario `name` with okra's options `args` (ROMs from the shared data).
Result run(const std::string &name, const std::vector<std::string> &args, const std::string &dir);
// Checks each key of `rows` against the value the scenario wrote.
void expect_values(const Result &r, const std::vector<std::pair<const char *, const char *>> &rows);

}  // namespace machine_child
