/*
 * Opens, creates, reads, writes and replaces files through bare POSIX descriptors, each owned by a
 * move-only handle that closes it. One local helper opens for reading and accepts regular files
 * only, another creates, and most public openers differ just in the flags they pass; appending
 * makes its own checks. Failures come back as a closed handle, false or a sentinel number, with
 * the reason in words where the caller gives a string. Bounded reads, atomic replacement and range
 * copies are built on these handles.
 */
#include "core/RawFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace yb {

namespace {
constexpr std::int64_t CopyBufferSize = 64 * 1024;
}

RawFile &RawFile::operator=(RawFile &&other) noexcept
{
    // Without this test a self-move would close the descriptor and then release -1, losing the
    // open file.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

RawFile::~RawFile()
{
    close();
}

namespace {

// Why a descriptor that is not a regular file can't be read as one.
std::string kindReason(const struct stat &st, int error)
{
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (S_ISFIFO(st.st_mode))
        return "it is a pipe (FIFO), not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device, not a file";
    if (S_ISSOCK(st.st_mode))
        return "it is a socket, not a file";
    // Reached when fstat itself failed: st is still zeroed and matches no type above, so errno has
    // the reason.
    return systemReason(error);
}

RawFile openRegular(const std::string &path, int extraFlags, std::string *why, bool *missing)
{
    if (missing)
        *missing = false;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and
        // O_NOCTTY keeps a terminal from becoming the process's controlling one. Both are needed
        // because the type is checked only after the open.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_BINARY | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved because building the reason may change errno; it is put back before returning so
        // that callers can still test it.
        const int error = errno;
        if (missing)
            *missing = error == ENOENT;
        if (why)
            *why = error == ELOOP && (extraFlags & O_NOFOLLOW) ? "it is a link, not a file" : systemReason(error);
        errno = error;
        return RawFile();
    }
    struct stat st
    {
    };
    // Asking the descriptor rather than the path means the file can't be swapped between the check
    // and the reads.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (why)
            *why = kindReason(st, error);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return RawFile();
    }
    // Regular files never block; reads behave the same either way, but clear the flag for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RawFile(fd);
}

} // namespace

RawFile RawFile::openRead(const std::string &path, std::string *why)
{
    return openRegular(path, 0, why, nullptr);
}

RawFile RawFile::openBounded(const std::string &path, std::int64_t maxBytes, std::string *why, bool *missing)
{
    RawFile f = openRegular(path, O_NOFOLLOW, why, missing);
    if (f.isOpen() && f.size() > maxBytes) {
        if (why)
            *why = "it is larger than " + std::to_string(maxBytes / 1024) + " KiB";
        errno = EFBIG;
        return RawFile();
    }
    return f;
}

bool readBounded(const std::string &path, std::int64_t maxBytes, std::string &bytes, std::string *why, bool *missing)
{
    bytes.clear();
    const RawFile f = RawFile::openBounded(path, maxBytes, why, missing);
    if (!f.isOpen())
        return false;
    // One byte more than allowed is asked for: a file grown since the check is refused, not cut.
    bytes.resize(static_cast<std::size_t>(f.size()) + 1);
    const std::int64_t n = f.readAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    if (n < 0 || n > maxBytes) {
        bytes.clear();
        if (why)
            *why = "it is larger than " + std::to_string(maxBytes / 1024) + " KiB";
        return false;
    }
    // Drops the spare byte, and the zeros left by resize if the file shrank after its size was
    // taken.
    bytes.resize(static_cast<std::size_t>(n));
    return true;
}

bool replaceAtomically(const std::string &path, const std::string &bytes, std::string *why)
{
    // The temporary name lies in the same folder because rename can't cross file systems. mkostemp
    // overwrites the X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    // mkstemp: O_CREAT | O_EXCL, mode 0600, a name no other process holds.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = systemReason(errno);
        return false;
    }
    RawFile f(fd);
    const bool written = f.writeAll(bytes.data(), static_cast<std::int64_t>(bytes.size())) && ::fsync(fd) == 0;
    // Kept because close() below may overwrite the errno of a failed write or fsync.
    const int error = errno;
    // close() stands first so that it runs whether or not the write succeeded. The rename is
    // reached only when write, fsync and close all succeeded; until then the old file is
    // untouched.
    if (!f.close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int failed = written ? errno : error;
        ::unlink(temp.c_str());
        if (why)
            *why = systemReason(failed);
        return false;
    }
    return true;
}

namespace {

// The mode, less the umask, applies only to a file this call creates; truncating an existing one
// keeps its permissions.
RawFile createWith(const std::string &path, int flags, mode_t mode, std::string *why)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_BINARY | flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && why)
        *why = systemReason(errno);
    return RawFile(fd);
}

} // namespace

RawFile RawFile::createPrivate(const std::string &path, std::string *why)
{
    return createWith(path, O_EXCL | O_NOFOLLOW, 0600, why);
}

