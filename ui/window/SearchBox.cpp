#include "ui/window/SearchBox.h"

#include "book/JpegDecoder.h"
#include "book/PageArithmetic.h"
#include "core/ProblemText.h"
#include "online/Catalogue.h"
#include "online/CatalogueHttp.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "search/BookIdentity.h"
#include "ui/widgets/Controls.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QToolButton>
#include <optional>
#include <utility>

namespace {

std::optional<QByteArray> pageBytes(const std::string &package, int pageIndex)
{
    const yb::PageBytes read = yb::readPageBytes(package, pageIndex, yb::MaxOcrPageBytes);
    if (read.result != yb::FetchResult::Done)
        return std::nullopt;
    return QByteArray(read.bytes.data(), qsizetype(read.bytes.size()));
}

// The reading helper installed with this viewer, or beside it in a build; the installed place when
// neither is there (the indexer says it is missing).
std::string ocrHelperPath()
{
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString installed = folder + QStringLiteral(YB_OCR_HELPER_FROM_BIN "/") + QLatin1String(yb::OcrHelperName);
    const QString beside = folder + QLatin1String(yb::OcrHelperName);
    const QString found = QFileInfo(installed).isExecutable() || !QFileInfo(beside).isExecutable() ? installed : beside;
    return QFile::encodeName(QFileInfo(found).absoluteFilePath()).toStdString();
}

int packagePages(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return -1;
    const yb::OpenInfo info = yb::openYearbook(QFile::encodeName(path).toStdString(), [](const yb::Report &) {});
    return info.opened ? info.pageCount : -1;
}

// The box's status: as wide as the box leaves it, the text cut with an ellipsis when longer (all
// of it in text() and the tooltip), so a long message never pushes past the box.
class StatusLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {std::min(QLabel::sizeHint().width(), 240), QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), int(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// The part of a decoded page around a found word, at the picture's size.
QImage placeOf(const QImage &page, double scale, const yb::WordBox &box)
{
    const QRect word(qRound(box.left * scale), qRound(box.top * scale), qRound(box.width * scale),
                     qRound(box.height * scale));
    QRect around(QPoint(0, 0), SearchBox::PictureSize);
    around.moveCenter(word.center());
    around.moveLeft(std::clamp(around.left(), 0, std::max(0, page.width() - around.width())));
    around.moveTop(std::clamp(around.top(), 0, std::max(0, page.height() - around.height())));
    QImage place = page.copy(around);
    QPainter p(&place);
    p.setPen(QPen(QColor(255, 140, 0), 2));
    p.drawRect(word.translated(-around.topLeft()).adjusted(-2, -2, 2, 2));
    return place;
}

} // namespace

WordMarks::WordMarks(PageImage *page) : QWidget(page)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    page->installEventFilter(this);
    hide();
}

void WordMarks::mark(const std::vector<yb::WordBox> &boxes, QSize wordPixels, QSize shownPixels)
{
    m_boxes = boxes;
    m_wordPixels = wordPixels;
    m_shownPixels = shownPixels.isEmpty() ? wordPixels : shownPixels;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
}

void WordMarks::clear()
{
    m_boxes.clear();
    hide();
}

bool WordMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WordMarks::paintEvent(QPaintEvent *)
{
    if (m_wordPixels.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 140, 0), 2));
    p.setBrush(QColor(255, 220, 0, 70));
    for (const yb::WordBox &b : m_boxes)
        p.drawRect(yb::pictureRectOnView(QRectF(b.left, b.top, b.width, b.height), m_wordPixels, m_shownPixels, size())
                       .adjusted(-2, -2, 2, 2));
}

