#include "ui/window/MainWindow.h"

#include "core/PageFile.h"
#include "online/Catalogue.h"
#include "online/PackageCache.h"
#include "online/ThumbnailLoader.h"
#include "output/DesktopOpener.h"
#include "output/MailMessage.h"
#include "ui/packaging/PackagingWindow.h"
#include "ui/widgets/ControlBar.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/BookShelf.h"
#include "ui/window/PageActions.h"
#include "ui/window/PageOverview.h"
#include "ui/window/PageWipe.h"
#include "ui/window/PeoplePanel.h"
#include "ui/window/SearchBox.h"
#include "ui/window/SpreadTurns.h"
#include "ui/window/StartupPlan.h"
#include "ui/window/ViewerMessages.h"
#include "ui/window/WindowControl.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>
#include <map>

// The bar's pictures live in a static library, whose resources the linker would otherwise drop.
static void initBarPictures()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

const QColor WindowColour(215, 228, 242); // a pale blue behind the pages
const QColor SkyBlue(166, 202, 240);


// What a pointer hovering, and a screen reader, learn of each command of the window: its name and
// its key.
void describeControls(Ui::FrmYearbook &ui)
{
    struct Command
    {
        QList<QWidget *> widgets;
        QString name, tip;
    };
    const Command commands[] = {
        {{ui.LbRight, ui.ImgRight},
         QCoreApplication::translate("TFrmYearbook", "Previous spread"),
         QCoreApplication::translate("TFrmYearbook", "Previous spread (Left, Page Up, Backspace)")},
        {{ui.LbLeft, ui.ImgLeft},
         QCoreApplication::translate("TFrmYearbook", "Next spread"),
         QCoreApplication::translate("TFrmYearbook", "Next spread (Right, Page Down, Space)")},
        {{ui.ImgZoom, ui.LbZoom},
         QCoreApplication::translate("TFrmYearbook", "Zoom"),
         QCoreApplication::translate("TFrmYearbook", "Zoom: a page or both at full size (Z)")},
        {{ui.LbPrint},
         QCoreApplication::translate("TFrmYearbook", "Print"),
         QCoreApplication::translate("TFrmYearbook", "Print a page or both (Ctrl+P)")},
        {{ui.Label1},
         QCoreApplication::translate("TFrmYearbook", "E-mail"),
         QCoreApplication::translate("TFrmYearbook", "E-mail the two pages (Ctrl+E)")},
        {{ui.LbPages},
         QCoreApplication::translate("TFrmYearbook", "Page overview"),
         QCoreApplication::translate("TFrmYearbook", "All pages at a glance: choose one to go there (G)")},
        {{ui.LbExit},
         QCoreApplication::translate("TFrmYearbook", "Close"),
         QCoreApplication::translate("TFrmYearbook", "Close the viewer (Escape)")},
        {{ui.CbNo},
         QCoreApplication::translate("TFrmYearbook", "Page"),
         QCoreApplication::translate("TFrmYearbook", "Go to a page: pick its number, or type it and press Enter (Home, End)")},
        {{ui.LbWeb},
         QCoreApplication::translate("TFrmYearbook", "Web site"),
         QCoreApplication::translate("TFrmYearbook", "Open the maker's web site")},
    };
    for (const Command &c : commands)
        for (QWidget *w : c.widgets) {
            // The first widget of a command is its control; a picture beside it only shows it.
            // (Made a command first: its accessible face is made once, when first asked for.)
            const bool control = w == c.widgets.first();
            if (auto *label = qobject_cast<ClickLabel *>(w); label && control && label != ui.LbWeb)
                label->setCommand(true);
            w->setAccessibleName(control ? c.name : QString());
            w->setToolTip(c.tip);
        }
    // The page list is known by its name, not by the number it shows; a face made before that
    // gives way.
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(ui.CbNo);
        face && face->text(QAccessible::Name) != ui.CbNo->accessibleName())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    // The hidden button that once caught Escape is no control of the reader's: Escape has its own
    // key, and assistive technology should not offer a button no one can see.
    ui.BtnCancel->hide();
    ui.BtnCancel->setParent(nullptr);
    ui.BtnCancel->deleteLater();
    ui.BtnCancel = nullptr;
    ui.Image1->setAccessibleName(QCoreApplication::translate("TFrmYearbook", "Left page"));
    ui.Image2->setAccessibleName(QCoreApplication::translate("TFrmYearbook", "Right page"));
}

} // namespace

