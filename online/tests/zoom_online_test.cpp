// Full-size pages of a book read page by page, fetched out of the full-size package on nginx
// (tests/http/with_nginx.sh) by range requests: for the zoom, and for a spread on a screen of two
// device pixels a point. The catalogue is built in code.
#include "AnswerOf.h"
#include "CatalogueFixture.h"
#include "ModalDriver.h"
#include "PackageFixture.h"
#include "ViewerFixture.h"
#include "online/FullPageFetch.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace fixture;

namespace {

// The pages as the spread shows them (small) and as the full-size package holds them: of other
// colours, so which one is shown can be told at a glance, and of other sizes.
const QSize SmallSize(200, 290), FullSize(600, 870);

QColor fullColour(int index)
{
    return pageColour(index + 3);
}

QByteArray fullPage(int index)
{
    return solidJpeg(fullColour(index), FullSize);
}

QByteArray fullPackage(int pages)
{
    std::vector<Page> list;
    for (int i = 0; i < pages; ++i)
        list.push_back({3, fullPage(i)});
    return packageBytes(list);
}

} // namespace

class ZoomOnlineTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_downloads;
    Recorded m_said;

    QString root() const { return qEnvironmentVariable("YB_HTTP_ROOT"); }
    QString folderOf(const QString &bookdir) const { return root() + "/yearbooks/" + bookdir; }
    QUrl packageUrl(const QString &bookdir) const
    {
        return QUrl("http://127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT") + "/yearbooks/" + bookdir +
                    "/Yearbook.yb");
    }
    QStringList requestsFor(const QString &path) const
    {
        const QString log = QString::fromLatin1(readFile(root() + "/../logs/access.log"));
        return log.split('\n', Qt::SkipEmptyParts).filter(" " + path + " ");
    }

    // A book of small pages on the server, yearbook 19 of the catalogue, with `package` as its
    // full-size package (none when null).
    void webBook(const QString &bookdir, int pages, const QByteArray &package)
    {
        QDir().mkpath(folderOf(bookdir));
        QStringList pics;
        for (int i = 0; i < pages; ++i) {
            writeFile(folderOf(bookdir) + QString("/p%1S.jpg").arg(i + 1), solidJpeg(pageColour(i), SmallSize));
            pics << QString("p%1").arg(i + 1);
        }
        if (!package.isNull())
            writeFile(folderOf(bookdir) + "/Yearbook.yb", package);
        QFile::remove(m_exe.filePath("catalogue.sqlite"));
        QVERIFY(writeCatalogue(m_exe.filePath("catalogue.sqlite"), 19, bookdir, pages, pics));
    }

    static FullPageAnswer fetched(FullPageFetch &fetch, int index)
    {
        yb::CancelToken token;
        const std::optional<FullPageAnswer> answer =
            answerOf<FullPageAnswer>([&](auto done) { fetch.fetch(index, token, std::move(done)); }, 30000);
        token.cancel();
        return answer.value_or(FullPageAnswer{{}, QStringLiteral("no answer in time"), false});
    }

    // Zooms the right page of the spread shown and waits, inside the zoom, until its note says the
    // full-size page has come or why not; what the zoom showed then.
    struct Zoomed
    {
        QSize picture;
        QColor centre;
        QString note;
    };
    Zoomed zoomRightPage(TFrmYearbook &w)
    {
        Zoomed z;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbRight->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *full) {
                (void)QTest::qWaitFor([] { return !FrmFull->note().contains("comes"); }, 30000);
                z.picture = FrmFull->Image1->picture().size();
                z.centre = centreOf(FrmFull->Image1);
                z.note = FrmFull->note();
                full->close();
            });
        });
        w.ImgZoomClick();
        return z;
    }

