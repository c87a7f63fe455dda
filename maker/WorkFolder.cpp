/*
 * Makes a private work folder beside a result's destination and removes it when its owner is done.
 * create() first sweeps away folders of dead processes, then keeps the new path. An empty path
 * means nothing is owned, which makes discard() and the destructor harmless to repeat.
 */
#include "maker/WorkFolder.h"

#include "core/RawFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yb::maker {

namespace {

// Folders ".NAME<mark>PID-XXXXXX" of this user's whose process no longer runs.
void removeDeadWorkFolders(const fs::path &parent, const char *mark)
{
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t at = name.rfind(mark);
        if (!name.starts_with('.') || at == std::string::npos)
            continue;
        // strtol stops at the dash before the random suffix: with mark ".tmp-",
        // ".book.tmp-412-aB3xYz" gives 412. No digits give 0, which is skipped below.
        const long pid = std::strtol(name.c_str() + at + std::strlen(mark), nullptr, 10);
        struct stat st
        {
        };
        if (pid <= 0 || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // Signal 0 only tests for existence. EPERM would mean the process runs under another user,
        // so only ESRCH allows removal.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

} // namespace

WorkFolder::~WorkFolder()
{
    discard();
}

void WorkFolder::discard()
{
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
    m_path.clear();
}

bool WorkFolder::create(const fs::path &parent, const std::string &name, const char *mark, std::string &why)
{
    removeDeadWorkFolders(parent, mark);
    std::string pattern = (parent / ("." + name + mark + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        why = systemReason(errno);
        return false;
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    m_path = pattern;
    return true;
}

} // namespace yb::maker