SearchBox::SearchBox(QWidget *window, QWidget *bar, PageImage *left, PageImage *right)
    : QWidget(window), m_window(window),
      m_bar(bar), m_pages{left, right}, m_marks{new WordMarks(left), new WordMarks(right)}, m_edit(new QLineEdit(this)),
      m_status(new StatusLabel(this)), m_indexButton(new QToolButton(this)), m_results(new QListWidget(window))
{
    m_indexing.ocrHelper = ocrHelperPath();
    m_pool.setMaxThreadCount(1);
    // A search waits for no book's opening, and an earlier book's for no later one.
    m_work.setMaxThreadCount(2);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(4);
    row->addWidget(m_edit, 3);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_status, 2);
    row->addWidget(m_indexButton);
    m_edit->setPlaceholderText(tr("Find a name"));
    m_edit->setAccessibleName(tr("Search the pages"));
    m_edit->setClearButtonEnabled(true);
    m_indexButton->setText(tr("Read the pages"));
    m_indexButton->setToolTip(tr("A large book's words are read only when you ask"));
    m_indexButton->hide();
    m_results->setAccessibleName(tr("Pages found"));
    m_results->setIconSize(PictureSize);
    m_results->setUniformItemSizes(true);
    m_results->hide();
    m_typing.setSingleShot(true);
    m_typing.setInterval(TypingPauseMs);
    connect(&m_typing, &QTimer::timeout, this, [this] { search(); });
    m_standing.setSingleShot(true);
    m_standing.setInterval(StandingQueryMs);
    connect(&m_standing, &QTimer::timeout, this, [this] {
        // Not while the reader types: the new text is searched when they pause.
        if (!m_typing.isActive() && !m_answered.isEmpty() && m_answered == m_edit->text().trimmed())
            search(true);
    });
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(m_indexing.quietAfterTurnMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        if (m_indexer && !m_loading)
            m_indexer->resume();
    });
    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        // The list shown is of this text: its page is chosen now; else when the answer comes.
        if (!m_typing.isActive() && m_answered == m_edit->text().trimmed() && !m_answered.isEmpty()) {
            if (m_results->count() > 0)
                choose(m_results->currentItem() ? m_results->currentItem() : m_results->item(0));
            return;
        }
        m_typing.stop();
        search();
        m_chooseOnAnswer = true;
    });
    connect(m_results, &QListWidget::itemActivated, this, &SearchBox::choose);
    connect(m_results, &QListWidget::itemClicked, this, &SearchBox::choose);
    connect(m_indexButton, &QToolButton::clicked, this, [this] {
        if (m_indexer)
            m_indexer->start();
        showProgress();
    });
    m_edit->installEventFilter(this);
    m_results->installEventFilter(this);
    window->installEventFilter(this);
    hide();
}

void SearchBox::setIndexing(const yb::IndexerSettings &settings)
{
    m_indexing = settings;
    // The viewer reads pages only in its helper: a picture that crashes or swells the engine costs
    // the helper, and the viewer's memory stays what turning pages needs.
    if (m_indexing.ocrHelper.empty())
        m_indexing.ocrHelper = ocrHelperPath();
    m_quiet.setInterval(std::clamp(settings.quietAfterTurnMs, 0, yb::IndexerSettings::MaxStartDelayMs));
}

SearchBox::~SearchBox()
{
    m_indexFetch.cancel();
    delete m_indexHttp;
    m_pool.clear();
    m_pool.waitForDone();
    // The work's answers, posted to this box, go with it: their shares of an indexer end here.
    m_work.clear();
    m_work.waitForDone();
}

