// Host layer: sorted directory listings (subdirectories first, then files).

#include "framework/host/archdep.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/lib.h"

namespace {

// With mode bit 0: leave out names that begin with one dot followed by
// another character ("." and ".." stay).
bool hidden(const char *name, int mode)
{
    // The second test lets the bare "." through and the last one keeps "..", but also a name such
    // as "..data"; ".git" is left out.
    return (mode & ARCHDEP_OPENDIR_NO_DOTFILES) && name[0] == '.' && name[1] != '\0' &&
           name[1] != '.';
}

// Sorts the caller's vector in place and copies each name, so the result outlives the vector. The
// extra slot holds a closing nullptr and keeps the allocation above zero bytes for an empty list.
char **to_array(std::vector<std::string> &names)
{
    std::sort(names.begin(), names.end());  // byte-wise
    char **out = static_cast<char **>(lib_malloc((names.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < names.size(); i++) {
        out[i] = lib_strdup(names[i].c_str());
    }
    out[names.size()] = nullptr;
    return out;
}

// Goes by count, not by the closing nullptr, so count must be the size the array was built with.
void free_array(char **names, int count)
{
    for (int i = 0; i < count; i++) {
        lib_free(names[i]);
    }
    lib_free(names);
}

}  // namespace

archdep_dir_t *archdep_opendir(const char *path, int mode)
{
    DIR *host_dir = opendir(path);
    if (host_dir == nullptr) {
        return nullptr;
    }
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    while (struct dirent *entry = readdir(host_dir)) {
        if (hidden(entry->d_name, mode)) {
            continue;
        }
        // readdir gives bare names, which stat would look up in the working directory, so the path
        // goes in front.
        std::string full = std::string(path) + "/" + entry->d_name;
        unsigned int isdir = 0;
        // The stat follows symbolic links: a link to a directory is listed among the directories,
        // and a dangling link is dropped, as is an entry removed since it was read.
        if (archdep_stat(full.c_str(), nullptr, &isdir) != 0) {
            continue;
        }
        (isdir ? dirs : files).emplace_back(entry->d_name);
    }
    closedir(host_dir);

    archdep_dir_t *dir = static_cast<archdep_dir_t *>(lib_malloc(sizeof(archdep_dir_t)));
    dir->dir_amount = static_cast<int>(dirs.size());
    dir->file_amount = static_cast<int>(files.size());
    dir->dirs = to_array(dirs);
    dir->files = to_array(files);
    dir->pos = 0;
    return dir;
}

const char *archdep_readdir(archdep_dir_t *dir)
{
    // At the end the lookup gives nullptr and pos stays at the entry count, so further calls keep
    // returning nullptr.
    const char *name = archdep_readdir_get_entry(dir, dir->pos);
    if (name != nullptr) {
        dir->pos++;
    }
    return name;
}

void archdep_closedir(archdep_dir_t *dir)
{
    if (dir == nullptr) {
        return;
    }
    free_array(dir->dirs, dir->dir_amount);
    free_array(dir->files, dir->file_amount);
    lib_free(dir);
}

void archdep_rewinddir(archdep_dir_t *dir)
{
    dir->pos = 0;
}

void archdep_seekdir(archdep_dir_t *dir, int pos)
{
    // A position outside the list, including the -1 that archdep_telldir gives at the end, leaves
    // the current one unchanged.
    if (pos >= 0 && pos < archdep_readdir_num_entries(dir)) {
        dir->pos = pos;
    }
}

int archdep_telldir(const archdep_dir_t *dir)
{
    return dir->pos < archdep_readdir_num_entries(dir) ? dir->pos : -1;
}

const char *archdep_readdir_get_dir(const archdep_dir_t *dir, int index)
{
    return (index >= 0 && index < dir->dir_amount) ? dir->dirs[index] : nullptr;
}

const char *archdep_readdir_get_file(const archdep_dir_t *dir, int index)
{
    return (index >= 0 && index < dir->file_amount) ? dir->files[index] : nullptr;
}

const char *archdep_readdir_get_entry(const archdep_dir_t *dir, int index)
{
    // Directories take the low indexes: with 2 directories and 3 files, index 3 is files[1]. A
    // negative index also goes this way and gets nullptr from the range check there.
    if (index < dir->dir_amount) {
        return archdep_readdir_get_dir(dir, index);
    }
    return archdep_readdir_get_file(dir, index - dir->dir_amount);
}

int archdep_readdir_num_dirs(const archdep_dir_t *dir)
{
    return dir->dir_amount;
}

int archdep_readdir_num_files(const archdep_dir_t *dir)
{
    return dir->file_amount;
}

int archdep_readdir_num_entries(const archdep_dir_t *dir)
{
    return dir->dir_amount + dir->file_amount;
}
