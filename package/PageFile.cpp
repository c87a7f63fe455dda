/*
 * Finds a folder only this user can enter and names the shared page file inside it. The runtime
 * folder is preferred, then the cache folder, then .cache under the home folder; an empty string
 * passes up through both functions when none will do.
 */
#include "PageFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace yb {

namespace {

constexpr const char *FolderName = "yearbook-viewer";
constexpr const char *PageFileName = "linkend.jpg";

std::string envOr(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v == '/') ? std::string(v) : std::string();
}

// Makes dir if missing and accepts it only as a real folder of ours that nobody else can enter.
bool ensurePrivateFolder(const std::string &dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    // lstat looks at a link itself, so a link to a folder fails here. Ownership is checked before
    // the mode is changed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0755 leaves 055 under this mask and is tightened; 0700 leaves 0.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::string privateTempFolder()
{
    std::string base = envOr("XDG_RUNTIME_DIR");
    if (base.empty() || ::access(base.c_str(), W_OK) != 0) {
        base = envOr("XDG_CACHE_HOME");
        if (base.empty()) {
            const std::string home = envOr("HOME");
            if (home.empty())
                return std::string();
            base = home + "/.cache";
            ::mkdir(base.c_str(), 0700);
        }
    }
    const std::string dir = base + "/" + FolderName;
    return ensurePrivateFolder(dir) ? dir : std::string();
}

std::string pageFilePath()
{
    const std::string dir = privateTempFolder();
    return dir.empty() ? std::string() : dir + "/" + PageFileName;
}

} // namespace yb
