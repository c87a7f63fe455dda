/*
 * Turns the word index of one package into an index for another that shows the same pages at other
 * picture sizes. The index is read and checked against the full-size package's identity, then the
 * boxes are rescaled page by page, using the sizes found in both packages' pictures. The new
 * identity is stamped on last, and out is assigned only once nothing can fail any more.
 */
#include "maker/PublishedIndex.h"

#include "book/JpegDecoder.h"
#include "package/PackageReader.h"
#include "search/BookIdentity.h"
#include "search/IndexFile.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

namespace yb::maker {

namespace {

// A page picture is read whole only for its header's size; none of a made book comes near this.
constexpr std::int64_t MaxPageBytes = 512LL << 20;

QSize pageSize(const std::string &package, int index)
{
    const PageBytes page = readPageBytes(package, index, MaxPageBytes);
    if (page.result != FetchResult::Done || !page.complete)
        return QSize();
    // fromRawData borrows page.bytes instead of copying them, so page must outlive this call.
    return jpegSize(QByteArray::fromRawData(page.bytes.data(), qsizetype(page.bytes.size())));
}

std::int32_t scaled(double value)
{
    return std::int32_t(std::clamp(std::lround(value), 0L, long(MaxWordCoordinate)));
}

} // namespace

bool screenPackageIndex(const std::string &fullIndex, const std::string &fullPackage, const std::string &screenPackage,
                        std::string &out, std::string &why)
{
    BookWords words;
    if (const IndexReadResult read = readIndexFile(fullIndex, words); read.status != IndexReadStatus::Read) {
        why = "it can't be read as a word index" + (read.detail.empty() ? std::string() : ": " + read.detail);
        return false;
    }
    PackageIdentity full, screen;
    if (!packageIdentity(fullPackage, full, &why) || !packageIdentity(screenPackage, screen, &why))
        return false;
    if (!(words.package == full)) {
        why = "it is not the index of these full-size pages; run yb index again";
        return false;
    }
    for (std::size_t p = 0; p < words.pages.size(); ++p) {
        // A page without words needs no sizes, so an unreadable picture there doesn't fail the
        // index.
        if (words.pages[p].words.empty())
            continue;
        const QSize from = pageSize(fullPackage, int(p)), to = pageSize(screenPackage, int(p));
        if (from.isEmpty() || to.isEmpty()) {
            why = "page " + std::to_string(p + 1) + "'s picture size can't be read";
            return false;
        }
        // A 2000x3000 page shown in 1000x1400 gets s = min(0.5, 0.4667) = 0.4667, so dx = 33.3 and
        // dy = 0.
        const double s = std::min(double(to.width()) / from.width(), double(to.height()) / from.height());
        const double dx = (to.width() - from.width() * s) / 2, dy = (to.height() - from.height() * s) / 2;
        for (OcrWord &w : words.pages[p].words) {
            const std::int32_t left = scaled(dx + w.left * s), top = scaled(dy + w.top * s);
            // Both edges are scaled and then subtracted, so the far edge rounds on its own; w.left
            // and w.top must keep their old values until then.
            w.width = std::max<std::int32_t>(1, scaled(dx + (w.left + w.width) * s) - left);
            w.height = std::max<std::int32_t>(1, scaled(dy + (w.top + w.height) * s) - top);
            w.left = left;
            w.top = top;
        }
    }
    words.package = screen;
    out = encodeIndex(words);
    return true;
}

} // namespace yb::maker
