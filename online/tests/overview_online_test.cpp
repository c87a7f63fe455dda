// The page overview of a book whose pages come one by one from the web (nginx, started by
// tests/http/with_nginx.sh), with a catalogue built in code.
#include "CatalogueFixture.h"
#include "PageOverview.h"
#include "ThumbnailLoader.h"
#include "ViewerFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class OverviewOnlineTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_downloads;
    Recorded m_said;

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
};

QTEST_MAIN(OverviewOnlineTest)
#include "overview_online_test.moc"
