/*
 * Shows the people named in a book and lets the reader filter them and jump to a name's first
 * place. While the panel is open, a repeating timer compares the indexer's page count with the one
 * behind the list; when they differ, a single worker thread builds a new list and posts it back to
 * the panel. The answer is stored first and the rows are then rebuilt from it, so typing in the
 * filter needs no new reading. A generation number, raised when the indexer changes, lets late
 * answers for an earlier book be dropped.
 */
#include "ui/window/PeoplePanel.h"

#include "core/ProblemText.h"
#include "search/SearchMessages.h"
#include "search/TextKey.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

PeoplePanel::PeoplePanel(QWidget *window, QWidget *bar)
    : QWidget(window), m_bar(bar), m_title(new QLabel(tr("People"), this)), m_filter(new QLineEdit(this)),
      m_status(new QLabel(this)), m_list(new QListWidget(this))
{
    setAccessibleName(tr("People"));
    setAutoFillBackground(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_title->setFont(bold);
    m_filter->setPlaceholderText(tr("Filter by name"));
    m_filter->setClearButtonEnabled(true);
    m_status->setWordWrap(true);
    m_list->setUniformItemSizes(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_filter);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    m_typing.setSingleShot(true);
    m_typing.setInterval(TypingPauseMs);
    // Starting a running timer restarts it, so the list is refilled once, TypingPauseMs after the
    // last change of text.
    connect(m_filter, &QLineEdit::textChanged, &m_typing, qOverload<>(&QTimer::start));
    connect(&m_typing, &QTimer::timeout, this, &PeoplePanel::fill);
    m_reread.setInterval(RereadMs);
    connect(&m_reread, &QTimer::timeout, this, &PeoplePanel::reread);
    connect(m_list, &QListWidget::itemActivated, this, &PeoplePanel::choose);
    connect(m_list, &QListWidget::itemClicked, this, &PeoplePanel::choose);
    m_filter->installEventFilter(this);
    m_list->installEventFilter(this);
    window->installEventFilter(this);
    // The list is made from the index alone: one worker is enough, and keeps the answers in order.
    m_work.setMaxThreadCount(1);
    hide();
}

PeoplePanel::~PeoplePanel()
{
    // The work's answers, posted to this panel, go with it: their shares of an indexer end here.
    m_work.clear();
    // A running job still posts its answer through this panel, so destruction blocks until it
    // ends; clear() drops just the jobs not yet started.
    m_work.waitForDone();
}

void PeoplePanel::open(IndexerOf indexerOf, long long firstNumber)
{
    m_indexerOf = std::move(indexerOf);
    m_firstNumber = firstNumber;
    cover();
    show();
    raise();
    m_filter->setFocus();
    m_filter->selectAll();
    reread();
    m_reread.start();
    showStatus();
}

// The hidden check makes a repeated call do nothing, so closed() is emitted once for each time the
// panel was shown.
void PeoplePanel::close()
{
    if (isHidden())
        return;
    m_reread.stop();
    hide();
    emit closed();
}

void PeoplePanel::cover()
{
    QWidget *window = parentWidget();
    // The bar's y() counts from its own parent, so it is used just when that parent is the window;
    // otherwise the panel takes the full height. With a window 800 high and the bar at 760, the
    // panel is 760 high.
    const int bottom = m_bar && m_bar->parentWidget() == window ? m_bar->y() : window->height();
    setGeometry(0, 0, window->width(), std::max(0, bottom));
}

void PeoplePanel::reread()
{
    std::shared_ptr<yb::BookIndexer> indexer = m_indexerOf ? m_indexerOf() : nullptr;
    if (indexer != m_indexer) {
        // Another book, or its words come: what was listed is of none of them.
        ++m_generation;
        m_indexer = std::move(indexer);
        m_people = {};
        // -1 means no list yet: it differs even from a count of 0 pages done, so the first job is
        // started.
        m_pagesRead = -1;
        // A job for the old indexer may still be running, and take() drops its answer before
        // clearing this flag. Left set, it would block reading the new book.
        m_reading = false;
        m_list->clear();
        showStatus();
    }
    if (!m_indexer || m_reading)
        return;
    const int done = m_indexer->pagesDone();
    if (done == m_pagesRead)
        return; // nothing read since the list was made
    m_reading = true;
    m_work.start([this, generation = m_generation, indexer = m_indexer]() mutable {
        // The count is taken before the words: pages finished in between make the next reread()
        // see a difference and build the list again, instead of being counted though absent from
        // it.
        const int done = indexer->pagesDone(), count = indexer->pageCount();
        yb::PeopleList people = yb::findPeople(indexer->words());
        // The indexer's share travels with the answer, though unused there, so that the worker's
        // hold on it is released on the panel's thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, people = std::move(people), done, count, indexer = std::move(indexer)]() mutable {
                take(generation, std::move(people), done, count);
            },
            Qt::QueuedConnection);
    });
    showStatus();
}