StartupEnvironment StartupEnvironment::fromSystem()
{
    StartupEnvironment env;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        env.screenSize = screen->size();
    env.arguments = QCoreApplication::arguments().mid(1);
    env.exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    env.dataFolders = ViewerSettings::dataFolders();
    if (qEnvironmentVariableIsSet("TEMP"))
        env.temp = qEnvironmentVariable("TEMP");
    std::string why;
    env.privateFolder = QString::fromStdString(yb::privateTempFolder(&why));
    env.privateFolderProblem = QString::fromStdString(why);
    env.settings = ViewerSettings::load();
    env.stateFolder = ReadingState::userFolder();
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        cache.startsWith(QLatin1Char('/')))
        env.cacheFolder = cache + QStringLiteral("/yearbook-viewer");
    return env;
}

TFrmYearbook::TFrmYearbook(const StartupEnvironment &env, ViewerServices services, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_services(std::move(services))
{
    if (!m_services.showMessage)
        m_services.showMessage = [this](const QString &text) {
            QMessageBox::information(this, QCoreApplication::applicationName(), text);
        };
    if (!m_services.showError)
        m_services.showError = [this](const QString &text) {
            QMessageBox::critical(this, QCoreApplication::applicationName(), text);
        };
    if (!m_services.chooseBook)
        m_services.chooseBook = [this](const QString &folder) {
            return QFileDialog::getOpenFileName(this, tr("Open a yearbook"), folder,
                                                tr("Yearbook packages (*.yb);;All files (*)"));
        };
    if (!m_services.offerReload)
        m_services.offerReload = [this](const QString &text, const std::function<void()> &reload) {
            // Not modal: the reader may go on reading the edition shown.
            auto *box = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(), text,
                                        QMessageBox::Close, this);
            QPushButton *again = box->addButton(msg::reloadBook(), QMessageBox::AcceptRole);
            box->setDefaultButton(again);
            box->setAttribute(Qt::WA_DeleteOnClose);
            connect(box, &QMessageBox::buttonClicked, this, [again, reload](QAbstractButton *b) {
                if (b == again)
                    reload();
            });
            box->open();
        };
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    if (!m_services.openFile)
        m_services.openFile = [](const QString &file) { return desktop::openWithDefaultProgram(file); };
    if (!m_services.offerMail)
        m_services.offerMail = [this](const desktop::MailDraft &d, auto refused) {
            return desktop::offerMail(d, this, refused);
        };

    initBarPictures();
    setupUi(this);
    m_wipe = new PageWipe(
        [this](yb::PageCanvas c) {
            const std::map<yb::PageCanvas, PageImage *> canvases{{yb::PageCanvas::Image1, Image1},
                                                                  {yb::PageCanvas::Image2, Image2},
                                                                  {yb::PageCanvas::Image3, Image3},
                                                                  {yb::PageCanvas::Image11, Image11},
                                                                  {yb::PageCanvas::Image22, Image22}};
            return canvases.at(c);
        },
        env.settings.framePaceMs, this);
    m_guard = std::make_unique<ActionGuard>(*this, *CbNo, *m_wipe, [this](const QString &text) {
        m_services.showError(text);
    });
    QPalette pal = palette();
    pal.setColor(QPalette::Window, WindowColour);
    setPalette(pal);
    setAutoFillBackground(true);
    Panel1->setAutoFillBackground(true);
    QPalette barPal = Panel1->palette();
    barPal.setColor(QPalette::Window, SkyBlue);
    Panel1->setPalette(barPal);
    // The page list in the bar's colour, through its palette: a style sheet would draw it through
    // the slower style-sheet style on every turn.
    QPalette listPal = CbNo->palette();
    for (const auto role : {QPalette::Button, QPalette::Base, QPalette::Window})
        listPal.setColor(role, SkyBlue);
    CbNo->setPalette(listPal);
    // The bar's starting state: hover frame, progress display and the Pack button hidden.
    BvPrint->hide();
    // The packaging window is for yearbook makers; a setting puts its button on the bar.
    SbPack->setVisible(env.settings.packButton);
    Pb1->hide();
    LbPercent->hide();
    Image11->hide();
    Image22->hide();
    Image3->hide();
    LbWeb->setText(env.settings.webHost);
    LbWeb->adjustSize();
    LbPercent->adjustSize();

    // Controls anchored to the right keep their distance from the right edge as the window grows.
    m_windowAnchors = new Anchors(this);
    m_windowAnchors->capture();
    // The bar's controls make room for their captions in every language and at every size.
    ControlBarLayout::install(Panel1);
    auto *packageNetwork = new QNetworkAccessManager(this);
    auto *pageNetwork = new QNetworkAccessManager(this);
    // The cache folder is this user's alone; one that isn't (or can't be made) is not used, and
    // a reader of online books is told why every start downloads again.
    yb::OnlineBook online;
    QString cacheProblem;
    if (!env.cacheFolder.isEmpty() && PackageCache(env.cacheFolder, 0).ready(&cacheProblem))
        online.cacheFolder = env.cacheFolder;
    CatalogueConnection catalogue = env.settings.catalogue;
    catalogue.cacheFolder = online.cacheFolder; // the static catalogue's entries are kept as pages are
    dQuery = new CatalogueQuery(catalogue);
    dSrc = dQuery;
    if (const QString folder = PackageCache(online.cacheFolder, 0).pagesFolder();
        !folder.isEmpty() && env.settings.pageCacheBytes > 0) {
        // Pages turned to again, zoomed, printed or mailed come from here while the server says
        // they are fresh (Cache-Control, ETag).
        auto *pages = new QNetworkDiskCache(pageNetwork);
        pages->setCacheDirectory(folder);
        pages->setMaximumCacheSize(env.settings.pageCacheBytes);
        pageNetwork->setCache(pages);
    }
    m_thumbnails = new ThumbnailLoader(pageNetwork, env.settings.transfers, env.settings.maxPixels, this);
    m_search = new SearchBox(this, Panel1, Image1, Image2);
    m_search->setIndexing(env.settings.indexing);
    dQuery->setRowLimit(env.settings.maxPages + 1);
    m_session.startupProblems = env.settings.problems;
    if (!cacheProblem.isEmpty() && yb::isOnline(yb::sourceKindOf(env.settings.pageSource)))
        m_session.startupProblems << tr("Downloads are not kept between starts: %1").arg(cacheProblem);
    m_readingState = ReadingState(env.stateFolder);
    m_session.folderProblem = env.privateFolderProblem;
    m_session.exeFolder = env.exeFolder;
    // Every temporary file of this viewer lives in a folder of its own, so two viewers of one user
    // never meet at one file; folders of viewers that no longer run are cleared away.
    const std::string privateFolder = QFile::encodeName(env.privateFolder).toStdString();
    yb::removeStaleSessions(privateFolder);
    std::string why = m_session.folderProblem.toStdString();
    m_session.folder = QFile::decodeName(QByteArray::fromStdString(yb::sessionFolder(privateFolder, &why)));
    if (m_session.folder.isEmpty())
        m_session.folderProblem = QString::fromStdString(why);
    else
        m_session.pageFile = m_session.folder + QLatin1Char('/') + QLatin1String(yb::PageFileName);
    m_actions = new PageActions(*this, m_services, m_search, m_session.folderProblem, env.settings.maxPixels,
                                env.settings.transfers.maxPageBytes,
                                [this](const std::function<void()> &action) { m_guard->run(action); });
    // How books are found and fetched, the same for every book this window opens.
    online.catalogue = dQuery;
    online.packageNetwork = packageNetwork;
    online.pageNetwork = pageNetwork;
    online.limits = env.settings.transfers;
    online.maxPages = env.settings.maxPages;
    online.packageCacheBytes = env.settings.packageCacheBytes;
    online.fullPageCacheBytes = env.settings.fullPageCacheBytes;
    online.pageFile = m_session.pageFile;
    online.pageFileProblem = m_session.folderProblem;
    online.fetchAhead = env.settings.fetchAhead;
    const QString searchFolder = online.cacheFolder.isEmpty() ? m_session.folder : online.cacheFolder;
    m_shelf = new BookShelf(std::move(online), env.settings.maxPixels, env.settings.decodedPagesBytes, this);
    m_turns = new SpreadTurns({*this, *m_shelf, *m_wipe, *m_guard, *m_search, m_readingState, m_services, searchFolder},
                              this);
    m_control = new WindowControl({*this, *m_turns, *m_guard, m_readingState, m_services, env.screenSize}, this);
    connectHandlers();
    describeControls(*this);

    m_pageNumbers = new PageNumberModel(this);
    CbNo->setModel(m_pageNumbers);
    if (auto *list = qobject_cast<QListView *>(CbNo->view()))
        list->setUniformItemSizes(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    FormCreate(env);
}

TFrmYearbook::~TFrmYearbook()
{
    // The window's events stop reaching what handles them before the window comes apart.
    delete m_control;
    if (const ReadingState::Book place = m_shelf->shownPlace(PackagePath); !place.isNull() && PageCount > 0)
        m_readingState.remember(place, LeftPage);
    if (m_shown && screen())
        m_readingState.rememberScreen(screen()->name());
    // The books' work ends before what it uses (the catalogue, the networks) goes.
    delete m_shelf;
    delete dQuery;
    // The prepared message stays for the mail program that may still be reading it; the next
    // viewer to start removes it with the rest of this folder.
    yb::removeSessionFolder(QFile::encodeName(m_session.folder).toStdString(),
                            m_actions->keepMessageFile() ? yb::mail::MessageFileName : "");
}

void TFrmYearbook::connectHandlers()
{
    connect(Image1, &PageImage::clicked, this, &TFrmYearbook::Image1Click);
    connect(m_wipe, &PageWipe::actionAfterWipe, this, [this](const std::function<void()> &next) {
        QTimer::singleShot(0, this, [this, next] { m_guard->run(next); });
    });
    connect(m_search, &SearchBox::pageChosen, m_turns, &SpreadTurns::jump);
    connect(m_shelf, &BookShelf::opened, this, &TFrmYearbook::bookOpened);
    connect(m_shelf, &BookShelf::packageProgress, this, &TFrmYearbook::NMHTTP1PacketRecvd);
    connect(m_shelf, &BookShelf::packageEnded, this, [this](bool ok) { ok ? NMHTTP1Success() : NMHTTP1Failure(); });
    connect(m_shelf, &BookShelf::pageStarted, this, &TFrmYearbook::IdHTTP1WorkBegin);
    connect(m_shelf, &BookShelf::pageProgress, this, &TFrmYearbook::IdHTTP1Work);
    connect(m_shelf, &BookShelf::pageEnded, this, &TFrmYearbook::IdHTTP1WorkEnd);
    connect(m_shelf, &BookShelf::aheadProgress, this, [this](qint64 received, qint64 total) {
        if (m_turns->pageBar())
            showBar(yb::pageProgress(yb::pageStarted(bar()), received, qMin<qint64>(total, INT_MAX)));
    });
    connect(m_shelf, &BookShelf::aheadTaken, this, [this] { IdHTTP1WorkEnd(true); });
    connect(Image2, &PageImage::clicked, this, &TFrmYearbook::Image2Click);
    connect(CbNo, &CloseUpComboBox::closeUp, this, &TFrmYearbook::CbNoCloseUp);
    connect(CbNo, &CloseUpComboBox::keyUp, this, &TFrmYearbook::CbNoKeyUp);
    connect(LbRight, &ClickLabel::clicked, this, &TFrmYearbook::LbRightClick);
    connect(LbLeft, &ClickLabel::clicked, this, &TFrmYearbook::LbLeftClick);
    connect(LbRight, &ClickLabel::mouseMoved, this, &TFrmYearbook::LbRightMouseMove);
    connect(LbRight, &ClickLabel::mouseLeft, this, &TFrmYearbook::LbRightMouseLeave);
    connect(LbLeft, &ClickLabel::mouseMoved, this, &TFrmYearbook::LbLeftMouseMove);
    connect(LbLeft, &ClickLabel::mouseLeft, this, &TFrmYearbook::LbLeftMouseLeave);
    for (ClickLabel *label : {LbPrint, LbExit, Label1, LbPages}) {
        connect(label, &ClickLabel::mouseMoved, this, [this, label] { LbPrintMouseMove(label); });
        connect(label, &ClickLabel::mouseLeft, this, &TFrmYearbook::LbPrintMouseLeave);
    }
    connect(LbZoom, &ClickLabel::mouseMoved, this, &TFrmYearbook::LbZoomMouseMove);
    connect(LbZoom, &ClickLabel::mouseLeft, this, &TFrmYearbook::LbPrintMouseLeave);
    connect(LbWeb, &ClickLabel::mouseMoved, this, &TFrmYearbook::LbWebMouseMove);
    connect(LbWeb, &ClickLabel::mouseLeft, this, &TFrmYearbook::LbWebMouseLeave);
    connect(LbWeb, &ClickLabel::clicked, this, &TFrmYearbook::LbWebClick);
    connect(LbExit, &ClickLabel::clicked, this, &TFrmYearbook::LbExitClick);
    connect(Image4, &ClickLabel::clicked, this, &TFrmYearbook::Image4Click);
    connect(Image4, &ClickLabel::mousePressed, this, &TFrmYearbook::Image4MouseDown);
    connect(SbPack, &QToolButton::clicked, this, &TFrmYearbook::SbPackClick);
    connect(ImgZoom, &ClickLabel::clicked, this, &TFrmYearbook::ImgZoomClick);
    connect(LbZoom, &ClickLabel::clicked, this, &TFrmYearbook::ImgZoomClick);
    connect(LbPrint, &ClickLabel::clicked, this, &TFrmYearbook::LbPrintClick);
    connect(Label1, &ClickLabel::clicked, this, &TFrmYearbook::Label1Click);
    connect(LbPages, &ClickLabel::clicked, this, &TFrmYearbook::overviewKey);

    auto shortcut = [this](QKeySequence key, void (TFrmYearbook::*slot)()) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, slot);
    };
    const auto command = [this](QKeySequence key, const std::function<void()> &run) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, run);
    };
    command(Qt::Key_Escape, [this] { m_control->escape(); });
    for (auto key : {Qt::Key_Right, Qt::Key_PageDown, Qt::Key_Space})
        shortcut(key, &TFrmYearbook::Image2Click);
    for (auto key : {Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Backspace})
        shortcut(key, &TFrmYearbook::Image1Click);
    command(Qt::Key_Home, [this] {
        if (PageCount > 0)
            m_turns->jump(0);
    });
    command(Qt::Key_End, [this] {
        if (PageCount > 0)
            m_turns->jump(PageCount - 1);
    });
    // Every command of the bar from the keyboard too.
    command(Qt::Key_Z, [this] {
        if (!ImgZoom->isHidden())
            ImgZoomClick();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &TFrmYearbook::LbPrintClick);
    command(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { m_actions->printWithDialog(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), &TFrmYearbook::Label1Click);
    command(Qt::Key_F1, [this] { m_control->showKeys(); });
    command(Qt::Key_F11, [this] { m_control->toggleFullScreen(); });
    shortcut(Qt::Key_G, &TFrmYearbook::overviewKey);
    shortcut(Qt::Key_P, &TFrmYearbook::peopleKey);
    command(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (!m_guard->closing())
            m_search->openBox();
    });
    command(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { m_control->openBookDialog(); });
}

