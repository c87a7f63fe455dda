#pragma once

#include "book/PageSource.h"
#include "online/HttpClients.h"
#include "search/BookIndexer.h"

#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class PageImage;
class QNetworkAccessManager;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

// The found words marked on a page of the spread, in the pixels of the picture they were read from,
// drawn over the page image that shows that page from a picture of its own (a screen-sized one, or
// the full-size one in the zoom).
class WordMarks : public QWidget
{
    Q_OBJECT
public:
    explicit WordMarks(PageImage *page);
    // shownPixels: the picture the image shows, the page fitted into it and centred; empty when it
    // is the words' own.
    void mark(const std::vector<yb::WordBox> &boxes, QSize wordPixels, QSize shownPixels = QSize());
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<yb::WordBox> m_boxes;
    QSize m_wordPixels, m_shownPixels;
};

// A book whose pages come from the web: its words are the index beside its package on the
// server, fetched with the page limits once the reader opens the box; the shown pages' sizes come
// from its source.
struct SearchWebBook
{
    QString bookUrl; // the book's folder, empty when the book is not from the web
    QNetworkAccessManager *network = nullptr;
    TransferLimits limits;
    QPointer<yb::PageSource> source;
};

// Search by the words on the pages (Ctrl+F): a box on the bar that searches what the book's
// indexer has read so far and lists the pages found, each with its matching line and a picture
// of where it stands; one chosen is turned to and its words stay marked until the next turn. The
// indexer reads the pages on idle workers, waits while a spread decodes, and keeps its index in
// the user's cache; a book larger than the indexer's setting is read only when asked.
class SearchBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxShownHits = 200;       // pages listed for one search
    static constexpr int MaxPictures = 40;         // of which with a picture of the place
    static constexpr QSize PictureSize{200, 48};   // the picture of a found line
    static constexpr int PictureDecodeWidth = 800; // pages are decoded this wide for it
    static constexpr int TypingPauseMs = 150;
    // While pages are read the standing query is searched again, at most this often.
    static constexpr int StandingQueryMs = 400;

    // Lies on `bar` of `window`; marks found words over the spread's two page images.
    SearchBox(QWidget *window, QWidget *bar, PageImage *left, PageImage *right);
    ~SearchBox() override;

    // What the next book's indexer does (the settings file's [search] values); the defaults until called.
    void setIndexing(const yb::IndexerSettings &settings);
    // The book shown: its words are read from zoomPackage when that holds the same number of
    // pages, else from spreadPackage; the index is kept in indexFolder. Nothing changes while the
    // same packages stay. With an empty spreadPackage the words are those of the index beside
    // the web book's package, when the server has one; without either there is no search. A
    // downloaded book (web.bookUrl too) takes up that index when its own is not complete and it matches.
    void setBook(const QString &spreadPackage, const QString &zoomPackage, int pageCount, long long firstNumber,
                 const QString &indexFolder, const SearchWebBook &web = {});
    // Ctrl+F: shows the box with the focus in it.
    void openBox();
    void closeBox();
    // A web book's words are fetched (as when the box opens), for the index of names.
    void wantWords();
    // A spread starts decoding: reading words waits.
    void spreadLoading();
    // The spread shown: marks stay on the page found only while it is shown; reading goes on
    // once the reader has stayed on it a moment (quietAfterTurnMs).
    void spreadShown(int leftPage, int rightPage);
    // Marks the found words on another view of a page (the zoom window's), when it is the page marked.
    void markIn(PageImage *image, int pageIndex);
    // Marks boxes (in the pixels of the picture the words were read from) on a page, as a found
    // page's words are: at once when it is shown, else when its spread is, after pageChosen.
    void markOnPage(int pageIndex, const std::vector<yb::WordBox> &boxes);

    QLineEdit *edit() const { return m_edit; }
    QListWidget *results() const { return m_results; }
    QLabel *status() const { return m_status; }
    yb::BookIndexer *indexer() const { return m_indexer.get(); }
    // A share of the indexer for work on another thread; the share must end on this thread.
    std::shared_ptr<yb::BookIndexer> sharedIndexer() const { return m_indexer; }
    // The texts of the indexer's problems, translated.
    static QString describe(const yb::IndexProblem &problem);

signals:
    void pageChosen(int pageIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // standing: the query shown, searched again because more pages were read.
    void search(bool standing = false);
    // A search's answer, when it is the latest one asked.
    void showAnswer(quint64 generation, const QString &query, yb::SearchAnswer answer, bool standing);
    void pagesRead();
    // The book's indexer, opened on a worker, when it is still the book shown.
    void opened(quint64 generation, const QString &package, std::shared_ptr<yb::BookIndexer> indexer);
    void noteProblem(const yb::IndexProblem &p);
    void choose(QListWidgetItem *item);
    void showProgress();
    void placeResults();
    void requestPicture(int row, const yb::SearchHit &hit);
    void fetchIndex();
    void takeIndex(const QString &address, const HttpOutcome &outcome, const QByteArray &body, int pageCount);
    // The size of a page's picture the words were read from, and of the one the spread shows
    // when that is another (empty when not).
    QSize pagePixels(int pageIndex) const;
    QSize spreadPixels(int pageIndex) const;

    QWidget *m_window;
    QWidget *m_bar;
    PageImage *m_pages[2];
    WordMarks *m_marks[2];
    QLineEdit *m_edit;
    QLabel *m_status;
    QToolButton *m_indexButton;
    QListWidget *m_results;
    QTimer m_typing;
    QTimer m_standing; // pages were read since the standing query was last searched
    QTimer m_quiet; // after a turn, until indexing goes on
    QString m_package, m_spreadPackage, m_zoomPackage;
    SearchWebBook m_web; // a web book's, else empty
    int m_webPages = 0;
    bool m_webAsked = false;
    QPointer<PageHttp> m_indexHttp; // the web book's index on its way
    yb::CancelToken m_indexFetch;
    // Shared with the work on m_work that reads it; every share comes back to this thread with its
    // answer, so the indexer always ends here.
    std::shared_ptr<yb::BookIndexer> m_indexer;
    quint64 m_bookGeneration = 0;  // the book's opening and its index taken up, not an earlier book's
    bool m_opening = false;        // the book's indexer is being opened, or a served index decoded
    QString m_answered;            // the query the results listed are of
    bool m_chooseOnAnswer = false; // Return was pressed before the answer came
    yb::IndexerSettings m_indexing;
    QString m_problem;
    QString m_note; // something the reader should know that does not stop indexing
    long long m_firstNumber = 0;
    std::vector<yb::SearchHit> m_hits;
    quint64 m_searchGeneration = 0;
    QThreadPool m_pool; // pictures of the places found
    QThreadPool m_work; // opening the book's words, decoding a served index, searching
    // The page whose words are to be marked when it is shown, and where.
    int m_markPage = -1;
    std::vector<yb::WordBox> m_markBoxes;
    QSize m_markPixels, m_markSpreadPixels;
    int m_shownLeft = -1, m_shownRight = -1;
    int m_markedPage = -1; // the page whose words are marked now
    bool m_loading = false;
};