void SearchBox::setBook(const QString &spreadPackage, const QString &zoomPackage, int pageCount, long long firstNumber,
                        const QString &indexFolder, const SearchWebBook &web)
{
    m_firstNumber = firstNumber;
    const QString webUrl = web.bookUrl;
    if (spreadPackage == m_spreadPackage && zoomPackage == m_zoomPackage && webUrl == m_web.bookUrl &&
        (m_indexer || m_opening || !webUrl.isEmpty()))
        return;
    m_spreadPackage = spreadPackage;
    m_zoomPackage = zoomPackage;
    m_web = webUrl.isEmpty() ? SearchWebBook() : web;
    m_webPages = pageCount;
    m_webAsked = false;
    m_indexFetch.cancel();
    m_indexFetch = yb::CancelToken();
    delete m_indexHttp;
    m_indexHttp = nullptr;
    m_indexer.reset();
    m_hits.clear();
    m_results->clear();
    m_problem.clear();
    m_note.clear();
    for (WordMarks *marks : m_marks)
        marks->clear();
    m_markPage = m_markedPage = -1;
    m_package.clear();
    m_answered.clear();
    m_chooseOnAnswer = false;
    const quint64 generation = ++m_bookGeneration;
    m_opening = !spreadPackage.isEmpty();
    if (spreadPackage.isEmpty()) {
        showProgress();
        return;
    }
    yb::IndexerSettings settings = m_indexing;
    settings.cacheFolder = yb::indexCacheFolder(QFile::encodeName(indexFolder).toStdString());
    // Opening reads the package's identity and the indexes of it: on a worker, so that the first
    // spread never waits for them.
    m_work.start([this, generation, spreadPackage, zoomPackage, pageCount, settings, home = thread()]() mutable {
        // The full-size pages are read when they are the same book: OCR finds small print there.
        const QString package = packagePages(zoomPackage) == pageCount ? zoomPackage : spreadPackage;
        auto indexer = std::make_shared<yb::BookIndexer>(QFile::encodeName(package).toStdString(), settings);
        indexer->open();
        indexer->moveToThread(home);
        QMetaObject::invokeMethod(
            this,
            [this, generation, package, indexer = std::move(indexer)]() mutable {
                opened(generation, package, std::move(indexer));
            },
            Qt::QueuedConnection);
    });
    showProgress();
}

void SearchBox::opened(quint64 generation, const QString &package, std::shared_ptr<yb::BookIndexer> indexer)
{
    if (generation != m_bookGeneration)
        return; // another book's by now: it ends here, with the last share
    m_opening = false;
    m_package = package;
    m_indexer = std::move(indexer);
    connect(m_indexer.get(), &yb::BookIndexer::progress, this, &SearchBox::pagesRead);
    connect(m_indexer.get(), &yb::BookIndexer::finished, this, &SearchBox::pagesRead);
    connect(m_indexer.get(), &yb::BookIndexer::problem, this, &SearchBox::noteProblem);
    // What it said before it was connected.
    for (const yb::IndexProblem &p : m_indexer->problems())
        noteProblem(p);
    if (m_loading)
        m_indexer->pause();
    // A downloaded book's index on the server is asked for once its own is known to be incomplete.
    if (isVisible() && !m_web.bookUrl.isEmpty() && !m_webAsked && m_indexer->pagesDone() < m_indexer->pageCount())
        fetchIndex();
    if (isVisible() && !m_edit->text().trimmed().isEmpty())
        search();
    showProgress();
}

void SearchBox::noteProblem(const yb::IndexProblem &p)
{
    (p.note == yb::IndexNote::MissingLanguages ? m_note : m_problem) = describe(p);
    showProgress();
}

void SearchBox::fetchIndex()
{
    m_webAsked = true;
    const QUrl address = catalogue::addressBelow(m_web.bookUrl, catalogue::publishedIndexName());
    if (!address.isValid() || !m_web.network)
        return;
    // The network's child: it ends before the network's replies go.
    m_indexHttp = new PageHttp(m_web.network, m_web.network);
    // A page's request and limits, but the bound of an index of this book's page count.
    TransferLimits limits = m_web.limits;
    limits.maxPageBytes = yb::maxIndexBytesFor(m_webPages);
    m_indexHttp->setLimits(limits);
    m_indexHttp->start(address, m_indexFetch,
                       [this, pageCount = m_webPages, where = address.toDisplayString()](const HttpOutcome &outcome,
                                                                                         const QByteArray &body) {
                           takeIndex(where, outcome, body, pageCount);
                       });
}

