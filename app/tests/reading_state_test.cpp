// Where the reader was in each book: a state file that a pipe, a link or a huge file planted in its
// place can't block or swell, written soon after the place changes, whole or not at all.
#include "PackageFixture.h"
#include "book/ReadingState.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;

namespace {

constexpr qint64 HugeStateBytes = 3LL << 30;
// The viewer's state code with Qt and the test around it; reading a 3 GB file whole would take gigabytes.
constexpr qint64 BoundedPeakKiB = 96 * 1024;

// The peak resident memory of this process so far, from the kernel.
qint64 peakKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QString writeBook(const QTemporaryDir &dir, const char *name)
{
    const QString path = dir.filePath(name);
    writeFile(path, packageBytes({{3, pageData(10, 'a')}, {3, pageData(10, 'b')}}));
    return path;
}

} // namespace

class ReadingStateTest : public QObject
{
    Q_OBJECT

private slots:
    // Whatever stands in the state file's place, the viewer reads no place from it, never blocks,
    // and the next place it keeps replaces it with a state file of its own.
    void stateFile_plantedIsTakenAsEmpty_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("a pipe") << "fifo" << true;
        QTest::newRow("a link to a pipe") << "link to fifo" << true;
        QTest::newRow("a link to a state file") << "link to file" << true;
        QTest::newRow("a sparse 3 GB file") << "huge" << true;
        QTest::newRow("not an INI at all") << "garbage" << true;
        QTest::newRow("a folder") << "folder" << false;
    }
    void stateFile_plantedIsTakenAsEmpty()
    {
        QFETCH(QString, planted);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString book = writeBook(dir, "book.yb");
        const QString state = dir.filePath("state");
        QVERIFY(QDir().mkpath(state));
        const QString file = state + "/books.ini";
        {
            // The place a state file would hold, so that reading it would show.
            QTemporaryDir other;
            ReadingState(other.path()).remember(book, 6);
            const QByteArray real = readFile(other.filePath("books.ini"));
            QVERIFY(real.contains("leftPage=6"));
            if (planted == "fifo" || planted == "link to fifo") {
                const QString fifo = planted == "fifo" ? file : dir.filePath("fifo");
                QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
                if (fifo != file)
                    QVERIFY(QFile::link(fifo, file));
            } else if (planted == "link to file") {
                writeFile(dir.filePath("elsewhere.ini"), real);
                QVERIFY(QFile::link(dir.filePath("elsewhere.ini"), file));
            } else if (planted == "huge") {
                writeFile(file, real);
                QVERIFY(QFile(file).resize(HugeStateBytes));
            } else if (planted == "garbage") {
                writeFile(file, QByteArray("\0\xff[[[=\n=\n", 10) + pageData(4000, 'z'));
            } else {
                QVERIFY(QDir().mkpath(file));
            }
        }
        ReadingState reading(state);
        QCOMPARE(reading.lastLeftPage(book), 0);
        QVERIFY(reading.recentBooks().isEmpty());
        QVERIFY(reading.lastScreen().isEmpty());
        reading.remember(book, 4);
        QCOMPARE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink(), replaced);
        QCOMPARE(reading.lastLeftPage(book), replaced ? 4 : 0);
        if (replaced) {
            QVERIFY(QFileInfo(file).size() < 4096);
            QCOMPARE(reading.recentBooks(), QStringList(QFileInfo(book).canonicalFilePath()));
        }
        // Nothing left beside it, whether the write went through or not.
        QCOMPARE(QDir(state).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), replaced ? 1 : 0);
        if (planted == "link to file")
            QVERIFY(readFile(dir.filePath("elsewhere.ini")).contains("leftPage=6")); // the target is left as it was
    }

    // A book read online keeps its place under its catalogue, id and edition, apart from the packages
    // on disk and from another edition; it is not among the recent books the menu opens from disk.
    void onlineBook_keptByItsIdentityAlone()
    {
        QTemporaryDir dir;
        const QString book = writeBook(dir, "book.yb");
        ReadingState reading(dir.path());
        const ReadingState::Book online{{}, "http http://books.example.org/catalogue/\n19\nabc"};
        reading.remember(book, 2);
        reading.remember(online, 6);
        QCOMPARE(reading.lastLeftPage(online), 6);
        QCOMPARE(reading.lastLeftPage(book), 2);
        QCOMPARE(reading.lastLeftPage(ReadingState::Book{{}, "http http://books.example.org/catalogue/\n19\nabd"}), 0);
        QCOMPARE(reading.lastLeftPage(ReadingState::Book{{}, "sqlite /srv/catalogue.sqlite\n19\nabc"}), 0);
        QCOMPARE(reading.recentBooks(), QStringList(QFileInfo(book).canonicalFilePath()));
        // A key no catalogue makes is not kept at all.
        const ReadingState::Book overlong{{}, QString(ReadingState::MaxOnlineKeyChars + 1, 'k')};
        reading.remember(overlong, 4);
        QCOMPARE(reading.lastLeftPage(overlong), 0);
        // Soon, as the window keeps it on every turn: written once the place stays put.
        reading.rememberSoon(online, 8);
        QTRY_COMPARE(ReadingState(dir.path()).lastLeftPage(online), 8);
    }

    // A 3 GB sparse state file is never read: the viewer's memory stays that of a small one (the
    // peak is measured in a child process of its own, which does what a start and a turn do).
    void stateFile_hugeIsNotRead()
    {
        QTemporaryDir dir;
        const QString book = writeBook(dir, "book.yb");
        writeFile(dir.filePath("books.ini"), "[window]\nscreen=x\n");
        QVERIFY(QFile(dir.filePath("books.ini")).resize(HugeStateBytes));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("READING_STATE_CHILD", dir.path());
        env.insert("READING_STATE_BOOK", book);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120'000));
        QCOMPARE(child.exitCode(), 0);
        const qint64 peak = child.readAllStandardOutput().trimmed().toLongLong();
        qInfo("peak resident memory of the child: %lld KiB", peak);
        QVERIFY(peak > 0);
        QVERIFY2(peak < BoundedPeakKiB, qPrintable(QString("%1 KiB").arg(peak)));
        QCOMPARE(ReadingState(dir.path()).lastLeftPage(book), 2);
        QVERIFY(QFileInfo(dir.filePath("books.ini")).size() < 4096);
    }

    // The place is kept soon after it changes, without a clean close; a quick run of turns is
    // written once it settles, and a place pending for one book is written when another opens.
    void place_keptSoonAfterItChanges()
    {
        QTemporaryDir dir;
        const QString a = writeBook(dir, "a.yb");
        const QString b = writeBook(dir, "b.yb");
        ReadingState reading(dir.path());
        for (int left : {2, 4, 6})
            reading.rememberSoon(a, left);
        QTRY_COMPARE(ReadingState(dir.path()).lastLeftPage(a), 6);
        reading.rememberSoon(a, 8);
        reading.rememberSoon(b, 2); // another book: a's place goes at once
        QCOMPARE(ReadingState(dir.path()).lastLeftPage(a), 8);
        QTRY_COMPARE(ReadingState(dir.path()).lastLeftPage(b), 2);
        // A later clean remember for the book supersedes what was pending for it.
        reading.rememberSoon(b, 4);
        reading.remember(b, 0);
        QTest::qWait(2 * ReadingState::WriteDelayMs);
        QCOMPARE(ReadingState(dir.path()).lastLeftPage(b), 0);
        QCOMPARE(QDir(dir.path()).entryList({"books.ini*"}, QDir::Files | QDir::Hidden), QStringList("books.ini"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString folder = qEnvironmentVariable("READING_STATE_CHILD"); !folder.isEmpty()) {
        // What a start does with the state (the screen, the place, the recent books), then a turn.
        ReadingState reading(folder);
        const QString book = qEnvironmentVariable("READING_STATE_BOOK");
        reading.lastScreen();
        reading.lastLeftPage(book);
        reading.recentBooks();
        reading.remember(book, 2);
        printf("%lld\n", peakKiB());
        return 0;
    }
    ReadingStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "reading_state_test.moc"
