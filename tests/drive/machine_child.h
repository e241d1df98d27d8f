// A whole machine started inside a child of the drive test program (a fresh
// process per scenario): the scenario drives the chips through their calls
// and writes what it saw as "key=value" lines.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace machine_child {

struct Result {
    int status = -1;
    std::string log;
    std::map<std::string, std::string> values;
};

// Runs scenario `name` with okra's options `args` (ROMs from the shared data).
Result run(const std::string &name, const std::vector<std::string> &args, const std::string &dir);

}  // namespace machine_child