void SearchBox::takeIndex(const QString &address, const HttpOutcome &outcome, const QByteArray &body, int pageCount)
{
    m_indexHttp->deleteLater();
    m_indexHttp = nullptr;
    const std::string where = address.toStdString();
    // A downloaded book without one is read here as before.
    if (outcome.status == 404) {
        if (!m_indexer)
            m_problem = tr("This book came without its words: only books on this computer can be searched");
        showProgress();
        return;
    }
    if (!outcome.ok) {
        m_problem = describe({yb::IndexNote::CantRead, where, outcome.error.toStdString()});
        showProgress();
        return;
    }
    m_opening = true;
    // Decoded and taken up on a worker: an index may hold a million words.
    m_work.start([this, generation = m_bookGeneration, indexer = m_indexer, body, where, pageCount,
                  settings = m_indexing, home = thread()]() mutable {
        yb::IndexWanted wanted;
        // A downloaded book's must be of its package, as one beside it on this computer must be.
        // A web book's package is not on this computer, so its identity can't be checked: its
        // page count can.
        if (indexer)
            wanted.package = indexer->identity();
        else
            wanted.pageCount = pageCount;
        yb::BookWords words;
        const yb::IndexReadResult read =
            yb::decodeIndex(std::string_view(body.constData(), std::size_t(body.size())), words, &wanted);
        std::optional<yb::IndexProblem> problem;
        std::shared_ptr<yb::BookIndexer> made;
        bool taken = false;
        if (read.status != yb::IndexReadStatus::Read) {
            problem = yb::refusal(read, where).value_or(yb::IndexProblem{yb::IndexNote::CantRead, where, read.detail});
        } else if (indexer) {
            taken = indexer->takeWords(std::move(words), where); // says itself when it is not taken
        } else {
            made = std::make_shared<yb::BookIndexer>(std::string(), settings);
            made->useWords(std::move(words));
            made->moveToThread(home);
            taken = true;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, problem, taken, made = std::move(made), indexer = std::move(indexer)]() mutable {
                if (generation != m_bookGeneration)
                    return;
                m_opening = false;
                if (problem)
                    m_problem = describe(*problem);
                if (made)
                    m_indexer = std::move(made);
                if (taken && !m_edit->text().trimmed().isEmpty())
                    search();
                showProgress();
            },
            Qt::QueuedConnection);
    });
    showProgress();
}

QSize SearchBox::pagePixels(int pageIndex) const
{
    if (m_package.isEmpty() && m_web.source) {
        const yb::PageAnswer shown = m_web.source->pageNow(pageIndex, false);
        return shown.ok() ? yb::jpegUprightSize(shown.bytes) : QSize();
    }
    const auto bytes = pageBytes(QFile::encodeName(m_package).toStdString(), pageIndex);
    return bytes ? yb::jpegUprightSize(*bytes) : QSize();
}

QSize SearchBox::spreadPixels(int pageIndex) const
{
    // The words were read from the pictures the spread shows (a web book's, or a book without its
    // full-size package): the same size.
    if (m_package.isEmpty() || m_package == m_spreadPackage)
        return QSize();
    const auto bytes = pageBytes(QFile::encodeName(m_spreadPackage).toStdString(), pageIndex);
    return bytes ? yb::jpegUprightSize(*bytes) : QSize();
}

void SearchBox::openBox()
{
    const QRect bar = m_bar->geometry();
    const int width = std::min(bar.width(), 480);
    // Just above the bar, at its right end: the bar's own controls stay free.
    setGeometry(bar.right() - width + 1, std::max(0, bar.top() - bar.height()), width, bar.height());
    show();
    raise();
    m_edit->setFocus();
    m_edit->selectAll();
    wantWords();
    placeResults();
}

void SearchBox::wantWords()
{
    // Fetched only for a reader who searches: it may be large.
    // A downloaded book's only while its own is not complete (known once it has opened).
    if (!m_web.bookUrl.isEmpty() && !m_webAsked && !m_opening &&
        (!m_indexer || m_indexer->pagesDone() < m_indexer->pageCount()))
        fetchIndex();
    showProgress();
}

void SearchBox::closeBox()
{
    hide();
    m_results->hide();
}

void SearchBox::spreadLoading()
{
    m_loading = true;
    m_quiet.stop();
    if (m_indexer)
        m_indexer->pause();
}

