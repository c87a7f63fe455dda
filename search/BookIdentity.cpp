/*
 * Computes a package's identity from its size, its page count and a hash over its two ends, and
 * derives index file names. The header is read and bounded first, because the page count decides
 * how far the hashed head reaches. Only then are the ranges hashed, and the result is filled in
 * last.
 */
#include "search/BookIdentity.h"

#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <QCryptographicHash>

namespace yb {

namespace {

constexpr std::int64_t EdgeBytes = 64 * 1024;

// Reads at most 1 MiB at a time. A length of 0 adds nothing and succeeds; a short read fails.
bool addRange(QCryptographicHash &hash, const RawFile &file, std::int64_t offset, std::int64_t length)
{
    std::string buffer(std::size_t(std::min<std::int64_t>(length, 1 << 20)), '\0');
    while (length > 0) {
        const std::int64_t n = std::min<std::int64_t>(length, std::int64_t(buffer.size()));
        if (file.readAt(offset, buffer.data(), n) != n)
            return false;
        hash.addData(QByteArrayView(buffer.data(), qsizetype(n)));
        offset += n;
        length -= n;
    }
    return true;
}

} // namespace

bool packageIdentity(const std::string &packagePath, PackageIdentity &out, std::string *why)
{
    std::string reason;
    RawFile file = RawFile::openRead(packagePath, &reason);
    const auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    if (!file.isOpen())
        return fail(reason);
    const std::int64_t size = file.size();
    unsigned char header[HeaderSize];
    if (size < HeaderSize || file.readAt(0, header, HeaderSize) != HeaderSize)
        return fail("it is not a yearbook package");
    const std::uint32_t pages = readU32(header + CountOffset);
    // Widened to 64 bits before multiplying, so even the largest 32-bit count can't overflow.
    const std::int64_t tableEnd = HeaderSize + std::int64_t(pages) * EntrySize;
    if (pages > MaxIndexPages)
        return fail("it has more pages than can be indexed (at most " + std::to_string(MaxIndexPages) + ")");
    if (tableEnd > size)
        return fail("its page table runs past the end of the file");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::int64_t headEnd = std::min(size, tableEnd + EdgeBytes);
    // The tail never starts before the head ends, so no byte is hashed twice. With the table
    // ending at 11 and a size of 102411, the head ends at 65547 and the tail covers the remaining
    // 36864 bytes.
    const std::int64_t tailStart = std::max(headEnd, size - EdgeBytes);
    if (!addRange(hash, file, 0, headEnd) || !addRange(hash, file, tailStart, size - tailStart))
        return fail(systemReason(errno ? errno : EIO));
    const QByteArray digest = hash.result();
    // Reached only on success; after a failure out is unchanged.
    out.size = size;
    out.pageCount = pages;
    std::copy(digest.begin(), digest.end(), out.digest.begin());
    return true;
}

std::string identityFileName(const PackageIdentity &identity)
{
    // Twelve digest bytes become 24 hex digits.
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(identity.digest.data()), 12).toHex();
    return std::to_string(identity.size) + "-" + hex.toStdString() + IndexSuffix;
}

std::string indexPathBeside(const std::string &packagePath)
{
    return packagePath + IndexSuffix;
}

} // namespace yb
