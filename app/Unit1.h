#pragma once

#include "Book.h"
#include "DesktopOpener.h"
#include "JpegDecoder.h"
#include "OnlineSources.h"
#include "Progress.h"
#include "ReadingState.h"
#include "UserError.h"
#include "WheelTurns.h"
#include "ViewerSettings.h"
#include "ui_Unit1.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class PageActions;
class TFrmFull;
class CatalogueQuery;
class PageWipe;
class PageOverview;
class SearchBox;
class ThumbnailLoader;
class QNetworkAccessManager;
class QMenu;

namespace yb {
struct Report;
using MessageSink = std::function<void(const Report &)>;
struct WipeFrame;
enum class PageCanvas;
} // namespace yb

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
};

// An error that ends the running action; an empty message means it was already shown.
using ActionError = UserError;

// The viewer's main window: the open book, two pages above the control bar. It owns the viewer's
// state; the logic it needs lives in the package and spread libraries.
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
    // Whether a book is still being opened (an online one looked up or downloaded).
    bool openingOnline() const { return m_opening != nullptr; }
    // Whether the window is busy with the book: opening it, loading a spread, or playing a wipe.
    bool busy() const;
    // The open book (none before the first one opens), and where its pages come from.
    yb::Book *book() const { return m_book.get(); }
    // Where the pages of the book being opened (or else of the book shown) come from.
    yb::PageSource *pageSource() const { return m_opening ? m_opening->source() : m_book ? m_book->source() : nullptr; }

    void OpenYearbook();
    int FetchPage(int pageIndex);
    void ShowSpread();
    void DrawPage(PageImage *image);
    int AskWhichPage();
    int SendPagesByEmail();
    // The bar's page actions: the zoom, printing and the e-mail.
    PageActions *actions() const { return m_actions; }

    // Shows another book from its package (Ctrl+O, a dropped file); the book shown stays when the
    // new one can't be opened.
    void openBook(const QString &path);

    // The wipe of the turns: actions asked for meanwhile wait for its end (the last one asked).
    PageWipe *wipe() const { return m_wipe; }

    const QString &pageFile() const { return m_pageFile; }
    const QString &sessionFolder() const { return m_sessionFolder; }
    // The number the reader sees for a page index.
    long long pageNumber(int pageIndex) const { return static_cast<long long>(FirstPageNumber) + pageIndex; }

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
    void escapePressed();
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
    void openBookDialog();
    // Full screen and back (F11, a double click on the bar).
    void toggleFullScreen();
    // The page overview (G, the bar's command): a grid of the pages, one chosen turns to its spread.
    void overviewKey();

public:
    // The window's menu (a right click): open a book, the recent books, full screen, the keys.
    QMenu *bookMenu();
public slots:

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void endTransfers();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormCreate(const StartupEnvironment &env);
    // Lays the pages out again for the window's size, and shows the spread at the new page size.
    void relayoutSpread();
    void connectHandlers();
    void describeControls();
    void describePages();
    // Opens a book from its page source; the book shown stays until the new one has opened, and
    // (a package the reader named) when it can't be opened.
    void openFrom(std::unique_ptr<yb::PageSource> source, bool namedByReader);
    void bookOpened(int generation, const yb::BookFacts &facts, const QString &problem, const QStringList &said);
    // Loads the spread from the cursor and shows it without a wipe (the first spread, another
    // book, a new page size).
    void showSpreadAtOnce();
    // The spread the reader last saw in the book just opened (a local package), or the first.
    void resumeReading();
    enum class Turn { AtOnce, Next, Previous };
    // Asks the book for the spread at left; it shows when it has come (with the wipe of a turn).
    void loadSpread(int left, Turn turn);
    void spreadLoaded(const yb::SpreadAnswer &answer);
    void turnAfterWipe(int spreads);
    // The common road of both turns: false when there is nowhere to turn.
    bool turnTo(std::optional<int> cursor, Turn turn);
    void jumpToItem(int itemIndex);
    // Runs an action; an error that ends it is shown, and the viewer goes on.
    // Only one action runs at a time: one that starts while another runs is ignored, and one asked
    // for while a spread loads or its wipe plays runs after it; closing always works.
    void guarded(const std::function<void()> &action);
    // Page keys act on the book again after the page list, a message or a click.
    void returnFocusToBook();
    // The bar as one value, and that value shown.
    yb::BarState bar() const;
    void showBar(const yb::BarState &bar);

    std::unique_ptr<yb::Book> m_book;    // the book shown
    std::unique_ptr<yb::Book> m_opening; // a book being opened, shown once it has
    bool m_openedByReader = false;       // the book opening is a package the reader named
    int m_generation = 0;
    yb::OnlineBook m_online; // how books are found and fetched
    struct Loading
    {
        int request;
        int left;
        Turn turn;
        yb::BarState barBefore; // put back when the spread does not come
    };
    std::optional<Loading> m_loading; // the spread asked of the book, not yet shown
    bool m_pageBar = false;           // the bar follows the spread's page transfers
    PageWipe *m_wipe = nullptr;
    yb::WheelTurns m_wheelTurns;
    ThumbnailLoader *m_thumbnails = nullptr;
    PageOverview *m_overview = nullptr;
    SearchBox *m_search = nullptr;
    PageActions *m_actions = nullptr;
    Anchors *m_windowAnchors = nullptr;
    ViewerServices m_services;
    QSize m_screenSize;
    QString m_pageFile;
    QString m_sessionFolder;
    QString m_privateFolderProblem;
    QStringList m_startupProblems; // said once the window is up
    ReadingState m_readingState;
    qint64 m_maxPixels = 0;
    qint64 m_decodedPagesBytes = 0;
    bool m_closing = false;
    bool m_actionRunning = false;
    bool m_escapeDown = false;     // an Escape key is down
    bool m_escapeForPopup = false; // and a list or menu was open when it went down
    PageNumberModel *m_pageNumbers = nullptr;
    QString m_exeFolder;
    bool m_shown = false;
    enum class FirstSpread { Shown, AwaitsPaint, Posted } m_firstSpread = FirstSpread::Shown;
    QSize m_designWindow, m_designPage; // the window and page sizes the book was first laid out at
    int m_designTurnStep = 0;
    QRect m_normalGeometry; // the window before full screen
    bool m_noBook = false;  // none named, none found: the reader is offered to open one
};
