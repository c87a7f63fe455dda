// The kept packages' bookkeeping, and the header values that conditional and resumed downloads
// read from a server.
#include "online/PackageCache.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <sys/stat.h>

class PackageCacheTest : public QObject
{
    Q_OBJECT

    static void write(const QString &path, int bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }

private slots:
    // Past the limit the packages opened least recently go, with their part files; the one being
    // opened and one another viewer holds stay.
    void evictsTheLeastRecentlyOpened()
    {
        QTemporaryDir dir;
        PackageCache cache(dir.filePath("packages"), 350);
        QString why;
        QVERIFY(cache.ready(&why));
        QCOMPARE(QFileInfo(dir.filePath("packages")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        const QList<QUrl> books = {QUrl("http://a/1/YearbookA.yb"), QUrl("http://a/2/YearbookA.yb"),
                                   QUrl("http://b/1/YearbookA.yb"), QUrl("http://b/2/YearbookA.yb"),
                                   QUrl("http://b/3/YearbookA.yb")};
        HttpOutcome done;
        done.ok = true;
        done.etag = "\"v1\"";
        for (const QUrl &book : books) {
            write(cache.packagePath(book), 100);
            cache.remember(book, done);
            QThread::msleep(5); // distinct opening times
        }
        write(cache.packagePath(books[1]).replace(".yb", ".part"), 100); // books[1] holds 200
        // Single downloads' parts: a dead viewer's goes, a running one's (ours) stays.
        const QString deadPart = cache.packagePath(books[4]) + ".part-999999999";
        const QString livePart =
            cache.packagePath(books[4]) + QString(".part-%1").arg(QCoreApplication::applicationPid());
        write(deadPart, 10);
        write(livePart, 10);
        QLockFile held(cache.packagePath(books[2]).replace(".yb", ".lock"));
        QVERIFY(held.tryLock(0));
        cache.evict(books[0]); // the oldest, but being opened
        // 600 held: books[1] (200, oldest but one) goes, books[2] is held, books[3] goes too.
        QVERIFY(QFile::exists(cache.packagePath(books[0])));
        QVERIFY(!QFile::exists(cache.packagePath(books[1])));
        QVERIFY(!QFile::exists(cache.packagePath(books[1]).replace(".yb", ".part")));
        QVERIFY(QFile::exists(cache.packagePath(books[2])));
        QVERIFY(!QFile::exists(cache.packagePath(books[3])));
        QVERIFY(QFile::exists(cache.packagePath(books[4])));
        QCOMPARE(cache.bytesHeld(), 300);
        QVERIFY(!QFile::exists(deadPart));
        QVERIFY(QFile::exists(livePart));

        // What was remembered comes back with the next claim; a second claim meanwhile gets no part.
        const PackageCache::Claim first = cache.claim(books[0]);
        QCOMPARE(first.request.etag, QByteArray("\"v1\""));
        QVERIFY(!first.request.partPath.isEmpty());
        const PackageCache::Claim second = cache.claim(books[0]);
        QVERIFY(second.request.partPath.isEmpty());
        QVERIFY(!second.lock);
    }

    // Whatever stands in the place of a kept package's record or lock (a pipe, a link to one, a
    // huge sparse file, a folder), the cache never blocks on it: the record counts as none (the
    // package is asked for whole), the next record replaces it, and the lock is taken where it can be.
    void plantedRecordOrLock_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("locked");
        for (const char *suffix : {".ini", ".lock"}) {
            for (const char *planted : {"fifo", "link to fifo", "huge"})
                QTest::addRow("%s %s", suffix, planted) << suffix << planted << true;
            // A folder can't be removed as a file: no claim on the part, but no block either.
            QTest::addRow("%s folder", suffix) << suffix << "folder" << (QString(suffix) == ".ini");
        }
    }
    void plantedRecordOrLock()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, planted);
        QFETCH(bool, locked);
        QTemporaryDir dir;
        PackageCache cache(dir.filePath("packages"), 1 << 20);
        QString why;
        QVERIFY(cache.ready(&why));
        const QUrl book("http://a/1/YearbookA.yb");
        const QUrl other("http://a/2/YearbookA.yb");
        HttpOutcome done;
        done.ok = true;
        done.etag = "\"v1\"";
        for (const QUrl &url : {book, other}) {
            write(cache.packagePath(url), 100);
            cache.remember(url, done);
        }
        const QString target = QString(cache.packagePath(book)).replace(".yb", suffix);
        QFile::remove(target);
        if (planted == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else if (planted == "link to fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
            QVERIFY(QFile::link(dir.filePath("fifo"), target));
        } else if (planted == "huge") {
            write(target, 10);
            QVERIFY(QFile(target).resize(3LL << 30));
        } else {
            QVERIFY(QDir().mkpath(target));
        }
        // Eviction reads every record and takes every lock; this one must not stop it either.
        PackageCache(dir.filePath("packages"), 0).evict(other);
        const PackageCache::Claim claim = cache.claim(book);
        QCOMPARE(bool(claim.lock), locked);
        QCOMPARE(claim.request.partPath.isEmpty(), !locked);
        if (suffix == ".ini") {
            QVERIFY(claim.request.etag.isEmpty());
            if (planted != "folder") {
                write(cache.packagePath(book), 100); // evicted above, with nothing known of it
                cache.remember(book, done);
                QVERIFY(QFileInfo(target).isFile() && QFileInfo(target).size() < 4096);
                QCOMPARE(cache.claim(book).request.etag, QByteArray("\"v1\""));
            }
        }
    }

