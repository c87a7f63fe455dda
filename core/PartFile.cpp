#include "core/PartFile.h"

#include "core/PageFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yb {

namespace {

constexpr const char *PartMark = ".part-";
constexpr std::size_t MaxNotedPath = 4096;

// What the signal handler may touch: a fixed buffer and a flag, changed with the signals blocked.
char g_notedPath[MaxNotedPath];
volatile std::sig_atomic_t g_noted = 0;
std::atomic<bool> g_handled{false}; // removePartFileOnSignals ran: only then is anything noted

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeNotedAndDie(int sig)
{
    if (g_noted)
        ::unlink(g_notedPath);
    // The handler was reset on entry (SA_RESETHAND); the signal, blocked while we run, ends the
    // program when we return.
    ::raise(sig);
}

bool allDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

RawFile createPartFile(const std::string &target, std::string &path, std::string *why)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + PartMark + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Noted before it exists: a signal that comes as the file is made still finds it.
        notePartFile(path);
        RawFile f = RawFile::createExclusive(path, why);
        if (f.isOpen())
            return f;
        if (errno != EEXIST)
            break;
    }
    notePartFile(std::string());
    return RawFile();
}

void removeDeadPartFiles(const std::string &folder, const std::function<bool(std::string_view)> &isOurName)
{
    // The folder a user named may well be a link to where the packages are kept.
    forEachFolderEntry(folder, true, [&](int dirFd, const char *entry) {
        const std::string_view name = entry;
        const std::size_t mark = name.rfind(PartMark);
        if (mark == std::string_view::npos || !isOurName(name.substr(0, mark)))
            return;
        const std::string_view tail = name.substr(mark + std::strlen(PartMark));
        const std::size_t dash = tail.find('-');
        if (dash == std::string_view::npos || dash > 9 || !allDigits(tail.substr(0, dash)) ||
            !allDigits(tail.substr(dash + 1)))
            return;
        const long pid = std::strtol(std::string(tail.substr(0, dash)).c_str(), nullptr, 10);
        struct stat st
        {
        };
        if (pid == ::getpid() || processRuns(pid) || ::fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            return;
        ::unlinkat(dirFd, entry, 0);
    });
}

void notePartFile(const std::string &path)
{
    if (!g_handled)
        return; // a program with threads and windows of its own, which handles its signals itself
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : CleanupSignals)
        sigaddset(&block, sig);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    g_noted = 0;
    if (!path.empty() && path.size() < MaxNotedPath) {
        std::memcpy(g_notedPath, path.c_str(), path.size() + 1);
        g_noted = 1;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void removePartFileOnSignals()
{
    g_handled = true;
    for (int sig : CleanupSignals) {
        struct sigaction old
        {
        };
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // nohup and the like: the user asked not to be stopped by it
        struct sigaction sa
        {
        };
        sa.sa_handler = removeNotedAndDie;
        sigemptyset(&sa.sa_mask);
        for (int other : CleanupSignals)
            sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

} // namespace yb
