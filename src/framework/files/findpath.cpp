// Path search for system files, and the normalisation of names that carry a
// directory of their own.

#include <unistd.h>

#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/files/sysfile.h"

namespace {

// Drops repeated slashes and "." components, resolves ".." (never above the
// root); a last "." or ".." without a slash behind it stays.
std::string normalise(const std::string &full)
{
    // Each state tells what was read last: a character of a component, a slash, or a slash
    // followed by one or two dots. The dots are held back until the next character shows whether
    // they form a component of their own or begin a name such as "..a".
    enum { IN, SLASH, DOT1, DOT2 } state = IN;
    std::string out;
    for (char c : full) {
        switch (state) {
        case IN:
            out += c;
            if (c == '/') {
                state = SLASH;
            }
            break;
        case SLASH:
            if (c == '.') {
                state = DOT1;
            } else if (c != '/') {
                out += c;
                state = IN;
            }
            break;
        case DOT1:
            if (c == '/') {
                state = SLASH;  // "./" vanishes
            } else if (c == '.') {
                state = DOT2;
            } else {
                out += '.';
                out += c;
                state = IN;
            }
            break;
        case DOT2:
            if (c == '/') {
                // Remove the previous component and its slash, stopping at the root.
                if (out.size() > 1) {
                    // The result ends in a slash at this point. With "/a/b/" the pop leaves
                    // "/a/b", and cutting behind the last slash gives "/a/"; without the pop,
                    // rfind would find the trailing slash and nothing would be removed.
                    out.pop_back();
                    out.resize(out.rfind('/') + 1);
                }
                state = SLASH;
            } else {
                out += "..";
                out += c;
                state = IN;
            }
            break;
        }
    }
    if (state == DOT1) {
        out += '.';
    } else if (state == DOT2) {
        out += "..";
    }
    return out;
}

char *absolute_normalised(const char *name)
{
    std::string prefix;
    if (name[0] != '/') {
        char cwd[896];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return nullptr;
        }
        prefix = cwd;
        if (prefix.size() + strlen(name) > 1018) {
            return nullptr;
        }
        // A working directory of "/" already ends in the separator.
        if (prefix.empty() || prefix.back() != '/') {
            prefix += '/';
        }
    }
    return lib_strdup(normalise(prefix + name).c_str());
}

}  // namespace

char *findpath_locate(const char *name, const char *path, const char *subpath, int mode)
{
    // A name with a slash bypasses path, subpath and mode, so the file returned here need not
    // exist. open_rom relies on this when it puts "./" in front of a name.
    if (strchr(name, '/') != nullptr) {
        return absolute_normalised(name);
    }
    if (path == nullptr) {
        return nullptr;
    }
    size_t name_len = strlen(name);
    size_t sub_len = subpath != nullptr ? strlen(subpath) + 1 : 0;
    const char *element = path;
    for (;;) {
        const char *end = strchr(element, ':');
        size_t len = end != nullptr ? static_cast<size_t>(end - element) : strlen(element);
        // The 1 counts the slash behind the element, and sub_len already includes the one behind
        // subpath. An element that would make the name too long is skipped, and the search goes on
        // with the next.
        if (len + name_len + 1 + sub_len <= 1019) {
            std::string candidate(element, len);
            if (candidate.empty() || candidate.back() != '/') {
                candidate += '/';
            }
            if (subpath != nullptr) {
                candidate += subpath;
                candidate += '/';
            }
            candidate += name;
            // The whole candidate is converted, so a backslash in name or subpath acts as a
            // directory separator too.
            for (char &c : candidate) {
                if (c == '\\') {
                    c = '/';
                }
            }
            if (archdep_access(candidate.c_str(), mode) == 0) {
                return lib_strdup(candidate.c_str());
            }
        }
        if (end == nullptr) {
            return nullptr;
        }
        element = end + 1;
    }
}