    // The page disk cache's folder, and the folders Qt keeps in it, must be real folders of this
    // user's; otherwise pages are not kept.
    void pagesFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("usable");
        QTest::newRow("none yet") << "" << true;
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link as Qt's data folder") << "data link" << false;
    }
    void pagesFolder()
    {
        QFETCH(QString, planted);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        PackageCache cache(dir.filePath("packages"), 1 << 20);
        QString why;
        QVERIFY(cache.ready(&why));
        const QString pages = dir.filePath("packages/pages");
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        if (planted == "link")
            QVERIFY(QFile::link(dir.filePath("elsewhere"), pages));
        else if (planted == "file")
            write(pages, 1);
        else if (planted == "data link")
            QVERIFY(QDir().mkpath(pages) && QFile::link(dir.filePath("elsewhere"), pages + "/data8"));
        QCOMPARE(cache.pagesFolder(), usable ? pages : QString());
        if (usable)
            QCOMPARE(QFileInfo(pages).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void headerValues_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("total");
        QTest::newRow("whole") << QByteArray("bytes 100-199/200") << 100LL << 200LL;
        QTest::newRow("total unknown") << QByteArray("bytes 0-9/*") << 0LL << -1LL;
        QTest::newRow("last beyond total") << QByteArray("bytes 100-200/200") << -1LL << -1LL;
        QTest::newRow("backwards") << QByteArray("bytes 9-1/20") << -1LL << -1LL;
        QTest::newRow("not bytes") << QByteArray("items 1-2/3") << -1LL << -1LL;
        QTest::newRow("unsatisfied") << QByteArray("bytes */200") << -1LL << -1LL;
        QTest::newRow("negative") << QByteArray("bytes -5-9/20") << -1LL << -1LL;
    }
    void headerValues()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, first);
        QFETCH(qint64, total);
        qint64 a = -1, n = -1;
        QCOMPARE(parseContentRange(header, &a, &n), first >= 0);
        if (first >= 0) {
            QCOMPARE(a, first);
            QCOMPARE(n, total);
        }
    }

    // Validators go back to the server in headers: nothing that could end a header line, nothing
    // unbounded; a weak ETag can't validate a range, so the date does.
    void validators()
    {
        QCOMPARE(usableValidator("\"abc\""), QByteArray("\"abc\""));
        QCOMPARE(usableValidator("\"a\r\nX-Evil: 1\""), QByteArray());
        QCOMPARE(usableValidator(QByteArray(300, 'a')), QByteArray());
        QCOMPARE(rangeValidator("\"strong\"", "Tue, 15 Dec 2026 15:40:43 GMT"), QByteArray("\"strong\""));
        QCOMPARE(rangeValidator("W/\"weak\"", "Tue, 15 Dec 2026 15:40:43 GMT"),
                 QByteArray("Tue, 15 Dec 2026 15:40:43 GMT"));
        QCOMPARE(rangeValidator("W/\"weak\"", ""), QByteArray());
    }
};

QTEST_GUILESS_MAIN(PackageCacheTest)
#include "package_cache_test.moc"