void SearchBox::spreadShown(int leftPage, int rightPage)
{
    m_loading = false;
    if (m_indexer)
        m_quiet.start();
    m_shownLeft = leftPage;
    m_shownRight = rightPage;
    m_markedPage = -1;
    // A web page's size is known once it has come.
    if (m_markPage >= 0 && m_markPixels.isEmpty() && (m_markPage == leftPage || m_markPage == rightPage))
        m_markPixels = pagePixels(m_markPage);
    for (int side = 0; side < 2; ++side) {
        const int page = side == 0 ? leftPage : rightPage;
        if (page >= 0 && page == m_markPage) {
            m_marks[side]->mark(m_markBoxes, m_markPixels, m_markSpreadPixels);
            m_markedPage = page;
        } else {
            m_marks[side]->clear();
        }
    }
    // Marked until the next turn: the next spread shown clears them.
    m_markPage = -1;
}

void SearchBox::markIn(PageImage *image, int pageIndex)
{
    auto *marks = image->findChild<WordMarks *>(QString(), Qt::FindDirectChildrenOnly);
    if (!marks)
        marks = new WordMarks(image);
    // The zoom shows its picture at its own size, turned upright as the words' picture was.
    if (pageIndex >= 0 && pageIndex == m_markedPage)
        marks->mark(m_markBoxes, m_markPixels, image->picture().size());
    else
        marks->clear();
}

void SearchBox::showProgress()
{
    m_indexButton->setVisible(m_indexer && m_indexer->waitsForRequest());
    if (!m_problem.isEmpty()) {
        m_status->setText(m_problem);
    } else if (!m_indexer) {
        m_status->setText(m_indexHttp           ? tr("Fetching the book's words")
                          : m_opening           ? tr("Opening the book's words")
                          : m_package.isEmpty() ? tr("Only books on this computer can be searched")
                                                : QString());
    } else if (m_indexer->waitsForRequest()) {
        m_status->setText(tr("Not read yet"));
    } else {
        m_status->setText(tr("Indexed %1 of %2 pages").arg(m_indexer->pagesDone()).arg(m_indexer->pageCount()));
    }
    if (m_problem.isEmpty() && !m_note.isEmpty())
        m_status->setText(m_status->text() + QLatin1Char(' ') + tr("(some languages are missing)"));
    m_status->setToolTip(m_note.isEmpty() || !m_problem.isEmpty() ? m_status->text() : m_note);
}

void SearchBox::pagesRead()
{
    showProgress();
    // Many pages read close together are one more search, not one each.
    if (!m_answered.isEmpty() && !m_standing.isActive())
        m_standing.start();
}

void SearchBox::search(bool standing)
{
    const quint64 generation = ++m_searchGeneration;
    m_pool.clear();
    const QString text = m_edit->text().trimmed();
    if (!m_indexer || text.isEmpty()) {
        m_results->clear();
        m_hits.clear();
        m_answered.clear();
        m_chooseOnAnswer = false;
        m_results->hide();
        return;
    }
    // Searched on a worker; the list shown stays until the answer replaces it.
    m_work.start([this, generation, text, standing, indexer = m_indexer]() mutable {
        yb::SearchAnswer answer = indexer->search(text.toStdString(), MaxShownHits);
        QMetaObject::invokeMethod(
            this,
            [this, generation, text, standing, answer = std::move(answer), indexer = std::move(indexer)]() mutable {
                showAnswer(generation, text, std::move(answer), standing);
            },
            Qt::QueuedConnection);
    });
}

