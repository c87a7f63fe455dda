#pragma once

#include "book/PageCache.h"
#include "core/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace yb {

// Where a book's pages come from: chosen once, from the page source setting (1 a local package, 2 a
// package downloaded first, 3 single pages from the web, 4 a page stream; anything else reads as 1).
enum class SourceKind { LocalPackage, DownloadedPackage, WebPages, PageStream };
constexpr SourceKind sourceKindOf(int pageSourceSetting)
{
    switch (pageSourceSetting) {
    case 2: return SourceKind::DownloadedPackage;
    case 3: return SourceKind::WebPages;
    case 4: return SourceKind::PageStream;
    default: return SourceKind::LocalPackage;
    }
}
// An online book: found in a catalogue, its folder on a server (where its word index is served too).
constexpr bool isOnline(SourceKind kind)
{
    return kind == SourceKind::DownloadedPackage || kind == SourceKind::WebPages;
}

// What opening a book found out.
struct BookFacts
{
    SourceKind kind = SourceKind::LocalPackage;
    bool online() const { return isOnline(kind); }
    int pageCount = 0;
    int firstPageNumber = 0;
    // The package files the book is read from (a downloaded one: the file kept); empty for web pages.
    QString packagePath, zoomPackagePath;
    // Names this book's pages in caches of decoded pages: a new version of the book gets a new name.
    QString cacheKey;
    // The address of the book's folder on the server (online books), for the overview and search.
    QString bookUrl;
    QStringList notes; // told to the reader once the book shows (a catalogue count beyond its rows)
    // An online book's identity for keeping the reader's place (the catalogue's, the yearbook's id
    // and the edition); empty for a book kept by its package (keepsPlace()).
    QString placeKey;
};

// One page's bytes as a source delivers them, or why there are none: a code with its arguments,
// put into words by the window, which knows how the reader numbers the pages.
struct PageAnswer
{
    enum class Problem {
        None,
        Said,       // told already (through `said`)
        NotInBook,  // the index is past the book's end
        TooLarge,   // the page holds `size` bytes, more than the page limit
        NoPageFile, // there is no page file to fetch it into: `reason` says why
        Unreadable, // the page could not be read: `reason` says why
        Download,   // the transfer from `address` failed: `reason` says why
        Message,    // `reason` is the whole message, in the reader's words
        NotAtHand,  // the page would have to be fetched first
        NewEdition, // the edition of the book the reader opened is no longer on the server
    };
    QByteArray bytes; // the page's JPEG data; empty when it could not be had
    QStringList said; // messages for the reader that do not end the action (a page cut short)
    Problem problem = Problem::None;
    QString reason, address;
    qint64 size = 0;
    bool ok() const { return !bytes.isEmpty(); }
};

// Where a book's pages come from: a package on disk, a package downloaded first, single pages on a
// web server, or the one page held in memory. The rest of the viewer talks to this interface only;
// which kind it is was decided once, when the book was opened. Answers come on the caller's thread
// through the callbacks given; none comes after its token was cancelled or the source was deleted.
class PageSource : public QObject
{
    Q_OBJECT
public:
    using Opened = std::function<void(const BookFacts &facts, const QString &problem, const QStringList &said)>;
    using PageDone = std::function<void(const PageAnswer &answer)>;

    using QObject::QObject;

    // Learns the book's facts (or why it can't be read). A package on disk answers before open()
    // returns; the online sources answer once the catalogue and the transfers have.
    virtual void open(CancelToken token, Opened done) = 0;
    // The bytes of one page, at their own size.
    virtual void page(int index, CancelToken token, PageDone done) = 0;
    // A page's bytes at hand now, for the page actions (zoom, print, mail), from the full-size
    // pictures when the book has them: a package's page through the page file, a web page that was
    // shown lately. Problem::NotAtHand for a page that would need a transfer.
    virtual PageAnswer pageNow(int index, bool fullSize);
    // What a worker runs to decode a page at size with nothing fetched first (a package on disk);
    // null when the page's bytes must be fetched through page().
    virtual PageCache::Loader decoderAhead(int index, QSize size) const;
    // What a worker runs to decode a page's fetched bytes at size (it may take a sharper picture of
    // the same page when one is at hand).
    virtual PageCache::Loader decoderOf(const QByteArray &bytes, int index, QSize size) const;
    // A page's bytes read at once on any thread, with no message (the overview's thumbnails, search),
    // for sources that hold the book on disk; null otherwise.
    virtual std::function<std::optional<QByteArray>(int index)> reader() const { return {}; }
    // Where a page is fetched from, for sources of single web pages (known once the book is open).
    virtual std::optional<QUrl> pageAddress(int index) const
    {
        Q_UNUSED(index)
        return std::nullopt;
    }
    // The pages the reader is likely to want next: fetched in the background where fetching costs
    // a transfer (nothing is reported of them).
    virtual void fetchAhead(const QList<int> &indexes) { Q_UNUSED(indexes) }
    // A page's full-size picture where it has to be fetched (fetchesFullPages()): for the zoom, and
    // for a spread shown at more device pixels than its pictures hold. Answered later, as page() is.
    virtual void fullPage(int index, CancelToken token, PageDone done);
    virtual bool fetchesFullPages() const { return false; }
    // Whether page() answers from memory or disk, so a spread's pages are best asked one by one in
    // order (the bar's two halves) rather than side by side.
    virtual bool transfersPages() const { return false; }
    // Whether the reader's place in the book is kept between starts.
    virtual bool keepsPlace() const { return false; }
    // Where this source's pages come from (the book's facts carry it).
    virtual SourceKind kind() const { return SourceKind::LocalPackage; }

    void setMaxPixels(qint64 pixels) { m_maxPixels = pixels; }
    void setMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }
    qint64 maxPixels() const { return m_maxPixels; }
    qint64 maxPageBytes() const { return m_maxPageBytes; }

signals:
    // The book's package on its way while the book opens: what has arrived and what the server
    // said it would send (0 or less: unknown).
    void packageProgress(qint64 received, qint64 total);
    void packageEnded(bool ok);
    // A page the reader waits for on its way: its start (the size announced, 0: unknown), what has
    // arrived, and its end (once, also on failure).
    void pageStarted(qint64 total);
    void pageProgress(qint64 received);
    void pageEnded(bool ok);
    // A page the reader waits for that was being fetched ahead: how far it has come, and its
    // arrival (which ends no transfer of the reader's own).
    void aheadProgress(qint64 received, qint64 total);
    void aheadTaken();
    // A full-size page being fetched (fullPage()): what has arrived of it, and its size.
    void fullPageProgress(qint64 received, qint64 total);

protected:
    qint64 m_maxPixels = DefaultMaxPixels;
    qint64 m_maxPageBytes = 64LL << 20;
};

// Decodes a page's bytes at size where they show larger than their own pixels from the same page's
// full-size picture, put where the screen-sized picture holds the page (fitted into its shape,
// centred on the maker's background, which comes from that picture): the page and the words marked
// on it keep their place at every size. Never enlarged past the full-size picture's own pixels; the
// screen-sized picture alone when the full-size one can't be decoded.
DecodedPage decodeWithFullSize(const QByteArray &bytes, const QByteArray &fullBytes, QSize size, qint64 maxPixels);

} // namespace yb
