/*
 * Exercises the asynchronous side of the online code: pages into memory, packages into files,
 * pages fetched ahead and catalogue questions. Each slot starts an operation with a callback, then
 * runs the event loop until the answer arrives or the operation has been abandoned. The shared
 * contract is that an answer comes once, never from inside the starting call, and not at all after
 * a cancellation or once the owner is destroyed. HTTP data comes either from a FaultServer made in
 * the slot or from an nginx whose port and root folder are read from the environment.
 */
#include "CatalogueFixture.h"
#include "FaultServer.h"
#include "online/HttpClients.h"
#include "online/PackageCache.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Creates missing parent folders first, and reports success only when write() took every byte.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that can't be opened reads as empty, so comparing with non-empty expected bytes also
// proves that it exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that differ from place to place, so a resumed download joined at the wrong place shows.
QByteArray patterned(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The first term repeats every 256 bytes; the second shifts the pattern by one for each 64
    // KiB. Offsets 0 and 256 both hold 0, but offset 65536 holds 1, so blocks of 64 KiB put in the
    // wrong order differ.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 65536) & 0xff);
    return b;
}

// How an asynchronous call answered: how often, and whether inside the call that started it.
struct Answers
{
    // The test clears starting right after the call under test returns. An answer that arrives
    // before that sets early, and later answers don't clear it again.
    int count = 0;
    bool early = false;
    bool starting = true;
    void operator()()
    {
        ++count;
        early = early || starting;
    }
};

// Lets the event loop deliver whatever is still queued, so an answer that should not come would.
void settle()
{
    // Several rounds, because handling one event may queue another. The 20 ms is an upper limit
    // for a round, not a wait: processEvents returns sooner when nothing is pending.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QStringList partFiles(const QString &folder)
{
    // Hidden files are listed too, so a part file whose name begins with a dot is not overlooked.
    return QDir(folder).entryList({"*.part*"}, QDir::Files | QDir::Hidden);
}

} // namespace

// Slots make their own network manager, clients and temporary folder, so they share only the
// environment and the files placed under the nginx root.
class OnlineAsyncTest : public QObject
{
    Q_OBJECT

