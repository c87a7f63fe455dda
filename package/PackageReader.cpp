#include "package/PackageReader.h"

#include "core/Messages.h"
#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <algorithm>
#include <cerrno>

namespace yb {

namespace {

// Visits entries [0, n) as (index, kind, size), reading the table in fixed-size blocks so that
// memory never grows with the count.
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

// The page count of a file that is a package whose whole table lies inside it.
struct Header
{
    OpenStatus status = OpenStatus::NotPackage;
    std::int64_t claimed = 0; // the count as stored (unsigned)
    std::int32_t count = 0;   // the count, once the table is known to fit
};

Header readHeader(const RawFile &f)
{
    Header h;
    unsigned char b[HeaderSize];
    const std::int64_t fileSize = f.size();
    if (fileSize < HeaderSize || f.readAt(0, b, HeaderSize) != HeaderSize || b[0] != 'y' || b[1] != 'b')
        return h;
    h.claimed = readU32(&b[CountOffset]);
    // Counts of 2^31 and more read negative in the format's signed count: no table can hold them.
    if (h.claimed > MaxFormatPages || HeaderSize + EntrySize * h.claimed > fileSize) {
        h.status = OpenStatus::Damaged;
        return h;
    }
    h.status = OpenStatus::Opened;
    h.count = static_cast<std::int32_t>(h.claimed);
    return h;
}

// Reads the header of an open package (named path in messages); reports what is wrong.
bool checkedHeader(const RawFile &f, const std::string &path, Header &h, OpenStatus &status, const MessageSink &report)
{
    h = readHeader(f);
    status = h.status;
    if (h.status == OpenStatus::NotPackage)
        say(report, msg::notAPackage(path));
    else if (h.status == OpenStatus::Damaged)
        say(report, msg::tableDoesNotFit(path, h.claimed));
    return h.status == OpenStatus::Opened;
}

// Where a page's bytes lie. Only the bytes that exist count: a damaged size never makes a page
// outgrow the package.
struct PageSpan
{
    std::int64_t start = 0;
    std::int64_t size = 0; // as the table says
    std::int64_t available = 0;
    bool complete = true;
    std::int64_t overlapAt = -1; // the first entry up to the page with a size no package can hold
    std::int32_t overlapSize = 0;
};

PageSpan locatePage(const RawFile &pkg, const Header &h, std::int32_t pageIndex)
{
    const std::int64_t fileSize = pkg.size();
    const std::int64_t dataStart = HeaderSize + EntrySize * std::int64_t(h.count);
    PageSpan span;
    span.start = dataStart;
    forEachEntry(pkg, std::int64_t(pageIndex) + 1, [&](std::int64_t i, std::uint8_t, std::int32_t entrySize) {
        if (entrySize < 0 && span.overlapAt < 0) {
            span.overlapAt = i;
            span.overlapSize = entrySize;
        }
        if (i == pageIndex)
            span.size = entrySize;
        else
            span.start += entrySize;
    });
    if (span.overlapAt >= 0)
        return span;
    if (span.size > 0 && span.start < fileSize)
        span.available = std::min<std::int64_t>(span.size, fileSize - span.start);
    span.complete = span.available == span.size;
    return span;
}

// The number the page at index is shown with (a pass over the whole table; for messages).
std::int64_t pageNumberOf(const RawFile &pkg, const Header &h, std::int64_t index)
{
    std::int64_t kindOne = 0;
    forEachEntry(pkg, h.count, [&](std::int64_t i, std::uint8_t kind, std::int32_t) {
        if (kind == KindFrontMatter && i < std::int64_t(h.count) - 1)
            ++kindOne;
    });
    return firstPageNumberFor(kindOne) + index;
}

// A package the caller names: can't be opened is said like every other problem of the package.
OpenPackage heldOrSaid(const std::string &packagePath, const MessageSink &report)
{
    std::string why;
    OpenPackage held = holdPackage(packagePath, &why);
    if (!held.isOpen())
        say(report, msg::cantOpenPackage(packagePath, why));
    return held;
}

} // namespace

OpenPackage holdPackage(const std::string &packagePath, std::string *why)
{
    RawFile f = RawFile::openRead(packagePath, why);
    if (!f.isOpen())
        return {packagePath, nullptr};
    return {packagePath, std::make_shared<const RawFile>(std::move(f))};
}

OpenInfo openYearbook(const std::string &packagePath, const MessageSink &report, std::int32_t maxPages)
{
    const OpenPackage held = heldOrSaid(packagePath, report);
    return held.isOpen() ? openYearbook(held, report, maxPages) : OpenInfo{};
}

OpenInfo openYearbook(const OpenPackage &package, const MessageSink &report, std::int32_t maxPages)
{
    if (!package.isOpen())
        return openYearbook(package.path, report, maxPages); // says why
    OpenInfo info;
    const std::string &packagePath = package.path;
    const RawFile &f = *package.file;
    Header h;
    if (!checkedHeader(f, packagePath, h, info.status, report))
        return info;
    if (h.count > maxPages) {
        info.status = OpenStatus::TooManyPages;
        say(report, msg::tooManyPages(packagePath, h.count, maxPages));
        return info;
    }

    // One pass over the table: the front-matter pages (all but the last entry count), the first
    // page whose data the file does not hold whole, and the first size no package can hold.
    const std::int64_t fileSize = f.size();
    std::int64_t offset = HeaderSize + EntrySize * std::int64_t(h.count);
    std::int64_t kindOne = 0;
    std::int64_t overlapAt = -1;
    std::int32_t overlapSize = 0;
    forEachEntry(f, h.count, [&](std::int64_t i, std::uint8_t kind, std::int32_t size) {
        if (kind == KindFrontMatter && i < std::int64_t(h.count) - 1)
            ++kindOne;
        if (size < 0 && overlapAt < 0) {
            overlapAt = i;
            overlapSize = size;
        }
        offset += std::max(size, 0);
        if (info.firstDamagedPage < 0 && offset > fileSize)
            info.firstDamagedPage = static_cast<std::int32_t>(i);
    });
    const std::int32_t first = firstPageNumberFor(kindOne);
    if (overlapAt >= 0) {
        // Pages after it would be read from inside those before it: refused, not shown.
        info.status = OpenStatus::Damaged;
        info.firstDamagedPage = -1;
        info.overlappingPage = static_cast<std::int32_t>(overlapAt);
        say(report, msg::pagesOverlap(packagePath, first + overlapAt, std::uint32_t(overlapSize)));
        return info;
    }
    info.pageCount = h.count;
    info.firstPageNumber = first;
    info.dataEnd = offset;
    info.status = OpenStatus::Opened;
    info.opened = true;
    if (info.firstDamagedPage >= 0)
        say(report, msg::pageRunsPastEnd(packagePath, std::int64_t(info.firstPageNumber) + info.firstDamagedPage));
    return info;
}

FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const OutputOpener &openOutput,
                       const std::string &outputName, const MessageSink &report, std::int64_t maxBytes)
{
    const OpenPackage held = heldOrSaid(packagePath, report);
    return held.isOpen() ? fetchPage(held, pageIndex, openOutput, outputName, report, maxBytes) : FetchOutcome{};
}