RawFile RawFile::createExclusive(const std::string &path, std::string *why)
{
    return createWith(path, O_EXCL | O_NOFOLLOW, 0666, why);
}

RawFile RawFile::createAnew(const std::string &path, bool privateToOwner, std::string *why)
{
    ::unlink(path.c_str());
    // The result of unlink is not needed: if something still holds the name, O_EXCL makes the
    // create fail instead of opening it.
    return privateToOwner ? createPrivate(path, why) : createExclusive(path, why);
}

RawFile RawFile::openAppendOwn(const std::string &path, std::string *why)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_BINARY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (why)
            *why = systemReason(errno);
        return RawFile();
    }
    struct stat st
    {
    };
    // A link count of 1 rules out a hard link, through which appending would change a file that
    // also has another name.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
#ifndef _WIN32
        || st.st_uid != ::geteuid()
#endif
    ) {
        ::close(fd);
        if (why)
            *why = "it is not a file of this user's own";
        errno = EPERM;
        return RawFile();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RawFile(fd);
}

RawFile RawFile::createOrTruncate(const std::string &path, std::string *why)
{
    return createWith(path, O_TRUNC, 0666, why);
}

int RawFile::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool RawFile::close()
{
    if (m_fd < 0)
        return true;
    int rc = ::close(m_fd);
    // Cleared even when close fails: the number may by then belong to a file another thread
    // opened, and a retry could close that one.
    m_fd = -1;
    return rc == 0;
}

bool RawFile::truncate(std::int64_t size)
{
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool RawFile::sync()
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

bool RawFile::makeReadableByAll()
{
    // fchmod ignores the umask, so a file made 0600 by createPrivate ends at exactly 0644.
    return m_fd >= 0 && ::fchmod(m_fd, 0644) == 0;
}

std::int64_t RawFile::size() const
{
    struct stat st
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t RawFile::readAt(std::int64_t offset, void *buf, std::int64_t len) const
{
    auto *p = static_cast<char *>(buf);
    std::int64_t done = 0;
    while (done < len) {
        // pread leaves the descriptor's position alone, so reads don't disturb each other or a
        // sequential user of the same descriptor.
        ssize_t n = ::pread(m_fd, p + done, static_cast<size_t>(len - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and errors both stop here with the count so far, so a result of 0 can mean
        // either.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

bool RawFile::writeAll(const void *buf, std::int64_t len)
{
    const auto *p = static_cast<const char *>(buf);
    while (len > 0) {
        // write may take only part of the buffer, so p and len move on by what it took. After a
        // failure the bytes already written stay in the file.
        ssize_t n = ::write(m_fd, p, static_cast<size_t>(len));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= n;
    }
    return true;
}

std::int64_t copyRange(const RawFile &in, std::int64_t inOffset, RawFile &out, std::int64_t len)
{
    std::int64_t done = 0;
#ifdef __linux__
    // In-kernel copy: no user-space buffer at all, and as fast as cp.
    while (done < len) {
        loff_t off = inOffset + done;
        // The input offset goes by pointer, so in's position doesn't move; null for the output
        // uses and advances out's own position, which lets the fallback carry on where this loop
        // stopped.
        ssize_t n = ::copy_file_range(in.fd(), &off, out.fd(), nullptr, static_cast<size_t>(len - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break; // not supported between these files: fall back to the buffer below
        if (n == 0)
            return done; // end of the input
        done += n;
    }
    if (done == len)
        return done;
#endif
    // One buffer per thread keeps 64 KiB off the stack and concurrent copies apart. A copy of
    // 150000 bytes goes in chunks of 65536, 65536 and 18928.
    static thread_local char buffer[CopyBufferSize];
    while (done < len) {
        std::int64_t chunk = std::min(len - done, CopyBufferSize);
        std::int64_t n = in.readAt(inOffset + done, buffer, chunk);
        if (n <= 0)
            break;
        if (!out.writeAll(buffer, n))
            return -1;
        done += n;
        if (n < chunk)
            break;
    }
    return done;
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

namespace {

std::int64_t identityOf(const struct stat &st)
{
    // FNV-1a over the fields; a collision would need a replaced file of the same size within a nanosecond.
    std::uint64_t h = 1469598103934665603ULL;
    for (const std::uint64_t v : {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                  std::uint64_t(st.st_mtim.tv_sec), std::uint64_t(st.st_mtim.tv_nsec)})
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ULL;
        }
    // fileIdentity returns 0 for failure, so a real file must not hash to it.
    return static_cast<std::int64_t>(h | 1); // never 0
}

} // namespace

std::int64_t fileIdentity(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? identityOf(st) : 0;
}

// Comparing this with the identity of a path tells whether the name still leads to the open file.
std::int64_t fileIdentity(const RawFile &file)
{
    struct stat st
    {
    };
    return file.isOpen() && ::fstat(file.fd(), &st) == 0 ? identityOf(st) : 0;
}

} // namespace yb