void TFrmYearbook::peopleKey()
{
    if (PageCount <= 0 || !m_guard->idle())
        return;
    if (!m_people) {
        m_people = new PeoplePanel(this, Panel1);
        connect(m_people, &PeoplePanel::personChosen, this, [this](int page, yb::WordBox box) {
            m_guard->returnFocus();
            m_search->markOnPage(page, {box});
        });
        connect(m_people, &PeoplePanel::closed, this, [this] { m_guard->returnFocus(); });
    }
    if (m_people->isVisible()) {
        m_people->close();
        return;
    }
    if (m_overview) // one page over the window at a time
        m_overview->close();
    m_search->wantWords();
    m_people->open([search = QPointer<SearchBox>(m_search)] { return search ? search->sharedIndexer() : nullptr; },
                   FirstPageNumber);
}

void TFrmYearbook::FormCreate(const StartupEnvironment &env)
{
    PageStream = new QBuffer(this);
    PageStream->open(QIODevice::ReadWrite);
    ServerUrl = env.settings.serverUrl.isEmpty()
                    ? QStringLiteral("http://") + env.settings.serverHost + QStringLiteral("/yearbooks/")
                    : env.settings.serverUrl;
    // The page source and the yearbook are settings: 1 and 19 unless an installation says otherwise.
    PageSource = env.settings.pageSource;
    YearbookId = env.settings.yearbookId;
    PageCursor = 0;
    LeftPage = 0;
    RightPage = -1; // no right page shown yet

    const StartupPlan plan = planStartup(
        {env.screenSize, env.arguments, env.exeFolder, env.dataFolders, env.temp, env.privateFolder, PageSource});
    m_session.noBook = plan.noBook;
    TempDir = plan.tempDir;
    TurnStep = plan.turnStep;
    resize(plan.windowSize);
    // A hidden window gets its resize event only when shown; place the bar now.
    m_windowAnchors->apply();
    PackagePath = plan.packagePath;
    ZoomPackagePath = plan.zoomPackagePath;
    ImgZoom->setVisible(plan.zoomShown);
    LbZoom->setVisible(plan.zoomShown);
    m_session.startupProblems << plan.problems;

    yb::OnlineBook &online = m_shelf->online();
    online.yearbookId = YearbookId;
    online.serverUrl = ServerUrl;
    online.tempDir = TempDir;
    online.tempDirProblem = m_session.folderProblem;
    // A package on disk opens at once; an online book opens while the window shows: the reader
    // sees the window, the download's progress, and a Close that works.
    OpenYearbook();
}

