#pragma once

#include "book/PageSource.h"
#include "ui/window/MainWindow.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <vector>

class SearchBox;
class TFrmFull;

// A page's problem in the reader's words (the page limit names the limit); empty when it was told
// already.
QString pageProblemText(long long pageNumber, const yb::PageAnswer &answer, qint64 maxPageBytes);

// The bar's page actions on the spread the window shows: the zoom, printing (at once, or after the
// printer dialog) and the e-mail. The window's handlers ask; this reads the pages (from the
// full-size package for the zoom) and does the work. An error that ends an action is thrown as an
// ActionError for the window to show.
class PageActions : public QObject
{
    Q_OBJECT
public:
    using Guarded = std::function<void(const std::function<void()> &)>;

    // guarded runs an action the way the window runs its own (one at a time, errors shown).
    PageActions(TFrmYearbook &window, ViewerServices services, SearchBox *search, QString privateFolderProblem,
                qint64 maxPixels, qint64 maxPageBytes, Guarded guarded);

    // The bytes of one page at hand, from the full-size pictures when asked.
    QByteArray pageBytes(int pageIndex, bool fullSize = false);
    // A page at its own size, decoded.
    QImage loadPage(int pageIndex, QImage *reuse = nullptr, bool fullSize = false);
    // Loads pages of the zoom package into the zoom window: one, or two side by side.
    void prepareZoom(TFrmFull *full, const std::vector<int> &pages);

    void zoom();
    void print();
    void printWithDialog();
    // The spread's pages as a prepared message for the desktop's mail route; 0 when handed over.
    int sendByEmail();
    // The prepared message stays for the mail program that may still be reading it.
    bool keepMessageFile() const { return m_keepMessageFile; }

private:
    std::vector<int> chosenPages();

    TFrmYearbook &m_window;
    ViewerServices m_services;
    SearchBox *m_search;
    QString m_privateFolderProblem;
    qint64 m_maxPixels, m_maxPageBytes;
    Guarded m_guarded;
    bool m_keepMessageFile = false;
};