void SearchBox::showAnswer(quint64 generation, const QString &query, yb::SearchAnswer answer, bool standing)
{
    if (generation != m_searchGeneration)
        return; // an earlier query's
    // The same query over more pages: the page the reader had selected stays selected, and a list
    // they closed stays closed.
    standing = standing && query == m_answered;
    int selectedPage = -1;
    if (standing && m_results->currentItem() && m_results->currentItem()->data(Qt::UserRole).isValid())
        selectedPage = m_hits.at(std::size_t(m_results->currentItem()->data(Qt::UserRole).toInt())).pageIndex;
    const bool shown = m_results->isVisible();
    const std::vector<yb::Report> said = yb::reports(answer);
    m_results->clear();
    m_hits = std::move(answer.hits);
    m_answered = query;
    QImage blank(PictureSize, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (std::size_t i = 0; i < m_hits.size(); ++i) {
        const yb::SearchHit &hit = m_hits[i];
        auto *item = new QListWidgetItem(
            QIcon(QPixmap::fromImage(blank)),
            (hit.similar ? tr("Page %1 (similar): %2") : tr("Page %1: %2"))
                .arg(m_firstNumber + hit.pageIndex)
                .arg(QString::fromStdString(hit.line)),
            m_results);
        item->setData(Qt::UserRole, int(i));
        if (int(i) < MaxPictures)
            requestPicture(int(i), hit);
    }
    if (m_hits.empty() && answer.tooCommon.empty())
        new QListWidgetItem(tr("No page holds these words (of the pages read so far)"), m_results);
    // What was cut or not searched, after the pages: Return still chooses the first page.
    for (const yb::Report &report : said)
        new QListWidgetItem(yb::problemText(report), m_results);
    int row = 0;
    for (std::size_t i = 0; i < m_hits.size(); ++i)
        if (m_hits[i].pageIndex == selectedPage)
            row = int(i);
    m_results->setCurrentRow(row);
    placeResults();
    if (standing && !shown)
        return;
    m_results->show();
    m_results->raise();
    if (std::exchange(m_chooseOnAnswer, false) && !m_hits.empty())
        choose(m_results->item(0));
}

void SearchBox::requestPicture(int row, const yb::SearchHit &hit)
{
    // A web book's pages are not at hand for a picture.
    if (hit.boxes.empty() || m_package.isEmpty())
        return;
    m_pool.start([this, row, gen = m_searchGeneration, page = hit.pageIndex, box = hit.boxes.front(),
                  package = QFile::encodeName(m_package).toStdString()] {
        QImage place;
        if (const auto bytes = pageBytes(package, page)) {
            const QSize natural = yb::jpegUprightSize(*bytes);
            if (natural.isValid() && natural.width() > 0) {
                const QSize size = natural.width() > PictureDecodeWidth
                                       ? natural.scaled(PictureDecodeWidth, natural.height(), Qt::KeepAspectRatio)
                                       : natural;
                const yb::DecodedPage decoded = yb::decodeJpegData(*bytes, size);
                if (!decoded.image.isNull())
                    place = placeOf(decoded.image, double(decoded.image.width()) / natural.width(), box);
            }
        }
        // The box waits for this worker before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, row, gen, place] {
                if (gen == m_searchGeneration && !place.isNull() && row < m_results->count())
                    m_results->item(row)->setIcon(QIcon(QPixmap::fromImage(place)));
            },
            Qt::QueuedConnection);
    });
}

void SearchBox::choose(QListWidgetItem *item)
{
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    const yb::SearchHit &hit = m_hits.at(std::size_t(item->data(Qt::UserRole).toInt()));
    m_results->hide();
    markOnPage(hit.pageIndex, hit.boxes);
}

void SearchBox::markOnPage(int page, const std::vector<yb::WordBox> &boxes)
{
    m_markPage = page;
    m_markBoxes = boxes;
    m_markPixels = pagePixels(page);
    m_markSpreadPixels = spreadPixels(page);
    // Already shown: marked at once; else when its spread is shown.
    if (page == m_shownLeft || page == m_shownRight)
        spreadShown(m_shownLeft, m_shownRight);
    else
        emit pageChosen(page);
}

void SearchBox::placeResults()
{
    const int width = std::min(m_window->width(), 560);
    const int height = std::min(y(), 360);
    m_results->setGeometry(std::max(0, x() + this->width() - width), y() - height, width, height);
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && isVisible()) {
        openBox();
        return false;
    }
    if ((watched == m_edit || watched == m_results) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The box's keys are its own while it has the focus, before the window's shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier) {
                event->accept();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape) {
            if (m_results->isVisible())
                m_results->hide();
            else
                closeBox();
            return true;
        } else if (watched == m_edit && key->key() == Qt::Key_Down && m_results->isVisible()) {
            m_results->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString SearchBox::describe(const yb::IndexProblem &p)
{
    return yb::problemText(yb::report(p));
}
