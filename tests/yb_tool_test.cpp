#include "PackageFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class YbToolTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_tool = qEnvironmentVariable("YB_TOOL");

    struct Run
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    Run yb(const QStringList &args)
    {
        QProcess p;
        p.start(m_tool, args);
        p.waitForFinished(30000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(m_tool).isExecutable(), "YB_TOOL must name the yb executable");
    }

    void packInfoExtractUnpack_roundTrip()
    {
        const QString folder = m_dir.filePath("pics");
        QDir().mkpath(folder);
        writeFile(folder + "/A01.jpg", pageData(100, 'a'));
        writeFile(folder + "/P01.jpg", pageData(250, 'b'));
        writeFile(folder + "/P02.jpg", QByteArray());
        writeFile(folder + "/readme.txt", "not a picture");
        const QString pkg = m_dir.filePath("out.yb");

        Run r = yb({"pack", folder, pkg});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("3\n"));
        QCOMPARE(yb({"pack", folder, m_dir.filePath("all.yb"), "--all-files"}).out, QByteArray("4\n"));

        r = yb({"info", pkg});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("pages 3 first 0\n"
                                   "0 0 1 100 21\n"
                                   "1 1 3 250 121\n"
                                   "2 2 3 0 371\n"));

        const QString page = m_dir.filePath("page1.jpg");
        QCOMPARE(yb({"extract", pkg, "1", page}).exitCode, 0);
        QCOMPARE(readFile(page), pageData(250, 'b'));

        const QString unpacked = m_dir.filePath("unpacked");
        QCOMPARE(yb({"unpack", pkg, unpacked}).exitCode, 0);
        QCOMPARE(QDir(unpacked).entryList(QDir::Files), QStringList({"A0000.jpg", "P0001.jpg", "P0002.jpg"}));
        // Packing the unpacked folder gives the same package back.
        const QString again = m_dir.filePath("again.yb");
        QCOMPARE(yb({"pack", unpacked, again}).exitCode, 0);
        QCOMPARE(readFile(again), readFile(pkg));
    }

    void exitCodesAndMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("errorText");
        const QString pkg = m_dir.filePath("one.yb");
        writeFile(pkg, packageBytes({{3, "x"}}));
        const QString none = m_dir.filePath("none.yb");
        QTest::newRow("index past the end")
            << QStringList{"extract", pkg, "1", m_dir.filePath("x")} << 2 << QByteArray();
        QTest::newRow("negative index") << QStringList{"extract", pkg, "-1", m_dir.filePath("x")} << 2 << QByteArray();
        QTest::newRow("index not a number")
            << QStringList{"extract", pkg, "one", m_dir.filePath("x")} << 1 << QByteArray("not a page index");
        QTest::newRow("missing package") << QStringList{"info", none} << 1
                                         << QByteArray("Can't open yearbook package file");
        QTest::newRow("empty folder") << QStringList{"pack", m_dir.filePath("empty"), m_dir.filePath("e.yb")} << 1
                                      << QByteArray("No picture to package");
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 1 << QByteArray("unknown command");
        QTest::newRow("missing arguments") << QStringList{"extract", pkg} << 1 << QByteArray("Usage: yb extract");
        QTest::newRow("help") << QStringList{"pack", "--help"} << 0 << QByteArray();
        QDir().mkpath(m_dir.filePath("empty"));
    }
    void exitCodesAndMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, errorText);
        const Run r = yb(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(errorText), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(YbToolTest)
#include "yb_tool_test.moc"
