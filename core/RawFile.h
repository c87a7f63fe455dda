#pragma once

#include <cstdint>
#include <string>

namespace yb {

// A plain file descriptor that closes itself. Reads and writes are positional or sequential
// byte streams; no text translation.
class RawFile
{
public:
    RawFile() = default;
    explicit RawFile(int fd) : m_fd(fd) {}
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;
    RawFile(RawFile &&other) noexcept : m_fd(other.release()) {}
    RawFile &operator=(RawFile &&other) noexcept;
    ~RawFile();

    // Opens a regular file for reading without ever blocking: a FIFO, a device or a folder is
    // refused (the open itself is non-blocking, the type is checked on the open descriptor).
    // On failure `why` (when given) says the reason in words.
    static RawFile openRead(const std::string &path, std::string *why = nullptr);
    // A new private file (mode 0600) that must not exist yet and is never reached through a link.
    static RawFile createPrivate(const std::string &path, std::string *why = nullptr);
    // A new file that must not exist yet, never through a link, with the usual permissions (0666 less umask).
    static RawFile createExclusive(const std::string &path, std::string *why = nullptr);
    // Removes any file of that name (a link is removed, never followed) and creates a new one, private
    // (0600) or with the usual permissions: for names in folders others may have written into.
    static RawFile createAnew(const std::string &path, bool privateToOwner, std::string *why = nullptr);
    // Opens a file of the viewer's own to add to its end (a part download to resume): never through
    // a link, and only a regular file this user owns with no other name.
    static RawFile openAppendOwn(const std::string &path, std::string *why = nullptr);
    // Creates or truncates a file a user named, with the usual permissions.
    static RawFile createOrTruncate(const std::string &path, std::string *why = nullptr);
    // Opens for reading a file that anyone with a hand in its folder could have replaced (settings,
    // state, cache records): a regular file only, never through a link, never blocking, and at most
    // maxBytes long. `missing` (when given) tells a name that is not there from one refused.
    static RawFile openBounded(const std::string &path, std::int64_t maxBytes, std::string *why = nullptr,
                               bool *missing = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int release();
    bool close();

    // Cuts the file to `size` bytes; writes the file's data to the disk; makes it readable by all (0644).
    bool truncate(std::int64_t size);
    bool sync();
    bool makeReadableByAll();

    // Size of the open file, or -1.
    std::int64_t size() const;
    // Reads up to len bytes at offset; returns the bytes read (short only at end of file or on error).
    std::int64_t readAt(std::int64_t offset, void *buf, std::int64_t len) const;
    bool writeAll(const void *buf, std::int64_t len);

private:
    int m_fd = -1;
};

// Copies up to len bytes starting at inOffset of `in` to the current position of `out`.
// Stops early at the end of `in`. Memory use is fixed, whatever the length.
// Returns the bytes copied, or -1 when writing failed (errno tells why).
std::int64_t copyRange(const RawFile &in, std::int64_t inOffset, RawFile &out, std::int64_t len);

// Reads a file opened as openBounded does, whole. False (and why) when refused or unreadable.
bool readBounded(const std::string &path, std::int64_t maxBytes, std::string &bytes, std::string *why = nullptr,
                 bool *missing = nullptr);

// Replaces the file at path with bytes in one step: written beside it under a unique private name,
// synced, then renamed over it, so a reader (or a later start after a kill) sees the old or the new.
bool replaceAtomically(const std::string &path, const std::string &bytes, std::string *why = nullptr);

// A number that changes when the file at path is replaced or rewritten (device, inode, size and
// modification time); 0 when there is no such file.
std::int64_t fileIdentity(const std::string &path);
// The same of a file held open, whatever its name now leads to.
std::int64_t fileIdentity(const RawFile &file);

// The system's words for an errno value.
std::string systemReason(int error);

} // namespace yb
