/*
 * Finds or makes a folder only this user can enter, gives a run of the program its own subfolder
 * there, and clears away the subfolders of dead runs. The path goes from privateTempFolder to
 * sessionFolder, and pageFilePath chains the two. Failure travels as an empty string, which the
 * later functions accept and pass on or ignore. The process id in a subfolder's name is what
 * removeStaleSessions reads back to tell live from dead.
 */
#include "core/PageFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace yb {

namespace {

constexpr const char *FolderName = "yearbook-viewer";
constexpr const char *SessionPrefix = "run-";

std::string envOr(const char *name)
{
    const char *v = std::getenv(name);
    // A relative value counts as unset, since it would resolve against whatever the current
    // directory is.
    return (v && *v == '/') ? std::string(v) : std::string();
}

bool isOurPrivateFolder(const struct stat &st)
{
    // Any group or other bit fails the test: 0750 & 077 leaves 050, while 0700 leaves 0.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

bool ensurePrivateFolder(const std::string &dir, std::string *why)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = "can't create " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // lstat sees a link as itself, so one is refused here. This must come before chmod, which
    // would follow it.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (why)
            *why = dir + " is not a folder of this user's";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        if (why)
            *why = "can't make " + dir + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

void forEachFolderEntry(const std::string &folder, bool followLink,
                        const std::function<void(int dirFd, const char *name)> &visit)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (dirFd < 0)
        return;
    // On success the stream owns dirFd and closedir closes it, so visit must neither close it nor
    // keep it.
    DIR *d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return;
    }
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            visit(dirFd, e->d_name);
    }
    ::closedir(d);
}

namespace {

// Files of one session folder but `keep`, removed without following anything (a session folder
// holds no folders).
void removeContents(const std::string &folder, const std::string &keep = std::string())
{
    // With flags 0 unlinkat takes a link itself and fails on a folder. An empty keep matches no
    // entry, so everything goes.
    forEachFolderEntry(folder, false, [&](int dirFd, const char *name) {
        if (keep != name)
            ::unlinkat(dirFd, name, 0);
    });
}

} // namespace

bool processRuns(long pid)
{
    // Signal 0 only tests for existence, and EPERM means the process is there but not ours. Zero
    // and negative ids address process groups, hence the guard.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string privateTempFolder(std::string *why)
{
    std::string base = envOr("XDG_RUNTIME_DIR");
    if (base.empty() || ::access(base.c_str(), W_OK) != 0) {
        base = envOr("XDG_CACHE_HOME");
        if (base.empty()) {
            const std::string home = envOr("HOME");
            if (home.empty()) {
                if (why)
                    *why = "there is no private folder for temporary files: set HOME (or XDG_RUNTIME_DIR) "
                           "to a folder of your own";
                return std::string();
            }
            base = home + "/.cache";
        }
        // A cache folder that is named but not there yet is made, as for any program's first start.
        ::mkdir(base.c_str(), 0700);
    }
    const std::string dir = base + "/" + FolderName;
    return ensurePrivateFolder(dir, why) ? dir : std::string();
}

std::string sessionFolder(const std::string &privateFolder, std::string *why)
{
    if (privateFolder.empty()) {
        // A reason already set by privateTempFolder is more exact, so it is kept.
        if (why && why->empty())
            *why = "there is no private folder for temporary files";
        return std::string();
    }
    // The process id first (so a later viewer can tell whether we still run), then a count for
    // several windows of one process.
    static std::atomic<unsigned> made{0};
    // For process 4242 the first call gives run-4242 and the second run-4242-1.
    const unsigned n = made++;
    const std::string dir = privateFolder + "/" + SessionPrefix + std::to_string(::getpid()) +
                            (n == 0 ? std::string() : "-" + std::to_string(n));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = "can't create " + dir + ": " + std::strerror(errno);
        return std::string();
    }
    // Ownership must be settled before removeContents, because the folder may have existed
    // already.
    if (!ensurePrivateFolder(dir, why))
        return std::string();
    removeContents(dir); // left by a dead process that had our id
    return dir;
}

void removeSessionFolder(const std::string &folder, const std::string &keep)
{
    // forEachFolderEntry reads an empty name as the current directory, whose files would be
    // deleted without this return.
    if (folder.empty())
        return;
    removeContents(folder, keep);
    ::rmdir(folder.c_str()); // fails, as it should, when a kept file is still there
}

void removeStaleSessions(const std::string &privateFolder)
{
    if (privateFolder.empty())
        return;
    DIR *d = ::opendir(privateFolder.c_str());
    if (!d)
        return;
    const std::size_t prefix = std::strlen(SessionPrefix);
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix, SessionPrefix) != 0)
            continue;
        char *end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix, &end, 10);
        // "run-4242-1" parses as 4242 and stops at '-', so all windows of one process are judged
        // by the same id; "run-abc" stops at 'a' and is left alone.
        if (!end || (*end != '\0' && *end != '-') || pid == ::getpid() || processRuns(pid))
            continue;
        const std::string path = privateFolder + "/" + name;
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) == 0 && isOurPrivateFolder(st))
            removeSessionFolder(path);
    }
    ::closedir(d);
}

std::string pageFilePath()
{
    // Each call takes a new session number, so a caller that needs the same path again must keep
    // the result.
    const std::string dir = sessionFolder(privateTempFolder());
    return dir.empty() ? std::string() : dir + "/" + PageFileName;
}

std::string privateDownloadFolder(const std::string &candidate, const std::string &privateFolder)
{
    struct stat st
    {
    };
    // A shared TEMP (such as /tmp) would let another user plant the download's name as a link.
    if (!candidate.empty() && ::lstat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0)
        return candidate;
    // May be empty, when no private folder could be had.
    return privateFolder;
}

} // namespace yb