void PeoplePanel::take(quint64 generation, yb::PeopleList people, int pagesDone, int pageCount)
{
    if (generation != m_generation)
        return;
    m_reading = false;
    m_people = std::move(people);
    m_pagesRead = pagesDone;
    m_pageCount = pageCount;
    fill();
}

void PeoplePanel::fill()
{
    const std::vector<yb::QueryWord> typed = yb::queryWords(m_filter->text().toStdString());
    // Rows are deleted and rebuilt, so the selection is remembered by its text; if no new row has
    // the same text, the first one is selected.
    const QString current = m_list->currentItem() ? m_list->currentItem()->text() : QString();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (std::size_t i = 0; i < m_people.people.size(); ++i) {
        const yb::Person &person = m_people.people[i];
        if (!typed.empty() && !yb::nameMatches(person, typed))
            continue;
        QStringList numbers;
        for (std::size_t p = 0; p < person.places.size() && p < std::size_t(MaxShownPages); ++p)
            numbers << QString::number(m_firstNumber + person.places[p].page);
        if (person.places.size() > std::size_t(MaxShownPages))
            numbers << QStringLiteral("…");
        // Giving the list as parent appends the row and hands it over, so clear() deletes it. Both
        // parts go into one arg() call, so a "%2" inside a name is not replaced.
        auto *item =
            new QListWidgetItem(tr("%1 \u2014 %2", "a name, then the numbers of its pages")
                                    .arg(QString::fromStdString(person.name), numbers.join(QStringLiteral(", "))),
                                m_list);
        // The index into m_people, not the row: if the filter keeps just people 3 and 7, rows 0
        // and 1 carry 3 and 7. Whatever replaces m_people must also rebuild or clear the rows.
        item->setData(Qt::UserRole, int(i));
    }
    m_list->setUpdatesEnabled(true);
    const QList<QListWidgetItem *> same = m_list->findItems(current, Qt::MatchExactly);
    m_list->setCurrentRow(same.isEmpty() ? 0 : m_list->row(same.front()));
    showStatus();
}

void PeoplePanel::showStatus()
{
    QStringList said;
    if (!m_indexer)
        said << tr("The book's words are not at hand yet: search (Ctrl+F) says why");
    else if (m_pagesRead < 0)
        said << tr("Reading the names…");
    else if (m_pagesRead < m_pageCount)
        said << tr("Names of the %1 of %2 pages read so far").arg(m_pagesRead).arg(m_pageCount);
    // An empty index also leaves the list empty, so it is tested before the case where the filter
    // matched nobody.
    if (m_pagesRead >= 0 && m_people.people.empty())
        said << tr("No names of people are on the pages read");
    else if (m_pagesRead >= 0 && m_list->count() == 0)
        said << tr("No name is like this");
    for (const yb::Report &report : yb::reports(m_people))
        said << yb::problemText(report);
    m_status->setText(said.join(QLatin1Char('\n')));
    m_status->setVisible(!said.isEmpty());
}

void PeoplePanel::choose(QListWidgetItem *item)
{
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    const std::size_t i = std::size_t(item->data(Qt::UserRole).toInt());
    if (i >= m_people.people.size() || m_people.people[i].places.empty())
        return;
    // Copied before close(), whose closed() signal may run code that changes m_people.
    const yb::NamePlace place = m_people.people[i].places.front();
    close();
    emit personChosen(place.page, place.box);
}

bool PeoplePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        cover();
    if ((watched == m_filter || watched == m_list) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The panel's keys are its own while it has the focus, before the window's shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary press; combinations
            // with Ctrl or Alt are left to the window's shortcuts.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier) {
                event->accept();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        } else if (watched == m_filter && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Within the typing pause the rows still match the earlier text, so they are refilled
            // before the current one is chosen.
            if (m_typing.isActive()) {
                m_typing.stop();
                fill();
            }
            choose(m_list->currentItem());
            return true;
        } else if (watched == m_filter && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up ||
                                           key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)) {
            // The list's keys from the filter: the name to choose moves while typing goes on.
            QCoreApplication::sendEvent(m_list, event);
            // The sent event passes this filter again with the list as watched, where no branch
            // takes these keys, so the list handles them; returning true keeps them from the
            // filter box.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
