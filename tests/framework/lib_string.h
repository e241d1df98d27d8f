// Test helper: strings the framework hands over in lib_malloc'd memory.
#pragma once

#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"

namespace framework_test {

// Takes ownership of a lib_malloc'd string; NULL reads "<null>".
inline std::string take(char *s)
{
    std::string out = s != nullptr ? s : "<null>";
    lib_free(s);
    return out;
}

inline std::string cwd()
{
    return take(archdep_current_dir());
}

}  // namespace framework_test
