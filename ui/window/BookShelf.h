#pragma once

#include "book/Book.h"
#include "book/ReadingState.h"
#include "online/OnlineSources.h"

#include <QObject>
#include <memory>

// The book the window shows and the one being opened to take its place. A book still opening gives
// way to the next one asked for; the book shown stays until the new one has opened. What the pages'
// sources and the books say comes out of the shelf, whichever book it is of: the window connects once.
class BookShelf : public QObject
{
    Q_OBJECT
public:
    BookShelf(yb::OnlineBook online, qint64 maxPixels, qint64 decodedPagesBytes, QObject *parent = nullptr);
    ~BookShelf() override;

    // How books are found and fetched, the same for every book.
    yb::OnlineBook &online() { return m_online; }
    const yb::OnlineBook &online() const { return m_online; }

    // Starts opening a book from where its pages come from (the setting's page source, its package
    // paths, the page stream); opened() follows. `namedByReader`: a package the reader named, which
    // leaves the book shown as it is when it can't be opened.
    void open(int pageSource, const QString &packagePath, const QString &zoomPackagePath, QByteArray *stream,
              bool namedByReader);
    // The book shown (none before the first has opened) and the one opening.
    yb::Book *book() const { return m_book.get(); }
    yb::Book *opening() const { return m_opening.get(); }
    bool openedByReader() const { return m_openedByReader; }
    // Where the pages of the book being opened (or else of the book shown) come from.
    yb::PageSource *source() const;
    // Under which the reader's place in the book shown is kept (its package at packagePath, or its
    // online identity); null when it is not kept.
    ReadingState::Book shownPlace(const QString &packagePath) const;

    // The book that has opened takes the shown one's place; the old one's work ends, and no answer
    // of it comes.
    void takeOpened();
    // The book that has opened is given up (a package the reader named that has no pages).
    void dropOpened();
    // Ends every book's work (closing): no answer comes afterwards.
    void cancel();

signals:
    // The book being opened has opened (or failed to): takeOpened() or dropOpened() decide.
    void opened(const yb::BookFacts &facts, const QString &problem, const QStringList &said);
    void spreadLoaded(const yb::SpreadAnswer &answer);
    // The page source's transfers, of the book opening and of the book shown.
    void packageProgress(qint64 received, qint64 total);
    void packageEnded(bool ok);
    void pageStarted(qint64 total);
    void pageProgress(qint64 received);
    void pageEnded(bool ok);
    void aheadProgress(qint64 received, qint64 total);
    void aheadTaken();

private:
    yb::OnlineBook m_online;
    qint64 m_maxPixels;
    qint64 m_decodedPagesBytes;
    std::unique_ptr<yb::Book> m_book;
    std::unique_ptr<yb::Book> m_opening;
    bool m_openedByReader = false;
    int m_generation = 0;
};