void TFrmYearbook::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_control->placeOnScreen();
        FormShow();
        // What went wrong before the window could show it (settings, a named zoom package).
        if (!m_session.startupProblems.isEmpty() || m_session.noBook)
            QTimer::singleShot(0, this, [this] {
                const QStringList problems = std::exchange(m_session.startupProblems, {});
                for (const QString &p : problems)
                    m_services.showMessage(p);
                // Started without a book to show (from the menu, say): offer to open one.
                if (std::exchange(m_session.noBook, false) && PageCount == 0 && !m_guard->closing())
                    m_control->openBookDialog();
                m_guard->returnFocus();
            });
    }
}

bool TFrmYearbook::busy() const
{
    return m_shelf->opening() || m_turns->loading() || m_wipe->running() || m_guard->running() || !m_turns->firstShown();
}

void TFrmYearbook::FormShow()
{
    PageCursor = LeftPage;
    const int pageHeight = height() - Panel1->height();
    Image1->setGeometry(0, 0, width() / 2, pageHeight);
    Image2->setGeometry(Image1->width(), Image1->y(), Image1->width(), pageHeight);
    PageWidth = Image1->width();
    PageHeight = Image1->height();
    for (PageImage *hidden : {Image11, Image22, Image3})
        hidden->resize(PageWidth, PageHeight);
    m_turns->awaitFirst(PageCount > 0);
    static_cast<ControlBarLayout *>(Panel1->layout())->centreIn(0, width(), Image2->x(), Image2->width());
    CbNo->setCurrentIndex(LeftPage);
    // What a larger window (full screen, maximised) scales from.
    m_control->rememberDesign();
}

