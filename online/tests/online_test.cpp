// The online sources against real servers: nginx (tests/http/with_nginx.sh starts it) for the
// ordinary answers, and an in-process fault server for the rest.
#include "AnswerOf.h"
#include "CatalogueFixture.h"
#include "FaultServer.h"
#include "ModalDriver.h"
#include "NginxFixture.h"
#include "ViewerFixture.h"
#include "online/CatalogueHttp.h"
#include "online/HttpClients.h"
#include "online/PackageCache.h"
#include "output/MailMessage.h"
#include "ui/window/ViewerSettings.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;

class OnlineTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_downloads, m_cache;
    // A package download awaited whole; cancelled, as the viewer's are when it closes, when it takes too long.
    static HttpOutcome downloaded(PackageHttp &http, const QUrl &url, const PackageRequest &request)
    {
        yb::CancelToken token;
        std::optional<HttpOutcome> outcome =
            fixture::answerOf<HttpOutcome>([&](auto done) { http.start(url, request, {}, token, std::move(done)); });
        token.cancel();
        return outcome.value_or(HttpOutcome{});
    }
    Recorded m_said;
    struct Mark
    {
        int value, phase;
        bool hidden;
    };
    QList<Mark> m_marks; // the bar as each page transfer ended

    QString nginxHost() const { return "127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT"); }
    QString nginxRoot() const { return qEnvironmentVariable("YB_HTTP_ROOT"); }

    void catalogue(const QString &bookdir, int pages, const QStringList &pics)
    {
        QFile::remove(m_exe.filePath("catalogue.sqlite"));
        QVERIFY(writeCatalogue(m_exe.filePath("catalogue.sqlite"), 19, bookdir, pages, pics));
    }

    // An online book opens once its window shows: with `open`, the window is shown and the book
    // looked up (and downloaded) before this returns.
    std::unique_ptr<TFrmYearbook> openWindow(int source, const QString &host,
                                             const std::function<void(StartupEnvironment &)> &adjust = {},
                                             bool open = true)
    {
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.temp = m_downloads.path();
        e.settings.pageSource = source;
        e.settings.serverHost = host;
        e.settings.catalogue.file = m_exe.filePath("catalogue.sqlite");
        if (adjust)
            adjust(e);
        m_said.clear();
        m_marks.clear();
        auto w = std::make_unique<TFrmYearbook>(e, m_said.services());
        TFrmYearbook *raw = w.get();
        connect(w->shelf()->source(), &yb::PageSource::pageEnded, this, [this, raw] {
            m_marks << Mark{raw->Pb1->value(), raw->TransferPhase, raw->Pb1->isHidden()};
        });
        if (open && source >= 2)
            opened(*w);
        return w;
    }

    // Shows the window and waits until its online book is open, or given up (closed meanwhile).
    static bool opened(TFrmYearbook &w, int timeoutMs = 30000)
    {
        w.show();
        QElapsedTimer timer;
        timer.start();
        while (w.shelf()->opening() && timer.elapsed() < timeoutMs)
            QTest::qWait(5);
        if (w.shelf()->opening())
            return false;
        return w.isHidden() || (QTest::qWaitForWindowExposed(&w) && settled(w, timeoutMs));
    }

    // A book on nginx: pages p1S.jpg ... with the colours of pages 0 ..., and its catalogue row
    // claiming `claimed` pages.
    void webBook(const QString &bookdir, int pages, int claimed)
    {
        const QString dir = nginxRoot() + "/yearbooks/" + bookdir;
        QDir().mkpath(dir);
        QStringList pics;
        for (int i = 0; i < pages; ++i) {
            writeFile(dir + QString("/p%1S.jpg").arg(i + 1), page(i));
            pics << QString("p%1").arg(i + 1);
        }
        catalogue(bookdir, claimed, pics);
    }

    static QByteArray page(int i) { return solidJpeg(pageColour(i), QSize(200, 290)); }

    QString accessLog() const { return QString::fromLatin1(readFile(nginxRoot() + "/../logs/access.log")); }
    // The access log's lines for one path, from line `from` on.
    // The viewer's requests for path: the HEAD probes of serveWithHeader are left out, since one that
    // timed out under load may reach the log after the count a test started from.
    QStringList requestsFor(const QString &path, int from = 0) const
    {
        QStringList lines = accessLog().split('\n', Qt::SkipEmptyParts).mid(from);
        lines = lines.filter(" " + path + " ");
        lines.removeIf([](const QString &line) { return line.contains("\"HEAD "); });
        return lines;
    }
    int logLines() const { return accessLog().count('\n'); }
    void useCache(StartupEnvironment &e) const { e.cacheFolder = m_cache.path(); }

    // Has nginx send `header: value` with the file at `path`, and waits until it does (checked at url).
    static bool serveWithHeader(const QString &name, const QString &path, const QByteArray &header,
                                const QByteArray &value, const QString &url)
    {
        if (!writeFile(qEnvironmentVariable("YB_HTTP_CONF") + "/" + name + ".conf",
                       "location = " + path.toUtf8() + " { add_header " + header + " \"" + value + "\"; }\n"))
            return false;
        return reloadNginx(QUrl(url), header, value);
    }

