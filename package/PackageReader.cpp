#include "PackageReader.h"

#include "Messages.h"
#include "PackageFormat.h"
#include "RawFile.h"

#include <algorithm>

namespace yb {

namespace {

// Entries of the table that lie wholly inside the file, at most `wanted`.
std::int64_t entriesPresent(std::int64_t fileSize, std::int64_t wanted)
{
    if (wanted <= 0 || fileSize <= HeaderSize)
        return 0;
    return std::min(wanted, (fileSize - HeaderSize) / EntrySize);
}

// Visits entries [0, n) as (index, kind, size), reading the table in fixed-size blocks so that a
// damaged count never makes memory grow with the file.
template <typename Visit> void forEachEntry(const RawFile &f, std::int64_t n, Visit visit)
{
    constexpr std::int64_t BlockEntries = 4096;
    unsigned char block[BlockEntries * EntrySize];
    for (std::int64_t first = 0; first < n; first += BlockEntries) {
        const std::int64_t want = std::min(BlockEntries, n - first);
        const std::int64_t got = f.readAt(HeaderSize + first * EntrySize, block, want * EntrySize) / EntrySize;
        for (std::int64_t i = 0; i < got; ++i)
            visit(first + i, block[i * EntrySize], readI32(&block[i * EntrySize + 1]));
        if (got < want)
            return;
    }
}

// A header that claims more entries than the file holds counts only those that are there, so no
// caller ever loops over pages a damaged file cannot have.
std::int32_t plausibleCount(std::int32_t claimed, std::int64_t fileSize)
{
    if (claimed <= 0)
        return claimed;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(claimed, std::max<std::int64_t>(0, (fileSize - HeaderSize) / EntrySize)));
}

bool readCount(const RawFile &f, std::int32_t &count)
{
    unsigned char b[4] = {0, 0, 0, 0};
    // A file too short for a count reads as 0 pages rather than garbage.
    std::int64_t got = f.readAt(CountOffset, b, 4);
    count = got == 4 ? readI32(b) : 0;
    return got == 4;
}

} // namespace

OpenInfo openYearbook(const std::string &packagePath, const MessageSink &report)
{
    OpenInfo info;
    RawFile f = RawFile::openRead(packagePath);
    if (!f.isOpen()) {
        if (report)
            report(msg::CantOpenPackage);
        return info;
    }
    info.opened = true;
    readCount(f, info.headerCount);
    info.pageCount = plausibleCount(info.headerCount, f.size());
    // The last entry is never counted: only kind-1 entries before it number pages below 1.
    std::int64_t examined = entriesPresent(f.size(), std::int64_t(info.headerCount) - 1);
    std::int64_t kindOne = 0;
    forEachEntry(f, examined,
                 [&](std::int64_t, std::uint8_t kind, std::int32_t) { kindOne += kind == KindFrontMatter ? 1 : 0; });
    info.firstPageNumber = firstPageNumberFor(kindOne);
    return info;
}

FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report)
{
    FetchOutcome out;
    RawFile pkg = RawFile::openRead(packagePath);
    if (!pkg.isOpen()) {
        if (report)
            report(msg::CantOpenPackage);
        return out;
    }
    out.countRead = true;
    std::int32_t headerCount = 0;
    readCount(pkg, headerCount);
    out.pageCount = plausibleCount(headerCount, pkg.size());
    if (pageIndex < 0 || pageIndex >= out.pageCount) {
        out.result = FetchResult::OutOfRange;
        return out;
    }

    RawFile page = RawFile::createTruncated(pageFilePath);
    if (!page.isOpen()) {
        if (report)
            report(std::string(msg::CantOpenFile) + pageFilePath);
        return out;
    }

    const std::int64_t fileSize = pkg.size();
    const std::int64_t dataStart = HeaderSize + EntrySize * std::int64_t(headerCount);
    std::int64_t start = dataStart;
    std::int64_t size = 0; // an entry missing from a short file reads as an empty page
    forEachEntry(pkg, entriesPresent(fileSize, std::int64_t(pageIndex) + 1),
                 [&](std::int64_t i, std::uint8_t, std::int32_t entrySize) {
                     if (i == pageIndex)
                         size = entrySize;
                     else
                         start += entrySize;
                 });

    // Only the bytes that exist are copied: a damaged size never makes the page file outgrow the package.
    if (size > 0 && start >= dataStart && start < fileSize) {
        const std::int64_t available = std::min<std::int64_t>(size, fileSize - start);
        if (copyRange(pkg, start, page, available) < 0) {
            if (report)
                report(std::string(msg::CantOpenFile) + pageFilePath);
            return out;
        }
    }
    if (!page.close()) {
        if (report)
            report(std::string(msg::CantOpenFile) + pageFilePath);
        return out;
    }
    out.result = FetchResult::Done;
    return out;
}

bool forEachPage(const std::string &packagePath, const std::function<void(const PageEntry &)> &visit)
{
    RawFile f = RawFile::openRead(packagePath);
    if (!f.isOpen())
        return false;
    std::int32_t count = 0;
    readCount(f, count);
    std::int64_t offset = HeaderSize + EntrySize * std::int64_t(count);
    forEachEntry(f, entriesPresent(f.size(), count), [&](std::int64_t i, std::uint8_t kind, std::int32_t size) {
        visit(PageEntry{static_cast<std::int32_t>(i), kind, size, offset});
        offset += size;
    });
    return true;
}

} // namespace yb