private slots:
    void initTestCase() { QVERIFY2(!root().isEmpty(), "run through tests/http/with_nginx.sh"); }

    // The zoom shows the page of the full-size package, at its own pixels; a server without one, or
    // with one whose table is hostile, leaves the zoom with the page of the spread and a note why.
    void zoom_showsFullSizePage_elseSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("note");
        QByteArray beyond = fullPackage(2);
        beyond.replace(12, 4, u32(0x7fff0000)); // page 2's size runs far past the file's end
        QByteArray huge = fullPackage(2);
        huge.replace(2, 4, u32(0x7fffffff)); // a count no table could hold
        QByteArray cut = fullPackage(2);
        cut.chop(100);
        QTest::newRow("full-size package") << fullPackage(2) << true << QString();
        QTest::newRow("none published")
            << QByteArray() << false
            << "Page 1 is shown at the spread's size: the server has no full-size pictures of this book";
        QTest::newRow("offset beyond the file")
            << beyond << false
            << "Page 1 is shown at the spread's size: the full-size package on the server is damaged: entry 2 of "
               "its table lies outside it";
        QTest::newRow("huge count") << huge << false
                                    << "Page 1 is shown at the spread's size: the full-size package on the server has "
                                       "2147483647 pages, the book 2";
        QTest::newRow("cut short") << cut << false
                                   << "Page 1 is shown at the spread's size: the full-size package on the server is "
                                      "damaged: entry 2 of its table lies outside it";
        QTest::newRow("not a package")
            << QByteArray("<html>moved</html>") << false
            << "Page 1 is shown at the spread's size: the full-size package on the server is not a yearbook package";
    }
    void zoom_showsFullSizePage_elseSaysWhy()
    {
        QFETCH(QByteArray, package);
        QFETCH(bool, full);
        QFETCH(QString, note);
        const QString bookdir = QString("zoom-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        webBook(bookdir, 2, package);
        TFrmYearbook w(webBookEnvironment(m_exe.path(), m_private.path(), m_downloads.path()), m_said.services());
        QVERIFY(showOnlineAndWait(w));
        QCOMPARE(w.PageCount, 2);

        const Zoomed z = zoomRightPage(w);
        QCOMPARE(z.note, note);
        QCOMPARE(z.picture, full ? FullSize : SmallSize);
        QVERIFY(near(z.centre, full ? fullColour(1) : pageColour(1)));
        // Said in the zoom only, calmly: no message box.
        QVERIFY2(m_said.errors.isEmpty() && m_said.messages.isEmpty(),
                 qPrintable((m_said.errors + m_said.messages).join('\n')));
        if (full) {
            // The table, then only the page's bytes, each a part of the file under its validator.
            const QStringList asked = requestsFor("/yearbooks/" + bookdir + "/Yearbook.yb");
            QCOMPARE(asked.size(), 2);
            QVERIFY2(asked[0].contains(" 206 ") && asked[0].contains("range=\"bytes=0-15\""), qPrintable(asked[0]));
            const qint64 second = 16 + fullPage(0).size();
            QVERIFY2(asked[1].contains(" 206 " + QString::number(fullPage(1).size()) + " ") &&
                         asked[1].contains(
                             QString("range=\"bytes=%1-%2\"").arg(second).arg(second + fullPage(1).size() - 1)),
                     qPrintable(asked[1]));
        }
    }

    // Both pages zoomed side by side: each full-size page takes its smaller one's place as it comes.
    void zoomBoth_showsBothFullSizePages()
    {
        webBook("zoom-both", 2, fullPackage(2));
        TFrmYearbook w(webBookEnvironment(m_exe.path(), m_private.path(), m_downloads.path()), m_said.services());
        QVERIFY(showOnlineAndWait(w));
        QSize left, right;
        QColor leftCentre, rightCentre;
        QString note = "not shown";
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbBoth->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *full) {
                (void)QTest::qWaitFor([] { return !FrmFull->note().contains("come"); }, 30000);
                left = FrmFull->Image1->picture().size();
                right = FrmFull->Image2->picture().size();
                leftCentre = centreOf(FrmFull->Image1);
                rightCentre = centreOf(FrmFull->Image2);
                note = FrmFull->note();
                full->close();
            });
        });
        w.ImgZoomClick();
        QCOMPARE(note, QString());
        QCOMPARE(left, FullSize);
        QCOMPARE(right, FullSize);
        QVERIFY(near(leftCentre, fullColour(0)));
        QVERIFY(near(rightCentre, fullColour(1)));
        // Side by side, the scrollable area as wide as both.
        QCOMPARE(FrmFull->horizontalRange(), 2 * FullSize.width());
    }

    // A book whose screen-sized package is downloaded first zooms into the server's full-size package too.
    void downloadedPackage_zoomShowsFullSizePage()
    {
        webBook("zoom-downloaded", 2, fullPackage(2));
        writeFile(folderOf("zoom-downloaded") + "/YearbookA.yb",
                  packageBytes({{3, solidJpeg(pageColour(0), SmallSize)}, {3, solidJpeg(pageColour(1), SmallSize)}}));
        StartupEnvironment e = webBookEnvironment(m_exe.path(), m_private.path(), m_downloads.path());
        e.settings.pageSource = 2;
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showOnlineAndWait(w));
        QCOMPARE(w.PageCount, 2);
        QVERIFY(near(centreOf(w.Image2), pageColour(1)));

        const Zoomed z = zoomRightPage(w);
        QCOMPARE(z.note, QString());
        QCOMPARE(z.picture, FullSize);
        QVERIFY(near(z.centre, fullColour(1)));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // A package republished between two pages is never mixed: the page asked for after it comes
    // from the new package, whose table is read again, and is whole.
    void republishedPackage_isReadAgain_neverMixed()
    {
        webBook("republished", 3, fullPackage(3));
        QNetworkAccessManager network;
        FullPageFetch fetch(&network, packageUrl("republished"), 3, TransferLimits(), QString(), 0);
        const FullPageAnswer first = fetched(fetch, 0);
        QVERIFY2(first.problem.isEmpty(), qPrintable(first.problem));
        QCOMPARE(first.bytes, fullPage(0));
        const QByteArray before = fetch.directory()->validator;

        // The new edition: other pictures of other lengths, so the places of the old table are wrong.
        std::vector<Page> list;
        for (int i = 0; i < 3; ++i)
            list.push_back({3, solidJpeg(pageColour(i + 7), QSize(500 + 10 * i, 700))});
        const QString path = folderOf("republished") + "/Yearbook.yb";
        QFile::remove(path);
        writeFile(path, packageBytes(list));

        const FullPageAnswer second = fetched(fetch, 2);
        QVERIFY2(second.problem.isEmpty(), qPrintable(second.problem));
        QCOMPARE(second.bytes, list[2].data);
        QVERIFY(fetch.directory()->validator != before);
        QCOMPARE(requestsFor("/yearbooks/republished/Yearbook.yb").filter("range=\"bytes=0-20\"").size(), 2);
    }

    // Pages fetched are kept on disk, private, and a later viewer asks the server for the table
    // only; a folder's bound evicts the pages used least lately.
    void fetchedPages_keptPrivately_withinTheirBound()
    {
        webBook("kept", 3, fullPackage(3));
        QTemporaryDir cache;
        const QString folder = cache.filePath("fullpages");
        QNetworkAccessManager network;
        {
            FullPageFetch fetch(&network, packageUrl("kept"), 3, TransferLimits(), folder, 1 << 20);
            QCOMPARE(fetched(fetch, 1).bytes, fullPage(1));
        }
        const QFileInfoList held = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
        QCOMPARE(held.size(), 1);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(held[0].filePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0077, mode_t(0));

        const int asked = requestsFor("/yearbooks/kept/Yearbook.yb").size();
        {
            FullPageFetch again(&network, packageUrl("kept"), 3, TransferLimits(), folder, 1 << 20);
            const FullPageAnswer kept = fetched(again, 1);
            QCOMPARE(kept.bytes, fullPage(1));
            QVERIFY(kept.fromCache);
        }
        QCOMPARE(requestsFor("/yearbooks/kept/Yearbook.yb").size(), asked + 1); // the table only

        // Room for about one page: each new one puts out the one before.
        FullPageFetch small(&network, packageUrl("kept"), 3, TransferLimits(), folder, fullPage(0).size() + 100);
        QCOMPARE(fetched(small, 0).bytes, fullPage(0));
        QCOMPARE(fetched(small, 2).bytes, fullPage(2));
        const QFileInfoList left = QDir(folder).entryInfoList({"*.jpg"}, QDir::Files);
        QCOMPARE(left.size(), 1);
        QCOMPARE(readFile(left[0].filePath()), fullPage(2));
    }

    // Hostile tables are refused before anything is fetched by them.
    void readPackageDirectory_refusesHostileTables_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<int>("code");
        const QByteArray good = fullPackage(2);
        const qint64 size = good.size();
        QByteArray negative = good;
        negative.replace(7, 4, u32(0x80000000));
        QByteArray beyond = good;
        beyond.replace(12, 4, u32(0x7fffffff));
        using P = yb::Problem;
        QTest::newRow("whole") << good.left(16) << size << int(P::None);
        QTest::newRow("no signature") << QByteArray("YB") + good.mid(2, 14) << size << int(P::FullSizeNotPackage);
        QTest::newRow("short head") << good.left(5) << size << int(P::FullSizeNotPackage);
        QTest::newRow("table cut") << good.left(12) << size << int(P::FullSizeNotPackage);
        QTest::newRow("other count") << QByteArray("yb") + u32(3) + good.mid(6, 10) << size
                                     << int(P::FullSizeOtherBook);
        QTest::newRow("negative count") << QByteArray("yb") + u32(0xffffffff) + good.mid(6, 10) << size
                                        << int(P::FullSizeOtherBook);
        QTest::newRow("negative size") << negative.left(16) << size << int(P::FullSizePageOutside);
        QTest::newRow("beyond the file") << beyond.left(16) << size << int(P::FullSizePageOutside);
        QTest::newRow("bytes after the pages") << good.left(16) << size + 1 << int(P::FullSizeNotPackage);
        QTest::newRow("file shorter than its table") << good.left(16) << qint64(10) << int(P::FullSizeNotPackage);
    }
    void readPackageDirectory_refusesHostileTables()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fileSize);
        QFETCH(int, code);
        PackageDirectory d;
        QCOMPARE(int(readPackageDirectory(head, fileSize, 2, &d).code), code);
        if (code == int(yb::Problem::None)) {
            QCOMPARE(d.offsets, std::vector<qint64>({16, 16 + fullPage(0).size()}));
            QCOMPARE(d.sizes, std::vector<qint64>({fullPage(0).size(), fullPage(1).size()}));
        }
    }

    // On a screen of two device pixels a point the spread's pages are drawn from the full-size
    // pictures, at more pixels than the small ones hold, the next spread's too (never decoded ahead
    // from the small ones); at one, the small pages are shown and nothing more is asked.
    void spreadAtDeviceRatio_usesFullSizePicturesWhereSharper_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("single pages") << 3;
        QTest::newRow("downloaded package") << 2;
    }
    void spreadAtDeviceRatio_usesFullSizePicturesWhereSharper()
    {
        QFETCH(int, source);
        const QString bookdir = QString("spread-dpr-%1").arg(source);
        const int pages = 4;
        webBook(bookdir, pages, fullPackage(pages));
        std::vector<Page> small;
        for (int i = 0; i < pages; ++i)
            small.push_back({3, solidJpeg(pageColour(i), SmallSize)});
        writeFile(folderOf(bookdir) + "/YearbookA.yb", packageBytes(small));
        StartupEnvironment e = webBookEnvironment(m_exe.path(), m_private.path(), m_downloads.path());
        e.settings.pageSource = source;
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showOnlineAndWait(w));
        const qreal dpr = w.devicePixelRatioF();
        qInfo("device pixel ratio %g", dpr);
        for (int left = 0; left < pages; left += 2) {
            if (left > 0) {
                QTest::qWait(200); // time for the work ahead, which must not stand in for these pages
                w.Image2Click();
                QVERIFY(settled(w));
            }
            QCOMPARE(w.LeftPage, left);
            const QImage picture = w.Image1->picture();
            if (dpr > 1.0) {
                QVERIFY(near(centreOf(w.Image1), fullColour(left)));
                QVERIFY(near(centreOf(w.Image2), fullColour(left + 1)));
                // More pixels than the small picture holds, never more than the full-size one does.
                QVERIFY2(picture.width() > SmallSize.width() && picture.width() <= FullSize.width(),
                         qPrintable(QString::number(picture.width())));
            } else {
                QVERIFY(near(centreOf(w.Image1), pageColour(left)));
                QVERIFY(requestsFor("/yearbooks/" + bookdir + "/Yearbook.yb").isEmpty());
            }
        }
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }
};

QTEST_MAIN(ZoomOnlineTest)
#include "zoom_online_test.moc"
