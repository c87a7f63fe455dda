/*
 * Puts POSIX process and file calls behind plain C++ types and keeps no state between calls.
 */
#include "core/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yb {

std::int64_t currentProcessId()
{
    return static_cast<std::int64_t>(::getpid());
}

bool processGone(std::int64_t pid)
{
    // Zero or a negative id would address a group of processes. EPERM means that the process
    // exists, so ESRCH alone counts as gone.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool stopProcess(std::int64_t pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0;
}

bool continueProcess(std::int64_t pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGCONT) == 0;
}

bool entryExists(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

bool touchEntry(const std::string &path)
{
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

std::FILE *createPrivateStream(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *stream = ::fdopen(fd, "wb");
    // fdopen leaves the descriptor open when it fails, so it is closed here.
    if (!stream)
        ::close(fd);
    return stream;
}

} // namespace yb
