/*
 * Checks the synchronous catalogue cursor against SQLite files, and the rules for names and
 * addresses taken from a catalogue. The setup slot fills one SQLite file in a temporary folder
 * that lives as long as the test object, and later slots open their own cursor on it, directly or
 * through ODBC. Page lookups keep their result open between calls, so the expected open counts
 * depend on the order of calls within a slot. Failures are provoked with a missing file and with a
 * local socket that never replies, and both must surface as CatalogueError.
 */
#include "CatalogueFixture.h"
#include "online/Catalogue.h"
#include "online/CatalogueSql.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class CatalogueTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the slots, so a slot that needs a missing or different catalogue must use another
    // file name than cat.sqlite.
    QTemporaryDir m_dir;

    CatalogueConnection sqlite(const QString &file) const
    {
        CatalogueConnection c;
        c.file = file;
        return c;
    }

private slots:
    // Qt Test runs this before the other slots; if a check fails here, they are not run.
    void initTestCase()
    {
        QVERIFY(writeCatalogue(m_dir.filePath("cat.sqlite"), 19, "abc", 3, {"b", "a", "c"}));
        // Written into the same file as book 19. Its page "z" sorts after "c", so a page query
        // that forgot to filter by book would show up when a lookup is clamped to the last page.
        QVERIFY(writeCatalogue(m_dir.filePath("cat.sqlite"), 20, "other", 1, {"z"}));
    }

    // What the catalogue may put into an address: names only, and the address as a server reads it
    // (decoded once, slashes merged, "\\" as "/", dot segments resolved) below the server's folder.
    void namesAndAddresses_data()
    {
        // The name and relative columns are tested independently: a row's address need not be
        // built from its name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("below");
        QTest::newRow("plain") << "class of 2026" << true << "class%20of%202026/p1S.jpg" << true;
        QTest::newRow("dots inside") << "a..b" << true << "a..b/YearbookA.yb" << true;
        QTest::newRow(".") << "." << false << "./YearbookA.yb" << true;
        QTest::newRow("..") << ".." << false << "../YearbookA.yb" << false;
        QTest::newRow("encoded ..") << "%2e%2e" << false << "%2e%2e/YearbookA.yb" << false;
        QTest::newRow("encoded slash") << "..%2Fprivate" << false << "..%2F..%2Fprivate/YearbookA.yb" << false;
        QTest::newRow("backslashes") << "a\\..\\.." << false << "a%5C..%5C..%5Cprivate/p" << false;
        // Resolved step by step, a/../../b enters a, returns to the folder and then climbs above
        // it, so it is refused although it starts with a harmless part.
        QTest::newRow("slash") << "a/b" << false << "a/../../b" << false;
        QTest::newRow("empty") << "" << false << "" << false;
        // A question mark is allowed in a name, but left raw in the relative address it would
        // begin the query part, so that address is refused.
        QTest::newRow("query") << "a?b" << true << "a?b" << false;
        QTest::newRow("tab") << "a\tb" << false << "a/./b" << true;
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) << false << "a//b" << true;
    }
    void namesAndAddresses()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QFETCH(QString, relative);
        QFETCH(bool, below);
        QCOMPARE(catalogue::isUsableName(name), usable);
        QCOMPARE(catalogue::addressBelow("http://host:8080/yearbooks/", relative).isValid(), below);
    }

    void pageRows_sortedAndClamped_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("ODBC (SQLite3 driver)") << "odbc";
    }
    void pageRows_sortedAndClamped()
    {
        QFETCH(QString, type);
        CatalogueConnection c = sqlite(m_dir.filePath("cat.sqlite"));
        // The other row keeps the connection's default type and uses only the file set by
        // sqlite().
        if (type == "odbc") {
            c.type = "odbc";
            c.driver = "SQLite3";
            c.database = m_dir.filePath("cat.sqlite");
        }
        CatalogueCursor q(c);
        QCOMPARE(pageLookup(q, 0), QString("a"));
        QCOMPARE(pageLookup(q, 1), QString("b"));
        QCOMPARE(pageLookup(q, 2), QString("c"));
        // Indexes outside the list are clamped: with three pages, 5 gives the last one and -1 the
        // first.
        QCOMPARE(pageLookup(q, 5), QString("c"));
        QCOMPARE(pageLookup(q, -1), QString("a"));
        QCOMPARE(q.timesOpened(), 1); // the open page list is reused

        q.close();
        q.setSql(catalogue::yearbookQuery(19));
        q.open();
        QCOMPARE(q.fieldAsString("bookdir"), QString("abc"));
        QCOMPARE(q.fieldAsInteger("pagecounts"), 3);
        QCOMPARE(pageLookup(q, 0), QString("a")); // a yearbook lookup between makes it reopen
        // One open for the first page list, one for the yearbook row and one for the page list
        // again.
        QCOMPARE(q.timesOpened(), 3);
    }

    void missingRowsAndColumns()
    {
        CatalogueCursor q(sqlite(m_dir.filePath("cat.sqlite")));
        q.setSql(catalogue::yearbookQuery(7));
        q.open();
        // A missing row is not an error and reads as empty text or 0, while a missing column
        // throws.
        QCOMPARE(q.fieldAsString("bookdir"), QString());
        QCOMPARE(q.fieldAsInteger("pagecounts"), 0);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, q.fieldAsString("no_such_column"));
        q.setSql(catalogue::pagesQuery(7));
        q.open();
        q.first();
        // Moving beyond the end of an empty result must be harmless and still read as empty text.
        q.moveBy(3);
        QCOMPARE(q.fieldAsString("pic"), QString());
    }

    void unreachableThenRetry()
    {
        const QString file = m_dir.filePath("later.sqlite");
        CatalogueCursor q(sqlite(file));
        q.setSql(catalogue::yearbookQuery(19));
        // The file does not exist yet. The failed open must leave the cursor inactive but
        // reusable, since the same object, with its SQL still set, is opened again below.
        QVERIFY_THROWS_EXCEPTION(CatalogueError, q.open());
        QVERIFY(!q.isActive());
        QVERIFY(writeCatalogue(file, 19, "abc", 3, {"a"}));
        q.open();
        QCOMPARE(q.fieldAsString("bookdir"), QString("abc"));
    }

    // A server that accepts the connection and never answers: the login gives up in time, and the
    // password never appears in the error.
    void silentServer_givesUpWithinTheLoginTimeout()
    {
        QTcpServer silent;
        // No port is given, so the system picks a free one. The system completes the TCP handshake
        // for a listening socket by itself, so the client connects and then waits for a reply
        // nobody sends.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        CatalogueConnection c;
        c.type = "odbc";
        c.driver = "FreeTDS";
        c.server = "127.0.0.1";
        c.port = silent.serverPort();
        c.database = "yearbooks";
        c.user = "viewer";
        c.password = "s3cret;pass}word";
        c.loginTimeoutSeconds = 2;
        // The semicolon would end the value unless it stood in braces, and a closing brace inside
        // braces has to be doubled: pass}word becomes pass}}word.
        QVERIFY(c.odbcConnectionString().contains("PWD={s3cret;pass}}word};"));
        CatalogueCursor q(c);
        q.setSql(catalogue::yearbookQuery(19));
        QElapsedTimer t;
        t.start();
        try {
            q.open();
            QFAIL("a silent server must not open");
        } catch (const CatalogueError &e) {
            QVERIFY2(!e.message().contains("s3cret"), qPrintable(e.message()));
        }
        // The bound is far above the 2 s login timeout, leaving room for a slow machine while
        // still catching an endless wait.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(CatalogueTest)
#include "catalogue_test.moc"
