#include "ui/window/BookShelf.h"

BookShelf::BookShelf(yb::OnlineBook online, qint64 maxPixels, qint64 decodedPagesBytes, QObject *parent)
    : QObject(parent), m_online(std::move(online)), m_maxPixels(maxPixels), m_decodedPagesBytes(decodedPagesBytes)
{
}

BookShelf::~BookShelf()
{
    // The books' work ends before what it uses (the catalogue, the networks) goes.
    m_opening.reset();
    m_book.reset();
}

yb::PageSource *BookShelf::source() const
{
    return m_opening ? m_opening->source() : m_book ? m_book->source() : nullptr;
}

ReadingState::Book BookShelf::shownPlace(const QString &packagePath) const
{
    if (!m_book)
        return {};
    if (m_book->source()->keepsPlace())
        return {packagePath, {}};
    return {{}, m_book->facts().placeKey};
}

void BookShelf::open(int pageSource, const QString &packagePath, const QString &zoomPackagePath, QByteArray *stream,
                     bool namedByReader)
{
    std::unique_ptr<yb::PageSource> source =
        yb::makePageSource(pageSource, packagePath, zoomPackagePath, m_online, stream);
    source->setMaxPixels(m_maxPixels);
    // A book still opening gives way to this one: its work ends, and no answer of it comes.
    m_opening = std::make_unique<yb::Book>(std::move(source), ++m_generation, m_decodedPagesBytes);
    m_openedByReader = namedByReader;
    yb::Book *book = m_opening.get();
    yb::PageSource *pages = book->source();
    connect(book, &yb::Book::opened, this,
            [this](int generation, const yb::BookFacts &facts, const QString &problem, const QStringList &said) {
                if (m_opening && generation == m_opening->generation())
                    emit opened(facts, problem, said);
            });
    connect(book, &yb::Book::spreadLoaded, this, [this](const yb::SpreadAnswer &answer) {
        if (m_book && answer.generation == m_book->generation())
            emit spreadLoaded(answer); // an earlier book's answer is no news
    });
    connect(pages, &yb::PageSource::packageProgress, this, &BookShelf::packageProgress);
    connect(pages, &yb::PageSource::packageEnded, this, &BookShelf::packageEnded);
    connect(pages, &yb::PageSource::pageStarted, this, &BookShelf::pageStarted);
    connect(pages, &yb::PageSource::pageProgress, this, &BookShelf::pageProgress);
    connect(pages, &yb::PageSource::pageEnded, this, &BookShelf::pageEnded);
    connect(pages, &yb::PageSource::aheadProgress, this, &BookShelf::aheadProgress);
    connect(pages, &yb::PageSource::aheadTaken, this, &BookShelf::aheadTaken);
    book->open();
}

void BookShelf::takeOpened()
{
    if (m_opening)
        m_book = std::move(m_opening);
}

void BookShelf::dropOpened()
{
    if (!m_opening)
        return;
    // Its source may still be on the stack (a package on disk answers from open()): it goes later.
    m_opening->cancel();
    m_opening.release()->deleteLater();
}

void BookShelf::cancel()
{
    m_opening.reset();
    if (m_book)
        m_book->cancel();
}