    QString nginx(const QString &path) const
    {
        // Takes the same path as nginxFile(): a slot writes the file through one and requests it
        // through the other.
        return "http://127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT") + path;
    }
    QString nginxFile(const QString &path) const { return qEnvironmentVariable("YB_HTTP_ROOT") + path; }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("YB_HTTP_ROOT"), "run through tests/http/with_nginx.sh");
    }

    void page_data()
    {
        // FaultServer's kind travels as an int and is cast back in page(). The status column is
        // compared only for rows expected to succeed.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        const QByteArray page = patterned(300000);
        QTest::newRow("whole") << int(FaultServer::Whole) << page << 200 << true << QString();
        QTest::newRow("chunked") << int(FaultServer::Chunked) << page << 200 << true << QString();
        QTest::newRow("404") << int(FaultServer::Status) << QByteArray("<html>gone</html>") << 404 << false
                             << "the server answered 404";
        // The empty error text leaves the wording open here, since every string contains the empty
        // one; the failure itself is still checked through ok.
        QTest::newRow("cut off") << int(FaultServer::CutOff) << page << 200 << false << QString();
        QTest::newRow("endless") << int(FaultServer::Endless) << QByteArray() << 200 << false << "larger than";
        QTest::newRow("huge length") << int(FaultServer::HugeLength) << QByteArray("x") << 200 << false
                                     << "larger than";
        QTest::newRow("stall") << int(FaultServer::Silent) << page << 200 << false << "sent nothing";
    }
    // A page into memory: the body only when it came whole, the bar's values on the way, one end.
    void page()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        FaultServer server;
        server.serve("/p.jpg", {FaultServer::Kind(kind), body, status, {}});
        QNetworkAccessManager network;
        PageHttp http(&network);
        TransferLimits limits;
        // 1048576 bytes, well above the 300000 byte page, so the whole and chunked rows fit while
        // the endless one must run into the limit.
        limits.maxPageBytes = 1 << 20;
        limits.stallTimeoutMs = 500;
        http.setLimits(limits);
        QList<std::pair<qint64, qint64>> progress;
        connect(&http, &PageHttp::progress, this, [&](qint64 r, qint64 t) { progress << std::pair{r, t}; });
        int ends = 0;
        connect(&http, &PageHttp::workEnd, this, [&] { ++ends; });
        Answers answers;
        HttpOutcome outcome;
        // Starts non-empty so that the isEmpty() check on a failure proves the callback really
        // handed over an empty body.
        QByteArray got("unset");
        http.start(QUrl(server.base() + "/p.jpg"), {}, [&](const HttpOutcome &o, const QByteArray &b) {
            answers();
            outcome = o;
            got = b;
        });
        // From here on an answer counts as properly asynchronous.
        answers.starting = false;
        QTRY_COMPARE_WITH_TIMEOUT(answers.count, 1, 20000);
        // Waiting stops at the first answer; this gives a second one the chance to arrive before
        // the count is checked again.
        settle();
        QCOMPARE(answers.count, 1);
        QVERIFY(!answers.early);
        // The end signal is expected exactly once for failures as well as successes, so that
        // whatever shows the work can be put away in both cases.
        QCOMPARE(ends, 1);
        QCOMPARE(outcome.ok, ok);
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        if (ok) {
            QCOMPARE(outcome.status, status);
            QCOMPARE(got, body);
            QVERIFY(!progress.isEmpty());
            QCOMPARE(progress.last().first, qint64(body.size()));
        } else {
            QVERIFY(got.isEmpty());
        }
        // A total of 0 is accepted as an unknown length, as with a chunked body, which announces
        // none. Otherwise received may not pass the total, and even a refused transfer may not
        // report more than the page limit.
        for (const auto &[received, total] : progress)
            QVERIFY(received <= limits.maxPageBytes && (total == 0 || received <= total));
    }

    void package_data()
    {
        // The text doubles as the check's return value and the expected error; empty means the
        // package is accepted.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("accepted") << QString();
        QTest::newRow("refused") << QString("not a yearbook package");
    }
    // A package to a file: progress as (received, total), and the file replaced only when accepted.
    void package()
    {
        QFETCH(QString, refusal);
        const QByteArray bytes = patterned(3 << 20);
        QVERIFY(writeFile(nginxFile("/yearbooks/async/book.yb"), bytes));
        QTemporaryDir dir;
        const QString target = dir.filePath("book.yb");
        // An existing file is needed to tell a refused download, which must leave it as it was,
        // from one that replaced it.
        QVERIFY(writeFile(target, "the earlier download"));
        QNetworkAccessManager network;
        PackageHttp http(&network);
        QList<std::pair<qint64, qint64>> progress;
        connect(&http, &PackageHttp::progress, this, [&](qint64 r, qint64 t) { progress << std::pair{r, t}; });
        QString checked;
        Answers answers;
        HttpOutcome outcome;
        http.start(
            QUrl(nginx("/yearbooks/async/book.yb")), target,
            [&](const QString &path) {
                // Recording the path shows which file the check was given. It runs before the
                // outcome is delivered and decides whether the target is replaced.
                checked = path;
                return refusal;
            },
            {},
            [&](const HttpOutcome &o) {
                answers();
                outcome = o;
            });
        answers.starting = false;
        QTRY_COMPARE_WITH_TIMEOUT(answers.count, 1, 20000);
        settle();
        QCOMPARE(answers.count, 1);
        QVERIFY(!answers.early);
        QCOMPARE(outcome.ok, refusal.isEmpty());
        QCOMPARE(outcome.error, refusal);
        QVERIFY(checked != target); // the part file is checked, before it replaces anything
        QCOMPARE(readFile(target), refusal.isEmpty() ? bytes : QByteArray("the earlier download"));
        // Whether accepted or refused, a finished download leaves no part file beside the target.
        QVERIFY2(partFiles(dir.path()).isEmpty(), qPrintable(partFiles(dir.path()).join(' ')));
        QVERIFY(progress.size() > 1);
        qint64 last = 0;
        // Each report must already know the full size of 3145728 bytes, and the received count may
        // never go back; the last one must reach the total.
        for (const auto &[received, total] : progress) {
            QCOMPARE(total, qint64(bytes.size()));
            QVERIFY(received >= last);
            last = received;
        }
        QCOMPARE(last, qint64(bytes.size()));
    }

    void cancel_data()
    {
        // viaCache chooses who owns the part file, atOnce whether the cancel comes before the
        // event loop has run at all.
        QTest::addColumn<bool>("viaCache");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("single download") << false << false;
        QTest::newRow("single download, at once") << false << true;
        QTest::newRow("kept package") << true << false;
    }
    // Cancelled midway: no answer, the reply ends, and the part file goes (a single download) or
    // stays to be resumed (the cache's kept package), which the next download then does.
    void cancel()
    {
        QFETCH(bool, viaCache);
        QFETCH(bool, atOnce);
        const QByteArray bytes = patterned(3 << 19);
        QVERIFY(writeFile(nginxFile("/yearbooks/slow-async/book.yb"), bytes));
        const QUrl url(nginx("/yearbooks/slow-async/book.yb"));
        QTemporaryDir dir;
        PackageCache cache(dir.filePath("cache"), qint64(1) << 30);
        QString why;
        QVERIFY(cache.ready(&why));
        QNetworkAccessManager network;
        PackageHttp http(&network);
        yb::CancelToken token;
        // Cancels from inside the client's own progress signal, so the client must cope with being
        // stopped while it is emitting. Past 200000 of 1572864 bytes the transfer is well under
        // way but not finished.
        connect(&http, &PackageHttp::progress, this, [&](qint64 received, qint64) {
            if (received > 200000)
                token.cancel();
        });
        int answers = 0;
        if (viaCache)
            cache.start(http, url, {}, token, [&](const PackageCache::Fetched &) { ++answers; });
        else
            http.start(url, dir.filePath("book.yb"), {}, token, [&](const HttpOutcome &) { ++answers; });
        if (atOnce)
            token.cancel();
        // Returns at once for the atOnce row; otherwise the progress handler cancels the token
        // during this wait.
        QTRY_VERIFY_WITH_TIMEOUT(token.cancelled(), 20000);
        settle();
        // Cancelling is silent: the callback is not even told of a failure, so callers must do
        // their own tidying when they cancel.
        QCOMPARE(answers, 0);
        const QString folder = viaCache ? dir.filePath("cache") : dir.path();
        if (!viaCache) {
            QVERIFY2(partFiles(folder).isEmpty(), qPrintable(partFiles(folder).join(' ')));
            return;
        }
        // The part is kept, and known: the next download asks only for the rest.
        qint64 kept = 0;
        {
            // The claim is held only in this block. A validator must have been stored with the
            // part, since that is what lets a later request ask for the remainder of the same
            // file.
            const PackageCache::Claim claim = cache.claim(url); // let go before the download claims it
            QVERIFY(!claim.request.partValidator.isEmpty());
            kept = QFileInfo(claim.request.partPath).size();
        }
        // The part must hold at least what progress had reported when the cancel came.
        QVERIFY(kept > 200000);
        PackageCache::Fetched fetched;
        bool done = false;
        QList<qint64> firsts;
        connect(&http, &PackageHttp::progress, this, [&](qint64 received, qint64) { firsts << received; });
        // Uses a fresh token, because the old one stays cancelled. The first progress handler is
        // still connected, but can only cancel that old token again.
        cache.start(http, url, {}, {}, [&](const PackageCache::Fetched &f) {
            fetched = f;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY2(fetched.outcome.ok, qPrintable(fetched.outcome.error));
        QVERIFY(firsts.first() > kept); // resumed, counted from the part already here
        // The whole file is compared, so a remainder joined at the wrong offset fails even if the
        // size is right.
        QCOMPARE(readFile(fetched.path), bytes);
    }

    void destroyedWhileRunning_data()
    {
        QTest::addColumn<bool>("package");
        QTest::newRow("package") << true;
        QTest::newRow("page") << false;
    }
    // The transfer's owner goes midway: nothing is called, nothing is left behind.
    void destroyedWhileRunning()
    {
        QFETCH(bool, package);
        const QByteArray bytes = patterned(4 << 20);
        QVERIFY(writeFile(nginxFile("/yearbooks/slow-async/gone.yb"), bytes));
        const QUrl url(nginx("/yearbooks/slow-async/gone.yb"));
        QTemporaryDir dir;
        QNetworkAccessManager network;
        int answers = 0;
        qint64 arrived = 0;
        // Held as a plain QObject so both clients can be deleted through one pointer; QObject's
        // destructor is virtual.
        QObject *owner = nullptr;
        if (package) {
            auto *http = new PackageHttp(&network);
            connect(http, &PackageHttp::progress, this, [&](qint64 r, qint64) { arrived = r; });
            http->start(url, dir.filePath("gone.yb"), {}, {}, [&](const HttpOutcome &) { ++answers; });
            owner = http;
        } else {
            auto *http = new PageHttp(&network);
            TransferLimits limits;
            // 8 MiB, twice the size of the file, so the page limit can't end the transfer before
            // the owner is deleted.
            limits.maxPageBytes = 8 << 20;
            http->setLimits(limits);
            connect(http, &PageHttp::progress, this, [&](qint64 r, qint64) { arrived = r; });
            http->start(url, {}, [&](const HttpOutcome &, const QByteArray &) { ++answers; });
            owner = http;
        }
        // Waits until data is flowing, so that the delete hits a running transfer and not one
        // still connecting.
        QTRY_VERIFY_WITH_TIMEOUT(arrived > 100000, 20000);
        // The network manager outlives the client, so a reply left running could still deliver
        // signals; the unchanged count shows that none reach the callback.
        delete owner;
        settle();
        QCOMPARE(answers, 0);
        QVERIFY2(partFiles(dir.path()).isEmpty(), qPrintable(partFiles(dir.path()).join(' ')));
    }

    void fetchAhead_data()
    {
        // The when column names the state of the fetch around the call to whenEnded(); expected is
        // the number of times the waiter is told.
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("expected");
        QTest::newRow("running") << "running" << false << 1;
        QTest::newRow("running, cancelled") << "running" << true << 0;
        QTest::newRow("ended") << "ended" << false << 1;
        QTest::newRow("ended, cancelled before delivery") << "ended" << true << 0;
        // Nothing to wait for still means one answer, delivered later through the event loop, so a
        // caller needs no special case.
        QTest::newRow("never started") << "none" << false << 1;
        // The fetch is dropped after the waiter has registered; it must still be told, or it would
        // wait for ever.
        QTest::newRow("forgotten") << "forgotten" << false << 1;
    }
    // Waiting for a page fetched ahead without a loop of one's own: told once, when it has ended.
    void fetchAhead()
    {
        QFETCH(QString, when);
        QFETCH(bool, cancelled);
        QFETCH(int, expected);
        FaultServer server;
        const QByteArray page = patterned(200000);
        server.serve("/ahead.jpg", {FaultServer::Slow, page, 200, {}});
        QNetworkAccessManager network;
        PageFetchAhead ahead(&network);
        const QUrl url(server.base() + "/ahead.jpg");
        if (when != "none")
            ahead.start(4, url);
        // Lets the fetch finish before anyone waits for it, which covers registering too late to
        // see the end happen.
        if (when == "ended")
            QTRY_VERIFY_WITH_TIMEOUT(!ahead.running(4, url), 20000);
        yb::CancelToken token;
        Answers answers;
        bool endedFirst = false;
        ahead.whenEnded(4, token, [&] {
            answers();
            // Looks at the state from inside the callback: by then the fetch must no longer count
            // as running, so the waiter can take the page straight away.
            endedFirst = !ahead.running(4, url);
        });
        answers.starting = false;
        // Cancelled before the event loop runs again, so even the answer for an already ended
        // fetch must be held back at delivery.
        if (cancelled)
            token.cancel();
        if (when == "forgotten")
            ahead.keepOnly({});
        // Without an expected answer there is nothing to wait for directly. For a running fetch
        // the test waits until it has ended, the moment an answer would be due, and settle() then
        // lets it show.
        if (expected)
            QTRY_COMPARE_WITH_TIMEOUT(answers.count, expected, 20000);
        else if (when == "running")
            QTRY_VERIFY_WITH_TIMEOUT(!ahead.running(4, url), 20000);
        settle();
        QCOMPARE(answers.count, expected);
        QVERIFY(!answers.early);
        if (expected) {
            QVERIFY(endedFirst);
            // Only these two cases leave a page to collect; value_or turns a missing page into an
            // empty array, which fails the comparison.
            if (when == "running" || when == "ended")
                QCOMPARE(ahead.take(4, url).value_or(QByteArray()), page);
        }
    }

    void catalogue_data()
    {
        // error is expected in the answer itself, fieldError when a column is read from that
        // answer; a question can succeed while reading a field fails.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("fieldError");
        const QString book = "SELECT bookdir, pagecounts FROM yb_yearbook WHERE id = %1";
        QTest::newRow("row") << book.arg(19) << "bookdir" << false << 1 << "book19"
                             << ""
                             << "";
        QTest::newRow("integer") << book.arg(19) << "pagecounts" << false << 1 << "3"
                                 << ""
                                 << "";
        // An empty result still knows its columns, so reading bookdir gives empty text and no
        // complaint, unlike the row with an unknown column.
        QTest::newRow("no row") << book.arg(20) << "bookdir" << false << 0 << ""
                                << ""
                                << "";
        QTest::newRow("no such column") << book.arg(19) << "title" << false << 1 << ""
                                        << ""
                                        << "no field 'title'";
        // The book has three pages but the limit set in catalogue() is 2, so the answer is cut to
        // two rows without an error.
        QTest::newRow("row limit") << "SELECT pic FROM yb_yearbookpage"
                                   << "pic" << false << 2 << "a"
                                   << ""
                                   << "";
        // A failed question has no columns either, so reading a field from it reports the missing
        // field as well.
        QTest::newRow("error") << "SELECT nothing FROM nowhere"
                               << "bookdir" << false << 0 << ""
                               << "can't answer"
                               << "no field 'bookdir'";
        // The expected rows and texts are not looked at here, as catalogue() returns early once it
        // has seen no answer.
        QTest::newRow("cancelled") << book.arg(19) << "bookdir" << true << 0 << ""
                                   << ""
                                   << "";
    }
    // The catalogue asked without waiting: the rows or why not, read as the query's fields are.
    void catalogue()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(bool, cancelled);
        QFETCH(int, rows);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QString, fieldError);
        QTemporaryDir dir;
        const QString file = dir.filePath("catalogue.db");
        QVERIFY(fixture::writeCatalogue(file, 19, "book19", 3, {"a", "b", "c"}));
        CatalogueConnection connection;
        connection.file = file;
        CatalogueQuery query(connection);
        query.setRowLimit(2);
        yb::CancelToken token;
        Answers answers;
        CatalogueAnswer answer;
        query.ask(sql, token, [&](const CatalogueAnswer &a) {
            answers();
            answer = a;
        });
        answers.starting = false;
        // Silence alone would prove little, since the answer might just be slow; the second
        // question, with its own token, marks the time by which the first would have arrived.
        if (cancelled) {
            token.cancel();
            // A question asked after it is answered, so the cancelled one's answer has come back too.
            bool later = false;
            query.ask(sql, {}, [&](const CatalogueAnswer &) { later = true; });
            QTRY_VERIFY_WITH_TIMEOUT(later, 20000);
            settle();
            QCOMPARE(answers.count, 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.count, 1, 20000);
        settle();
        QCOMPARE(answers.count, 1);
        QVERIFY(!answers.early);
        QVERIFY(!answer.timedOut);
        QVERIFY2(answer.error.contains(error, Qt::CaseInsensitive), qPrintable(answer.error));
        // The contains() check passes for any message when no error is expected, so comparing
        // emptiness is what catches an unexpected one.
        QCOMPARE(answer.error.isEmpty(), error.isEmpty());
        QCOMPARE(answer.rows.size(), rows);
        QString why;
        // Row 0 is read even when the answer has no rows, which must give empty text and not fail.
        QCOMPARE(catalogue::fieldAsString(answer, 0, column, &why), value);
        QVERIFY2(why.contains(fieldError) && why.isEmpty() == fieldError.isEmpty(), qPrintable(why));
        if (column == "pagecounts")
            QCOMPARE(catalogue::fieldAsInteger(answer, 0, column, &why), value.toInt());
        // The index equals the row count, one past the last valid row: 1 for a single row, 0 for
        // an empty answer.
        QCOMPARE(catalogue::fieldAsString(answer, rows, column, &why), QString()); // past the last row
    }

    // A catalogue held by another program past open()'s time: given up, with its message.
    void catalogueTimesOut()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("catalogue.db");
        QVERIFY(fixture::writeCatalogue(file, 19, "book19", 3, {"a"}));
        CatalogueConnection connection;
        connection.file = file;
        // The two timeouts add up to the 2 s named in the expected message, so changing either one
        // changes that text.
        connection.loginTimeoutSeconds = 1;
        connection.answerTimeoutSeconds = 1;
        {
            // The inner block ends the lives of the database handle and its query before
            // removeDatabase(), which Qt requires to drop a connection that is no longer in use.
            QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(file);
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            // With SQLite's rollback journal an exclusive transaction keeps other connections from
            // even reading, so the question below stays blocked until the commit.
            QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
            CatalogueQuery query(connection);
            Answers answers;
            CatalogueAnswer answer;
            query.ask(catalogue::pagesQuery(19), {}, [&](const CatalogueAnswer &a) {
                answers();
                answer = a;
            });
            answers.starting = false;
            QTRY_COMPARE_WITH_TIMEOUT(answers.count, 1, 20000);
            QVERIFY(answer.timedOut);
            QCOMPARE(answer.error, "The yearbook catalogue did not answer within 2 s");
            QVERIFY(answer.rows.isEmpty());
            // Releases the lock only after the timeout has been reported, so that the blocked
            // question can now finish and try to deliver a second answer.
            QVERIFY(lock.exec("COMMIT"));
            settle();
            QCOMPARE(answers.count, 1); // the late answer is no news
        }
        QSqlDatabase::removeDatabase("holder");
    }

    // A query that goes while its question is out calls nobody.
    void catalogueGone()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("catalogue.db");
        QVERIFY(fixture::writeCatalogue(file, 19, "book19", 3, {"a"}));
        CatalogueConnection connection;
        connection.file = file;
        int answers = 0;
        {
            CatalogueQuery query(connection);
            // The counter is declared outside the block because a stray callback would run after
            // the query is gone and must still find it alive.
            query.ask("SELECT bookdir FROM yb_yearbook", {}, [&](const CatalogueAnswer &) { ++answers; });
        }
        // The event loop has not run since the question was asked, so anything queued for the
        // destroyed query would be delivered here.
        settle();
        QCOMPARE(answers, 0);
    }
};

// Provides a QCoreApplication, whose event loop the waits and the network classes need, without
// requiring a display.
QTEST_GUILESS_MAIN(OnlineAsyncTest)
#include "online_async_test.moc"