FetchOutcome fetchPage(const OpenPackage &package, std::int32_t pageIndex, const OutputOpener &openOutput,
                       const std::string &outputName, const MessageSink &report, std::int64_t maxBytes)
{
    if (!package.isOpen())
        return fetchPage(package.path, pageIndex, openOutput, outputName, report, maxBytes); // says why
    FetchOutcome out;
    const std::string &packagePath = package.path;
    const RawFile &pkg = *package.file;
    Header h;
    OpenStatus status;
    if (!checkedHeader(pkg, packagePath, h, status, report))
        return out;
    out.countRead = true;
    out.pageCount = h.count;
    if (pageIndex < 0 || pageIndex >= out.pageCount) {
        out.result = FetchResult::OutOfRange;
        return out;
    }

    const PageSpan span = locatePage(pkg, h, pageIndex);
    if (span.overlapAt >= 0) {
        say(report,
            msg::pagesOverlap(packagePath, pageNumberOf(pkg, h, span.overlapAt), std::uint32_t(span.overlapSize)));
        return out;
    }
    // Refused by the size the table gives, before the output exists.
    if (span.size > maxBytes) {
        out.tooLarge = true;
        out.pageSize = span.size;
        return out;
    }
    std::string why;
    RawFile page = openOutput(&why);
    if (!page.isOpen()) {
        say(report, msg::cantOpenFile(outputName, why));
        return out;
    }
    out.complete = span.complete;
    errno = 0;
    if (span.available > 0 && copyRange(pkg, span.start, page, span.available) != span.available) {
        say(report, msg::writeFailed(outputName, errno));
        return out;
    }
    if (!page.close()) {
        say(report, msg::writeFailed(outputName, errno));
        return out;
    }
    out.result = FetchResult::Done;
    return out;
}

FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report, std::int64_t maxBytes)
{
    const OpenPackage held = heldOrSaid(packagePath, report);
    return held.isOpen() ? fetchPage(held, pageIndex, pageFilePath, report, maxBytes) : FetchOutcome{};
}

FetchOutcome fetchPage(const OpenPackage &package, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report, std::int64_t maxBytes)
{
    return fetchPage(
        package, pageIndex, [&](std::string *why) { return RawFile::createAnew(pageFilePath, true, why); },
        pageFilePath, report, maxBytes);
}

PageBytes readPageBytes(const std::string &packagePath, std::int32_t pageIndex, std::int64_t maxBytes)
{
    const OpenPackage held = holdPackage(packagePath);
    return held.isOpen() ? readPageBytes(held, pageIndex, maxBytes) : PageBytes{};
}

PageBytes readPageBytes(const OpenPackage &package, std::int32_t pageIndex, std::int64_t maxBytes)
{
    if (!package.isOpen())
        return {};
    PageBytes out;
    const RawFile &pkg = *package.file;
    Header h;
    OpenStatus status;
    if (!checkedHeader(pkg, package.path, h, status, {}))
        return out;
    if (pageIndex < 0 || pageIndex >= h.count) {
        out.result = FetchResult::OutOfRange;
        return out;
    }
    const PageSpan span = locatePage(pkg, h, pageIndex);
    if (span.overlapAt >= 0)
        return out;
    if (span.size > maxBytes) {
        out.tooLarge = true;
        return out;
    }
    out.bytes.resize(static_cast<size_t>(span.available));
    if (pkg.readAt(span.start, out.bytes.data(), span.available) != span.available)
        return out;
    out.complete = span.complete;
    out.result = FetchResult::Done;
    return out;
}

namespace {

// Visits the entries up to the first size no package can hold (false when there is one).
template <typename Visit> bool visitPages(const std::string &packagePath, Visit visit)
{
    const RawFile f = RawFile::openRead(packagePath);
    Header h;
    OpenStatus status;
    if (!f.isOpen() || !checkedHeader(f, packagePath, h, status, {}))
        return false;
    const std::int64_t fileSize = f.size();
    std::int64_t offset = HeaderSize + EntrySize * std::int64_t(h.count);
    bool whole = true;
    forEachEntry(f, h.count, [&](std::int64_t i, std::uint8_t kind, std::int32_t size) {
        if (!whole)
            return;
        if (size < 0) {
            whole = false;
            return;
        }
        const std::int64_t available = std::clamp<std::int64_t>(fileSize - offset, 0, size);
        whole = visit(PageEntry{static_cast<std::int32_t>(i), kind, size, offset, available}, f);
        offset += size;
    });
    return whole;
}

} // namespace

bool forEachPage(const std::string &packagePath, const std::function<void(const PageEntry &)> &visit)
{
    return visitPages(packagePath, [&](const PageEntry &e, const RawFile &) {
        visit(e);
        return true;
    });
}

bool forEachPage(const std::string &packagePath, const std::function<bool(const PageEntry &, const RawFile &)> &visit)
{
    return visitPages(packagePath, visit);
}

} // namespace yb
