// The page overview of a book whose pages come one by one from the web (nginx, started by
// tests/http/with_nginx.sh), with a catalogue built in code.
#include "CatalogueFixture.h"
#include "NginxFixture.h"
#include "ViewerFixture.h"
#include "online/ThumbnailLoader.h"
#include "ui/window/PageOverview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace fixture;

class OverviewOnlineTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_downloads;
    Recorded m_said;

    // A page's cell shows the missing mark: red in the middle of its placeholder.
    static bool showsMissing(PageOverview *overview, int page)
    {
        const QImage shown = overview->viewport()->grab().toImage();
        const QPoint centre = overview->cellInView(page).center() - QPoint(0, PageOverview::NumberHeight / 2);
        return shown.pixelColor(centre * shown.devicePixelRatio()).red() > 150;
    }

    // Has nginx send the file at `path` at about a kilobyte a second, and waits until it does.
    static bool trickle(const QString &path)
    {
        const QString conf = qEnvironmentVariable("YB_HTTP_CONF") + "/trickle.conf";
        if (!writeFile(conf, "location = " + path.toUtf8() + " { limit_rate 1k; add_header X-Trickle yes; }\n"))
            return false;
        return reloadNginx(QUrl("http://127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT") + path), "X-Trickle",
                           "yes");
    }

    // A web book (yearbook 19 in the catalogue of exeFolder) whose page `slow` trickles, at 1 KB a
    // second, and whose page `missing` is not on the server.
    static bool webBookWithSlowPage(const QString &exeFolder, const QString &bookdir, int pages, int slow, int missing)
    {
        const QString dir = qEnvironmentVariable("YB_HTTP_ROOT") + "/yearbooks/" + bookdir;
        QDir().mkpath(dir);
        QStringList pics;
        // The catalogue lists the pages in the order of their names: p01, p02 and on.
        auto name = [](int i) { return QString("p%1").arg(i + 1, 2, 10, QChar('0')); };
        for (int i = 0; i < pages; ++i) {
            if (i == slow) // a picture with 200 KB after it: 200 s at 1 KB a second
                writeFile(dir + "/" + name(i) + "S.jpg",
                          solidJpeg(pageColour(i), QSize(200, 290)) + QByteArray(200 * 1024, '\0'));
            else if (i != missing)
                writeFile(dir + "/" + name(i) + "S.jpg", solidJpeg(pageColour(i), QSize(200, 290)));
            pics << name(i);
        }
        return trickle("/yearbooks/" + bookdir + "/" + name(slow) + "S.jpg") &&
               writeCatalogue(exeFolder + "/catalogue.sqlite", 19, bookdir, pages, pics);
    }

