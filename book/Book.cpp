#include "book/Book.h"

#include "book/JpegDecoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace yb {

// One spread being loaded: its two slots, filled in any order.
struct Book::Loading
{
    int request = 0;
    int left = 0;
    QSize size;
    qreal deviceRatio = 1.0;
    int pages = 1; // 1 or 2
    int arrived = 0;
    bool failed = false;
    SpreadAnswer answer;
};

Book::Book(std::unique_ptr<PageSource> source, int generation, qint64 decodedPagesBytes, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_generation(generation)
{
    m_pages.setMaxBytes(decodedPagesBytes);
    m_source->setParent(nullptr);
}

Book::~Book()
{
    cancel();
}

void Book::cancel()
{
    m_token.cancel();
    m_pages.clear();
}

void Book::post(std::function<void()> f)
{
    // The token is cancelled on this thread before the book goes, so a note that arrives later
    // finds it cancelled and does nothing.
    QMetaObject::invokeMethod(
        qApp,
        [token = m_token, f = std::move(f)] {
            if (!token.cancelled())
                f();
        },
        Qt::QueuedConnection);
}

void Book::open()
{
    m_source->open(m_token, [this](const BookFacts &facts, const QString &problem, const QStringList &said) {
        m_facts = facts;
        m_facts.kind = m_source->kind();
        m_open = facts.pageCount > 0 || (problem.isEmpty() && said.isEmpty());
        emit opened(m_generation, m_facts, problem, said);
    });
}

PageKey Book::keyOf(int index, QSize size) const
{
    return {m_facts.cacheKey, 0, index, size};
}

int Book::loadSpread(int left, QSize size, qreal deviceRatio)
{
    auto loading = std::make_shared<Loading>();
    loading->request = ++m_lastRequest;
    loading->left = left;
    loading->size = size;
    loading->deviceRatio = deviceRatio;
    loading->pages = left + 1 < m_facts.pageCount ? 2 : 1;
    loading->answer.generation = m_generation;
    loading->answer.request = loading->request;
    loading->answer.left = left;
    loading->answer.right = loading->pages == 2 ? left + 1 : -1;
    // Work for spreads the reader has left behind is dropped before this spread's own starts.
    std::vector<PageKey> wanted;
    for (int i = left - 2; i < left + 4; ++i)
        if (i >= 0 && i < m_facts.pageCount)
            wanted.push_back(keyOf(i, size));
    m_pages.keepOnly(wanted);
    loadPage(loading, 0);
    // Pages from a transfer come one after the other (the bar shows the left, then the right).
    if (loading->pages == 2 && !m_source->transfersPages())
        loadPage(loading, 1);
    return loading->request;
}

void Book::loadPage(const std::shared_ptr<Loading> &loading, int slot)
{
    // A page that comes by a transfer is asked for again (the bar shows it come; a cache of the
    // transfers answers while the page is fresh); one on disk is taken as decoded ahead.
    if (!m_source->transfersPages() && m_pages.holds(keyOf(loading->left + slot, loading->size)))
        return decode(loading, slot, nullptr, true);
    fetchPage(loading, slot);
}

void Book::fetchPage(const std::shared_ptr<Loading> &loading, int slot)
{
    const int index = loading->left + slot;
    m_source->page(index, m_token, [this, loading, slot, index](const PageAnswer &answer) {
        if (!answer.ok())
            return fail(loading, slot, answer);
        loading->answer.said << answer.said;
        const QSize natural = jpegUprightSize(answer.bytes);
        if (sharpens(*loading) && natural.isValid() &&
            (natural.width() < loading->size.width() || natural.height() < loading->size.height()))
            return sharpen(loading, slot, answer.bytes);
        decode(loading, slot, m_source->decoderOf(answer.bytes, index, loading->size), false);
    });
}

void Book::sharpen(const std::shared_ptr<Loading> &loading, int slot, const QByteArray &bytes)
{
    const int index = loading->left + slot;
    m_source->fullPage(index, m_token, [this, loading, slot, index, bytes](const PageAnswer &full) {
        if (loading->failed || loading->request != m_lastRequest)
            return; // a later spread was asked for
        // Without its full-size picture the page is shown as it came, only less sharp: nothing to say.
        if (!full.ok())
            return decode(loading, slot, m_source->decoderOf(bytes, index, loading->size), false);
        decode(
            loading, slot,
            [bytes, fullBytes = full.bytes, size = loading->size, maxPixels = m_source->maxPixels()] {
                return decodeWithFullSize(bytes, fullBytes, size, maxPixels);
            },
            false);
    });
}

void Book::decode(const std::shared_ptr<Loading> &loading, int slot, PageCache::Loader load, bool ahead)
{
    auto page = std::make_shared<std::shared_future<DecodedPage>>();
    *page = m_pages.request(keyOf(loading->left + slot, loading->size), std::move(load), true,
                            [this, loading, slot, page, ahead] {
                                post([this, loading, slot, page, ahead] { pageReady(loading, slot, *page, ahead); });
                            });
}

void Book::fail(const std::shared_ptr<Loading> &loading, int slot, const PageAnswer &problem)
{
    if (std::exchange(loading->failed, true))
        return;
    loading->answer.failedPage = loading->left + slot;
    loading->answer.problem = problem;
    finish(loading);
}

void Book::pageReady(const std::shared_ptr<Loading> &loading, int slot, const std::shared_future<DecodedPage> &page,
                     bool ahead)
{
    if (loading->failed || loading->request != m_lastRequest)
        return; // a later spread was asked for: this one is no news
    const DecodedPage &decoded = page.get();
    if (decoded.image.isNull()) {
        // Work ahead that failed says nothing: the page is fetched again, and its problem told, the
        // way every page is.
        if (ahead)
            return fetchPage(loading, slot);
        PageAnswer problem;
        problem.problem = PageAnswer::Problem::Message;
        problem.reason = pageProblem(static_cast<long long>(m_facts.firstPageNumber) + loading->left + slot, decoded);
        return fail(loading, slot, problem);
    }
    (slot == 0 ? loading->answer.leftPicture : loading->answer.rightPicture) = decoded.image;
    ++loading->arrived;
    if (slot == 0 && loading->pages == 2 && m_source->transfersPages())
        loadPage(loading, 1);
    if (loading->arrived == loading->pages) {
        loading->answer.ok = true;
        finish(loading);
    }
}

void Book::finish(const std::shared_ptr<Loading> &loading)
{
    if (loading->request != m_lastRequest)
        return;
    const QPointer<Book> self(this);
    emit spreadLoaded(loading->answer);
    // The answer's receiver may have shown a message, and given this book up meanwhile.
    if (!self || !loading->answer.ok)
        return;
    // The work ahead starts once the spread has been drawn, so that it never takes the processor
    // or the memory's bandwidth from drawing it; a spread asked for meanwhile has its own.
    QTimer::singleShot(AheadAfterMs, this, [this, request = loading->request, left = loading->left,
                                            size = loading->size, sharp = sharpens(*loading)] {
        if (request == m_lastRequest && !m_token.cancelled())
            workAhead(left, size, sharp);
    });
}

bool Book::sharpens(const Loading &loading) const
{
    return loading.deviceRatio > 1.0 && m_source->fetchesFullPages();
}

void Book::workAhead(int left, QSize size, bool sharp)
{
    // Next spread first: readers mostly turn forward. A page that fails ahead is met again, and
    // reported, when the reader turns to it.
    QList<int> next;
    for (const int i : {left + 2, left + 3, left - 2, left - 1}) {
        if (i < 0 || i >= m_facts.pageCount)
            continue;
        if (i > left)
            next << i;
        // Pages drawn from full-size pictures are not decoded ahead from the smaller ones, which
        // would then be taken for them.
        const PageKey key = keyOf(i, size);
        if (PageCache::Loader load = sharp ? PageCache::Loader() : m_source->decoderAhead(i, size))
            m_pages.request(key, std::move(load), false);
    }
    m_source->fetchAhead(next);
}

void Book::pageBytes(int index, std::function<void(const PageAnswer &)> done)
{
    m_source->page(index, m_token, std::move(done));
}

} // namespace yb
