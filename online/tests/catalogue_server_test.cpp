// The catalogue on a database server: PostgreSQL (tests/sql/with_postgres.sh starts it), reached
// directly (QPSQL, over its socket) and through ODBC (psqlODBC, over TCP with a password).
#include "CatalogueFixture.h"
#include "online/Catalogue.h"
#include "online/CatalogueSql.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using fixture::CatalogueCursor;
using fixture::pageLookup;

class CatalogueServerTest : public QObject
{
    Q_OBJECT

private:
    static QString env(const char *name) { return qEnvironmentVariable(name); }

    static CatalogueConnection connection(const QString &kind)
    {
        CatalogueConnection c;
        c.database = env("YB_PG_DATABASE");
        c.user = env("YB_PG_USER");
        c.password = env("YB_PG_PASSWORD");
        c.port = env("YB_PG_PORT").toInt();
        if (kind == "QPSQL") {
            c.type = "postgresql";
            c.server = env("YB_PG_SOCKET");
        } else {
            c.type = "odbc";
            c.driver = "PostgreSQL Unicode";
            c.server = "127.0.0.1";
        }
        return c;
    }

    static bool control(const char *what)
    {
        return QProcess::execute(env("YB_PG_CONTROL"), {QString::fromLatin1(what)}) == 0;
    }

    // The yearbook lookup as the main window makes it (bookdir/pagecounts).
    static QString yearbookLookup(CatalogueCursor &q, int id)
    {
        q.close();
        q.setSql(catalogue::yearbookQuery(id));
        q.open();
        return q.fieldAsString("bookdir") + "/" + QString::number(q.fieldAsInteger("pagecounts"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!env("YB_PG_CONTROL").isEmpty(), "run through tests/sql/with_postgres.sh");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "writer");
            const CatalogueConnection c = connection("QPSQL");
            db.setHostName(c.server);
            db.setPort(c.port);
            db.setDatabaseName(c.database);
            db.setUserName(c.user);
            db.setPassword(c.password);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            for (const char *sql :
                 {"CREATE TABLE yb_yearbook (id INTEGER PRIMARY KEY, bookdir VARCHAR(200), pagecounts INTEGER)",
                  "CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic VARCHAR(200))",
                  "INSERT INTO yb_yearbook VALUES (19, 'abc', 3), (-4, 'negative', 1)",
                  "INSERT INTO yb_yearbookpage VALUES (19, 'b'), (19, 'a'), (19, 'c'), (20, 'other')"})
                QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase("writer");
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("QPSQL over the socket") << "QPSQL";
        QTest::newRow("QODBC with psqlODBC over TCP") << "QODBC";
    }
    // The viewer's own query texts, "[id]" included, answer as on SQL Server and SQLite.
    void lookups()
    {
        QFETCH(QString, kind);
        CatalogueCursor q(connection(kind));
        QCOMPARE(yearbookLookup(q, 19), "abc/3");
        QCOMPARE(yearbookLookup(q, -4), "negative/1");
        QCOMPARE(yearbookLookup(q, 7), "/0"); // no row: empty text and 0
        QCOMPARE(q.sql(), "SELECT * FROM yb_yearbook WHERE [id]=7");
        QCOMPARE(pageLookup(q, 0), "a");
        QCOMPARE(pageLookup(q, 1), "b");
        QCOMPARE(pageLookup(q, 5), "c");
        QCOMPARE(q.timesOpened(), 4); // the page list was queried once
        q.close();
        q.setSql(catalogue::pageCountQuery(19));
        q.open();
        QCOMPARE(q.fieldAsInteger("n"), 3);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, q.fieldAsString("nosuchfield"));
    }

    void serverStoppedAndBack_data() { lookups_data(); }
    // The server goes away while the viewer runs: the next lookup says so (never with the
    // password), and once the server is back a lookup succeeds on a new connection.
    void serverStoppedAndBack()
    {
        QFETCH(QString, kind);
        const CatalogueConnection c = connection(kind);
        CatalogueCursor q(c);
        QCOMPARE(yearbookLookup(q, 19), "abc/3");
        QVERIFY(control("stop"));
        QString said;
        try {
            yearbookLookup(q, 19);
        } catch (const CatalogueError &e) {
            said = e.message();
        }
        QVERIFY2(said.startsWith("Can't open the yearbook catalogue") ||
                     said.startsWith("The yearbook catalogue can't answer"),
                 qPrintable(said));
        QVERIFY(!said.contains(c.password));
        QVERIFY(control("start"));
        QCOMPARE(yearbookLookup(q, 19), "abc/3");
        QCOMPARE(pageLookup(q, 1), "b");

        // Restarted between two lookups, with nothing asked meanwhile: the dead connection is
        // replaced without a word.
        QVERIFY(control("stop"));
        QVERIFY(control("start"));
        QCOMPARE(yearbookLookup(q, 19), "abc/3");
    }

    // A server that takes the question and never answers: the lookup gives up on time with a
    // message, and the query goes (the viewer closes) without waiting for the answer for ever.
    void frozenServer_givesUpAndLetsGo()
    {
        CatalogueConnection c = connection("QPSQL");
        c.loginTimeoutSeconds = 1;
        c.answerTimeoutSeconds = 1;
        auto q = std::make_unique<CatalogueCursor>(c);
        QCOMPARE(yearbookLookup(*q, 19), "abc/3");
        QVERIFY(control("pause"));
        const auto thaw = qScopeGuard([] { control("resume"); });
        QElapsedTimer timer;
        timer.start();
        QString said;
        try {
            yearbookLookup(*q, 19);
        } catch (const CatalogueError &e) {
            said = e.message();
        }
        QCOMPARE(said, "The yearbook catalogue did not answer within 2 s");
        q.reset();
        QVERIFY(timer.elapsed() < 6000);
    }
};

QTEST_GUILESS_MAIN(CatalogueServerTest)
#include "catalogue_server_test.moc"
