// yb make end to end: a PDF and a folder of pictures made in the test, the packages read back.
#include "MakerTools.h"
#include "PackageFixture.h"

#include <QTemporaryDir>
#include <csignal>

using namespace fixture;

class MakerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_convert;
    QString m_book;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(ybTool()).isExecutable(), "YB_TOOL must name the yb executable");
        // ImageMagick makes the print shop's CMYK JPEG.
        for (const char *name : {"convert-im6.q16", "convert"})
            if (m_convert.isEmpty())
                m_convert = QStandardPaths::findExecutable(name);
        QVERIFY2(!m_convert.isEmpty(), "ImageMagick's convert is needed (scripts/install-deps.sh)");

        QVERIFY(makePdf(path("book.pdf"), 12, 5));
        QDir().mkpath(path("pictures"));
        // Natural order: p2 before P10 before "photo 7".
        QVERIFY(twoColours(QSize(300, 400), PageColours[0], PageColours[0], false).save(path("pictures/p2.png")));
        const QString rgb = path("red.png");
        QVERIFY(twoColours(QSize(300, 400), QColor(220, 30, 30), QColor(220, 30, 30), false).save(rgb));
        QCOMPARE(runTool(m_convert, {rgb, "-colorspace", "CMYK", "-quality", "95", path("pictures/P10.jpg")}).exitCode,
                 0);
        // Stored landscape, left half blue, right half yellow; turned clockwise it stands upright
        // with blue on top.
        QVERIFY(
            writeFile(path("pictures/photo 7.jpg"),
                      withOrientation(jpegOf(twoColours(QSize(400, 300), PageColours[2], PageColours[3], true)), 6)));
        m_book = path("book");
        const Run r = runTool(ybTool(), {"make", path("book.pdf"), path("pictures"), m_book, "--front", "2"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    void packages_countFirstNumberAndSizes_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << "YearbookA.yb" << QSize(513, 744);
        QTest::newRow("small") << "YearbookB.yb" << QSize(400, 576);
        QTest::newRow("full") << "Yearbook.yb" << QSize();
    }

    void packages_countFirstNumberAndSizes()
    {
        QFETCH(QString, package);
        QFETCH(QSize, size);
        const QString file = m_book + "/" + package;
        const Run info = runTool(ybTool(), {"info", file});
        QCOMPARE(info.exitCode, 0);
        const QList<QByteArray> lines = info.out.split('\n');
        QCOMPARE(lines[0], QByteArray("pages 15 first -1"));
        for (int i = 0; i < 15; ++i)
            QCOMPARE(lines[i + 1].split(' ').value(2), QByteArray(i < 2 ? "1" : "3"));
        for (int i = 0; i < 15; ++i) {
            const QByteArray jpeg = pageOf(file, i);
            QCOMPARE(jpegComponents(jpeg), 3);
            QVERIFY2(!hasIccProfile(jpeg), "pages are plain sRGB");
            const QImage page = QImage::fromData(jpeg, "JPEG");
            QVERIFY(!page.isNull());
            if (size.isValid()) {
                QCOMPARE(page.size(), size);
            } else if (i < 12) {
                // A4 at 300 dpi, the landscape page turned.
                const QSize a4 = i == 5 ? QSize(3508, 2480) : QSize(2480, 3508);
                QVERIFY2(qAbs(page.width() - a4.width()) <= 2 && qAbs(page.height() - a4.height()) <= 2,
                         qPrintable(QString("page %1 is %2 x %3").arg(i).arg(page.width()).arg(page.height())));
            } else {
                // Pictures at their own size, the turned photo upright.
                QCOMPARE(page.size(), i == 14 ? QSize(300, 400) : QSize(300, 400));
            }
        }
    }

    void pages_colour_inOrder()
    {
        const QString wide = m_book + "/YearbookA.yb";
        for (int i = 0; i < 12; ++i) {
            const QImage page = pictureOf(wide, i);
            const QColor centre = page.pixelColor(page.width() / 2, page.height() / 2);
            QVERIFY2(close(centre, PageColours[i]), qPrintable(QString("page %1: %2").arg(i).arg(centre.name())));
        }
        QVERIFY(close(pictureOf(wide, 12).pixelColor(256, 372), PageColours[0]));
    }

    void landscapePage_fittedOnBackground()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 5);
        // 842 x 595 points into 513 x 744: 513 x 363, centred, white above and below.
        QVERIFY(close(page.pixelColor(256, 372), PageColours[5]));
        QVERIFY(close(page.pixelColor(256, 100), Qt::white));
        QVERIFY(close(page.pixelColor(256, 640), Qt::white));
        QVERIFY(close(page.pixelColor(5, 372), PageColours[5]));
    }

    void cmykPicture_convertedToSrgb()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 13);
        const QColor c = page.pixelColor(256, 372);
        // Through a CMYK profile the red comes back a little different, but red.
        QVERIFY2(c.red() > 170 && c.green() < 90 && c.blue() < 90, qPrintable(c.name()));
    }

    void exifOrientation_applied()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 14);
        // Upright 300 x 400 fitted into 513 x 744 (513 x 684): blue above, yellow below, white margins.
        QVERIFY(close(page.pixelColor(256, 200), PageColours[2]));
        QVERIFY(close(page.pixelColor(256, 560), PageColours[3]));
        QVERIFY(close(page.pixelColor(256, 10), Qt::white));
    }

    void badInput_saidAndNothingWritten_data()
    {
        // Arguments; "@name" is a file of the test's folder, OUT the folder to make.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("damaged PDF") << QStringList{"@damaged.pdf"} << QByteArray()
                                     << QByteArray("damaged.pdf: the PDF is damaged");
        QTest::newRow("unreadable picture")
            << QStringList{"@bad"} << QByteArray() << QByteArray("bad/P3.jpg: can't read it");
        QTest::newRow("picture beyond the limit")
            << QStringList{"@large.png"} << QByteArray("[make]\nmaxMegapixels=1\n")
            << QByteArray("large.png: the picture is 1200 x 1000 pixels");
        QTest::newRow("PDF page beyond the limit")
            << QStringList{"@book.pdf"} << QByteArray("[make]\nmaxMegapixels=8\n")
            << QByteArray(": at 300 dpi the page is 2479 x 3508 pixels");
        QTest::newRow("bad setting") << QStringList{"@book.pdf"} << QByteArray("[make]\nquality=101\n")
                                     << QByteArray("quality must be a number from 1 to 100");
        QTest::newRow("front beyond the book") << QStringList{"@book.pdf", "--front", "12"} << QByteArray()
                                               << QByteArray("--front 12 needs more than 12 pages");
        QTest::newRow("no such source") << QStringList{"@missing.pdf"} << QByteArray()
                                        << QByteArray("missing.pdf: no such file or folder");
    }

    void badInput_saidAndNothingWritten()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, said);
        const QByteArray pdf = readFile(path("book.pdf"));
        writeFile(path("damaged.pdf"), pdf.left(400) + QByteArray(2000, 'x'));
        QDir().mkpath(path("bad"));
        QVERIFY(twoColours(QSize(30, 40), Qt::red, Qt::red, false).save(path("bad/P2.png")));
        writeFile(path("bad/P3.jpg"), "not a picture at all");
        QVERIFY(twoColours(QSize(1200, 1000), Qt::red, Qt::red, false).save(path("large.png")));
        writeFile(path("settings.ini"), settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_MAKER_SETTINGS", path("settings.ini"));
        QStringList command{"make"};
        for (const QString &a : args)
            command << (a.startsWith('@') ? path(a.mid(1)) : a);
        command.insert(2, path("out"));
        const Run r = runTool(ybTool(), command, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), r.err.constData());
        QVERIFY2(r.err.contains("othing was written"), r.err.constData());
        QVERIFY(!QFileInfo::exists(path("out")));
        QCOMPARE(hiddenLeftovers(m_dir.path()), QStringList());
    }

    void existingPackages_keptWithoutForce()
    {
        const QByteArray before = readFile(m_book + "/YearbookA.yb");
        Run r = runTool(ybTool(), {"make", path("pictures"), m_book});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("--force"));
        QCOMPARE(readFile(m_book + "/YearbookA.yb"), before);
        r = runTool(ybTool(), {"make", path("pictures"), m_book, "--force", "--quiet"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY(runTool(ybTool(), {"info", m_book + "/Yearbook.yb"}).out.startsWith("pages 3 first 1\n"));
    }

    void index_writtenBesideTheFullSizePackage()
    {
        QVERIFY(makePdf(path("two.pdf"), 2));
        const Run r = runTool(ybTool(), {"make", path("two.pdf"), path("indexed"), "--index", "--quiet"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(QFileInfo(path("indexed/Yearbook.yb.words")).size() > 0);
    }

    void interrupt_leavesNothing()
    {
        QVERIFY(makePdf(path("long.pdf"), 40, -1, true));
        QProcess p;
        p.start(ybTool(), {"make", path("long.pdf"), path("interrupted"), "--threads", "1"});
        QVERIFY(p.waitForStarted());
        // Interrupted while pages are being made, once the first is done.
        QByteArray err;
        static const QRegularExpression someDone("page [1-9][0-9]* of 40");
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += p.readAllStandardError()).contains(someDone), 120000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(!QFileInfo::exists(path("interrupted")));
        QCOMPARE(hiddenLeftovers(m_dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(MakerTest)
#include "maker_test.moc"
