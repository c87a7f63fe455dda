/*
 * Checks the package reader, the writer and the folder helpers against real files in a temporary
 * folder. Packages are either built byte by byte with the fixture helpers or written by the
 * writer, then read back and compared as bytes, result codes and message texts. Many tests pass a
 * recording sink, so a missing, repeated or reworded message fails as surely as wrong data does.
 * The tests share one folder on disk, so they keep apart by using distinct file names, or by
 * removing a leftover file before checking whether it exists.
 */
#include "PackageFixture.h"
#include "core/Messages.h"
#include "core/PageFile.h"
#include "package/PackageReader.h"
#include "package/PackageWriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;

namespace {

// Collects reports as English text so that a test can compare the whole list, which also proves
// how many were sent and in what order.
struct Recorder
{
    QStringList messages;
    yb::MessageSink sink()
    {
        // The lambda holds a pointer to this Recorder, so the object must stay in place and
        // outlive the sink made from it. Here the sinks are passed straight to calls made while
        // the Recorder is still on the stack.
        return [this](const yb::Report &m) { messages << QString::fromStdString(yb::english(m)); };
    }
};

// Gives UTF-8, which suits names that began as QString. A file name that is not valid UTF-8 can't
// make this trip and has to be built as std::string bytes, as
// writer_pictureThatCantGoInKeepsTheOldPackage does.
std::string s(const QString &q)
{
    return q.toStdString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, on one object. A slot ending in
// _data fills the rows for the slot of the same name, which then runs once for each row; helpers
// must stay outside the slots section or they would be run as tests.
class PackageTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and deletes its contents when destroyed. Files left by one
    // test or row are therefore still there for the next.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Rows of one test reuse the same name, so each call has to replace the earlier file's content
    // completely.
    QString makePackage(const QString &name, const QByteArray &bytes)
    {
        const QString p = path(name);
        writeFile(p, bytes);
        return p;
    }

    // Writes pictures named as given into a fresh folder; returns the folder.
    QString makeFolder(const QString &name, const QList<QPair<QString, QByteArray>> &files)
    {
        const QString folder = path(name);
        // mkpath also succeeds when the folder exists and leaves its files in place, so the folder
        // is fresh only if the name is not used twice. Tests with rows put the row's name into the
        // folder name for this reason.
        QDir().mkpath(folder);
        for (const auto &f : files)
            writeFile(folder + "/" + f.first, f.second);
        return folder;
    }

private slots:
    // When this check fails, Qt Test skips the remaining tests, so none of them runs with an
    // invalid folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void writer_exampleComesOutByteForByte()
    {
        // The empty third picture checks that a page of zero bytes still gets its own table entry
        // and counts as a page.
        const QString folder = makeFolder(
            "example", {{"A01.jpg", pageData(100, 'a')}, {"P01.jpg", pageData(250, 'b')}, {"P02.jpg", QByteArray()}});
        const QString out = path("example.yb");
        Recorder rec;
        const auto names = yb::listPictures(s(folder), yb::PictureMask);
        const auto result = yb::writePackage(s(folder), names, s(out), rec.sink());
        QCOMPARE(result.status, yb::WriteStatus::Written);
        QVERIFY(rec.messages.isEmpty());

        const QByteArray bytes = readFile(out);
        // The header takes 6 bytes (2 for the signature, 4 for the count) and each table entry 5
        // (1 for the kind, 4 for the size). Three pages give 6 + 15 = 21 bytes, and the data adds
        // 100 + 250 + 0, hence 371.
        QCOMPARE(bytes.size(), 371);
        // Numbers are stored low byte first: 03 00 00 00 is the count 3, 01 64 00 00 00 is kind 1
        // with 100 bytes, and 03 fa 00 00 00 is kind 3 with 250 bytes. Page data follows the table
        // with no gap, in table order.
        QCOMPARE(bytes.left(21).toHex(' '),
                 QByteArray("79 62 03 00 00 00 01 64 00 00 00 03 fa 00 00 00 03 00 00 00 00"));
        QCOMPARE(bytes.mid(21, 100), pageData(100, 'a'));
        QCOMPARE(bytes.mid(121, 250), pageData(250, 'b'));
        QCOMPARE(result.pageCount, 3);
        QCOMPARE(result.bytes, 371);

        const auto info = yb::openYearbook(s(out), rec.sink());
        QVERIFY(info.opened);
        QCOMPARE(info.pageCount, 3);
        QCOMPARE(info.firstPageNumber, 0);
    }

    // The expected number is 1 minus the count of kind 1 entries, leaving out the last entry. For
    // kinds 1, 1, 3 that is 1 - 2 = -1; for four entries of kind 1, three count and the result is
    // -2. A lone kind 1 entry is itself the last, so the number stays 1.
    void firstPageNumber_countsKindOneBeforeTheLastEntry_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("first");
        QTest::newRow("empty package") << QByteArray() << 1;
        QTest::newRow("single kind 1") << QByteArray("\x01") << 1;
        QTest::newRow("single kind 3") << QByteArray("\x03") << 1;
        QTest::newRow("kind 1 only last") << QByteArray("\x03\x03\x01") << 1;
        QTest::newRow("two front pages") << QByteArray("\x01\x01\x03") << -1;
        QTest::newRow("kind 1 anywhere") << QByteArray("\x03\x01\x09\x01\x03") << -1;
        QTest::newRow("all kind 1") << QByteArray("\x01\x01\x01\x01") << -2;
    }
    void firstPageNumber_countsKindOneBeforeTheLastEntry()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(int, first);
        std::vector<Page> pages;
        for (char k : kinds)
            pages.push_back({std::uint8_t(k), pageData(3, k)});
        const QString p = makePackage("first.yb", packageBytes(pages));
        const auto info = yb::openYearbook(s(p), {});
        QCOMPARE(info.pageCount, kinds.size());
        QCOMPARE(info.firstPageNumber, first);
    }

    void fetch_copiesExactBytesAndKeepsBounds_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty page") << 0;
        QTest::newRow("one byte") << 1;
        // Sizes on a multiple of 1024 and one byte past it catch a copy loop that drops the final
        // partial block or runs one block too many.
        QTest::newRow("exactly one buffer") << 1024;
        QTest::newRow("one past a buffer") << 1025;
        QTest::newRow("exactly two buffers") << 2048;
        QTest::newRow("large") << 300000;
    }
    void fetch_copiesExactBytesAndKeepsBounds()
    {
        QFETCH(int, size);
        // The page under test sits between two others, so a wrong offset or length shows.
        const QByteArray page = pageData(size, 'q');
        const QByteArray bytes = packageBytes({{1, pageData(17, 'x')}, {3, page}, {3, pageData(5, 'z')}});
        const QString pkg = makePackage("fetch.yb", bytes);
        const QString pageFile = path("page.jpg");
        // page.jpg is shared by the rows, so without this a file from the previous row could
        // satisfy the existence check below, which matters most for the empty page.
        QFile::remove(pageFile);

        Recorder rec;
        auto outcome = yb::fetchPage(s(pkg), 1, s(pageFile), rec.sink());
        QCOMPARE(outcome.result, yb::FetchResult::Done);
        QCOMPARE(outcome.pageCount, 3);
        QVERIFY(QFileInfo::exists(pageFile));
        QCOMPARE(readFile(pageFile), page);
        // Fetching the 5-byte page over the same file shows that old content is cut off: after the
        // 300000-byte row, a file that was not truncated would keep a long tail.
        QCOMPARE(yb::fetchPage(s(pkg), 2, s(pageFile), rec.sink()).result, yb::FetchResult::Done);
        QCOMPARE(readFile(pageFile), pageData(5, 'z'));

        // Out of range: no message, the page file left as it was.
        for (int index : {-1, 3, INT32_MAX}) {
            // The indexes are one below the first page, one past the last of three, and the
            // largest 32-bit value. The unchanged file shows that the range is settled before the
            // page file is opened, since opening it would empty it.
            outcome = yb::fetchPage(s(pkg), index, s(pageFile), rec.sink());
            QCOMPARE(outcome.result, yb::FetchResult::OutOfRange);
            QCOMPARE(readFile(pageFile), pageData(5, 'z'));
        }
        QVERIFY(rec.messages.isEmpty());
    }

    void fetch_outOfRangeNeverCreatesThePageFile()
    {
        const QString pkg = makePackage("empty.yb", packageBytes({}));
        // An empty package is just the header: the two signature bytes and a count of zero, with
        // no table or data after them.
        QCOMPARE(readFile(pkg).toHex(), QByteArray("796200000000"));
        const QString pageFile = path("never.jpg");
        const auto outcome = yb::fetchPage(s(pkg), 0, s(pageFile), {});
        QCOMPARE(outcome.result, yb::FetchResult::OutOfRange);
        // countRead tells a package that really has 0 pages from one whose count could not be
        // read; in both cases no page comes out. The missing package in the next test gives false
        // here.
        QVERIFY(outcome.countRead);
        QCOMPARE(outcome.pageCount, 0);
        QVERIFY(!QFileInfo::exists(pageFile));
        QCOMPARE(yb::openYearbook(s(pkg), {}).firstPageNumber, 1);
    }

    void reader_reportsItsMessagesWithTheFileAndTheReason()
    {
        Recorder rec;
        const QString missing = path("no-such.yb");
        QCOMPARE(yb::openYearbook(s(missing), rec.sink()).status, yb::OpenStatus::CantOpen);
        const auto outcome = yb::fetchPage(s(missing), 0, s(path("p.jpg")), rec.sink());
        QCOMPARE(outcome.result, yb::FetchResult::Failed);
        QVERIFY(!outcome.countRead);
        const QString noSuch = "Can't open yearbook package file " + missing + ": No such file or directory";
        // Opening and fetching each report the missing package once, in the same words, so the
        // list holds two equal entries.
        QCOMPARE(rec.messages, QStringList({noSuch, noSuch}));

        // Only regular files are packages; a FIFO must not block the open.
        const QString fifo = path("pipe.yb");
        // Opening a FIFO for reading normally waits until some process opens it for writing, and
        // nothing here does. The reader has to recognise the file type without getting stuck in
        // that wait.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        const struct
        {
            QString path, reason;
        } notFiles[] = {{m_dir.path(), "it is a folder"},
                        {fifo, "it is a pipe (FIFO), not a file"},
                        {"/dev/null", "it is a device, not a file"}};
        for (const auto &c : notFiles) {
            rec.messages.clear();
            QElapsedTimer timer;
            timer.start();
            QVERIFY(!yb::openYearbook(s(c.path), rec.sink()).opened);
            QVERIFY(timer.elapsed() < 1000);
            QCOMPARE(rec.messages, QStringList({"Can't open yearbook package file " + c.path + ": " + c.reason}));
        }

        rec.messages.clear();
        const QString pkg = makePackage("one.yb", packageBytes({{3, pageData(10, 'a')}}));
        // The package is good and the destination is not, so the wording changes from "yearbook
        // package file" to "yearbook file" and names the page file.
        const QString badPageFile = path("no-such-folder/linkend.jpg");
        QCOMPARE(yb::fetchPage(s(pkg), 0, s(badPageFile), rec.sink()).result, yb::FetchResult::Failed);
        QCOMPARE(rec.messages,
                 QStringList({"Can't open yearbook file " + badPageFile + ": No such file or directory"}));

        // A full disk is a failure with its reason, not a short page.
        rec.messages.clear();
        // This overload takes a function that opens the output, plus the name to use in messages.
        // /dev/full is a Linux device that opens normally but fails writes with "No space left on
        // device", so the error arises during the copy and not at the open.
        const auto full = yb::fetchPage(
            s(pkg), 0, [](std::string *why) { return yb::RawFile::createOrTruncate("/dev/full", why); }, "/dev/full",
            rec.sink());
        QCOMPARE(full.result, yb::FetchResult::Failed);
        QCOMPARE(rec.messages, QStringList({"Can't write /dev/full: No space left on device"}));
    }

    // Damaged and foreign files: each must answer at once, never loop past the file, and never
    // yield a page file larger than the file. A file that is no package, or whose table does not
    // fit, is refused; one whose pages run past its end opens and names its first damaged page.
    void damagedPackage_refusedOrOpenedWithItsDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("firstDamaged");
        QTest::addColumn<QString>("message");
        // The intact package is 21 + 40 + 60 + 80 = 201 bytes, with the pages starting at offsets
        // 21, 61 and 121. It has one kind 1 entry before the last, so its first page number is 0
        // and the page numbers in the messages equal the indexes.
        const QByteArray good = packageBytes({{1, pageData(40, 'a')}, {3, pageData(60, 'b')}, {3, pageData(80, 'c')}});
        const int notPackage = int(yb::OpenStatus::NotPackage), damaged = int(yb::OpenStatus::Damaged),
                  opened = int(yb::OpenStatus::Opened);
        const QString isNot = "PKG is not a yearbook package";
        QTest::newRow("empty file") << QByteArray() << notPackage << -1 << isNot;
        QTest::newRow("signature only") << QByteArray("yb") << notPackage << -1 << isNot;
        // The length is given because the text holds a zero byte, where the plain constructor
        // would stop. The file has only two of the four count bytes, so it counts as no package
        // and not as a damaged one.
        QTest::newRow("count cut short") << QByteArray("yb\x05\x00", 4) << notPackage << -1 << isNot;
        QTest::newRow("text file") << QByteArray("# services\nftp 21/tcp\nssh 22/tcp\n") << notPackage << -1 << isNot;
        QTest::newRow("wrong signature") << ("YB" + good.mid(2)) << notPackage << -1 << isNot;
        const QString claims = "PKG is damaged: its header claims %1 pages, more than the file can hold";
        QTest::newRow("huge count, no table")
            << QByteArray("yb\xff\xff\xff\x7f", 6) << damaged << -1 << claims.arg(2147483647);
        // The count is reported as 2147483648, so it must be treated as unsigned; read as a signed
        // 32-bit number it would be negative and could slip under a "too many" check. One table
        // entry follows, so the file is not merely a header.
        QTest::newRow("count above 2^31")
            << QByteArray("yb\x00\x00\x00\x80\x01\x05\x00\x00\x00", 11) << damaged << -1 << claims.arg(2147483648LL);
        // 1000 entries would need 6 + 5000 bytes before any page data, while the file has 201.
        QTest::newRow("count larger than table")
            << (QByteArray("yb") + u32(1000) + good.mid(6)) << damaged << -1 << claims.arg(1000);
        // Thirteen bytes hold the header, the first entry and two bytes of the second, but a table
        // for three pages ends at byte 21.
        QTest::newRow("table cut mid-entry") << good.left(13) << damaged << -1 << claims.arg(3);
        const QString endsBefore =
            "PKG is damaged: the file ends before page %1 does; the pages from there on are cut short or empty";
        // Cutting 50 bytes leaves 151. Page 2 starts at 121 and needs 80, so 30 of its bytes
        // remain; pages 0 and 1 end at 121 and are untouched.
        QTest::newRow("data cut short") << good.left(good.size() - 50) << opened << 2 << endsBefore.arg(2);
        QByteArray pastEnd = good;
        // Offset 12 is the size field of entry 1: 6 for the header, 5 for entry 0 and 1 for the
        // kind byte. 0x7fffffff is the largest size that is not negative as a signed 32-bit
        // number, so the package still opens and the damage is named at page 1.
        pastEnd.replace(12, 4, u32(0x7fffffff));
        QTest::newRow("size runs past the end") << pastEnd << opened << 1 << endsBefore.arg(1);
        // (A size of 2^31 or more, whose pages would overlap, is refused: see overlappingTable_refusedWithTheReason.)
    }
    void damagedPackage_refusedOrOpenedWithItsDamage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, firstDamaged);
        QFETCH(QString, message);
        const QString pkg = makePackage("damaged.yb", bytes);
        const QString pageFile = path("damaged.jpg");
        QElapsedTimer timer;
        timer.start();
        Recorder rec;
        const auto info = yb::openYearbook(s(pkg), rec.sink());
        QCOMPARE(int(info.status), status);
        QCOMPARE(info.firstDamagedPage, firstDamaged);
        // The rows write PKG where the path belongs, because the package file is created only in
        // this function.
        QCOMPARE(rec.messages, QStringList({QString(message).replace("PKG", pkg)})); // said once
        // The indexes cover the three pages, the first one past them and some far beyond. The page
        // file is removed before each fetch so that the size check below can't be met or broken by
        // the previous one.
        for (std::int32_t index : {0, 1, 2, 3, 999, INT32_MAX - 1}) {
            QFile::remove(pageFile);
            const auto outcome = yb::fetchPage(s(pkg), index, s(pageFile), {});
            // A refused package fails for all these indexes, even those past its end. For one that
            // opens, an index past the last page must give OutOfRange and not Failed.
            QCOMPARE(outcome.result == yb::FetchResult::Failed, !info.opened);
            // Pages before the damage come out whole, the damaged one does not (past it, offsets mean little).
            if (outcome.result == yb::FetchResult::Done && (firstDamaged < 0 || index <= firstDamaged))
                QCOMPARE(outcome.complete, firstDamaged < 0 || index < firstDamaged);
            // A table may claim about 2 GB for one page, so the output has to be bounded by what
            // the file holds and not by the claim. When no page file was written, size() is 0 and
            // the check holds.
            QVERIFY(QFileInfo(pageFile).size() <= bytes.size());
        }
        QVERIFY2(timer.elapsed() < 2000, "damaged package took too long");
    }

    void pageCount_beyondTheLimitIsRefusedAtOnce()
    {
        // A sparse file whose header claims 2^31 - 1 pages, with a table of zeros that fits.
        const QString pkg = path("sparse.yb");
        QFile f(pkg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("yb") + u32(0x7fffffff));
        // Growing the file leaves a hole that reads as zeros and takes almost no disk space on
        // file systems with sparse files. The length is about 10.7 GB; 5LL keeps the product from
        // overflowing a 32-bit int.
        QVERIFY(f.resize(6 + 5LL * 0x7fffffff));
        f.close();
        QElapsedTimer timer;
        timer.start();
        Recorder rec;
        // The table fits the file, so the check for a damaged header does not apply and only the
        // page limit passed here can refuse it. That has to happen before the table is read, or
        // the time check below would be at risk.
        const auto info = yb::openYearbook(s(pkg), rec.sink(), 100000);
        QCOMPARE(info.status, yb::OpenStatus::TooManyPages);
        QCOMPARE(info.pageCount, 0);
        QCOMPARE(rec.messages,
                 QStringList({pkg + " has 2147483647 pages, more than the viewer can show (at most 100000)"}));
        QVERIFY(timer.elapsed() < 1000);
        QFile::remove(pkg);
    }

    // A size that reads negative would start the next pages inside the earlier ones: the package
    // is refused with that reason, by the open and by every fetch that meets the entry; the pages
    // before it still come out whole.
    void overlappingTable_refusedWithTheReason_data()
    {
        QTest::addColumn<int>("badIndex");
        QTest::addColumn<quint32>("badSize");
        QTest::newRow("first page, 2^32 - 16") << 0 << 0xfffffff0u;
        // 2^31 is the smallest size with the sign bit set. One less, 0x7fffffff, is accepted by
        // the reader as a page running past the end of the file.
        QTest::newRow("middle page, 2^31") << 1 << 0x80000000u;
        QTest::newRow("last page, 2^32 - 1") << 2 << 0xffffffffu;
    }
    void overlappingTable_refusedWithTheReason()
    {
        QFETCH(int, badIndex);
        QFETCH(quint32, badSize);
        const std::vector<Page> pages = {{1, pageData(40, 'a')}, {3, pageData(60, 'b')}, {3, pageData(80, 'c')}};
        QByteArray bytes = packageBytes(pages);
        // Size fields start at byte 7, after the 6-byte header and the kind byte, and repeat every
        // 5 bytes: 7, 12 and 17 for the three pages.
        bytes.replace(7 + 5 * badIndex, 4, u32(badSize));
        const QString pkg = makePackage("overlap.yb", bytes);
        // The first page number is 0 (one front-matter page), so the page number is its index.
        const QString reason = pkg + QString(" is damaged: its table gives page %1 a size of %2 bytes, more than a "
                                             "package can hold, so its pages would overlap")
                                         .arg(badIndex)
                                         .arg(badSize);
        Recorder rec;
        const auto info = yb::openYearbook(s(pkg), rec.sink());
        QCOMPARE(info.status, yb::OpenStatus::Damaged);
        QVERIFY(!info.opened);
        QCOMPARE(info.overlappingPage, badIndex);
        QCOMPARE(rec.messages, QStringList({reason}));

        const QString pageFile = path("overlap.jpg");
        for (int index = 0; index < 3; ++index) {
            QFile::remove(pageFile);
            Recorder fetchRec;
            const auto outcome = yb::fetchPage(s(pkg), index, s(pageFile), fetchRec.sink());
            const auto held = yb::readPageBytes(s(pkg), index, 1 << 20);
            // A page's offset is the sum of the sizes before it, so entries ahead of the bad one
            // still lead to the right bytes. The fetch therefore succeeds for them although
            // openYearbook refuses the package as a whole; from the bad entry on, no offset can be
            // relied on.
            if (index < badIndex) {
                QCOMPARE(outcome.result, yb::FetchResult::Done);
                QCOMPARE(readFile(pageFile), pages[size_t(index)].data);
                QCOMPARE(QByteArray::fromStdString(held.bytes), pages[size_t(index)].data);
            } else {
                QCOMPARE(outcome.result, yb::FetchResult::Failed);
                QCOMPARE(fetchRec.messages, QStringList({reason}));
                QVERIFY(!QFileInfo::exists(pageFile));
                QCOMPARE(held.result, yb::FetchResult::Failed);
            }
        }
        int visited = 0;
        // The walk returns false and stops before handing over the bad entry, so the callback has
        // seen exactly badIndex entries. A caller that acts in the callback has already handled
        // those by the time it learns of the failure.
        QVERIFY(!yb::forEachPage(s(pkg), [&](const yb::PageEntry &) { ++visited; }));
        QCOMPARE(visited, badIndex);
    }

    // The page limit is held against the size the table gives, before the page file exists: a
    // 300 MB page (a sparse package) under a 1 MiB limit writes nothing.
    void pageOverTheLimit_refusedBeforeACopy()
    {
        const QString pkg = path("huge.yb");
        const qint64 pageSize = 300'000'000;
        QFile f(pkg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Page 0 is 10 bytes and sits right after the 16-byte header and table; page 1 is the hole
        // added by the resize below. The file is thus long enough for both pages, and only the
        // limit can stop page 1.
        f.write(QByteArray("yb") + u32(2) + char(3) + u32(10) + char(3) + u32(quint32(pageSize)) + pageData(10, 's'));
        QVERIFY(f.resize(f.size() + pageSize));
        f.close();
        const QString pageFile = path("huge.jpg");
        QFile::remove(pageFile);
        Recorder rec;
        const auto outcome = yb::fetchPage(s(pkg), 1, s(pageFile), rec.sink(), 1 << 20);
        // The result is the general Failed; tooLarge and pageSize carry the cause. A caller that
        // passes a limit has to look at tooLarge, as no message is sent in this case.
        QCOMPARE(outcome.result, yb::FetchResult::Failed);
        QVERIFY(outcome.tooLarge);
        QCOMPARE(outcome.pageSize, pageSize);
        QVERIFY(!QFileInfo::exists(pageFile));
        QVERIFY(rec.messages.isEmpty()); // the caller says it, in its words
        QVERIFY(yb::readPageBytes(s(pkg), 1, 1 << 20).tooLarge);
        // A page within the limit comes out as ever.
        QCOMPARE(yb::fetchPage(s(pkg), 0, s(pageFile), rec.sink(), 1 << 20).result, yb::FetchResult::Done);
        QCOMPARE(readFile(pageFile), pageData(10, 's'));
        QFile::remove(pkg);
    }

    // Names reach messages with their control characters and line breaks escaped; letters of
    // other languages stay.
    void shownName_escapesControlsAndLineBreaks_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("/books/Jahrbuch Köln.yb") << QByteArray("/books/Jahrbuch Köln.yb");
        QTest::newRow("line break and return") << QByteArray("a\nb\rc.yb") << QByteArray("a\\nb\\rc.yb");
        QTest::newRow("tab, escape, bell, DEL")
            << QByteArray("t\tx\x1b[31mred\x07\x7f") << QByteArray("t\\tx\\x1B[31mred\\x07\\x7F");
        // The literal is split because a hex escape takes in all the hex digits that follow:
        // "\x85b" would be read as one number. The bytes c2 85 are U+0085 in UTF-8, a control
        // character outside ASCII, and are shown by code point, not byte by byte.
        QTest::newRow("C1 next line") << QByteArray("a\xc2\x85"
                                                    "b")
                                      << QByteArray("a\\u{85}b");
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                      "b")
                                        << QByteArray("a\\u{2028}b");
        // U+202E makes the text after it display from right to left, so a name could look like a
        // different one on screen. Escaping it keeps the shown order equal to the stored order.
        QTest::newRow("right-to-left override") << QByteArray("gpj.\xe2\x80\xae"
                                                              "exe.yb")
                                                << QByteArray("gpj.\\u{202E}exe.yb");
        QTest::newRow("direction isolate") << QByteArray("\xe2\x81\xa6x") << QByteArray("\\u{2066}x");
        // The en dash, e2 80 93, shares its first two bytes with the line separator and the
        // override above. It must pass unchanged, so the decision has to rest on the whole
        // character and not on a byte prefix.
        QTest::newRow("en dash stays") << QByteArray("a\xe2\x80\x93"
                                                     "b")
                                       << QByteArray("a\xe2\x80\x93"
                                                     "b");
    }
    void shownName_escapesControlsAndLineBreaks()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(yb::msg::shownName(name.toStdString())), shown);
    }

    // A package named with a line break is named on one line by every message about it.
    void reader_namesWithLineBreaksStayOnOneLine()
    {
        const QString pkg = makePackage("two\nlines\x1b.yb", "not a package");
        Recorder rec;
        QVERIFY(!yb::openYearbook(s(pkg), rec.sink()).opened);
        // path() is given the rest of the message along with the name, which simply puts the
        // folder in front of the whole text.
        QCOMPARE(rec.messages, QStringList({path("two\\nlines\\x1B.yb is not a yearbook package")}));
    }

    void damagedPackage_completePagesStayCorrect()
    {
        // Data cut inside page 2: pages 0 and 1 are whole and must come out right, page 2 partly.
        const QByteArray good = packageBytes({{1, pageData(40, 'a')}, {3, pageData(60, 'b')}, {3, pageData(80, 'c')}});
        const QString pkg = makePackage("cut.yb", good.left(good.size() - 30));
        const QString pageFile = path("cut.jpg");
        QVERIFY(yb::fetchPage(s(pkg), 1, s(pageFile), {}).complete);
        QCOMPARE(readFile(pageFile), pageData(60, 'b'));
        QVERIFY(!yb::fetchPage(s(pkg), 2, s(pageFile), {}).complete);
        // The cut file has 171 bytes and page 2 starts at 121, so its first 50 bytes are written.
        // The fetch keeps that partial page and marks it only through complete being false.
        QCOMPARE(readFile(pageFile), pageData(80, 'c').left(50));
    }

    void writer_kindsFilterAndOrder()
    {
        // The names mix upper and lower case, several extensions and stems ending in s, and the
        // contents are short tags, so the package itself shows which picture landed where.
        const QString folder = makeFolder("kinds", {{"p01.jpg", "p01"},
                                                    {"a01.JPG", "a01"},
                                                    {"z01.jpeg", "z01"},
                                                    {"Q01.gif", "q01"},
                                                    {"001.jpg", "001"},
                                                    {"P10.jpg", "p10"},
                                                    {"P2.jpg", "p2"},
                                                    {"notes.txt", "txt"},
                                                    {"noext", "noext"},
                                                    {"pages.jpg", "ex1"},
                                                    {"photoS.JPG", "ex2"},
                                                    {"class.s.jpg", "ex3"},
                                                    {"sample.jpg", "smp"},
                                                    {"S01.bmp", "s01"}});
        QDir(folder).mkdir("sub.jpg"); // folders are never listed

        const auto names = yb::listPictures(s(folder), yb::PictureMask);
        QStringList listed;
        for (const auto &n : names)
            listed << QString::fromStdString(n);
        // The order ignores case and compares character by character, not by numeric value, so P10
        // comes before P2. Names that will be left out of the package, such as pages.jpg, are
        // still listed.
        QCOMPARE(listed, QStringList({"001.jpg", "a01.JPG", "class.s.jpg", "p01.jpg", "P10.jpg", "P2.jpg", "pages.jpg",
                                      "photoS.JPG", "Q01.gif", "S01.bmp", "sample.jpg", "z01.jpeg"}));
        // Of the 12 listed names, three have a stem ending in s or S (class.s, pages, photoS) and
        // are not counted. Starting with s does not matter: S01 and sample stay in.
        QCOMPARE(yb::countPictures(names), 9);

        const QString out = path("kinds.yb");
        // The full list is passed, including the three names that don't count, so writePackage
        // applies the same rule itself. Its page count then has to match countPictures.
        const auto result = yb::writePackage(s(folder), names, s(out), {});
        QCOMPARE(result.status, yb::WriteStatus::Written);
        QCOMPARE(result.pageCount, 9);
        QStringList kinds, contents;
        const QByteArray bytes = readFile(out);
        yb::forEachPage(s(out), [&](const yb::PageEntry &e) {
            kinds << QString::number(e.kind);
            contents << QString::fromLatin1(bytes.mid(int(e.offset), e.size));
        });
        QCOMPARE(contents, QStringList({"001", "a01", "p01", "p10", "p2", "q01", "s01", "smp", "z01"}));
        // 001 first: 1; Q after P: 3; S and s(ample) keep P's 3; z: 9.
        QCOMPARE(kinds, QStringList({"1", "1", "3", "3", "3", "3", "3", "3", "9"}));

        const auto all = yb::listPictures(s(folder), yb::AllFilesMask);
        QCOMPARE(all.size(), names.size() + 2); // notes.txt and noext too
    }

    void writer_allNamesExcludedGivesEmptyPackage()
    {
        const QString folder = makeFolder("excluded", {{"pages.jpg", "x"}, {"Photos.jpg", "y"}});
        const QString out = path("excluded.yb");
        const auto names = yb::listPictures(s(folder), yb::PictureMask);
        // Both stems end in s, so nothing is left to put in. That is not an error: the result is
        // Written and the file is a bare header.
        QCOMPARE(yb::writePackage(s(folder), names, s(out), {}).status, yb::WriteStatus::Written);
        QCOMPARE(readFile(out).toHex(), QByteArray("796200000000"));
    }

    // Every included picture must go in: one that can't ends the run with its name (as the file
    // system has it, bytes and all) and the reason, and the old package stays as it was.
    void writer_pictureThatCantGoInKeepsTheOldPackage_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished") << QByteArray("P01.jpg") << "No such file or directory";
        QTest::newRow("a pipe") << QByteArray("P01.jpg") << "it is a pipe (FIFO), not a file";
        QTest::newRow("not UTF-8, a pipe") << QByteArray("P01-\xe9t\xe9.jpg") << "it is a pipe (FIFO), not a file";
    }
    void writer_pictureThatCantGoInKeepsTheOldPackage()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        const QString folder =
            makeFolder("bad-" + QString(QTest::currentDataTag()), {{"A01.jpg", "aaaa"}, {"P02.jpg", "pp"}});
        // The path is joined as raw bytes because a lone e9 byte is not valid UTF-8 and would not
        // survive a conversion to QString.
        const std::string badPath = s(folder) + "/" + bad.toStdString();
        if (reason.contains("pipe"))
            QCOMPARE(::mkfifo(badPath.c_str(), 0600), 0);
        const QString out = path("kept.yb");
        const QByteArray old = packageBytes({{3, "old"}, {3, "book"}});
        writeFile(out, old);
        std::vector<std::string> said;
        // The list is written by hand, so it can name a picture that does not exist, as in the
        // "vanished" row. The bad name stands between two good ones, so the run has to stop
        // partway and can't just skip it.
        const std::vector<std::string> names = {"A01.jpg", bad.toStdString(), "P02.jpg"};
        // Recorder would turn the message into a QString and lose the invalid bytes, so this sink
        // keeps plain std::string.
        const auto result =
            yb::writePackage(s(folder), names, s(out), [&](const yb::Report &m) { said.push_back(yb::english(m)); });
        QCOMPARE(result.status, yb::WriteStatus::Failed);
        QCOMPARE(readFile(out), old);
        QCOMPARE(said.size(), size_t(1));
        QCOMPARE(said[0], "Can't open yearbook file " + bad.toStdString() + ": " + reason.toStdString());
        // The folder also holds files from other tests, so only names beginning with kept.yb are
        // listed; a partial file left under such a name would show up here.
        QCOMPARE(QDir(path(".")).entryList({"kept.yb*"}, QDir::Files), QStringList({"kept.yb"}));
        ::unlink(badPath.c_str()); // a name QDir can't spell would outlive the test folder
    }

    void writer_namesLeftOutByTheRuleAreListed()
    {
        const std::vector<std::string> names = {"A01.jpg", "Class.jpg", "P01.jpg", "Photos.JPG", "P02.jpg"};
        // The left-out names come back in their given order and spelling, and the rule ignores
        // case: Class and Photos.JPG both match. The other three names are the ones that count.
        QCOMPARE(yb::excludedNames(names), (std::vector<std::string>{"Class.jpg", "Photos.JPG"}));
        QCOMPARE(yb::countPictures(names), 3);
    }

    // The old package survives every way a run can end early, and no partial file is left beside it.
    void writer_replacesOnlyWhenComplete_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("picture removed between passes") << "remove";
        QTest::newRow("picture grew between passes") << "grow";
    }
    void writer_replacesOnlyWhenComplete()
    {
        QFETCH(QString, how);
        const QString folder =
            makeFolder("atomic-" + how, {{"P01.jpg", pageData(5000, 'a')}, {"P02.jpg", pageData(7000, 'b')}});
        // The output gets a folder of its own, so listing its files shows what this run left there
        // without anything from other tests.
        QDir outDir(path("out-" + how));
        outDir.mkpath(".");
        const QString out = outDir.filePath("Yearbook.yb");
        const QByteArray old = packageBytes({{3, "old page"}});
        writeFile(out, old);

        Recorder rec;
        const auto names = yb::listPictures(s(folder), yb::PictureMask);
        const auto result = yb::writePackage(s(folder), names, s(out), rec.sink(),
                                             [&](std::int32_t done, std::int32_t, const std::string &) {
                                                 // The callback acts when one picture is done and the
                                                 // second is still to be copied. Returning true lets
                                                 // the run go on; false cancels it.
                                                 if (done != 1)
                                                     return true;
                                                 if (how == "remove")
                                                     QFile::remove(folder + "/P02.jpg");
                                                 // The file grows by a single byte, from 7000 to
                                                 // 7001. The table stands before the data and holds
                                                 // the size measured earlier, so copying the new
                                                 // content would not match its entry; the run must
                                                 // fail instead.
                                                 if (how == "grow")
                                                     writeFile(folder + "/P02.jpg", pageData(7001, 'b'));
                                                 return how != "cancel";
                                             });
        QCOMPARE(result.status, how == "cancel" ? yb::WriteStatus::Cancelled : yb::WriteStatus::Failed);
        QCOMPARE(readFile(out), old);
        QCOMPARE(outDir.entryList(QDir::Files), QStringList({"Yearbook.yb"}));
        // Cancelling is the user's own choice and sends no message, while both failures have to
        // say something.
        QCOMPARE(rec.messages.isEmpty(), how == "cancel");
    }

    void writer_cantCreateReportsAndTouchesNothing()
    {
        Recorder rec;
        const QString out = path("no-such-folder/Yearbook.yb");
        const auto result = yb::writePackage(s(path(".")), {"x.jpg"}, s(out), rec.sink());
        // x.jpg does not exist in the folder either, yet the result is CantCreate and the one
        // message is about the output. The output is thus tried before a missing picture is
        // reported.
        QCOMPARE(result.status, yb::WriteStatus::CantCreate);
        QCOMPARE(rec.messages,
                 QStringList({"Can't create a yearbook package file " + out + ": No such file or directory"}));
    }

    void maskMatching_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("jpg") << "a.jpg" << true;
        QTest::newRow("upper JPEG") << "B.JPEG" << true;
        QTest::newRow("mixed Gif") << "c.Gif" << true;
        // Only the last extension decides: class.photo.emf is a picture, a.jpg.txt is not, and the
        // bare name jpg has no extension at all.
        QTest::newRow("two dots") << "class.photo.emf" << true;
        QTest::newRow("jpg inside") << "a.jpg.txt" << false;
        QTest::newRow("png") << "a.png" << false;
        QTest::newRow("no extension") << "jpg" << false;
    }
    void maskMatching()
    {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        QCOMPARE(yb::matchesMask(s(name), yb::PictureMask), picture);
        // The all-files mask must also accept names without a dot, such as jpg.
        QVERIFY(yb::matchesMask(s(name), yb::AllFilesMask));
    }

    void pageFile_livesInAPrivateFolder()
    {
        QTemporaryDir home;
        // An empty runtime folder makes pageFilePath() fall back to the cache folder, which the
        // test can point at its own place. These settings apply to the whole process and are not
        // restored, so tests that run later must not depend on them.
        qputenv("XDG_RUNTIME_DIR", "");
        // A first start: the cache folder named is not there yet, and is made.
        qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
        const QString page = QString::fromStdString(yb::pageFilePath());
        QVERIFY(QFileInfo(page).absolutePath().startsWith(home.filePath("cache/")));
        QCOMPARE(QFileInfo(page).fileName(), QString("linkend.jpg"));
        const QString folder = QFileInfo(page).absolutePath();
        struct stat st
        {
        };
        // lstat describes the folder entry itself and would not follow a link. The mode must be
        // exactly 0700, so that only the owner can list or enter the folder.
        QCOMPARE(::lstat(folder.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // A folder that is a link planted by someone is refused, not followed.
        QTemporaryDir other;
        qputenv("XDG_CACHE_HOME", other.path().toLocal8Bit());
        // The link takes the place of the viewer's own folder inside the cache folder. Its target
        // is a real folder of the same user, and it is refused all the same; the empty path is how
        // the caller learns of it. This also shows that the path is worked out anew at each call.
        QVERIFY(QFile::link(home.filePath("cache"), other.filePath("yearbook-viewer")));
        QVERIFY(yb::pageFilePath().empty());
    }

    // Each viewer has a folder of its own; folders of viewers that no longer run are cleared.
    void sessionFolders_ownPerProcessAndStaleOnesRemoved()
    {
        QTemporaryDir priv;
        const std::string folder = s(priv.path());
        const std::string mine = yb::sessionFolder(folder);
        // The name starts with run- and the process id, which lets a later start tell whose folder
        // it is and whether that process still runs.
        QVERIFY(QFileInfo(QString::fromStdString(mine)).fileName().startsWith(QString("run-%1").arg(::getpid())));
        const std::string second = yb::sessionFolder(folder); // another window of this process
        QVERIFY(second != mine && !second.empty());
        QVERIFY(writeFile(QString::fromStdString(mine) + "/linkend.jpg", "x"));
        // Dead viewers' folders (no process 999999999 runs) and a live one's (our parent's).
        QVERIFY(QDir(priv.path()).mkdir("run-999999999"));
        // The second dead folder has a number after the process id, so the id must be read from
        // the middle of the name and not taken as everything after run-.
        QVERIFY(QDir(priv.path()).mkdir("run-999999999-2"));
        QVERIFY(writeFile(priv.filePath("run-999999999/Yearbook1.jpg"), "x"));
        QVERIFY(QDir(priv.path()).mkdir(QString("run-%1").arg(::getppid())));
        // mkdir leaves the mode to the umask. Setting owner-only rights on the dead folders and on
        // the live one makes them alike, so the running process is what decides which are kept.
        for (const char *dead : {"run-999999999", "run-999999999-2"})
            QFile::setPermissions(priv.filePath(dead), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(priv.filePath(QString("run-%1").arg(::getppid())),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One dead folder holds a file, so removal has to clear contents too. Both folders of this
        // process and the parent's must survive.
        yb::removeStaleSessions(folder);
        QVERIFY(!QFileInfo::exists(priv.filePath("run-999999999")));
        QVERIFY(!QFileInfo::exists(priv.filePath("run-999999999-2")));
        QVERIFY(QFileInfo::exists(QString::fromStdString(second)));
        QVERIFY(QFileInfo::exists(priv.filePath(QString("run-%1").arg(::getppid()))));
        QVERIFY(QFileInfo::exists(QString::fromStdString(mine) + "/linkend.jpg"));
        yb::removeSessionFolder(mine);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(mine)));
    }

    // Downloads land in TEMP only when no other user can plant files there.
    void downloadFolder_sharedTempIsNotUsed()
    {
        QTemporaryDir temp, priv;
        const std::string p = s(priv.path());
        QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(yb::privateDownloadFolder(s(temp.path()), p), s(temp.path()));
        ::chmod(temp.path().toLocal8Bit().constData(), 01777);
        // Mode 01777 is that of a usual shared /tmp. The sticky bit stops users from deleting each
        // other's files but not from creating new ones, so the private folder is returned instead.
        // An empty or missing TEMP falls back the same way.
        QCOMPARE(yb::privateDownloadFolder(s(temp.path()), p), p);
        QCOMPARE(yb::privateDownloadFolder("", p), p);
        QCOMPARE(yb::privateDownloadFolder("/nonexistent", p), p);
        const QString link = priv.filePath("link");
        QVERIFY(QFile::link(temp.path(), link));
        QCOMPARE(yb::privateDownloadFolder(s(link), p), p);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. Because the Q_OBJECT class is
// defined in a .cpp file, its generated moc code has to be included below, after the class.
QTEST_GUILESS_MAIN(PackageTest)
#include "package_test.moc"
