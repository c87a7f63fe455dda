#pragma once

#include "DesktopOpener.h"
#include "JpegDecoder.h"
#include "PackageReader.h"
#include "PageCache.h"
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

class TFrmFull;
class CatalogueQuery;
class PackageHttp;
class PageHttp;
class PageFetchAhead;
class PageWipe;
class PageOverview;
class SearchBox;
class ThumbnailLoader;
class QLockFile;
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

    // The catalogue query and its data source (one object), and the two HTTP transfers.
    CatalogueQuery *dQuery = nullptr;
    CatalogueQuery *dSrc = nullptr;
    PackageHttp *NMHTTP1 = nullptr;
    // Whether an online book is still being looked up or downloaded (it opens after the window shows).
    bool openingOnline() const { return m_openAfterShow || m_openingOnline; }
    PageHttp *IdHTTP1 = nullptr;

    void OpenYearbook();
    int FetchPage(int pageIndex);
    void ShowSpread();
    void DrawPage(PageImage *image);
    int AskWhichPage();
    int SendPagesByEmail();
    // Fetches a page and decodes it at its natural size; an error ends the calling action.
    QImage loadPage(int pageIndex, QImage *reuse = nullptr);
    // Loads pages of the zoom package into the zoom window: one, or two side by side.
    void prepareZoom(TFrmFull *full, const std::vector<int> &pages);

    // Shows another book from its package (Ctrl+O, a dropped file); the book shown stays when the
    // new one can't be opened.
    void openBook(const QString &path);

    // Shows a turn's frames on the visible pages at the frame pace, driven by a timer; at a pace of 0
    // the turn ends at once. Actions asked for meanwhile wait for its end (the last one asked).
    void startWipe(const std::vector<yb::WipeFrame> &frames);
    bool wipeRunning() const;
    // Ends a running wipe now, on the new spread.
    void finishWipe();
    // The decoded pages kept for the spread shown and its neighbours.
    const yb::PageCache &decodedPages() const { return m_pages; }
    void forgetDecodedPages() { m_pages.clear(); }

    const QString &pageFile() const { return m_pageFile; }
    const QString &sessionFolder() const { return m_sessionFolder; }
    // The number the reader sees for a page index.
    long long pageNumber(int pageIndex) const { return static_cast<long long>(FirstPageNumber) + pageIndex; }
    // The first spread waits until the window is first exposed: by then the window manager has given
    // the window its final size (maximised, full screen), and the spread is decoded once, at that size.
    bool firstSpreadPending() const { return m_firstSpread != FirstSpread::Shown; }
    int framePaceMs() const;
    void setFramePaceMs(int ms);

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
    void NMHTTP1PacketRecvd();
    void NMHTTP1Success();
    void NMHTTP1Failure();
    void IdHTTP1WorkBegin(qint64 workCountMax);
    void IdHTTP1Work(qint64 workCount);
    void IdHTTP1WorkEnd();
    void LbPrintClick();
    // Print after choosing the printer, copies and paper (Shift with Print, Ctrl+Shift+P).
    void printWithDialog();
    void Label1Click();
    void firstSpread();
    void lastSpread();
    void zoomKey();
    void openBookDialog();
    void showKeys();
    // Full screen and back (F11, a double click on the bar).
    void toggleFullScreen();
    // The page overview (G, the bar's command): a grid of the pages, one chosen turns to its spread.
    void overviewKey();
    // Search by the words on the pages (Ctrl+F).
    void findWords();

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
    // Loads the spread from the cursor and shows it without a wipe (the first spread, another
    // book, a new page size).
    void showSpreadAtOnce();
    // The spread the reader last saw in the book just opened (a local package), or the first.
    void resumeReading();
    void nextSpreadTurn();
    void previousSpreadTurn();
    // The common road of both turns: the new spread from the cursor, then its wipe over the page
    // being turned. False when there is nowhere to turn.
    using WipeFramesFor = std::vector<yb::WipeFrame> (*)(int width, int height, int step);
    bool turnTo(std::optional<int> cursor, PageImage *turnedPage, WipeFramesFor frames);
    void jumpToItem(int itemIndex);
    PageImage *canvasOf(yb::PageCanvas canvas) const;
    int cbNoItemIndex() const;
    void placeOnDesktop();
    void openOnline();
    void showDownloadProgress();
    // Runs an action; an error that ends it is shown, and the viewer goes on.
    // Only one action runs at a time: one that starts while another waits (for the network, say) is
    // ignored, while closing always works.
    void guarded(const std::function<void()> &action);
    // Page keys act on the book again after the page list, a message or a click.
    void returnFocusToBook();
    // Puts the spread, the selector and the progress bar back as they were before a turn that failed.
    struct SpreadSnapshot
    {
        int pageCursor, leftPage, rightPage, listIndex;
        QImage left, right;
        bool progressShown;
        int progress, transferPhase;
    };
    SpreadSnapshot snapshot() const;
    void restore(const SpreadSnapshot &s);
    void turnOrRestore(const std::function<void()> &turn);
    // The bytes of one page, from the package or (web pages) from the pages kept or the server.
    QByteArray pageBytes(int pageIndex);
    void keepWebPage(int pageIndex, const QByteArray &bytes);
    void checkCatalogueValue(const QString &field, const QString &value);
    void startPage(PageImage *image);
    // Fetches a page into the page file; a failed fetch ends the calling action.
    void fetchPageFile(int pageIndex);
    // Asks which page and answers with the pages to act on (none when cancelled).
    std::vector<int> chosenPages();
    yb::MessageSink packageMessages();
    // Opens a package to read the book through (saying why it can't, unless told not to).
    yb::OpenPackage holdPackage(const QString &path, bool say = true);
    void zoomPages();
    void yearbookLookup();
    QString pageLookup(int pageIndex);
    void packageDownload();
    int packageBranchFetch(int pageIndex);
    void pageDownload(int pageIndex);
    void drawPageStream();
    // The page in PageStream has arrived whole: kept, and (for a spread) drawn, the bar stepped.
    void pageArrived();
    // Starts fetching the next spread's pages from the web (one spread ahead, nothing reported).
    void fetchAhead(int leftPage);
    QUrl pageAddress(int pageIndex);
    yb::PageKey webPageKey(int pageIndex, const QUrl &url) const;
    void decodeFetchedAhead(int pageIndex);
    // What decodes a downloaded page's bytes at size on a worker.
    yb::PageCache::Loader webPageDecoder(const QByteArray &bytes, QSize size) const;
    // One transfer of the spread's two is over: the next half, or the bar hidden.
    void stepTransferPhase();
    void printPages();
    void finishPages();
    yb::PageKey pageKey(int pageIndex) const;
    // The pages of the spread at leftPage and of its two neighbours (the package is looked at anew).
    std::vector<yb::PageKey> wantedPages(int leftPage);
    // Starts decoding the neighbouring spreads of the one at leftPage, behind the reader's own work.
    void decodeAhead(int leftPage);
    // What decodes a page the reader waits for, from its bytes fetched now through the page file.
    yb::PageCache::Loader onDemand(int pageIndex);
    // What decodes a page at size on a worker: from screenBytes, or (when empty) from the package;
    // from the full-size package instead when the page is shown larger than its own picture.
    yb::PageCache::Loader decoder(const QByteArray &screenBytes, int pageIndex, QSize size);
    yb::OpenPackage sharperSource() const;
    // The turns the reader asked for during a wipe, played as one when it is over.
    void turnAfterWipe(int spreads);

    yb::PageCache m_pages;
    qint64 m_packageIdentity = 0;
    // The book's packages, held open while it is shown (the full-size one may be the same).
    yb::OpenPackage m_package, m_zoomPackage;
    struct DecodingPage
    {
        PageImage *target;
        int index;
        bool ahead; // decoded, or being decoded, ahead
        std::shared_future<yb::DecodedPage> page;
    };
    std::vector<DecodingPage> m_decoding; // the spread's pages being decoded, and where each goes
    PageWipe *m_wipe = nullptr;
    yb::WheelTurns m_wheelTurns;
    ThumbnailLoader *m_thumbnails = nullptr;
    PageOverview *m_overview = nullptr;
    SearchBox *m_search = nullptr;

    Anchors *m_windowAnchors = nullptr;
    ViewerServices m_services;
    QSize m_screenSize;
    QString m_pageFile;
    QString m_privateFolder;
    QString m_sessionFolder;
    QString m_privateFolderProblem;
    QStringList m_startupProblems; // said once the window is up
    ReadingState m_readingState;
    qint64 m_maxPixels = 0;
    qint64 m_maxPageBytes = 0;
    int m_maxPages = 0;
    bool m_closing = false;
    bool m_actionRunning = false;
    bool m_keepMessageFile = false;
    bool m_escapeDown = false;     // an Escape key is down
    bool m_escapeForPopup = false; // and a list or menu was open when it went down
    PageNumberModel *m_pageNumbers = nullptr;
    // Web pages (source 3) kept for the page actions and turns back: at most this many.
    static constexpr int KeptWebPages = 8;
    std::vector<std::pair<int, QByteArray>> m_webPages; // most recent last
    int m_fetchingIndex = -1;
    bool m_fetchForAction = false;
    QString m_drawError; // a downloaded page that could not be drawn, said once the transfer is over
    QString m_exeFolder;
    QNetworkAccessManager *m_network = nullptr;     // packages
    QNetworkAccessManager *m_pageNetwork = nullptr; // pages, through the disk cache when there is one
    QString m_cacheFolder;
    // The kept package being read: while this viewer runs, no other viewer's clean-up removes it.
    std::shared_ptr<QLockFile> m_packageClaim;
    bool m_openAfterShow = false;
    bool m_openingOnline = false;
    int m_packageBarValue = 0; // the bar's own position during a package download, shown or not
    bool m_downloadShown = false;
    qint64 m_packageCacheBytes = 0;
    PageFetchAhead *m_fetchAhead = nullptr;    // none when fetching ahead is off
    std::optional<yb::PageKey> m_decodedAhead; // the page in PageStream came from a fetch ahead
    bool m_shown = false;
    enum class FirstSpread { Shown, AwaitsPaint, Posted } m_firstSpread = FirstSpread::Shown;
    QSize m_designWindow, m_designPage; // the window and page sizes the book was first laid out at
    int m_designTurnStep = 0;
    QRect m_normalGeometry; // the window before full screen
    bool m_noBook = false;  // none named, none found: the reader is offered to open one
};