void TFrmYearbook::LbRightClick()
{
    Image1Click();
}
void TFrmYearbook::LbLeftClick()
{
    Image2Click();
}

void TFrmYearbook::LbRightMouseMove()
{
    ImgRight->hide();
    ImgRightA->show();
}

void TFrmYearbook::LbRightMouseLeave()
{
    ImgRight->show();
    ImgRightA->hide();
}

void TFrmYearbook::LbLeftMouseMove()
{
    ImgLeft->hide();
    ImgLeftA->show();
}

void TFrmYearbook::LbLeftMouseLeave()
{
    ImgLeft->show();
    ImgLeftA->hide();
}

void TFrmYearbook::LbPrintMouseMove(QWidget *sender)
{
    BvPrint->setGeometry(sender->x(), BvPrint->y(), sender->width(), BvPrint->height());
    BvPrint->show();
}

void TFrmYearbook::LbZoomMouseMove()
{
    LbPrintMouseMove(LbZoom);
}

void TFrmYearbook::LbPrintMouseLeave()
{
    BvPrint->hide();
}

void TFrmYearbook::LbWebMouseMove()
{
    QFont f = LbWeb->font();
    f.setBold(true);
    f.setUnderline(true);
    LbWeb->setFont(f);
    LbWeb->setStyleSheet(QStringLiteral("color: #0000FF;"));
    LbWeb->adjustSize();
}

