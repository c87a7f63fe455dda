// yb publish end to end: a made book onto nginx and into SQLite and PostgreSQL catalogues, then
// read by the viewer's online sources, by the static catalogue, and by 150 readers at once.
#include "Catalogue.h"
#include "CatalogueFixture.h"
#include "CatalogueSql.h"
#include "MakerTools.h"
#include "ViewerFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

using namespace fixture;

class PublishTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir, m_exe, m_private;
    Recorded m_said;
    static constexpr int Id = 19;
    static constexpr int Pages = 12;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString webroot() const { return qEnvironmentVariable("YB_HTTP_ROOT") + "/yearbooks"; }
    QString host() const { return "127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT"); }
    QString sqliteFile() const { return m_exe.filePath("catalogue.sqlite"); }
    QString postgresUrl() const
    {
        return QString("postgresql://%1@127.0.0.1:%2/%3")
            .arg(qEnvironmentVariable("YB_PG_USER"), qEnvironmentVariable("YB_PG_PORT"),
                 qEnvironmentVariable("YB_PG_DATABASE"));
    }
    static QProcessEnvironment withPassword()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_PUBLISH_PASSWORD", qEnvironmentVariable("YB_PG_PASSWORD"));
        return env;
    }

    CatalogueConnection connection(const QString &kind) const
    {
        CatalogueConnection c;
        c.type = kind;
        c.file = sqliteFile();
        c.server = "127.0.0.1";
        c.port = qEnvironmentVariableIntValue("YB_PG_PORT");
        c.database = qEnvironmentVariable("YB_PG_DATABASE");
        c.user = qEnvironmentVariable("YB_PG_USER");
        c.password = qEnvironmentVariable("YB_PG_PASSWORD");
        c.url = "http://" + host() + "/yearbooks/catalogue/";
        return c;
    }

    Run publish(const QStringList &extra, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        return runTool(ybTool(), QStringList{"publish", path("book"), webroot(), "--id", QString::number(Id)} + extra,
                       env);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("YB_HTTP_ROOT") || qEnvironmentVariableIsEmpty("YB_PG_PORT"))
            QSKIP("runs under tests/sql/with_postgres.sh and tests/http/with_nginx.sh");
        QVERIFY(m_dir.isValid() && m_exe.isValid() && m_private.isValid());
        QVERIFY(makePdf(path("book.pdf"), Pages));
        const Run made = runTool(ybTool(), {"make", path("book.pdf"), path("book"), "--front", "2", "--quiet"});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QVERIFY(QDir().mkpath(webroot()));
        // An index yb index wrote beside the full-size package goes with the book.
        QVERIFY(writeFile(path("book/Yearbook.yb.words"), "ybwi index bytes"));
        // Published twice: into SQLite, then again (the folder swapped) into PostgreSQL.
        Run r = publish({"--bookdir", "class2026", "--catalogue", "sqlite:" + sqliteFile()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = publish({"--bookdir", "class2026", "--catalogue", postgresUrl()}, withPassword());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(hiddenLeftovers(webroot()), QStringList());
        for (const char *package : {"YearbookA.yb", "YearbookB.yb", "Yearbook.yb"})
            QVERIFY(QFileInfo::exists(webroot() + "/class2026/" + package));
        QVERIFY(QFileInfo::exists(webroot() + "/class2026/p00012S.jpg"));
        QCOMPARE(readFile(webroot() + "/class2026/Yearbook.yb.words"), QByteArray("ybwi index bytes"));
        QVERIFY(QFileInfo::exists(webroot() + "/catalogue/19.ybc"));
    }

    void viewer_showsPublishedPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("source");
        for (const char *kind : {"sqlite", "postgresql", "http"})
            for (int source : {2, 3})
                QTest::addRow("%s, source %d", kind, source) << QString(kind) << source;
    }

    void viewer_showsPublishedPages()
    {
        QFETCH(QString, kind);
        QFETCH(int, source);
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.temp = m_dir.path();
        e.settings.pageSource = source;
        e.settings.yearbookId = Id;
        e.settings.serverHost = host();
        e.settings.catalogue = connection(kind);
        m_said.clear();
        TFrmYearbook w(e, m_said.services());
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!w.shelf()->opening(), 60000);
        QVERIFY(showAndWait(w));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        QCOMPARE(w.PageCount, Pages);
        QTRY_VERIFY(close(centreOf(w.Image1), PageColours[0]));
        QTRY_VERIFY(close(centreOf(w.Image2), PageColours[1]));
    }

    void staticCatalogue_answersAsSql_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("row");
        QTest::newRow("bookdir") << catalogue::yearbookQuery(Id) << "bookdir" << 0;
        QTest::newRow("pagecounts") << catalogue::yearbookQuery(Id) << "pagecounts" << 0;
        QTest::newRow("page rows") << catalogue::pageCountQuery(Id) << "n" << 0;
        QTest::newRow("first pic") << catalogue::pagesQuery(Id) << "pic" << 0;
        QTest::newRow("sixth pic") << catalogue::pagesQuery(Id) << "pic" << 5;
        QTest::newRow("beyond the last") << catalogue::pagesQuery(Id) << "pic" << 40;
        QTest::newRow("unknown book") << catalogue::yearbookQuery(7) << "bookdir" << 0;
        QTest::newRow("unknown book's pages") << catalogue::pagesQuery(7) << "pic" << 0;
        QTest::newRow("unknown book's rows") << catalogue::pageCountQuery(7) << "n" << 0;
    }

    void staticCatalogue_answersAsSql()
    {
        QFETCH(QString, sql);
        QFETCH(QString, field);
        QFETCH(int, row);
        QStringList answers;
        for (const char *kind : {"sqlite", "postgresql", "http"}) {
            fixture::CatalogueCursor q(connection(kind));
            q.setSql(sql);
            q.open();
            q.first();
            q.moveBy(row);
            answers << q.fieldAsString(field);
        }
        QCOMPARE(answers[2], answers[0]);
        QCOMPARE(answers[1], answers[0]);
    }

    void damagedEntry_refusedWithItsAddress()
    {
        const QString entry = webroot() + "/catalogue/23.ybc";
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("yb-catalogue 1\nid 23\nbookdir x\npagecounts 3\npic a\npic b"); // cut short
        f.close();
        fixture::CatalogueCursor q(connection("http"));
        q.setSql(catalogue::pagesQuery(23));
        try {
            q.open();
            QFAIL("a cut entry was read");
        } catch (const CatalogueError &e) {
            QVERIFY2(e.message().contains("23.ybc") && e.message().contains("cut short"), qPrintable(e.message()));
        }
    }

    void badArguments_refusedAndNothingPublished_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("climbing name") << QStringList{"--bookdir", "../x", "--sql", "x.sql"} << QByteArray("--bookdir");
        QTest::newRow("two folders") << QStringList{"--bookdir", "a/b", "--sql", "x.sql"} << QByteArray("--bookdir");
        QTest::newRow("hidden") << QStringList{"--bookdir", ".b", "--sql", "x.sql"} << QByteArray("--bookdir");
        QTest::newRow("control character")
            << QStringList{"--bookdir", "a\tb", "--sql", "x.sql"} << QByteArray("--bookdir");
        QTest::newRow("direction override")
            << QStringList{"--bookdir", QString::fromUtf8("a\u202Eb"), "--sql", "x.sql"} << QByteArray("--bookdir");
        QTest::newRow("password on the command line")
            << QStringList{"--bookdir", "b2", "--catalogue", "postgresql://u:secret@127.0.0.1:1/db"}
            << QByteArray("YB_PUBLISH_PASSWORD");
        QTest::newRow("unknown catalogue")
            << QStringList{"--bookdir", "b3", "--catalogue", "mysql://x"} << QByteArray("sqlite:FILE or postgresql://");
    }

    void badArguments_refusedAndNothingPublished()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, said);
        const QStringList before = QDir(webroot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const Run r = publish(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), r.err.constData());
        QVERIFY(!r.err.contains("secret"));
        if (!args.contains("--catalogue"))
            QCOMPARE(QDir(webroot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QVERIFY(runTool(ybTool(), {"publish", path("book"), webroot(), "--id", "12a", "--bookdir", "b", "--sql", "x"})
                    .err.contains("--id takes a whole number"));
    }

    void sqlFile_quotedAndRunnable()
    {
        const QString sql = path("rows.sql");
        const Run r = publish({"--bookdir", "o'brien", "--sql", sql});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QFile f(sql);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains("'o''brien'"));
        // The statements run as they are on a catalogue of their own.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sql-file");
            db.setDatabaseName(path("fromfile.sqlite"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)"));
            QVERIFY(q.exec("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)"));
            for (const QString &statement : text.split(";\n", Qt::SkipEmptyParts))
                QVERIFY2(q.exec(statement), qPrintable(statement));
            QVERIFY(q.exec("SELECT bookdir, (SELECT COUNT(*) FROM yb_yearbookpage) FROM yb_yearbook WHERE id=19"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString("o'brien"));
            QCOMPARE(q.value(1).toInt(), Pages);
        }
        QSqlDatabase::removeDatabase("sql-file");
    }

    // 150 readers open the book at once and hold their connection until all have asked.
    void readers150_answeredOrTold_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("allAnswered");
        QTest::newRow("PostgreSQL, default connection limit") << "postgresql" << false;
        QTest::newRow("static catalogue on nginx") << "http" << true;
    }

    void readers150_answeredOrTold()
    {
        QFETCH(QString, kind);
        QFETCH(bool, allAnswered);
        constexpr int Readers = 150;
        const CatalogueConnection c = connection(kind);
        std::atomic<int> answered{0}, told{0}, wrong{0}, asked{0};
        QList<QThread *> readers;
        for (int i = 0; i < Readers; ++i) {
            readers << QThread::create([&, c] {
                fixture::CatalogueCursor q(c);
                q.setSql(catalogue::pagesQuery(Id));
                try {
                    q.open();
                    q.first();
                    q.moveBy(3);
                    (q.fieldAsString("pic") == "p00004" ? answered : wrong)++;
                } catch (const CatalogueError &e) {
                    (e.message().isEmpty() ? wrong : told)++;
                }
                ++asked;
                // The connection is held while the others ask, as a reader's viewer holds it.
                QDeadlineTimer all(60000);
                while (asked < Readers && !all.hasExpired())
                    QThread::msleep(20);
            });
            readers.last()->start();
        }
        for (QThread *t : readers) {
            QVERIFY2(t->wait(180000), "a reader hangs");
            delete t;
        }
        qInfo("%s: %d answered, %d told the catalogue's message", qPrintable(kind), int(answered), int(told));
        QCOMPARE(int(wrong), 0);
        QCOMPARE(answered + told, Readers);
        if (allAnswered)
            QCOMPARE(int(answered), Readers);
    }
};

QTEST_MAIN(PublishTest)
#include "publish_test.moc"
