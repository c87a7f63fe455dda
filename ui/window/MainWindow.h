#pragma once

#include "book/ReadingState.h"
#include "online/OnlineSources.h"
#include "online/Progress.h"
#include "output/DesktopOpener.h"
#include "ui/window/BookShelf.h"
#include "ui/window/UserError.h"
#include "ui/window/ViewerSettings.h"
#include "ui_MainWindow.h"

#include <QBuffer>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ActionGuard;
class PageActions;
class SpreadTurns;
class WindowControl;
class CatalogueQuery;
class PageWipe;
class PageOverview;
class PeoplePanel;
class SearchBox;
class ThumbnailLoader;

// What the main window learns from its surroundings when it is created; tests make their own.
struct StartupEnvironment
{
    QSize screenSize;             // the primary screen, in pixels
    QStringList arguments;        // the command line after the program's own name
    QString exeFolder;            // the executable's folder, ending in '/'
    QStringList dataFolders;      // an installed viewer's books, after the executable's folder
    std::optional<QString> temp;  // the "TEMP" variable, when it exists
    QString privateFolder;        // the user's private temporary folder
    QString privateFolderProblem; // why there is none, when privateFolder is empty
    QString stateFolder;          // where the reader's place in each book is kept; empty: nowhere
    QString cacheFolder;          // where downloaded packages and pages are kept; empty: nowhere
    ViewerSettings settings;

    static StartupEnvironment fromSystem();
};

// How the window talks to the user and the desktop; replaced in tests.
struct ViewerServices
{
    std::function<void(const QString &)> showMessage;   // a fixed message of the viewer's own
    std::function<void(const QString &)> showError;     // an error that ended an action
    std::function<void(const QUrl &)> openUrl;          // hand an address to the desktop
    std::function<bool(const QString &)> openFile;      // open a file with its default program; false when none did
    // offer a message to the desktop's mail route; `refused` runs when the route turns it down later
    std::function<desktop::MailRoute(const desktop::MailDraft &, const std::function<void()> &refused)> offerMail;
    std::function<QString(const QString &)> chooseBook; // a yearbook package the reader picks, from a folder
    // a message that offers to open the book afresh; `reload` runs when the reader takes the offer
    std::function<void(const QString &, const std::function<void()> &reload)> offerReload;
};

// An error that ends the running action; an empty message means it was already shown.
using ActionError = UserError;

// This viewer's own files: the folder no other viewer uses, and the page file in it.
struct ViewerSession
{
    QString folder;              // empty when there is none
    QString pageFile;            // the page file in it
    QString folderProblem;       // why there is no folder
    QString exeFolder;           // the executable's folder, ending in '/'
    QStringList startupProblems; // said once the window is up
    bool noBook = false;         // none named, none found: the reader is offered to open one
};

// The viewer's main window: the open book, two pages above the control bar. It keeps the viewer's
// state under the names it has always had; the objects it owns do the work: the shelf opens books,
// the turns load and show spreads, the wipe plays, the page actions zoom, print and mail, and the
// window control handles the window's size, full screen, Escape, its menu and drops.
class TFrmYearbook : public QWidget, public Ui::FrmYearbook
{
    Q_OBJECT
public:
    explicit TFrmYearbook(const StartupEnvironment &env, ViewerServices services = {}, QWidget *parent = nullptr);
    ~TFrmYearbook() override;

    // State of the viewer.
    QString PackagePath;
    QString ZoomPackagePath;
    int PageSource = 0;
    int YearbookId = 0;
    QString ServerUrl;
    QString BookUrl;
    QString TempDir;
    int PageCount = 0;
    int FirstPageNumber = 0;
    int PageCursor = 0;
    int LeftPage = 0;
    int RightPage = 0;
    int PageWidth = 0;
    int PageHeight = 0;
    int TurnStep = 0;
    int TransferPhase = 0;
    QBuffer *PageStream = nullptr;
    int TransferSize = 0;
    PageImage *TargetImage = nullptr;
    bool PackageDownloaded = false;

    // The catalogue query and its data source (one object).
    CatalogueQuery *dQuery = nullptr;
    CatalogueQuery *dSrc = nullptr;

    // Whether the window is busy with the book: opening it, loading a spread, or playing a wipe.
    bool busy() const;
    // The objects that do the window's work.
    BookShelf *shelf() const { return m_shelf; }
    PageWipe *wipe() const { return m_wipe; }
    PageActions *actions() const { return m_actions; }
    WindowControl *control() const { return m_control; }
    const ViewerSession &session() const { return m_session; }
    // The number the reader sees for a page index.
    long long pageNumber(int pageIndex) const { return static_cast<long long>(FirstPageNumber) + pageIndex; }
    // The bar as one value, and that value shown.
    yb::BarState bar() const;
    void showBar(const yb::BarState &bar);
    // Shows another book from its package (Ctrl+O, a dropped file); the book shown stays when the
    // new one can't be opened.
    void openBook(const QString &path);
    // Opens the book afresh from its page source (a new edition on the server), at the spread shown.
    void reloadBook();

    void OpenYearbook();
    int FetchPage(int pageIndex);
    void ShowSpread();
    void DrawPage(PageImage *image);
    int AskWhichPage();
    int SendPagesByEmail();

public slots:
    void FormShow();
    void Image1Click();
    void Image2Click();
    void CbNoCloseUp();
    void CbNoKeyUp(int key);
    void LbRightClick();
    void LbLeftClick();
    void LbRightMouseMove();
    void LbRightMouseLeave();
    void LbLeftMouseMove();
    void LbLeftMouseLeave();
    void LbPrintMouseMove(QWidget *sender);
    void LbZoomMouseMove();
    void LbPrintMouseLeave();
    void LbWebMouseMove();
    void LbWebMouseLeave();
    void LbWebClick();
    void LbExitClick();
    void BtnCancelClick();
    void Image4Click();
    void Image4MouseDown();
    void ImgZoomClick();
    void SbPackClick();
    void NMHTTP1PacketRecvd(qint64 received, qint64 total);
    void NMHTTP1Success();
    void NMHTTP1Failure();
    void IdHTTP1WorkBegin(qint64 workCountMax);
    void IdHTTP1Work(qint64 workCount);
    void IdHTTP1WorkEnd(bool ok);
    void LbPrintClick();
    void Label1Click();
    // The page overview (G, the bar's command): a grid of the pages, one chosen turns to its spread.
    void overviewKey();
    // The index of names (P, the window's right-click menu): the people the pages name, one chosen
    // turns to its first page and is marked there.
    void peopleKey();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(const StartupEnvironment &env);
    void connectHandlers();
    // A book has opened (or failed to): shown in place of the one shown, or given up.
    void bookOpened(const yb::BookFacts &facts, const QString &problem, const QStringList &said);
    // Ends every transfer and the work on the book: the viewer closes.
    void endTransfers();

    BookShelf *m_shelf = nullptr;
    SpreadTurns *m_turns = nullptr;
    WindowControl *m_control = nullptr;
    std::unique_ptr<ActionGuard> m_guard;
    PageWipe *m_wipe = nullptr;
    PageActions *m_actions = nullptr;
    SearchBox *m_search = nullptr;
    ThumbnailLoader *m_thumbnails = nullptr;
    PageOverview *m_overview = nullptr;
    PeoplePanel *m_people = nullptr;
    ViewerServices m_services;
    ReadingState m_readingState;
    PageNumberModel *m_pageNumbers = nullptr;
    Anchors *m_windowAnchors = nullptr;
    ViewerSession m_session;
    bool m_shown = false;
    std::optional<int> m_reopenAt; // the left page a book opened afresh shows first
};
