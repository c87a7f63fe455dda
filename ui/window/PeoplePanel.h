#pragma once

#include "search/BookIndexer.h"
#include "search/PeopleIndex.h"

#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The index of names ("People", P): a page over the window above the bar, like the page overview,
// listing the people the book's pages name (PeopleIndex.h), each with the numbers of its pages. A
// filter box keeps the names like what is typed (as search matches words); Enter or a click on a
// name turns to its first page and marks it there; Escape closes. The list is made on a worker
// from the words the book's indexer has read, and made again while more pages are read.
class PeoplePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxShownPages = 12;  // page numbers shown after a name; the rest as "…"
    static constexpr int TypingPauseMs = 120; // the filter waits this long after a key
    static constexpr int RereadMs = 5000;     // while open, how often the pages read are looked at

    // Lies over `window` above `bar`.
    PeoplePanel(QWidget *window, QWidget *bar);
    ~PeoplePanel() override;

    // The indexer of the book's words when there is one (a web book's words come later).
    using IndexerOf = std::function<std::shared_ptr<yb::BookIndexer>()>;

    // Shows the people of the book whose words `indexerOf` gives, its first page numbered firstNumber.
    void open(IndexerOf indexerOf, long long firstNumber);
    void close();

    QLineEdit *filter() const { return m_filter; }
    QListWidget *list() const { return m_list; }
    QLabel *status() const { return m_status; }
    const yb::PeopleList &people() const { return m_people; }

signals:
    // A name chosen: its first page, and where the name stands on it.
    void personChosen(int pageIndex, yb::WordBox box);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover();
    void reread();
    void take(quint64 generation, yb::PeopleList people, int pagesDone, int pageCount);
    void fill();
    void choose(QListWidgetItem *item);
    void showStatus();

    QWidget *m_bar;
    QLabel *m_title;
    QLineEdit *m_filter;
    QLabel *m_status;
    QListWidget *m_list;
    QTimer m_typing, m_reread;
    QThreadPool m_work;
    IndexerOf m_indexerOf;
    // Shared with the work that reads it; each share comes back here with its answer.
    std::shared_ptr<yb::BookIndexer> m_indexer;
    quint64 m_generation = 0;
    bool m_reading = false;
    int m_pagesRead = -1, m_pageCount = 0; // of the list shown
    long long m_firstNumber = 0;
    yb::PeopleList m_people;
};
