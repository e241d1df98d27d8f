// The source tree's rooms (src/<folder>/<room>/, or src/<folder>/ without
// rooms): a room's internal, private and outbound-edge headers (*_internal.h,
// *_private.h, *_deps.h) are included only by the files of that room; other
// rooms include public headers. Some edges run one way only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path src_dir = fs::path(OKRA_SOURCE_DIR) / "src";

// The cartridge core's header is the interface of every cartridge module:
// all rooms of src/cart share it by design.
struct shared_header {
    const char *header;
    const char *folder;  // rooms below this folder may include it
};
const shared_header shared_headers[] = {
    {"cart/core/cart_internal.h", "cart/"},
};

// Files that must not include a header: the edge runs the other way.
struct one_way {
    const char *file;
    const char *header;
};
const one_way one_way_edges[] = {
    // The accelerators call the action registry, never the reverse.
    {"ui/actions/uiactions.cpp", "ui/actions/uimenu.h"},
    {"ui/actions/uiactions.h", "ui/actions/uimenu.h"},
};

std::vector<std::string> includes_of(const fs::path &file)
{
    static const std::regex include_line("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, include_line)) {
            out.push_back(m[1]);
        }
    }
    return out;
}

bool is_room_header(const std::string &name)
{
    static const std::regex room_header("_(internal|private|deps)\\.h$");
    return std::regex_search(name, room_header);
}

bool shared_with(const std::string &header, const std::string &file)
{
    for (const shared_header &s : shared_headers) {
        if (header == s.header && file.rfind(s.folder, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> source_files(void)
{
    std::vector<std::string> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(src_dir)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
            files.push_back(fs::relative(e.path(), src_dir).generic_string());
        }
    }
    return files;
}

}  // namespace

TEST(SourceRooms, InternalHeadersStayInsideTheirRoom)
{
    std::vector<std::string> files = source_files();
    ASSERT_GT(files.size(), 100u) << src_dir;
    for (const std::string &file : files) {
        const std::string room = fs::path(file).parent_path().generic_string();
        for (const std::string &header : includes_of(src_dir / file)) {
            if (is_room_header(header) && fs::path(header).parent_path() != room &&
                !shared_with(header, file)) {
                ADD_FAILURE() << file << " includes " << header << " of another room";
            }
        }
    }
}

TEST(SourceRooms, OneWayEdgesDoNotRunBack)
{
    for (const one_way &edge : one_way_edges) {
        ASSERT_TRUE(fs::exists(src_dir / edge.file)) << edge.file;
        for (const std::string &header : includes_of(src_dir / edge.file)) {
            EXPECT_NE(header, edge.header) << edge.file;
        }
    }
}