void TFrmYearbook::LbWebMouseLeave()
{
    QFont f = LbWeb->font();
    f.setBold(false);
    f.setUnderline(false);
    LbWeb->setFont(f);
    LbWeb->setStyleSheet(QString());
    LbWeb->adjustSize();
}

void TFrmYearbook::LbWebClick()
{
    m_services.openUrl(QUrl(QStringLiteral("http://") + LbWeb->text()));
}

void TFrmYearbook::LbExitClick()
{
    BtnCancelClick();
}

void TFrmYearbook::BtnCancelClick()
{
    // Closing works at any time, also while a page or the package is on its way.
    endTransfers();
    // Gone from the screen at once, whatever is still winding down (a catalogue login that has
    // not timed out yet).
    hide();
    QCoreApplication::quit();
    // The first spread loads while the window is shown, before the event loop runs: the quit
    // then waits for it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TFrmYearbook::endTransfers()
{
    m_guard->close();
    // One way to end what is under way: the books' tokens. A book still opening goes with its work.
    m_shelf->cancel();
    m_turns->forget();
    m_wipe->release();
}

void TFrmYearbook::closeEvent(QCloseEvent *event)
{
    // Closed by the window manager (Alt+F4, say) in the middle of a transfer: it ends as Close ends
    // it, with nothing to report.
    endTransfers();
    QWidget::closeEvent(event);
}

void TFrmYearbook::Image4Click()
{
    Pb1->hide();
}

void TFrmYearbook::Image4MouseDown() {}

void TFrmYearbook::SbPackClick()
{
    if (!::FrmMergePictures)
        ::FrmMergePictures = new TFrmMergePictures(m_session.exeFolder, {}, this);
    ::FrmMergePictures->OpenBookPackages = {PackagePath, ZoomPackagePath};
    ::FrmMergePictures->exec();
}
