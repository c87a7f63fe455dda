/*
 * Runs the yb command-line tool as a separate process and checks what a user or script would see:
 * exit code, standard output, error text and the files left behind. Every test goes through one
 * helper that starts the tool and collects its results. Packages come either from the tool itself
 * or from the fixture's packageBytes, so reading can be tested apart from packing. All files live
 * in one temporary folder shared by the tests, which therefore use different file names.
 */
#include "PackageFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace fixture;

// The tool's path comes from the environment, so the build or the caller has to set YB_TOOL before
// the test starts.
class YbToolTest : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_tool = qEnvironmentVariable("YB_TOOL");

    // exitCode is -1 when the process crashed, a value that no test expects, so a crash can't pass
    // for an ordinary refusal.
    struct Run
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    // The arguments go to the process as a list without a shell, so spaces and quotes in paths
    // need no escaping. The wait is limited to 30 seconds, and the output is read after it.
    Run yb(const QStringList &args)
    {
        QProcess p;
        p.start(m_tool, args);
        p.waitForFinished(30000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so a missing tool gives
    // one clear message rather than a failure in each test.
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
        // The text file is left out of the first package and counted only with --all-files, hence
        // 3 and then 4.
        QCOMPARE(yb({"pack", folder, m_dir.filePath("all.yb"), "--all-files"}).out, QByteArray("4\n"));

        r = yb({"info", pkg});
        QCOMPARE(r.exitCode, 0);
        // The last two columns are size and offset. Page data starts after a 6-byte head and 5
        // bytes per page: 6 + 3 * 5 = 21. The next offsets follow from the sizes, 21 + 100 = 121
        // and 121 + 250 = 371. The empty page keeps its entry with size 0.
        QCOMPARE(r.out, QByteArray("pages 3 first 0\n"
                                   "0 0 1 100 21\n"
                                   "1 1 3 250 121\n"
                                   "2 2 3 0 371\n"));

        const QString page = m_dir.filePath("page1.jpg");
        QCOMPARE(yb({"extract", pkg, "1", page}).exitCode, 0);
        QCOMPARE(readFile(page), pageData(250, 'b'));

        const QString unpacked = m_dir.filePath("unpacked");
        QCOMPARE(yb({"unpack", pkg, unpacked}).exitCode, 0);
        // The original names are not restored: the new ones are built from the page's kind and its
        // index, padded to four digits. Sorted by name they keep the package order, which the
        // repacking below relies on.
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
        // A single page, so 0 is the only valid index and 1 is the first one past the end.
        writeFile(pkg, packageBytes({{3, "x"}}));
        const QString none = m_dir.filePath("none.yb");
        // Exit code 2 is kept for a number outside the book, so a script can tell it from other
        // failures, which give 1. These rows expect no particular text.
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
        // The rows above only store paths. The folder exists in time because all rows are built
        // before the first one runs.
        QDir().mkpath(m_dir.filePath("empty"));

        // Files that are no package, damage, and a full disk: never a success.
        const QString empty = m_dir.filePath("zero.yb"), text = m_dir.filePath("text.yb"),
                      half = m_dir.filePath("half.yb");
        writeFile(empty, QByteArray());
        writeFile(text, "root:x:0:0:root:/root:/bin/bash\n");
        const QByteArray whole =
            packageBytes({{3, pageData(100, 'a')}, {3, pageData(100, 'b')}, {3, pageData(100, 'c')}});
        // The whole file is 21 + 3 * 100 = 321 bytes, so half is 160. That cuts into the page at
        // index 1, which spans 121 to 221 and which the message calls page 2. The head and table
        // are intact, so the damage shows only when offsets are compared with the file size.
        writeFile(half, whole.left(whole.size() / 2));
        const QByteArray damaged = half.toUtf8() + " is damaged: the file ends before page 2 does";
        QTest::newRow("info: empty file")
            << QStringList{"info", empty} << 1 << (empty.toUtf8() + " is not a yearbook package");
        QTest::newRow("info: text file") << QStringList{"info", text} << 1
                                         << (text.toUtf8() + " is not a yearbook package");
        QTest::newRow("info: half a package") << QStringList{"info", half} << 1 << damaged;
        QTest::newRow("extract: past the cut") << QStringList{"extract", half, "2", m_dir.filePath("cut.jpg")} << 1
                                               << QByteArray("runs past the end of the file");
        QTest::newRow("unpack: half a package")
            << QStringList{"unpack", half, m_dir.filePath("halfpages")} << 1 << damaged;
        // On Linux each write to /dev/full fails with "no space left", which tests a full disk
        // without filling one.
        QTest::newRow("extract: full disk") << QStringList{"extract", pkg, "0", "/dev/full"} << 1
                                            << QByteArray("Can't write /dev/full: No space left on device");
        QTest::newRow("info: a folder") << QStringList{"info", m_dir.path()} << 1 << QByteArray(": it is a folder");
    }
    void exitCodesAndMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, errorText);
        const Run r = yb(args);
        QCOMPARE(r.exitCode, exitCode);
        // contains is enough here, since the tool may put its own name or a path around the text.
        QVERIFY2(r.err.contains(errorText), r.err.constData());
    }

    void extract_toStandardOutputAndWithTheUmask()
    {
        const QString pkg = m_dir.filePath("std.yb");
        writeFile(pkg, packageBytes({{3, pageData(3000, 'q')}}));
        // A dash as the output name sends the page to standard output, which must then hold the
        // page bytes and nothing else.
        Run r = yb({"extract", pkg, "0", "-"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, pageData(3000, 'q'));
        const QString out = m_dir.filePath("mode.jpg");
        QCOMPARE(yb({"extract", pkg, "0", out}).exitCode, 0);
        // umask can only be read by setting it, so it is set to 0 and put back at once. The tool
        // inherits the same mask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st
        {
        };
        QCOMPARE(::stat(out.toLocal8Bit().constData(), &st), 0);
        // The file must have the mode of any newly created file, for example 0644 under a mask of
        // 022, and not the private 0600 of a temporary file.
        QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
    }

    // In a folder others can write, a planted link is replaced, never followed.
    void unpack_plantedLinkLeavesItsTargetUntouched()
    {
        const QString pkg = m_dir.filePath("link.yb");
        writeFile(pkg, packageBytes({{3, pageData(10, 'n')}}));
        const QString victim = m_dir.filePath("victim.txt");
        writeFile(victim, "precious");
        const QString shared = m_dir.filePath("shared");
        QDir().mkpath(shared);
        // P0000.jpg is the name unpack gives to this package's only page, so the link stands
        // exactly where the tool will write.
        QVERIFY(QFile::link(victim, shared + "/P0000.jpg"));
        QCOMPARE(yb({"unpack", pkg, shared}).exitCode, 0);
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(shared + "/P0000.jpg").isSymLink());
        QCOMPARE(readFile(shared + "/P0000.jpg"), pageData(10, 'n'));
    }

    // The name rule's leavings are named, and a picture that can't go in stops the run.
    void pack_saysWhatItLeavesOutAndKeepsTheOldPackage()
    {
        const QString folder = m_dir.filePath("class");
        QDir().mkpath(folder);
        for (const char *n : {"A01.jpg", "P01.jpg", "P02.jpg", "P03.jpg", "P04.jpg", "Class.jpg", "Photos.JPG"})
            writeFile(folder + "/" + n, n);
        const QString out = m_dir.filePath("class.yb");
        Run r = yb({"pack", folder, out});
        QCOMPARE(r.exitCode, 0);
        // Five of the seven names pass; Class.jpg and Photos.JPG both contain "s." before the
        // extension. Leaving them out is reported on the error stream but is not a failure, so the
        // exit code stays 0.
        QCOMPARE(r.out, QByteArray("5\n"));
        QVERIFY2(r.err.contains("left out 2 file(s) whose names contain \"s.\" or \"S.\": Class.jpg, Photos.JPG"),
                 r.err.constData());

        // Kept to prove that a failed run leaves the earlier package byte for byte as it was.
        const QByteArray before = readFile(out);
        QFile big(folder + "/P05.jpg"); // sparse: 3 GiB that take no room
        // The LL suffix matters: 3 << 30 is 3221225472, which does not fit in a 32-bit int.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(3LL << 30));
        big.close();
        r = yb({"pack", folder, out});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("P05.jpg is too large for a yearbook package (3221225472 bytes; at most 2 GiB)"),
                 r.err.constData());
        QCOMPARE(readFile(out), before);
        QFile::remove(folder + "/P05.jpg");
    }
};

QTEST_GUILESS_MAIN(YbToolTest)
#include "yb_tool_test.moc"