private slots:
    // Thumbnails of web pages are fetched with the page limits as the overview shows them; a page
    // the server does not have keeps its cell, its number and a mark, and the others come.
    void thumbnailsFetched_missingPageMarked()
    {
        const QString dir = qEnvironmentVariable("YB_HTTP_ROOT") + "/yearbooks/overview";
        QDir().mkpath(dir);
        QStringList pics;
        const int pages = 9, missing = 4;
        for (int i = 0; i < pages; ++i) {
            if (i != missing)
                writeFile(dir + QString("/p%1S.jpg").arg(i + 1), solidJpeg(pageColour(i), QSize(200, 290)));
            pics << QString("p%1").arg(i + 1);
        }
        QVERIFY(writeCatalogue(m_exe.filePath("catalogue.sqlite"), 19, "overview", pages, pics));

        TFrmYearbook w(webBookEnvironment(m_exe.path(), m_private.path(), m_downloads.path()), m_said.services());
        QVERIFY(showOnlineAndWait(w));
        QCOMPARE(w.PageCount, pages);
        w.activateWindow();

        QTest::keyClick(&w, Qt::Key_G);
        auto *overview = w.findChild<PageOverview *>();
        auto *thumbnails = w.findChild<ThumbnailLoader *>();
        QVERIFY(overview && overview->isVisible() && thumbnails);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < pages; ++i)
                    if (thumbnails->state(i) == ThumbnailLoader::State::Waiting)
                        return false;
                return true;
            }(),
            30000);
        for (int i = 0; i < pages; ++i) {
            if (i == missing) {
                QCOMPARE(thumbnails->state(i), ThumbnailLoader::State::Missing);
                continue;
            }
            QCOMPARE(thumbnails->state(i), ThumbnailLoader::State::Ready);
            const QImage thumb = thumbnails->thumbnail(i);
            QVERIFY(near(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), pageColour(i)));
        }
        // The missing page's cell is drawn: its mark in the middle, not the window's background.
        const QImage shown = overview->viewport()->grab().toImage();
        const QPoint centre = overview->cellInView(missing).center() - QPoint(0, PageOverview::NumberHeight / 2);
        QCOMPARE(shown.pixelColor(centre * shown.devicePixelRatio()).red() > 150, true);
        // Choosing a page still turns there.
        overview->setCurrentPage(6);
        QTest::keyClick(overview, Qt::Key_Return);
        QTRY_VERIFY(!w.busy() && w.LeftPage == 6);
        QTRY_VERIFY(near(centreOf(w.Image1), pageColour(6)));
    }

    // One page that trickles (it would take minutes) and a missing page after it cost their own cells
    // only: every other thumbnail comes long before the trickling page is given up, and then both
    // cells show the mark.
    void slowAndMissingPages_holdUpOnlyTheirCells()
    {
        QTemporaryDir exe;
        const int pages = 14, slow = 4, missing = 5;
        QVERIFY(webBookWithSlowPage(exe.path(), "overview-slow", pages, slow, missing));

        TFrmYearbook w(webBookEnvironment(exe.path(), m_private.path(), m_downloads.path()), m_said.services());
        QVERIFY(showOnlineAndWait(w));
        QCOMPARE(w.PageCount, pages);
        w.activateWindow();

        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&w, Qt::Key_G);
        auto *overview = w.findChild<PageOverview *>();
        auto *thumbnails = w.findChild<ThumbnailLoader *>();
        QVERIFY(overview && overview->isVisible() && thumbnails);
        for (int i = 0; i < pages; ++i)
            QVERIFY(overview->cellInView(i).intersects(overview->viewport()->rect()));
        auto othersDone = [&] {
            for (int i = 0; i < pages; ++i)
                if (i != slow && thumbnails->state(i) == ThumbnailLoader::State::Waiting)
                    return false;
            return true;
        };
        // Far below the trickling page's deadline (only a hang fails this).
        const int bound = ThumbnailLoader::FetchDeadlineMs / 2;
        QTRY_VERIFY_WITH_TIMEOUT(othersDone(), bound);
        qInfo("every other thumbnail after %lld ms", qlonglong(clock.elapsed()));
        QCOMPARE(thumbnails->state(slow), ThumbnailLoader::State::Waiting);
        for (int i = 0; i < pages; ++i) {
            if (i == slow)
                continue;
            QCOMPARE(thumbnails->state(i),
                     i == missing ? ThumbnailLoader::State::Missing : ThumbnailLoader::State::Ready);
            const QImage thumb = thumbnails->thumbnail(i);
            QVERIFY(i == missing || near(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), pageColour(i)));
        }
        QTRY_VERIFY(showsMissing(overview, missing));
        QVERIFY(!showsMissing(overview, slow));

        // The trickling page is given up at its deadline, not when it would end.
        QTRY_COMPARE_WITH_TIMEOUT(thumbnails->state(slow), ThumbnailLoader::State::Missing,
                                  ThumbnailLoader::FetchDeadlineMs * 3);
        qInfo("the trickling page given up after %lld ms", qlonglong(clock.elapsed()));
        QTRY_VERIFY(showsMissing(overview, slow));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // Another book taking the place of the one shown closes the overview, and the fetch of the
    // trickling page ends with it, long before its deadline.
    void anotherBook_endsTheOverviewsFetches()
    {
        QTemporaryDir exe;
        const int pages = 8, slow = 5; // beyond the spreads the reader fetches
        QVERIFY(webBookWithSlowPage(exe.path(), "overview-replaced", pages, slow, -1));
        TFrmYearbook w(webBookEnvironment(exe.path(), m_private.path(), m_downloads.path()), m_said.services());
        QVERIFY(showOnlineAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_G);
        auto *overview = w.findChild<PageOverview *>();
        auto *thumbnails = w.findChild<ThumbnailLoader *>();
        QVERIFY(overview && overview->isVisible() && thumbnails);
        QTRY_COMPARE(thumbnails->state(slow + 1), ThumbnailLoader::State::Ready);
        const QString log = qEnvironmentVariable("YB_HTTP_ROOT") + "/../logs/access.log";
        const QByteArray slowRequest = "GET /yearbooks/overview-replaced/p06S.jpg ";
        QCOMPARE(readFile(log).count(slowRequest), 0); // nginx logs a request when it has ended

        std::vector<Page> list;
        for (int i = 0; i < 6; ++i)
            list.push_back({3, solidJpeg(pageColour(i))});
        const QString package = exe.filePath("other.yb");
        writeFile(package, packageBytes(list));
        QElapsedTimer clock;
        clock.start();
        w.openBook(package);
        QTRY_COMPARE(w.PageCount, 6);
        QVERIFY(!overview->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).count(slowRequest) == 1, ThumbnailLoader::FetchDeadlineMs / 2);
        qInfo("the trickling page's fetch ended %lld ms after the other book was asked for",
              qlonglong(clock.elapsed()));
        // Opened again, the overview shows the new book.
        QTest::keyClick(&w, Qt::Key_G);
        QVERIFY(overview->isVisible());
        QCOMPARE(overview->grid().count, 6);
        QTRY_COMPARE(thumbnails->state(5), ThumbnailLoader::State::Ready);
    }
};

QTEST_MAIN(OverviewOnlineTest)
#include "overview_online_test.moc"