private slots:
    void initTestCase() { QVERIFY2(!nginxRoot().isEmpty(), "run through tests/http/with_nginx.sh"); }

    void pagesFromTheWeb_barFillsByHalves()
    {
        const QString dir = nginxRoot() + "/yearbooks/class of 2026";
        QDir().mkpath(dir);
        for (int i = 0; i < 3; ++i)
            writeFile(dir + QString("/p%1S.jpg").arg(i + 1), page(i));
        catalogue("class of 2026", 3, {"p3", "p1", "p2"});
        // Every turn a transfer the reader waits for: nothing fetched ahead.
        auto w = openWindow(3, nginxHost(), [](StartupEnvironment &e) { e.settings.fetchAhead = false; });
        QCOMPARE(w->size(), QSize(800, 600));
        QCOMPARE(w->PageCount, 3);
        QCOMPARE(w->BookUrl, "http://" + nginxHost() + "/yearbooks/class%20of%202026/");
        QVERIFY(showAndWait(*w));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        // Left page: exactly 50, phase 1, bar showing; right page: 100, then hidden, phase back to 0.
        QCOMPARE(m_marks.size(), 2);
        QCOMPARE(m_marks[0].value, 50);
        QCOMPARE(m_marks[0].phase, 1);
        QVERIFY(!m_marks[0].hidden);
        QCOMPARE(m_marks[1].value, 100);
        QCOMPARE(m_marks[1].phase, 0);
        QVERIFY(m_marks[1].hidden);
        verifyPages(*w, 0, 1);

        // The last spread has no right page: the bar stops at 50 in its first half.
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_marks.size(), 3);
        QCOMPARE(m_marks[2].value, 50);
        QCOMPARE(w->TransferPhase, 1);
        QVERIFY(near(centreOf(w->Image1), pageColour(2)));
        // The next turn starts from 0 again.
        w->Image1Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_marks[3].value, 50);
        QCOMPARE(w->TransferPhase, 0);
        QVERIFY(m_said.errors.isEmpty());
    }

    // HTTPS: the server's base address in full and a publisher's own authority from the settings;
    // pages come from a server whose certificate that authority signed. Without it the certificate
    // is refused, with a message that says so, and nothing is shown.
    void https_withThePublishersAuthority_elseRefused()
    {
        webBook("secure", 2, 2);
        const QString base = "https://127.0.0.1:" + qEnvironmentVariable("YB_HTTPS_PORT") + "/yearbooks";
        writeFile(m_exe.filePath("tls.ini"),
                  QString("[server]\nurl=%1\ncaFile=%2\n").arg(base, qEnvironmentVariable("YB_HTTP_CA")).toUtf8());
        const ViewerSettings configured = ViewerSettings::loadFrom(m_exe.filePath("tls.ini"), QString(), m_exe.path());
        QCOMPARE(configured.serverUrl, base + "/");
        QCOMPARE(configured.transfers.extraAuthorities.size(), 1);
        QVERIFY(configured.problems.isEmpty());
        auto w = openWindow(3, QString(), [&](StartupEnvironment &e) {
            e.settings.serverUrl = configured.serverUrl;
            e.settings.transfers.extraAuthorities = configured.transfers.extraAuthorities;
        });
        QCOMPARE(w->BookUrl, base + "/secure/");
        QVERIFY(showAndWait(*w));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        verifyPages(*w, 0, 1);

        auto refused = openWindow(3, QString(), [&](StartupEnvironment &e) { e.settings.serverUrl = base + "/"; });
        QVERIFY(showAndWait(*refused));
        QTRY_COMPARE(m_said.errors.size(), 1);
        QVERIFY2(m_said.errors[0].contains("the server's certificate is not trusted"), qPrintable(m_said.errors[0]));
        QVERIFY(!refused->Image1->hasPicture());
    }

    // A trust file is read whole up to its bound: a certificate after the first MiB counts (it was
    // once cut off there, and the server blamed), a larger file or a pipe is said with its name.
    void trustFile_readWholeWithinItsBound_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("problem");
        QTest::newRow("certificate after 2 MiB of comments") << (2 << 20) << false << "";
        QTest::newRow("larger than the bound")
            << int(MaxTrustFileBytes) << false << "it is larger than 4.0 MiB, more than a certificate file may be";
        QTest::newRow("a pipe") << 0 << true << "";
    }
    void trustFile_readWholeWithinItsBound()
    {
        QFETCH(int, padding);
        QFETCH(bool, fifo);
        QFETCH(QString, problem);
        const QString pem = m_exe.filePath("authority.pem");
        QFile::remove(pem);
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(pem).constData(), 0600), 0);
        else
            QVERIFY(
                writeFile(pem, QByteArray(padding, '#').append('\n') + readFile(qEnvironmentVariable("YB_HTTP_CA"))));
        writeFile(m_exe.filePath("tls.ini"), QString("[server]\ncaFile=%1\n").arg(pem).toUtf8());
        const ViewerSettings s = ViewerSettings::loadFrom(m_exe.filePath("tls.ini"), QString(), m_exe.path());
        if (problem.isEmpty() && !fifo) {
            QVERIFY2(s.problems.isEmpty(), qPrintable(s.problems.join('\n')));
            QCOMPARE(s.transfers.extraAuthorities.size(), 1);
            return;
        }
        QCOMPARE(s.problems.size(), 1);
        QVERIFY2(s.problems[0].startsWith("Can't use the certificate file " + pem + ": " + problem),
                 qPrintable(s.problems[0]));
        QVERIFY(s.transfers.extraAuthorities.isEmpty());
        QFile::remove(pem);
    }

    // The next spread's pages are fetched and decoded while the reader reads: the turn to it sends
    // no request and shows no bar, and its pages are those a transfer on demand gives, pixel for
    // pixel. A turn that comes before they are whole waits for them; a jump shows its own pages.
    void fetchAhead_nextSpreadWithoutWaiting()
    {
        webBook("ahead", 8, 8);
        const QString log = nginxRoot() + "/../logs/access.log";
        auto requests = [&](int page) {
            return readFile(log).count(QString("/yearbooks/ahead/p%1S.jpg ").arg(page).toLatin1());
        };
        auto w = openWindow(3, nginxHost());
        QVERIFY(showAndWait(*w));
        QTRY_VERIFY(requests(3) == 1 && requests(4) == 1);
        QTRY_VERIFY(w->shelf()->book()->decodedPages().size() == 2);
        // The spread's pages and those fetched ahead came over one kept-alive connection.
        QStringList lines;
        for (int i = 1; i <= 4; ++i)
            lines << requestsFor(QString("/yearbooks/ahead/p%1S.jpg").arg(i));
        for (const QString &line : lines)
            QVERIFY2(line.section("conn=", 1) == lines[0].section("conn=", 1), qPrintable(lines.join('\n')));
        m_marks.clear();
        w->Image2Click();
        QVERIFY(settled(*w));
        verifyPages(*w, 2, 3);
        QCOMPARE(m_marks.size(), 0); // no transfer
        QVERIFY(w->Pb1->isHidden());
        QCOMPARE(w->TransferPhase, 0);
        QCOMPARE(requests(3), 1);
        QCOMPARE(requests(4), 1);
        const QSize size = w->Image1->picture().size();
        QVERIFY(w->Image1->picture() == yb::decodeJpegData(page(2), size).image);
        QVERIFY(w->Image2->picture() == yb::decodeJpegData(page(3), size).image);

        w->Image2Click(); // at once: pages 5 and 6 may still be on their way
        QVERIFY(settled(*w));
        verifyPages(*w, 4, 5);
        QCOMPARE(requests(5), 1);
        w->CbNo->setCurrentIndex(7);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        verifyPages(*w, 6, 7);
        w->Image1Click();
        QVERIFY(settled(*w));
        verifyPages(*w, 4, 5);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // Pages fetched ahead are bounded like any page: a server that sends without end costs a page's
    // limit at most, says nothing, and the reader's own transfer of that page reports it.
    void fetchAhead_hostileAnswersBoundedAndSilent()
    {
        FaultServer server;
        server.serve("/yearbooks/abc/p1S.jpg", {FaultServer::Whole, page(0), 200, {}});
        server.serve("/yearbooks/abc/p2S.jpg", {FaultServer::Whole, page(1), 200, {}});
        server.serve("/yearbooks/abc/p3S.jpg", {FaultServer::Endless, QByteArray(), 200, {}});
        server.serve("/yearbooks/abc/p4S.jpg", {FaultServer::Whole, page(3), 200, {}});
        catalogue("abc", 4, {"p1", "p2", "p3", "p4"});
        auto w = openWindow(3, "127.0.0.1:" + QString::number(server.serverPort()),
                            [](StartupEnvironment &e) { e.settings.transfers.maxPageBytes = 1 << 20; });
        QVERIFY(showAndWait(*w));
        QTest::qWait(500); // the endless page runs into its limit meanwhile
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QVERIFY(peakRssKiB() < 600 * 1024);
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_said.errors.size(), 1);
        QVERIFY2(m_said.errors[0].contains("the page is larger than 1.0 MiB"), qPrintable(m_said.errors[0]));
        verifyPages(*w, 0, 1);
    }

    // A turn that waits for a page still on its way ahead shows the bar, and Close ends the wait at once.
    void fetchAhead_closeWhileTheReaderWaitsForIt()
    {
        FaultServer server;
        server.serve("/yearbooks/abc/p1S.jpg", {FaultServer::Whole, page(0), 200, {}});
        server.serve("/yearbooks/abc/p2S.jpg", {FaultServer::Whole, page(1), 200, {}});
        server.serve("/yearbooks/abc/p3S.jpg", {FaultServer::Trickle, QByteArray(100000, 'x'), 200, {}});
        catalogue("abc", 4, {"p1", "p2", "p3", "p4"});
        auto w = openWindow(3, "127.0.0.1:" + QString::number(server.serverPort()));
        QVERIFY(showAndWait(*w));
        bool barShown = false;
        QTimer::singleShot(300, w.get(), [&] {
            barShown = w->Pb1->isVisible();
            QTest::mouseClick(w->LbExit, Qt::LeftButton);
        });
        QElapsedTimer timer;
        timer.start();
        w->Image2Click();
        QVERIFY(settled(*w));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(barShown);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // Another book opened (Ctrl+O, or a package dropped on the window) while the viewer waits for
    // the server: the new book shows its own pages, both of them, and the wait ends without a word.
    void openAnotherBook_whileWaiting_showsItsOwnPages_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<bool>("drop");
        for (const bool drop : {false, true}) {
            const char *via = drop ? "drop" : "Ctrl+O";
            QTest::addRow("web pages, page download, %s", via) << 3 << "page" << drop;
            QTest::addRow("web pages, page fetched ahead, %s", via) << 3 << "ahead" << drop;
            QTest::addRow("web pages, catalogue, %s", via) << 3 << "catalogue" << drop;
            QTest::addRow("package, download, %s", via) << 2 << "package" << drop;
            QTest::addRow("package, catalogue, %s", via) << 2 << "catalogue" << drop;
        }
    }
    void openAnotherBook_whileWaiting_showsItsOwnPages()
    {
        QFETCH(int, source);
        QFETCH(QString, waitFor);
        QFETCH(bool, drop);
        FaultServer server;
        std::vector<Page> webPages;
        for (int i = 0; i < 4; ++i) {
            const bool hangs = (waitFor == "page" && i == 0) || (waitFor == "ahead" && i == 2);
            server.serve("/yearbooks/abc/p" + QByteArray::number(i + 1) + "S.jpg",
                         {hangs ? FaultServer::Silent : FaultServer::Whole, page(i), 200, {}});
            webPages.push_back({3, page(i)});
        }
        server.serve(
            "/yearbooks/abc/YearbookA.yb",
            {waitFor == "package" ? FaultServer::Silent : FaultServer::Whole, packageBytes(webPages), 200, {}});
        server.serve("/catalogue/" + catalogue::entryFileName(19).toUtf8(),
                     {FaultServer::Silent, QByteArray(1000, 0), 200, {}});
        catalogue("abc", 4, {"p1", "p2", "p3", "p4"});
        QTemporaryDir elsewhere;
        const QString local = elsewhere.filePath("local.yb");
        std::vector<Page> localPages;
        for (int i = 0; i < 4; ++i)
            localPages.push_back({3, solidJpeg(pageColour(30 + i))});
        QVERIFY(writeFile(local, packageBytes(localPages)));
        auto w = openWindow(
            source, "127.0.0.1:" + QString::number(server.serverPort()),
            [&](StartupEnvironment &e) {
                if (waitFor != "catalogue")
                    return;
                e.settings.catalogue.type = "http";
                e.settings.catalogue.url = server.base() + "/catalogue/";
                e.settings.catalogue.loginTimeoutSeconds = 1;
                e.settings.catalogue.transfers.stallTimeoutMs = 2000;
            },
            false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (waitFor == "ahead") {
            QVERIFY(settled(*w));
            verifyPages(*w, 0, 1);
            w->Image2Click(); // page 3 is still on its way, fetched ahead
        }
        QTest::qWait(300);
        QVERIFY2(w->busy(), qPrintable(m_said.errors.join(";")));
        m_said.bookToChoose = local;
        if (drop) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(local)});
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(w.get(), &enter);
            QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(w.get(), &dropped);
            QTest::qWait(0); // the drop opens its book once it is over
        } else {
            QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
            QVERIFY(settled(*w));
        }
        QVERIFY(settled(*w));
        QCOMPARE(w->PackagePath, local);
        QCOMPARE(w->PageCount, 4);
        QVERIFY(near(centreOf(w->Image1), pageColour(30)));
        QVERIFY(near(centreOf(w->Image2), pageColour(31)));
        QTest::qWait(300); // nothing of the first book comes late
        QVERIFY(near(centreOf(w->Image1), pageColour(30)));
        QVERIFY(near(centreOf(w->Image2), pageColour(31)));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    void onePageYearbook_leavesTheBarAt50()
    {
        const QString dir = nginxRoot() + "/yearbooks/single";
        QDir().mkpath(dir);
        writeFile(dir + "/onlyS.jpg", page(4));
        catalogue("single", 1, {"only"});
        auto w = openWindow(3, nginxHost());
        QVERIFY(showAndWait(*w));
        QVERIFY(w->Pb1->isVisible());
        QCOMPARE(w->Pb1->value(), 50);
        QCOMPARE(w->TransferPhase, 1);
        QTest::mouseClick(w->Image4, Qt::LeftButton, {}, QPoint(300, 12));
        QVERIFY(w->Pb1->isHidden());
    }

    void packageDownload_readsTheDownloadedPackage()
    {
        const QString dir = nginxRoot() + "/yearbooks/abc";
        QDir().mkpath(dir);
        writeFile(dir + "/YearbookA.yb", packageBytes({{3, page(0)}, {3, page(1)}, {3, page(2)}}));
        catalogue("abc", 3, {});
        auto w = openWindow(2, nginxHost());
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QCOMPARE(w->PackagePath, m_downloads.filePath("YearbookA-19.yb"));
        QCOMPARE(w->ZoomPackagePath, w->PackagePath);
        QVERIFY(w->PackageDownloaded);
        QCOMPARE(w->PageCount, 3);
        QCOMPARE(w->size(), QSize(1026, 768));
        QVERIFY(showAndWait(*w));
        verifyPages(*w, 0, 1);
    }

    // A package kept from the first start is asked for again conditionally: the second start gets
    // a 304 and no body and shows the kept package; a changed package comes down again.
    void packageCache_askedForAgainOnlyWhenChanged()
    {
        const QString dir = nginxRoot() + "/yearbooks/kept";
        QDir().mkpath(dir);
        const QByteArray first = packageBytes({{3, page(0)}, {3, page(1)}});
        writeFile(dir + "/YearbookA.yb", first);
        catalogue("kept", 2, {});
        const QString path = "/yearbooks/kept/YearbookA.yb";
        const auto cached = [this](StartupEnvironment &e) { useCache(e); };
        auto w = openWindow(2, nginxHost(), cached);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QVERIFY(w->PackagePath.startsWith(m_cache.path() + "/packages/"));
        QCOMPARE(readFile(w->PackagePath), first);
        verifyPages(*w, 0, 1);
        QCOMPARE(requestsFor(path).size(), 1);
        QVERIFY(requestsFor(path)[0].contains(QString("\" 200 %1 ").arg(first.size())));
        w.reset();

        int seen = logLines();
        w = openWindow(2, nginxHost(), cached);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QStringList again = requestsFor(path, seen);
        QCOMPARE(again.size(), 1);
        QVERIFY2(again[0].contains("\" 304 0 ") && !again[0].contains("inm=\"-\""), qPrintable(again[0]));
        verifyPages(*w, 0, 1);
        w.reset();

        // The publisher replaces the package: a new ETag, so the next start downloads it whole.
        const QByteArray second = packageBytes({{3, page(4)}, {3, page(5)}, {3, page(6)}});
        QTest::qWait(1100); // a new modification time, whatever the file system's resolution
        writeFile(dir + "/YearbookA.yb", second);
        seen = logLines();
        w = openWindow(2, nginxHost(), cached);
        again = requestsFor(path, seen);
        QCOMPARE(again.size(), 1);
        QVERIFY2(again[0].contains(QString("\" 200 %1 ").arg(second.size())), qPrintable(again[0]));
        QCOMPARE(readFile(w->PackagePath), second);
        QCOMPARE(w->PageCount, 3);
        verifyPages(*w, 4, 5);
        const QString kept = w->PackagePath;
        w.reset();

        // A part cut just before its end (it holds the whole package, not yet checked): the range
        // is refused with a 416, and the package comes again whole.
        const QUrl url("http://" + nginxHost() + path);
        PackageCache cache(m_cache.path() + "/packages", 1 << 30);
        HttpOutcome cut;
        cut.partValidator =
            QSettings(QString(kept).replace(".yb", ".ini"), QSettings::IniFormat).value("etag").toByteArray();
        QVERIFY(!cut.partValidator.isEmpty());
        QVERIFY(QFile::rename(kept, QString(kept).replace(".yb", ".part")));
        cache.remember(url, cut);
        seen = logLines();
        w = openWindow(2, nginxHost(), cached);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        again = requestsFor(path, seen);
        QCOMPARE(again.size(), 2);
        QVERIFY2(again[0].contains("\" 416 "), qPrintable(again[0]));
        QVERIFY2(again[1].contains(QString("\" 200 %1 ").arg(second.size())), qPrintable(again[1]));
        QCOMPARE(readFile(w->PackagePath), second);
    }

    // A cache folder that is not the user's own (here a planted link) is not used: the reader is
    // told so, and the book still comes, downloaded as without a cache.
    void packageCache_notOursIsNotUsed_andSaysSo()
    {
        const QString dir = nginxRoot() + "/yearbooks/unkept";
        QDir().mkpath(dir);
        writeFile(dir + "/YearbookA.yb", packageBytes({{3, page(0)}, {3, page(1)}}));
        catalogue("unkept", 2, {});
        QTemporaryDir elsewhere;
        const QString planted = m_exe.filePath("planted-cache");
        QVERIFY(QFile::link(elsewhere.path(), planted));
        auto w = openWindow(2, nginxHost(), [&](StartupEnvironment &e) { e.cacheFolder = planted; });
        QTRY_COMPARE(m_said.messages.size(), 1);
        QVERIFY2(m_said.messages[0].startsWith("Downloads are not kept between starts: ") &&
                     m_said.messages[0].contains(planted),
                 qPrintable(m_said.messages[0]));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QCOMPARE(w->PackagePath, m_downloads.filePath("YearbookA-19.yb"));
        verifyPages(*w, 0, 1);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The window comes first: it shows at once while a slow server sends the package, with the bar
    // and its figure rising, and Close works. The download closed at half goes on from there at
    // the next start (a 206 for the range), and the package is byte for byte the server's.
    void packageCache_windowFirst_cutDownloadResumes()
    {
        const QString dir = nginxRoot() + "/yearbooks/slowbook";
        QDir().mkpath(dir);
        const QByteArray book = packageBytes({{3, page(0)}, {3, page(1)}, {3, pageData(1200000, 7)}});
        writeFile(dir + "/YearbookA.yb", book);
        catalogue("slowbook", 3, {});
        const auto cached = [this](StartupEnvironment &e) { useCache(e); };
        auto w = openWindow(2, nginxHost(), cached, false);
        // The download runs in the window's own event loop: what the reader sees is looked at from it.
        bool exposedWhileSending = false, percentShown = false;
        QTimer::singleShot(300, w.get(), [&] {
            exposedWhileSending = w->windowHandle()->isExposed() && w->shelf()->opening() && w->Pb1->isVisible();
        });
        QTimer poll;
        connect(&poll, &QTimer::timeout, w.get(), [&] {
            if (!(w->Pb1->isVisible() && w->Pb1->value() >= 50))
                return;
            poll.stop();
            percentShown = w->LbPercent->isVisible() && w->LbPercent->text() == QString("%1%").arg(w->Pb1->value());
            w->grab().save(qEnvironmentVariable("YB_SHOT_DIR", QDir::tempPath()) + "/window-first.png");
            QTest::mouseClick(w->LbExit, Qt::LeftButton);
        });
        poll.start(20);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(opened(*w, 15000));
        QVERIFY(timer.elapsed() < 8000); // closed at half of about 3 s
        QVERIFY(exposedWhileSending);
        QVERIFY(percentShown);
        QVERIFY(m_said.errors.isEmpty());
        w.reset();

        const int seen = logLines();
        w = openWindow(2, nginxHost(), cached);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        const QStringList resumed = requestsFor("/yearbooks/slowbook/YearbookA.yb", seen);
        QVERIFY2(resumed.size() == 1, qPrintable(accessLog()));
        QVERIFY2(resumed[0].contains("\" 206 ") && resumed[0].contains("range=\"bytes="), qPrintable(resumed[0]));
        const qint64 from = resumed[0].section("range=\"bytes=", 1).section('-', 0, 0).toLongLong();
        QVERIFY(from >= book.size() / 2);
        QCOMPARE(resumed[0].section("\" 206 ", 1).section(' ', 0, 0).toLongLong(), book.size() - from);
        QCOMPARE(readFile(w->PackagePath), book);
        QCOMPARE(QDir(m_cache.path() + "/packages").entryList({"*.part"}, QDir::Files), QStringList());
        verifyPages(*w, 0, 1);
        w.reset();

        // The package changes while a part of it waits: the server answers the range with a 200,
        // and the new package comes whole, from zero.
        QTest::qWait(1100); // a new modification time, so a new ETag
        writeFile(dir + "/YearbookA.yb", packageBytes({{3, page(2)}, {3, page(3)}, {3, pageData(1200000, 9)}}));
        w = openWindow(2, nginxHost(), cached, false);
        connect(&poll, &QTimer::timeout, w.get(), [&] {
            if (w->Pb1->isVisible() && w->Pb1->value() >= 30) {
                poll.stop();
                QTest::mouseClick(w->LbExit, Qt::LeftButton);
            }
        });
        poll.start(20);
        QVERIFY(opened(*w, 15000));
        w.reset();
        QCOMPARE(QDir(m_cache.path() + "/packages").entryList({"*.part"}, QDir::Files).size(), 1);
        QTest::qWait(1100);
        const QByteArray small = packageBytes({{3, page(4)}, {3, page(5)}});
        writeFile(dir + "/YearbookA.yb", small);
        const int before = logLines();
        w = openWindow(2, nginxHost(), cached);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        const QStringList afresh = requestsFor("/yearbooks/slowbook/YearbookA.yb", before);
        QCOMPARE(afresh.size(), 1);
        QVERIFY2(afresh[0].contains(QString("\" 200 %1 ").arg(small.size())) && afresh[0].contains("range=\"bytes="),
                 qPrintable(afresh[0]));
        QCOMPARE(readFile(w->PackagePath), small);
        verifyPages(*w, 4, 5);
    }

    // Every way a package download can go wrong opens nothing and keeps the earlier download.
    void packageDownload_faults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("works");
        using F = FaultServer;
        QTest::newRow("404") << int(F::Status) << 404 << 0 << false;
        QTest::newRow("500 with an HTML page") << int(F::Status) << 500 << 0 << false;
        QTest::newRow("cut off") << int(F::CutOff) << 200 << 0 << false;
        QTest::newRow("not a package") << int(F::Whole) << 200 << 0 << false;
        QTest::newRow("three redirects") << int(F::Whole) << 302 << 3 << true;
        QTest::newRow("308 redirect") << int(F::Whole) << 308 << 1 << true;
        QTest::newRow("six redirects") << int(F::Whole) << 301 << 6 << false;
        QTest::newRow("300 is no redirect") << int(F::Whole) << 300 << 1 << false;
        QTest::newRow("no length") << int(F::NoLength) << 200 << 0 << true;
        QTest::newRow("chunked") << int(F::Chunked) << 200 << 0 << true;
        QTest::newRow("slow") << int(F::Slow) << 200 << 0 << true;
    }
    void packageDownload_faults()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, redirects);
        QFETCH(bool, works);
        const QByteArray good = packageBytes({{3, page(5)}, {3, page(6)}});
        const QByteArray fresh = packageBytes({{3, page(0)}, {3, page(1)}, {3, page(2)}});
        writeFile(m_downloads.filePath("YearbookA-19.yb"), good);

        FaultServer server;
        const QByteArray path = "/yearbooks/abc/YearbookA.yb";
        QByteArray body = QTest::currentDataTag() == QByteArray("not a package") ? "<html>hello</html>" : fresh;
        FaultServer::Answer final{FaultServer::Kind(kind), body, status, {}};
        if (redirects > 0) {
            for (int i = 0; i < redirects; ++i)
                server.serve(i == 0 ? path : "/hop/" + QByteArray::number(i),
                             {FaultServer::Redirect, {}, status, "/hop/" + QByteArray::number(i + 1)});
            server.serve("/hop/" + QByteArray::number(redirects), {FaultServer::Whole, fresh, 200, {}});
        } else {
            server.serve(path, final);
        }
        catalogue("abc", 3, {});
        auto w = openWindow(2, "127.0.0.1:" + QString::number(server.serverPort()));
        if (works) {
            QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
            QCOMPARE(w->PageCount, 3);
            QCOMPARE(readFile(m_downloads.filePath("YearbookA-19.yb")), fresh);
        } else {
            QCOMPARE(m_said.errors.size(), 1);
            QVERIFY2(m_said.errors[0].startsWith("Can't download the yearbook from"), qPrintable(m_said.errors[0]));
            QCOMPARE(w->PageCount, 0);
            QCOMPARE(w->CbNo->count(), 0);
            QCOMPARE(readFile(m_downloads.filePath("YearbookA-19.yb")), good);
            QVERIFY(!w->PackageDownloaded);
            w->show(); // the viewer still opens, with no pages
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        QCOMPARE(QDir(m_downloads.path()).entryList(QDir::Files), QStringList({"YearbookA-19.yb"}));
    }

    // Hostile servers: every answer ends with its message, the viewer alive with its memory
    // bounded, and nothing left behind in the private folder or TEMP.
    void hostileServer_endsWithAMessage_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("error");
        using F = FaultServer;
        const QString pkg = "Can't download the yearbook from ", page = "Can't download page 0 from ";
        QTest::newRow("redirect to file:")
            << 2 << int(F::Redirect) << QByteArray("file:///etc/passwd") << "which is not allowed";
        QTest::newRow("redirect to data:")
            << 2 << int(F::Redirect) << QByteArray("data:,yb%02%00%00%00") << "which is not allowed";
        QTest::newRow("redirect to ftp:")
            << 2 << int(F::Redirect) << QByteArray("ftp://127.0.0.1/YearbookA.yb") << "which is not allowed";
        QTest::newRow("package: endless body")
            << 2 << int(F::Endless) << QByteArray() << "the server sent more than a yearbook package can hold";
        QTest::newRow("package: length beyond the format")
            << 2 << int(F::HugeLength) << QByteArray() << "is larger than a yearbook package can be";
        QTest::newRow("package: trickle")
            << 2 << int(F::Trickle) << QByteArray() << "the download took longer than 1 s";
        QTest::newRow("page: endless body")
            << 3 << int(F::Endless) << QByteArray() << "the page is larger than 1.0 MiB";
        QTest::newRow("page: length beyond the limit")
            << 3 << int(F::HugeLength) << QByteArray() << "the page is larger than 1.0 MiB";
        QTest::newRow("page: trickle") << 3 << int(F::Trickle) << QByteArray() << "the page took longer than 1 s";
        QTest::newRow("page: silent") << 3 << int(F::Silent) << QByteArray() << "the server sent nothing for 0.5 s";
        QTest::newRow("page: 60000 x 60000 picture")
            << 3 << int(F::Whole) << QByteArray() << "Page 0 is too large to show (60000 \u00d7 60000)";
    }
    void hostileServer_endsWithAMessage()
    {
        QFETCH(int, source);
        QFETCH(int, kind);
        QFETCH(QByteArray, location);
        QFETCH(QString, error);
        QFile::remove(m_downloads.filePath("YearbookA-19.yb"));
        FaultServer server;
        const QByteArray body = QTest::currentDataTag() == QByteArray("page: 60000 x 60000 picture")
                                    ? hugeJpeg(60000, 60000, true)
                                    : QByteArray(100, 'x');
        server.serve(source == 2 ? "/yearbooks/abc/YearbookA.yb" : "/yearbooks/abc/p1S.jpg",
                     {FaultServer::Kind(kind), body, 302, location});
        catalogue("abc", 2, {"p1", "p2"});
        QElapsedTimer timer;
        timer.start();
        auto w = openWindow(source, "127.0.0.1:" + QString::number(server.serverPort()), [](StartupEnvironment &e) {
            e.settings.transfers.maxPageBytes = 1 << 20;
            e.settings.transfers.maxPackageBytes = 2 << 20;
            e.settings.transfers.pageDeadlineMs = 1000;
            e.settings.transfers.packageDeadlineMs = 1000;
            e.settings.transfers.stallTimeoutMs = 500; // a byte every 200 ms is no stall
        });
        QVERIFY(showAndWait(*w));
        QCOMPARE(m_said.errors.size(), 1);
        QVERIFY2(m_said.errors[0].contains(error), qPrintable(m_said.errors[0]));
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY2(peakRssKiB() < 600 * 1024, qPrintable(QString::number(peakRssKiB())));
        QCOMPARE(QDir(w->session().folder).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(m_downloads.path()).entryList(QDir::Files), QStringList());
        // The viewer goes on.
        w->Image2Click();
        QVERIFY(settled(*w));
        QTest::mouseClick(w->Image4, Qt::LeftButton, {}, QPoint(300, 12));
    }

    // Another user plants the download's names in a shared TEMP as links to the victim's file:
    // the viewer downloads into its private folder instead, and the victim's file stays as it was.
    void sharedTemp_plantedLinkIsNeverFollowed()
    {
        const QString dir = nginxRoot() + "/yearbooks/planted";
        QDir().mkpath(dir);
        const QByteArray book = packageBytes({{3, page(0)}, {3, page(1)}});
        writeFile(dir + "/YearbookA.yb", book);
        catalogue("planted", 2, {});
        QTemporaryDir shared;
        ::chmod(shared.path().toLocal8Bit().constData(), 01777);
        const QString victim = m_exe.filePath("victim.txt");
        writeFile(victim, "precious");
        for (const QString &name : {QString("YearbookA-19.yb"), QString("YearbookA-19.yb.part-%1").arg(::getpid())})
            QVERIFY(QFile::link(victim, shared.filePath(name)));
        auto w = openWindow(2, nginxHost(), [&](StartupEnvironment &e) { e.temp = shared.path(); });
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QCOMPARE(w->PackagePath, m_private.filePath("YearbookA-19.yb"));
        QCOMPARE(readFile(w->PackagePath), book);
        QCOMPARE(QFileInfo(w->PackagePath).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QFile::remove(w->PackagePath);
    }

    // Close works while a page trickles in: the transfer ends at once, with nothing to say.
    void closeDuringATransfer_endsItAtOnce()
    {
        FaultServer server;
        server.serve("/yearbooks/abc/p1S.jpg", {FaultServer::Trickle, QByteArray(1000, 'x'), 200, {}});
        catalogue("abc", 2, {"p1", "p2"});
        auto w = openWindow(3, "127.0.0.1:" + QString::number(server.serverPort()), {}, false);
        QTimer::singleShot(300, w.get(), [&] { QTest::mouseClick(w->LbExit, Qt::LeftButton); });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(opened(*w));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // A catalogue server that accepts and never answers: the window is up and repaints meanwhile,
    // and Close (or the window manager's close) ends the wait at once, with nothing to say.
    void closeWhileTheCatalogueIsSilent_data()
    {
        QTest::addColumn<bool>("byWindowManager");
        QTest::newRow("Close") << false;
        QTest::newRow("the window manager's close") << true;
    }
    void closeWhileTheCatalogueIsSilent()
    {
        QFETCH(bool, byWindowManager);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        auto w = openWindow(
            3, nginxHost(),
            [&](StartupEnvironment &e) {
                e.settings.catalogue.type = "odbc";
                e.settings.catalogue.driver = "FreeTDS";
                e.settings.catalogue.server = "127.0.0.1";
                e.settings.catalogue.port = silent.serverPort();
                e.settings.catalogue.loginTimeoutSeconds = 3;
            },
            false);
        bool upWhileAsking = false;
        QTimer::singleShot(500, w.get(), [&] {
            upWhileAsking = w->windowHandle()->isExposed() && w->shelf()->opening() && !w->grab().isNull();
            if (byWindowManager)
                w->close();
            else
                QTest::mouseClick(w->LbExit, Qt::LeftButton);
        });
        QElapsedTimer timer;
        timer.start();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(!w->shelf()->opening(), 5000);
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(upWhileAsking);
        QVERIFY(w->isHidden());
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // A catalogue that claims more pages than it lists: said once, and the book is as long as its list.
    void catalogueCount_beyondItsRows_isTheRows()
    {
        webBook("short", 2, 2147483647);
        auto w = openWindow(3, nginxHost());
        QCOMPARE(w->PageCount, 2);
        QCOMPARE(w->CbNo->count(), 2);
        QVERIFY(showAndWait(*w));
        QTRY_COMPARE(m_said.messages,
                     QStringList({"The yearbook catalogue says yearbook 19 has 2147483647 pages but lists 2; the "
                                  "book shows the 2 it lists."}));
        verifyPages(*w, 0, 1);
    }

    // Pages come over one HTTP/2 connection where the server offers it, and through the disk cache:
    // turning back, zooming and e-mailing request no page again.
    void webPages_oneConnectionAndFromTheDiskCache()
    {
        webBook("cached", 4, 4);
        const QString base = "https://127.0.0.1:" + qEnvironmentVariable("YB_HTTPS_PORT") + "/yearbooks/";
        auto w = openWindow(3, QString(), [&](StartupEnvironment &e) {
            useCache(e);
            e.settings.serverUrl = base;
            e.settings.transfers.extraAuthorities = QSslCertificate::fromPath(qEnvironmentVariable("YB_HTTP_CA"));
        });
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        verifyPages(*w, 0, 1);
        QTRY_VERIFY(requestsFor("/yearbooks/cached/p4S.jpg").size() == 1); // fetched ahead
        QStringList pages;
        for (int i = 1; i <= 4; ++i)
            pages << requestsFor(QString("/yearbooks/cached/p%1S.jpg").arg(i));
        QCOMPARE(pages.size(), 4);
        for (const QString &line : pages) {
            QVERIFY2(line.contains(" HTTP/2.0 ") && line.contains("tls=TLSv1.3"), qPrintable(line));
            QCOMPARE(line.section("conn=", 1), pages[0].section("conn=", 1));
        }
        const int seen = logLines();
        w->Image2Click();
        QVERIFY(settled(*w));
        verifyPages(*w, 2, 3);
        w->Image1Click();
        QVERIFY(settled(*w));
        verifyPages(*w, 0, 1);
        QCOMPARE(w->SendPagesByEmail(), 0);
        QCOMPARE(logLines(), seen);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // Zoom and e-mail under web pages work on the pages shown, as on a local package.
    void webPages_zoomAndEmailUseThePagesShown()
    {
        webBook("actions", 2, 2);
        auto w = openWindow(3, nginxHost());
        QVERIFY(showAndWait(*w));
        QCOMPARE(w->SendPagesByEmail(), 0);
        const QByteArray message = readFile(w->session().folder + "/~ybSend.eml");
        for (int i = 0; i < 2; ++i)
            QVERIFY(message.contains(QByteArray::fromStdString(yb::base64Lines(page(i).toStdString())).left(300)));
        QVERIFY(m_said.messages.isEmpty());

        bool shown = false;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbRight->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *full) {
                shown = near(centreOf(FrmFull->Image1), pageColour(1));
                full->close();
            });
        });
        w->ImgZoomClick();
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QVERIFY(shown);
    }

    void pageDownload_faults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("works");
        using F = FaultServer;
        QTest::newRow("chunked") << int(F::Chunked) << 200 << true;
        QTest::newRow("no length") << int(F::NoLength) << 200 << true;
        QTest::newRow("slow") << int(F::Slow) << 200 << true;
        QTest::newRow("404") << int(F::Status) << 404 << false;
        QTest::newRow("500") << int(F::Status) << 500 << false;
        QTest::newRow("cut off") << int(F::CutOff) << 200 << false;
    }
    void pageDownload_faults()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, works);
        FaultServer server;
        server.serve("/yearbooks/web/p1S.jpg", {FaultServer::Kind(kind), page(0), status, {}});
        server.serve("/yearbooks/web/p2S.jpg", {FaultServer::Whole, page(1), 200, {}});
        catalogue("web", 2, {"p1", "p2"});
        auto w = openWindow(3, "127.0.0.1:" + QString::number(server.serverPort()), {}, false);
        QList<qint64> begins;
        QList<int> positions;
        connect(w->shelf()->source(), &yb::PageSource::pageStarted, this, [&](qint64 max) { begins << max; });
        connect(w->Pb1, &QProgressBar::valueChanged, this, [&](int v) { positions << v; });
        QVERIFY(opened(*w));
        QVERIFY(server.requests.value(0).contains("Accept: text/html, */*\r\n"));
        QVERIFY(server.requests.value(0).contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
        QCOMPARE(begins.size(), works ? 2 : 1); // one begin per page, chunked or not
        for (int p : positions)
            QVERIFY(p >= 0 && p <= 100);
        if (works) {
            QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
            verifyPages(*w, 0, 1);
            QCOMPARE(w->TransferPhase, 0);
        } else {
            QCOMPARE(m_said.errors.size(), 1);
            QVERIFY2(m_said.errors[0].startsWith("Can't download page 0 from"), qPrintable(m_said.errors[0]));
            // The viewer goes on: a good page later still arrives.
            server.serve("/yearbooks/web/p1S.jpg", {FaultServer::Whole, page(0), 200, {}});
            w->PageCursor = 0;
            w->LeftPage = 2;
            w->Image1Click();
            QVERIFY(settled(*w));
            verifyPages(*w, 0, 1);
        }
    }

    // An endless page body at the default limits (64 MiB a page), with the page disk cache and the
    // fetch ahead on or off: the viewer, a process of its own here, ends each page at the limit with
    // its message, and its peak memory stays near one page's worth.
    void endlessPage_defaultLimits_data()
    {
        QTest::addColumn<bool>("diskCache");
        QTest::addColumn<bool>("ahead");
        QTest::newRow("no disk cache, no fetch ahead") << false << false;
        QTest::newRow("disk cache") << true << false;
        QTest::newRow("fetch ahead") << false << true;
        QTest::newRow("disk cache and fetch ahead") << true << true;
    }
    void endlessPage_defaultLimits()
    {
        QFETCH(bool, diskCache);
        QFETCH(bool, ahead);
        FaultServer server;
        for (const char *pic : {"p1", "p2", "p3", "p4"})
            server.serve(QByteArray("/yearbooks/abc/") + pic + "S.jpg", {FaultServer::EndlessChunked, {}, 200, {}});
        QTemporaryDir cache;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_ENDLESS_HOST", "127.0.0.1:" + QString::number(server.serverPort()));
        env.insert("YB_ENDLESS_CACHE", diskCache ? cache.path() : QString());
        env.insert("YB_ENDLESS_AHEAD", ahead ? "1" : "0");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"endlessPage_child"});
        QVERIFY(child.waitForStarted());
        // The fault server answers from this process's events meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 300000);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
        const QRegularExpressionMatch peak = QRegularExpression("peak (\\d+) KiB").match(out);
        QVERIFY2(peak.hasMatch(), qPrintable(out));
        qInfo("peak RSS of the viewer: %lld MiB", peak.captured(1).toLongLong() >> 10);
        // One page at the limit (64 MiB), and what a window costs besides; without a bound on what
        // the network thread holds unread it took 240 to 840 MiB here, and 1.3 GB from a faster server.
        // The window itself now peaks at 110-112 MiB (it holds the zoom's full-size fetch, the People
        // page and the reading helper's client), so it is given 120; a second page would still be 64 more.
        QVERIFY2(peak.captured(1).toLongLong() < (64 + 120) * 1024, qPrintable(out));
        QVERIFY2(
            out.contains("error: Can't download page 0 from http://127.0.0.1:" + QString::number(server.serverPort()) +
                         "/yearbooks/abc/p1S.jpg: the page is larger "
                         "than 64.0 MiB"),
            qPrintable(out));
        QVERIFY(diskCache || QDir(cache.path()).isEmpty());
    }
    // The viewer of endlessPage_defaultLimits, run by it as a process of its own.
    void endlessPage_child()
    {
        const QString host = qEnvironmentVariable("YB_ENDLESS_HOST");
        if (host.isEmpty())
            QSKIP("run by endlessPage_defaultLimits");
        catalogue("abc", 4, {"p1", "p2", "p3", "p4"});
        const QString cache = qEnvironmentVariable("YB_ENDLESS_CACHE");
        auto w = openWindow(3, host, [&cache](StartupEnvironment &e) {
            e.cacheFolder = cache;
            e.settings.fetchAhead = qEnvironmentVariable("YB_ENDLESS_AHEAD") == "1";
        });
        QVERIFY(showAndWait(*w));
        if (const auto *ahead = w->findChild<PageFetchAhead *>()) // the next spread's pages reach their limit too
            QTRY_VERIFY_WITH_TIMEOUT(!ahead->busy(), 120000);
        for (const QString &e : m_said.errors)
            printf("error: %s\n", qPrintable(e));
        printf("peak %lld KiB\n", peakRssKiB());
    }

    // A package download that fills the disk, with a length declared or not, says so and names the
    // file; the kept package stays and no part is left. The disk is a 1 MiB tmpfs of a child process
    // in a mount namespace of its own.
    void packageDownload_diskFull_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("length declared") << int(FaultServer::Whole) << "the package (2.0 MiB) needs more than the";
        QTest::newRow("no length") << int(FaultServer::NoLength) << "";
        QTest::newRow("chunked") << int(FaultServer::Chunked) << "";
    }
    void packageDownload_diskFull()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        if (QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("no unshare");
        FaultServer server;
        server.serve("/yearbooks/full/YearbookA.yb", {FaultServer::Kind(kind), pageData(2 << 20, 3), 200, {}});
        QTemporaryDir disk;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_DISKFULL_URL", server.base() + "/yearbooks/full/YearbookA.yb");
        env.insert("YB_DISKFULL_DIR", disk.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", {"--user", "--map-root-user", "--mount", "sh", "-c",
                                "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$1\" packageDownload_diskFull_child",
                                disk.path(), QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        const QString out = QString::fromUtf8(child.readAll());
        if (out.contains("mount: ") || out.contains("unshare: "))
            QSKIP(qPrintable("no private mount here: " + out));
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains("error: no space left on the disk for " + disk.path() + "/YearbookA.yb.part"),
                 qPrintable(out));
        QVERIFY2(out.contains(error), qPrintable(out));
    }
    // The download of packageDownload_diskFull, in its process with the small disk.
    void packageDownload_diskFull_child()
    {
        const QString dir = qEnvironmentVariable("YB_DISKFULL_DIR");
        if (dir.isEmpty())
            QSKIP("run by packageDownload_diskFull");
        const QByteArray kept = packageBytes({{3, page(0)}});
        QVERIFY(writeFile(dir + "/YearbookA.yb", kept));
        QNetworkAccessManager network;
        PackageHttp http(&network);
        PackageRequest request;
        request.targetPath = dir + "/YearbookA.yb";
        request.partPath = dir + "/YearbookA.yb.part";
        const HttpOutcome outcome = downloaded(http, QUrl(qEnvironmentVariable("YB_DISKFULL_URL")), request);
        printf("error: %s\n", qPrintable(outcome.error));
        QVERIFY(!outcome.ok);
        QCOMPARE(readFile(dir + "/YearbookA.yb"), kept);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"YearbookA.yb"}));
    }

    // A server that changes a package but keeps its strong ETag would make a resumed download a
    // mixture of two packages. With the whole package's Repr-Digest the joined file is checked, and
    // a mismatch comes afresh, whole.
    void resumedDownload_checkedAgainstTheDigest_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged: resumed") << false;
        QTest::newRow("changed, same ETag: afresh") << true;
    }
    void resumedDownload_checkedAgainstTheDigest()
    {
        QFETCH(bool, changed);
        const QString dir = nginxRoot() + "/yearbooks/digest";
        QDir().mkpath(dir);
        const QByteArray before = packageBytes({{3, pageData(300000, 1)}});
        const QByteArray after = packageBytes({{3, pageData(300000, 2)}});
        const QByteArray served = changed ? after : before;
        QVERIFY(writeFile(dir + "/YearbookA.yb", served));
        // Same size and modification time, so nginx gives the changed package the same ETag.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000);
        {
            QFile f(dir + "/YearbookA.yb");
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QByteArray etag =
            QString("\"%1-%2\"").arg(stamp.toSecsSinceEpoch(), 0, 16).arg(served.size(), 0, 16).toLatin1();
        const QByteArray digest =
            "sha-256=:" + QCryptographicHash::hash(served, QCryptographicHash::Sha256).toBase64() + ":";
        const QString url = "http://" + nginxHost() + "/yearbooks/digest/YearbookA.yb";
        QVERIFY(serveWithHeader("digest", "/yearbooks/digest/YearbookA.yb", "Repr-Digest", digest, url));

        const QString target = m_downloads.filePath("digest.yb");
        QVERIFY(writeFile(target + ".part", before.left(before.size() / 2)));
        QNetworkAccessManager network;
        PackageHttp http(&network);
        PackageRequest request;
        request.targetPath = target;
        request.partPath = target + ".part";
        request.partValidator = etag;
        const int seen = logLines();
        const HttpOutcome outcome = downloaded(http, QUrl(url), request);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(readFile(target), served);
        QVERIFY(!QFile::exists(target + ".part"));
        const QStringList asked = requestsFor("/yearbooks/digest/YearbookA.yb", seen);
        QCOMPARE(asked.size(), changed ? 2 : 1);
        QVERIFY2(asked[0].contains(QString("\" 206 %1 ").arg(served.size() - before.size() / 2)), qPrintable(asked[0]));
        if (changed)
            QVERIFY2(asked[1].contains(QString("\" 200 %1 ").arg(served.size())) && asked[1].contains("range=\"-\""),
                     qPrintable(asked[1]));
        QFile::remove(target);
    }

    // Catalogue values are names, never paths: a bookdir or pic that nginx would decode or merge into
    // another path ("..", "/", "\\", "%", control characters, nothing at all) is refused before any
    // request, naming the yearbook and the column; a yearbook without a row, a bookdir or a usable
    // page count is not in the catalogue. Beside /yearbooks/ lies a private file nothing may reach.
    void catalogueValues_namesNotPaths_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariant>("bookdir");
        QTest::addColumn<QVariant>("pagecounts");
        QTest::addColumn<QString>("pic");
        QTest::addColumn<QString>("error");
        const QString bookdirError = "The yearbook catalogue gives an unusable bookdir for yearbook 19";
        const QString picError = "The yearbook catalogue gives an unusable pic for yearbook 19";
        const QString missing = "Yearbook 19 is not in the catalogue";
        const QVariant null = QVariant(QMetaType::fromType<QString>());
        QTest::newRow("package: bookdir ../private")
            << 2 << QVariant("../private") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("package: bookdir ..") << 2 << QVariant("..") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("package: bookdir empty") << 2 << QVariant("") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("package: bookdir NULL") << 2 << null << QVariant(2) << "p1" << missing;
        QTest::newRow("package: bookdir %2e%2e") << 2 << QVariant("%2e%2e") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("package: bookdir a\\..\\..")
            << 2 << QVariant("a\\..\\..") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("package: no row") << 2 << QVariant() << QVariant() << "p1" << missing;
        QTest::newRow("pages: pic ../../private/p")
            << 3 << QVariant("abc") << QVariant(2) << "../../private/p" << picError;
        QTest::newRow("pages: pic ..") << 3 << QVariant("abc") << QVariant(2) << ".." << picError;
        QTest::newRow("pages: pic empty") << 3 << QVariant("abc") << QVariant(2) << "" << picError;
        QTest::newRow("pages: pic with newline") << 3 << QVariant("abc") << QVariant(2) << "p1\nHost: evil" << picError;
        QTest::newRow("pages: bookdir with NUL")
            << 3 << QVariant(QString("abc") + QChar(0) + "def") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("pages: bookdir with DEL") << 3 << QVariant("abc\x7f") << QVariant(2) << "p1" << bookdirError;
        QTest::newRow("pages: pagecounts NULL")
            << 3 << QVariant("abc") << QVariant(QMetaType::fromType<int>()) << "p1" << missing;
        QTest::newRow("pages: pagecounts 0") << 3 << QVariant("abc") << QVariant(0) << "p1" << missing;
        QTest::newRow("pages: pagecounts text") << 3 << QVariant("abc") << QVariant("many") << "p1" << missing;
        QTest::newRow("pages: no row") << 3 << QVariant() << QVariant() << "p1" << missing;
    }
    void catalogueValues_namesNotPaths()
    {
        QFETCH(int, source);
        QFETCH(QVariant, bookdir);
        QFETCH(QVariant, pagecounts);
        QFETCH(QString, pic);
        QFETCH(QString, error);
        // What a climb out of /yearbooks/ or a merged slash would find: a package and pages of another book.
        const QByteArray other = packageBytes({{3, page(5)}, {3, page(6)}});
        QDir().mkpath(nginxRoot() + "/private");
        QVERIFY(writeFile(nginxRoot() + "/private/YearbookA.yb", other));
        QVERIFY(writeFile(nginxRoot() + "/private/pS.jpg", page(5)));
        QDir().mkpath(nginxRoot() + "/yearbooks/abc");
        QVERIFY(writeFile(nginxRoot() + "/yearbooks/YearbookA.yb", other));
        QVERIFY(writeFile(nginxRoot() + "/yearbooks/abc/p1S.jpg", page(0)));
        QFile::remove(m_exe.filePath("catalogue.sqlite"));
        QVERIFY(writeCatalogue(m_exe.filePath("catalogue.sqlite"), bookdir.isValid() ? 19 : 20, bookdir, pagecounts,
                               {pic, "p1"}));
        QFile::remove(m_downloads.filePath("YearbookA-19.yb"));
        const int seen = logLines();
        auto w = openWindow(source, nginxHost());
        QVERIFY(showAndWait(*w));
        QVERIFY2(m_said.errors.size() == 1, qPrintable(m_said.errors.join('\n')));
        QVERIFY2(m_said.errors[0].startsWith(error), qPrintable(m_said.errors[0]));
        const QStringList asked = accessLog().split('\n', Qt::SkipEmptyParts).mid(seen);
        for (const QString &line : asked)
            QVERIFY2(line.contains("\"GET /yearbooks/abc/p1S.jpg "), qPrintable(line));
        QVERIFY(!QFile::exists(m_downloads.filePath("YearbookA-19.yb")));
        QCOMPARE(w->PageCount, error.contains("unusable pic") ? 2 : 0);
    }

    // The edition a catalogue names is a folder's name too: anything but its digits is refused before
    // any request, under either online source.
    void catalogueVersion_nameNotPath_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("version");
        for (const int source : {2, 3}) {
            QTest::addRow("source %d: climbing", source) << source << "../../private";
            QTest::addRow("source %d: two folders", source) << source << "ab/cd";
            QTest::addRow("source %d: encoded dots", source) << source << "%2e%2e";
            QTest::addRow("source %d: too long", source) << source << QString(catalogue::MaxVersionChars + 1, 'a');
        }
    }
    void catalogueVersion_nameNotPath()
    {
        QFETCH(int, source);
        QFETCH(QString, version);
        QDir().mkpath(nginxRoot() + "/yearbooks/abc");
        QVERIFY(writeFile(nginxRoot() + "/yearbooks/abc/p1S.jpg", page(0)));
        const QString file = m_exe.filePath("catalogue.sqlite");
        QFile::remove(file);
        QVERIFY(writeCatalogue(file, 19, "abc", 1, {"p1"}));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "edition");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("ALTER TABLE yb_yearbook ADD COLUMN version TEXT"));
            QVERIFY(q.prepare("UPDATE yb_yearbook SET version=?"));
            q.addBindValue(version);
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase("edition");
        const int seen = logLines();
        auto w = openWindow(source, nginxHost());
        QVERIFY(showAndWait(*w));
        QVERIFY2(m_said.errors.size() == 1, qPrintable(m_said.errors.join('\n')));
        QVERIFY2(m_said.errors[0].startsWith("The yearbook catalogue gives an unusable version for yearbook 19"),
                 qPrintable(m_said.errors[0]));
        QCOMPARE(accessLog().split('\n', Qt::SkipEmptyParts).mid(seen), QStringList());
        QCOMPARE(w->PageCount, 0);
    }

    // The first page's number in the catalogue's rows numbers a book of single pages; none (an older
    // catalogue, or no value) numbers it from 0, and one that is no number within bounds is refused.
    void catalogueFirstPage_numbersPagesOrRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("first"); // the first page's number shown; 1000: refused, nothing shown
        QTest::newRow("no column") << QVariant() << 0;
        QTest::newRow("no value") << QVariant(QMetaType(QMetaType::Int)) << 0;
        QTest::newRow("front matter") << QVariant(-1) << -1;
        QTest::newRow("from 1") << QVariant(1) << 1;
        QTest::newRow("as text") << QVariant(" -3 ") << -3;
        QTest::newRow("lowest") << QVariant(catalogue::MinFirstPageNumber) << catalogue::MinFirstPageNumber;
        QTest::newRow("beyond the bound") << QVariant(catalogue::MaxFirstPageNumber + 1) << 1000;
        QTest::newRow("overflowing") << QVariant(qint64(1) << 40) << 1000;
        QTest::newRow("a word") << QVariant("one") << 1000;
        QTest::newRow("a fraction") << QVariant(1.5) << 1000;
    }
    void catalogueFirstPage_numbersPagesOrRefused()
    {
        QFETCH(QVariant, value);
        QFETCH(int, first);
        QDir().mkpath(nginxRoot() + "/yearbooks/firstpage");
        for (int i = 0; i < 3; ++i)
            QVERIFY(writeFile(nginxRoot() + QString("/yearbooks/firstpage/p%1S.jpg").arg(i), page(i)));
        const QString file = m_exe.filePath("catalogue.sqlite");
        QFile::remove(file);
        QVERIFY(writeCatalogue(file, 19, "firstpage", 3, {"p0", "p1", "p2"}));
        if (value.isValid()) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "firstpage");
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec("ALTER TABLE yb_yearbook ADD COLUMN firstpage"));
                QVERIFY(q.prepare("UPDATE yb_yearbook SET firstpage=?"));
                q.addBindValue(value);
                QVERIFY(q.exec());
            }
            QSqlDatabase::removeDatabase("firstpage");
        }
        auto w = openWindow(3, nginxHost());
        QVERIFY(showAndWait(*w));
        if (first == 1000) {
            QVERIFY2(m_said.errors.size() == 1, qPrintable(m_said.errors.join('\n')));
            QVERIFY2(m_said.errors[0].startsWith("The yearbook catalogue gives an unusable firstpage for yearbook 19"),
                     qPrintable(m_said.errors[0]));
            QCOMPARE(w->PageCount, 0);
            return;
        }
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QCOMPARE(w->PageCount, 3);
        QCOMPARE(w->FirstPageNumber, first);
        QCOMPARE(w->CbNo->itemText(2), QString::number(first + 2));
    }

    void catalogueMissing_saysSoAndOpensNothing()
    {
        QFile::remove(m_exe.filePath("catalogue.sqlite"));
        auto w = openWindow(3, nginxHost());
        QCOMPARE(m_said.errors.size(), 1);
        QVERIFY(m_said.errors[0].startsWith("Can't open the yearbook catalogue"));
        QCOMPARE(w->PageCount, 0);
        QVERIFY(showAndWait(*w));
    }

private:
    void verifyPages(TFrmYearbook &w, int left, int right)
    {
        QVERIFY2(near(centreOf(w.Image1), pageColour(left)), "left page");
        QVERIFY2(near(centreOf(w.Image2), pageColour(right)), "right page");
    }
};

QTEST_MAIN(OnlineTest)
#include "online_test.moc"
