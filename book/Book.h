#pragma once

#include "book/PageCache.h"
#include "book/PageSource.h"
#include "core/CancelToken.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>

namespace yb {

// A spread as the book delivers it: the two pictures (the right one null past the book's end), or
// the page that failed and why.
struct SpreadAnswer
{
    int generation = 0;
    int request = 0;
    int left = 0, right = -1;
    QImage leftPicture, rightPicture;
    QStringList said; // messages for the reader that did not stop the spread
    bool ok = false;
    int failedPage = -1; // the index of the page that failed
    PageAnswer problem;  // why it failed
};

// One open book: its page source, its decoded pages and the rule of which pages are wanted. It
// loads a spread at a size on its workers and answers by signal, tagged with its generation and
// the request's number; the owner drops answers of an earlier book or an earlier request. Deleting
// the book cancels all its work: no answer of it comes afterwards.
class Book : public QObject
{
    Q_OBJECT
public:
    Book(std::unique_ptr<PageSource> source, int generation, qint64 decodedPagesBytes, QObject *parent = nullptr);
    ~Book() override;

    // Opens the book: opened() comes, at once for a package on disk, later for an online book.
    void open();
    bool isOpen() const { return m_open; }
    const BookFacts &facts() const { return m_facts; }
    int generation() const { return m_generation; }
    PageSource *source() const { return m_source.get(); }
    // Cancels every piece of work of this book.
    void cancel();

    // Starts loading the spread whose left page is `left` at `size` device pixels (the right page
    // is left + 1, when the book has it); the answer comes by spreadLoaded() with the number returned.
    // A request made meanwhile supersedes it: only the last one is answered.
    int loadSpread(int left, QSize size);
    // The bytes of one page at their own size, for the page actions.
    void pageBytes(int index, std::function<void(const PageAnswer &)> done);

    // The decoded pages kept for the spread shown and its neighbours.
    const PageCache &decodedPages() const { return m_pages; }
    void forgetDecodedPages() { m_pages.clear(); }

signals:
    void opened(int generation, const yb::BookFacts &facts, const QString &problem, const QStringList &said);
    void spreadLoaded(const yb::SpreadAnswer &answer);

private:
    struct Loading;
    PageKey keyOf(int index, QSize size) const;
    // One page of a spread: from what was decoded ahead, else fetched from the source, then decoded.
    void loadPage(const std::shared_ptr<Loading> &loading, int slot);
    void fetchPage(const std::shared_ptr<Loading> &loading, int slot);
    void decode(const std::shared_ptr<Loading> &loading, int slot, PageCache::Loader load, bool ahead);
    void fail(const std::shared_ptr<Loading> &loading, int slot, const PageAnswer &problem);
    void pageReady(const std::shared_ptr<Loading> &loading, int slot, const std::shared_future<DecodedPage> &page,
                   bool ahead);
    void finish(const std::shared_ptr<Loading> &loading);
    void workAhead(int left, QSize size);
    // Runs f on this object's thread later, unless the book's work was cancelled meanwhile.
    void post(std::function<void()> f);

    // How long after a spread's answer the pages around it are decoded ahead: time to draw it.
    static constexpr int AheadAfterMs = 10;
    std::unique_ptr<PageSource> m_source;
    int m_generation;
    CancelToken m_token;
    PageCache m_pages;
    BookFacts m_facts;
    bool m_open = false;
    int m_lastRequest = 0;
};

} // namespace yb

Q_DECLARE_METATYPE(yb::SpreadAnswer)
