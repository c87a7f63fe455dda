// yb publish end to end: a made book onto nginx and into SQLite and PostgreSQL catalogues, then
// read by the viewer's online sources, by the static catalogue, and by 150 readers at once; a
// publisher that may touch only its own book, catalogues that refuse or stop answering, and a
// reader who keeps the edition it opened.
#include "CatalogueFixture.h"
#include "MakerTools.h"
#include "ViewerFixture.h"
#include "online/Catalogue.h"
#include "online/CatalogueHttp.h"
#include "online/CatalogueSql.h"
#include "search/BookIdentity.h"
#include "ui/window/SearchBox.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace fixture;

class PublishTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir, m_exe, m_private;
    Recorded m_said;
    static constexpr int Id = 19;
    static constexpr int Pages = 12;
    static constexpr int NamedPage = 4;
    static constexpr QRect NameBox{400, 600, 500, 120}; // in the full-size page's pixels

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

    Run publish(const QStringList &extra, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                const QString &book = "book")
    {
        return runTool(ybTool(), QStringList{"publish", path(book), webroot(), "--id", QString::number(Id)} + extra,
                       env);
    }
    // The maker's settings with a short catalogue time limit, in the environment.
    QProcessEnvironment withTimeLimit(QProcessEnvironment env, int seconds) const
    {
        const QString settings = m_dir.filePath(QString("yb-%1.ini").arg(seconds));
        writeFile(settings, QString("[publish]\ncatalogueTimeoutSeconds=%1\n").arg(seconds).toUtf8());
        env.insert("YB_MAKER_SETTINGS", settings);
        return env;
    }
    // Publishes a book (book: pages coloured 0, 1, 2, ...; book2: 0, 0, 1, 2, ...) as yearbook 19 into
    // both SQL catalogues and the static one.
    bool publishEverywhere(const QString &book)
    {
        for (const QString &catalogue : {"sqlite:" + sqliteFile(), postgresUrl()}) {
            const Run r = publish({"--bookdir", "class2026", "--catalogue", catalogue}, withPassword(), book);
            if (r.exitCode != 0) {
                qWarning("%s", r.err.constData());
                return false;
            }
        }
        return true;
    }
    // Every file below the web root with its size (and the entries' digests, as they change in place).
    QStringList webTree() const
    {
        QStringList files;
        QDirIterator it(webroot(), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            QString line = f.filePath().mid(webroot().size()) + " " + QString::number(f.isDir() ? 0 : f.size());
            if (f.suffix() == "ybc")
                line += " " + QCryptographicHash::hash(readFile(f.filePath()), QCryptographicHash::Md5).toHex();
            files << line;
        }
        files.sort();
        return files;
    }
    // Yearbook 19 as a catalogue lists it: "bookdir pagecounts version pages".
    QString rowsOf(const QString &kind) const
    {
        QString said;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(kind == "sqlite" ? "QSQLITE" : "QPSQL", "rows-of");
            const CatalogueConnection c = connection(kind);
            db.setDatabaseName(kind == "sqlite" ? c.file : c.database);
            db.setHostName(c.server);
            db.setPort(c.port);
            db.setUserName(c.user);
            db.setPassword(c.password);
            QSqlQuery q(db);
            if (db.open() &&
                q.exec(QString("SELECT bookdir, pagecounts, version, (SELECT COUNT(*) FROM yb_yearbookpage WHERE "
                               "yearbook_id=%1) FROM yb_yearbook WHERE id=%1")
                           .arg(Id)) &&
                q.next())
                said = QString("%1 %2 %3 %4")
                           .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString());
            else
                said = "(none) " + q.lastError().text() + db.lastError().text();
        }
        QSqlDatabase::removeDatabase("rows-of");
        return said;
    }
    // The static entry of yearbook 19.
    catalogue::Entry entryOf() const
    {
        catalogue::Entry e;
        catalogue::parseEntry(readFile(webroot() + "/catalogue/19.ybc"), Id, e, nullptr);
        return e;
    }
    // Whether every catalogue names one edition that is on the server whole (all its pages).
    bool servedWhole() const
    {
        const catalogue::Entry e = entryOf();
        for (const char *kind : {"sqlite", "postgresql"})
            if (rowsOf(kind) != QString("%1 %2 %3 %2").arg(e.bookdir).arg(e.pagecounts).arg(e.version)) {
                qWarning("%s rows %s, entry %s %s", kind, qPrintable(rowsOf(kind)), qPrintable(e.bookdir),
                         qPrintable(e.version));
                return false;
            }
        for (const QString &pic : e.pics)
            if (!QFileInfo::exists(webroot() + "/" + e.bookdir + "/" + e.version + "/" + pic + "S.jpg"))
                return false;
        return !e.version.isEmpty() && e.pics.size() == e.pagecounts;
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
        // Entries are fresh for five minutes, as the README has nginx serve them.
        QVERIFY(writeFile(qEnvironmentVariable("YB_HTTP_CONF") + "/catalogue.conf",
                          "location /yearbooks/catalogue/ { expires 5m; }\n"));
        QCOMPARE(QProcess::execute("kill", {"-HUP", QString(readFile(qEnvironmentVariable("YB_HTTP_PID"))).trimmed()}),
                 0);
        // A second book whose pages differ from the first's at every index past 0: a one-page PDF first.
        QVERIFY(makePdf(path("one.pdf"), 1));
        const Run made2 =
            runTool(ybTool(), {"make", path("one.pdf"), path("book.pdf"), path("book2"), "--front", "2", "--quiet"});
        QVERIFY2(made2.exitCode == 0, made2.err.constData());
        // An index yb index wrote beside the full-size package goes with the book: one name on page 4,
        // in the full-size page's pixels.
        yb::BookWords words;
        QVERIFY(yb::packageIdentity(path("book/Yearbook.yb").toStdString(), words.package));
        words.languages = "eng";
        words.pages.assign(words.package.pageCount, yb::PageWords{yb::PageState::Read, {}});
        // A first name before it on its line: the index of names that goes with the book lists the person.
        words.pages[NamedPage].words.push_back({NameBox.left() - 400, NameBox.top(), 300, NameBox.height(), 0, 90, "Anna"});
        words.pages[NamedPage].words.push_back(
            {NameBox.left(), NameBox.top(), NameBox.width(), NameBox.height(), 0, 90, "Zimmermann"});
        QVERIFY(writeFile(path("book/Yearbook.yb.words"), QByteArray::fromStdString(yb::encodeIndex(words))));
        // Published twice: into SQLite, then again (the same edition) into PostgreSQL.
        QVERIFY(publishEverywhere("book"));
        QCOMPARE(hiddenLeftovers(webroot()), QStringList());
        const catalogue::Entry e = entryOf();
        QVERIFY(catalogue::isVersionName(e.version));
        const QString edition = webroot() + "/class2026/" + e.version;
        QCOMPARE(hiddenLeftovers(webroot() + "/class2026"), QStringList());
        for (const char *package : {"YearbookA.yb", "YearbookB.yb", "Yearbook.yb"})
            QVERIFY(QFileInfo::exists(edition + "/" + package));
        QVERIFY(QFileInfo::exists(edition + "/p00012S.jpg"));
        QVERIFY(QFileInfo::exists(edition + "/" + catalogue::publishedIndexName()));
        QFile names(edition + "/" + catalogue::publishedNamesName());
        QVERIFY(names.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(names.readAll()), QString("Anna Zimmermann\t%1\n").arg(NamedPage));
        QFile people(edition + "/people.json");
        QVERIFY(people.open(QIODevice::ReadOnly));
        QCOMPARE(people.readAll(), QString("{\"format\":1,\"people\":[[\"Anna Zimmermann\",[[%1,%2,%3,%4,%5]]]]}")
                                       .arg(NamedPage)
                                       .arg(NameBox.left() - 400)
                                       .arg(NameBox.top())
                                       .arg(NameBox.right() + 1 - (NameBox.left() - 400))
                                       .arg(NameBox.height())
                                       .toUtf8());
        QVERIFY(servedWhole());
        // A row of another yearbook in the SQLite catalogue only, for the ownership checks.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-row");
            db.setDatabaseName(sqliteFile());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("INSERT INTO yb_yearbook (id, bookdir, pagecounts) VALUES (31, 'rowsonly', 1)"));
        }
        QSqlDatabase::removeDatabase("other-row");
    }

    void viewer_showsPublishedPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("source");
        for (const char *kind : {"sqlite", "postgresql", "http"})
            for (int source : {2, 3})
                QTest::addRow("%s, source %d", kind, source) << QString(kind) << source;
    }

    // The book read online is numbered as printed (two pages of front matter before page 1, as its
    // package says), and reopens where the reader left it.
    void viewer_showsPublishedPages()
    {
        QFETCH(QString, kind);
        QFETCH(int, source);
        QTemporaryDir state;
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.temp = m_dir.path();
        e.stateFolder = state.path();
        e.settings.pageSource = source;
        e.settings.yearbookId = Id;
        e.settings.serverHost = host();
        e.settings.catalogue = connection(kind);
        m_said.clear();
        {
            TFrmYearbook w(e, m_said.services());
            w.show();
            QTRY_VERIFY_WITH_TIMEOUT(!w.shelf()->opening(), 60000);
            QVERIFY(showAndWait(w));
            QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
            QCOMPARE(w.PageCount, Pages);
            QTRY_VERIFY(close(centreOf(w.Image1), PageColours[0]));
            QTRY_VERIFY(close(centreOf(w.Image2), PageColours[1]));
            QCOMPARE(w.FirstPageNumber, -1);
            QCOMPARE(w.CbNo->itemText(0), QString("-1"));
            QCOMPARE(w.CbNo->itemText(Pages - 1), QString::number(Pages - 2));
            QCOMPARE(w.Image2->accessibleDescription(), QString("Page 0 of %1").arg(Pages));
            w.activateWindow();
            for (const int left : {2, 4}) {
                QTest::keyClick(&w, Qt::Key_Right);
                QTRY_VERIFY_WITH_TIMEOUT(!w.busy() && w.LeftPage == left, 30000);
            }
            QCOMPARE(w.Image1->accessibleDescription(), QString("Page 3 of %1").arg(Pages));
        }
        // The window again, as after a restart.
        TFrmYearbook again(e, m_said.services());
        again.show();
        QTRY_VERIFY_WITH_TIMEOUT(!again.shelf()->opening(), 60000);
        QVERIFY(showAndWait(again));
        QCOMPARE(again.LeftPage, 4);
        QTRY_VERIFY(close(centreOf(again.Image1), PageColours[4]));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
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
            QVERIFY(q.exec("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER, version TEXT, "
                           "firstpage INTEGER)"));
            QVERIFY(q.exec("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)"));
            for (const QString &statement : text.split(";\n", Qt::SkipEmptyParts))
                QVERIFY2(q.exec(statement), qPrintable(statement));
            QVERIFY(q.exec("SELECT bookdir, (SELECT COUNT(*) FROM yb_yearbookpage), version, firstpage FROM "
                           "yb_yearbook WHERE id=19"));
            QVERIFY(q.next());
            QCOMPARE(q.value(3).toInt(), -1);
            QCOMPARE(q.value(0).toString(), QString("o'brien"));
            QCOMPARE(q.value(1).toInt(), Pages);
            // The rows name the edition the static entry names, and it is on the server.
            QCOMPARE(q.value(2).toString(), entryOf().version);
            QVERIFY(QFileInfo::exists(webroot() + "/o'brien/" + entryOf().version + "/p00001S.jpg"));
        }
        QSqlDatabase::removeDatabase("sql-file");
        // Published with a catalogue again, the book moves back and its folder of the while goes.
        QVERIFY(publishEverywhere("book"));
        QVERIFY(!QFileInfo::exists(webroot() + "/o'brien"));
        QVERIFY(servedWhole());
    }

    // A name that is not this book's to take: refused with its reason, and nothing changes anywhere.
    void bookdirNotOurs_refusedAndNothingTouched_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("bookdir");
        QTest::addColumn<QString>("catalogue"); // empty: --sql
        QTest::addColumn<QString>("said");
        const QString sqlite = "sqlite:" + sqliteFile();
        QTest::newRow("the static catalogue's folder") << Id << "catalogue" << sqlite << "reserved";
        QTest::newRow("the same in capitals") << Id << "CATALOGUE" << QString() << "reserved";
        QTest::newRow("another yearbook's, by its entry") << 20 << "class2026" << QString() << "of yearbook 19";
        QTest::newRow("another yearbook's, by its entry and rows") << 20 << "class2026" << sqlite << "of yearbook 19";
        QTest::newRow("another yearbook's, by its rows") << 20 << "rowsonly" << sqlite << "of yearbook 31";
        QTest::newRow("a name longer than a folder's") << Id << QString(256, 'x') << QString() << "256 bytes long";
    }

    void bookdirNotOurs_refusedAndNothingTouched()
    {
        QFETCH(int, id);
        QFETCH(QString, bookdir);
        QFETCH(QString, catalogue);
        QFETCH(QString, said);
        QVERIFY(publishEverywhere("book"));
        const QStringList before = webTree();
        const QString rowsBefore = rowsOf("sqlite");
        const QStringList where =
            catalogue.isEmpty() ? QStringList{"--sql", path("refused.sql")} : QStringList{"--catalogue", catalogue};
        const Run r = runTool(ybTool(), QStringList{"publish", path("book2"), webroot(), "--id", QString::number(id),
                                                    "--bookdir", bookdir} +
                                            where);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
        QVERIFY2(!r.err.contains(webroot().toUtf8() + ":"), r.err.constData()); // a name's problem, not the root's
        QCOMPARE(webTree(), before);
        QCOMPARE(rowsOf("sqlite"), rowsBefore);
        QVERIFY(!QFileInfo::exists(path("refused.sql")));
        QVERIFY(servedWhole());
    }

    // One publisher at a time in a web root: a second is refused while the first holds the lock.
    void secondPublisher_refusedWhileOneRuns()
    {
        const QStringList before = webTree();
        // The first publisher's lock, held here.
        const int held = ::open(QFile::encodeName(webroot() + "/.yb-publish.lock").constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        const Run r = publish({"--bookdir", "class2026", "--sql", path("second.sql")}, withPassword(), "book2");
        ::close(held);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("another yb publish is publishing there"), r.err.constData());
        QCOMPARE(webTree(), before);
    }

    // A long name that a folder may have is a book's like any other.
    void longBookdir_published()
    {
        const QString bookdir(240, 'y');
        const Run r = publish({"--bookdir", bookdir, "--sql", path("long.sql")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(entryOf().bookdir, bookdir);
        QVERIFY(QFileInfo::exists(webroot() + "/" + bookdir + "/" + entryOf().version + "/p00001S.jpg"));
    }

    // A catalogue from before editions: its table gains the column when the account may add it (and
    // the earlier layout's files go, others' stay), else publish says what to add and changes nothing.
    void olderCatalogue_gainsVersionOrSaysWhatToAdd_data()
    {
        QTest::addColumn<bool>("mayAlter");
        QTest::newRow("SQLite, the owner's account") << true;
        QTest::newRow("PostgreSQL, an account that may only write rows") << false;
    }

    void olderCatalogue_gainsVersionOrSaysWhatToAdd()
    {
        QFETCH(bool, mayAlter);
        QVERIFY(publishEverywhere("book"));
        const QString older = m_dir.filePath("older.sqlite");
        QFile::remove(older);
        // The book as the earlier publish left it: its files straight in its folder, beside a file
        // of someone else's.
        const QString folder = webroot() + "/class2026/";
        QVERIFY(QFile::copy(path("book/YearbookA.yb"), folder + "YearbookA.yb"));
        QVERIFY(writeFile(folder + "p00001S.jpg", "page"));
        QVERIFY(writeFile(folder + "notes.txt", "the class's own"));
        const QStringList before = webTree();
        const QStringList tables{"CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)",
                                 "CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)",
                                 "INSERT INTO yb_yearbook VALUES (19, 'class2026', 1)",
                                 "INSERT INTO yb_yearbookpage VALUES (19, 'p00001')"};
        Run r;
        if (mayAlter) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
                db.setDatabaseName(older);
                QVERIFY(db.open());
                for (const QString &statement : tables)
                    QVERIFY(QSqlQuery(db).exec(statement));
            }
            QSqlDatabase::removeDatabase("older");
            r = publish({"--bookdir", "class2026", "--catalogue", "sqlite:" + older});
        } else {
            const QString database = "older";
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "older");
                const CatalogueConnection c = connection("postgresql");
                db.setHostName(c.server);
                db.setPort(c.port);
                db.setUserName(c.user);
                db.setPassword(c.password);
                db.setDatabaseName(c.database);
                QVERIFY(db.open());
                QSqlQuery(db).exec("DROP DATABASE IF EXISTS " + database);
                QVERIFY(QSqlQuery(db).exec("CREATE DATABASE " + database));
                db.close();
                db.setDatabaseName(database);
                QVERIFY(db.open());
                QSqlQuery q(db);
                for (const QString &statement : tables)
                    QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
                q.exec("DROP ROLE IF EXISTS rowwriter");
                QVERIFY(q.exec("CREATE ROLE rowwriter LOGIN PASSWORD 'rows-only'"));
                QVERIFY(q.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON yb_yearbook, yb_yearbookpage TO rowwriter"));
            }
            QSqlDatabase::removeDatabase("older");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("YB_PUBLISH_PASSWORD", "rows-only");
            r = publish(
                {"--bookdir", "class2026", "--catalogue",
                 QString("postgresql://rowwriter@127.0.0.1:%1/%2").arg(qEnvironmentVariable("YB_PG_PORT"), database)},
                env);
        }
        if (!mayAlter) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("ALTER TABLE yb_yearbook ADD COLUMN version TEXT"), r.err.constData());
            QCOMPARE(webTree(), before);
            QVERIFY(servedWhole());
            return;
        }
        QVERIFY2(r.exitCode == 0, r.err.constData());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
            db.setDatabaseName(older);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT version, pagecounts FROM yb_yearbook WHERE id=19") && q.next());
            QCOMPARE(q.value(0).toString(), entryOf().version);
            QCOMPARE(q.value(1).toInt(), Pages);
        }
        QSqlDatabase::removeDatabase("older");
        QVERIFY(!QFileInfo::exists(folder + "YearbookA.yb"));
        QVERIFY(!QFileInfo::exists(folder + "p00001S.jpg"));
        QCOMPARE(readFile(folder + "notes.txt"), QByteArray("the class's own"));
        QVERIFY(QFileInfo::exists(folder + entryOf().version + "/p00012S.jpg"));
        QFile::remove(folder + "notes.txt");
    }

    // A catalogue that refuses before anything is switched over: the old book stays whole, files
    // and rows agreeing.
    void refusingCatalogue_leavesOldBookWhole_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<bool>("lockSqlite");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("said");
        QTest::newRow("SQLite locked by another writer") << "sqlite" << QString() << true << false << "locked";
        QTest::newRow("PostgreSQL down") << "postgresql" << QString() << false << true << "logging in";
        QTest::newRow("unreadable password file")
            << "postgresql" << m_dir.filePath("no-such-file") << false << false << "can't read the password file";
        QTest::newRow("password file that is a folder")
            << "postgresql" << m_dir.path() << false << false << "can't read the password file";
    }

    void refusingCatalogue_leavesOldBookWhole()
    {
        QFETCH(QString, catalogue);
        QFETCH(QString, passwordFile);
        QFETCH(bool, lockSqlite);
        QFETCH(bool, serverDown);
        QFETCH(QString, said);
        QVERIFY(publishEverywhere("book"));
        const QStringList before = webTree();
        const QString sqliteBefore = rowsOf("sqlite"), postgresBefore = rowsOf("postgresql");
        const QString control = qEnvironmentVariable("YB_PG_CONTROL");
        if (serverDown)
            QCOMPARE(QProcess::execute(control, {"stop"}), 0);
        QSqlDatabase holder;
        if (lockSqlite) {
            holder = QSqlDatabase::addDatabase("QSQLITE", "lock-holder");
            holder.setDatabaseName(sqliteFile());
            QVERIFY(holder.open());
            QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        }
        QStringList args{"--bookdir", "class2026", "--catalogue",
                         catalogue == "sqlite" ? "sqlite:" + sqliteFile() : postgresUrl()};
        if (!passwordFile.isEmpty())
            args << "--password-file" << passwordFile;
        QElapsedTimer took;
        took.start();
        const Run r = publish(args, withTimeLimit(withPassword(), 4), "book2");
        qInfo("refused after %lld ms", took.elapsed());
        if (serverDown)
            QCOMPARE(QProcess::execute(control, {"start"}), 0);
        if (lockSqlite) {
            QSqlQuery(holder).exec("ROLLBACK");
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase("lock-holder");
        }
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said.toUtf8()) && r.err.contains("nothing was published"), r.err.constData());
        QCOMPARE(webTree(), before);
        QCOMPARE(rowsOf("sqlite"), sqliteBefore);
        QCOMPARE(rowsOf("postgresql"), postgresBefore);
        QVERIFY(servedWhole());
    }

    // PostgreSQL frozen (SIGSTOP: its kernel still acknowledges every packet) while publish waits on
    // it: the run ends within its time limit with a message, and nothing changes.
    void frozenCatalogue_givenUpInTime_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("said");
        QTest::newRow("before the login") << false << "while logging in";
        QTest::newRow("while the rows are written") << true << "while writing the rows";
    }

    void frozenCatalogue_givenUpInTime()
    {
        QFETCH(bool, inTransaction);
        QFETCH(QString, said);
        constexpr int LimitSeconds = 5;
        QVERIFY(publishEverywhere("book"));
        const QStringList before = webTree();
        const QString rowsBefore = rowsOf("postgresql");
        const QString control = qEnvironmentVariable("YB_PG_CONTROL");
        // A reader holding the page rows makes publish wait inside its transaction, its files staged.
        QSqlDatabase holder = QSqlDatabase::addDatabase("QPSQL", "row-holder");
        const CatalogueConnection c = connection("postgresql");
        holder.setHostName(c.server);
        holder.setPort(c.port);
        holder.setDatabaseName(c.database);
        holder.setUserName(c.user);
        holder.setPassword(c.password);
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        if (inTransaction)
            QVERIFY(hold.exec("BEGIN") && hold.exec("LOCK TABLE yb_yearbookpage IN ACCESS EXCLUSIVE MODE"));
        else
            QCOMPARE(QProcess::execute(control, {"pause"}), 0);

        QProcess run;
        run.setProcessEnvironment(withTimeLimit(withPassword(), LimitSeconds));
        run.start(ybTool(), {"publish", path("book2"), webroot(), "--id", QString::number(Id), "--bookdir", "class2026",
                             "--catalogue", postgresUrl()});
        QVERIFY(run.waitForStarted());
        QElapsedTimer frozen;
        frozen.start();
        if (inTransaction) {
            // Frozen once publish waits for the page rows.
            QDeadlineTimer waiting(30000);
            bool blocked = false;
            while (!blocked && !waiting.hasExpired()) {
                QSqlQuery q(holder);
                blocked =
                    q.exec("SELECT count(*) FROM pg_locks WHERE NOT granted") && q.next() && q.value(0).toInt() > 0;
                if (!blocked)
                    QThread::msleep(20);
            }
            QVERIFY2(blocked, "publish never waited for the rows");
            QCOMPARE(QProcess::execute(control, {"pause"}), 0);
            frozen.restart();
        }
        const bool ended = run.waitForFinished(60000);
        const qint64 tookMs = frozen.elapsed();
        QProcess::execute(control, {"resume"});
        if (inTransaction)
            hold.exec("ROLLBACK");
        hold = QSqlQuery();
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("row-holder");
        QVERIFY2(ended, "publish waits for ever on a frozen catalogue");
        qInfo("frozen catalogue given up after %lld ms (limit %d s)", tookMs, LimitSeconds);
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(err.contains("did not answer within 5 s " + said.toUtf8()), err.constData());
        QVERIFY(tookMs < 3 * LimitSeconds * 1000);
        QCOMPARE(webTree(), before);
        // The server rolls back what the dead connection left.
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf("postgresql"), rowsBefore, 20000);
        QVERIFY(servedWhole());
    }

    // A reader of single pages who opened one edition reads only its pages; after a republish the
    // reader is told of the new edition, and a reload shows it at the same spread.
    void republished_readerKeepsItsEditionThenReloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("SQLite catalogue") << "sqlite";
        // Its entries fresh in the reader's cache for five minutes, as the README serves them.
        QTest::newRow("static catalogue") << "http";
    }

    void republished_readerKeepsItsEditionThenReloads()
    {
        QFETCH(QString, kind);
        QVERIFY(publishEverywhere("book"));
        QTemporaryDir cache;
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.temp = m_dir.path();
        e.cacheFolder = cache.path();
        e.settings.pageSource = 3;
        e.settings.fetchAhead = false;
        e.settings.yearbookId = Id;
        e.settings.serverHost = host();
        e.settings.catalogue = connection(kind);
        m_said.clear();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showOnlineAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_Right);
        QTRY_VERIFY(!w.busy() && w.LeftPage == 2);
        QTRY_VERIFY(close(centreOf(w.Image1), PageColours[2]));
        QVERIFY(close(centreOf(w.Image2), PageColours[3]));

        QVERIFY(publishEverywhere("book2")); // book2's pages 2 and 3 are coloured 1 and 2
        QTest::keyClick(&w, Qt::Key_Right);
        QTRY_COMPARE(m_said.reloadsOffered, QStringList{"This yearbook has a new edition"});
        QTRY_VERIFY(!w.busy());
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
        // Still the first edition's spread, whole.
        QCOMPARE(w.LeftPage, 2);
        QVERIFY(close(centreOf(w.Image1), PageColours[2]));
        QVERIFY(close(centreOf(w.Image2), PageColours[3]));

        m_said.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!w.shelf()->opening() && !w.busy(), 30000);
        QTRY_VERIFY(close(centreOf(w.Image1), PageColours[1]));
        QVERIFY(close(centreOf(w.Image2), PageColours[2]));
        QCOMPARE(w.LeftPage, 2);
        QCOMPARE(w.PageCount, Pages + 1);
        QVERIFY(w.BookUrl.endsWith("/class2026/" + entryOf().version + "/"));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    // The word index publish puts beside the book is the one the viewer's search fetches.
    void publishedIndex_foundBySearch_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("single pages") << 3;
        QTest::newRow("downloaded package") << 2;
    }

    void publishedIndex_foundBySearch()
    {
        QFETCH(int, source);
        QVERIFY(publishEverywhere("book"));
        QTemporaryDir cache;
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.temp = m_dir.path();
        e.cacheFolder = cache.path();
        e.settings.pageSource = source;
        e.settings.yearbookId = Id;
        e.settings.serverHost = host();
        e.settings.catalogue = connection("http");
        e.settings.indexing.startDelayMs =
            yb::IndexerSettings::MaxStartDelayMs; // nothing read here: the words come from the server
        m_said.clear();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showOnlineAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY_WITH_TIMEOUT(box->results()->isVisible() && box->results()->count() == 1, 30000);
        // Named by the number printed on the page: the book has two pages of front matter.
        QVERIFY2(box->results()->item(0)->text().startsWith(QString("Page %1:").arg(NamedPage - 1)),
                 qPrintable(box->results()->item(0)->text()));
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QTRY_VERIFY(!w.busy() && w.LeftPage == NamedPage);
        // The mark lies where the name is on the screen page: the full-size box moved into its pixels.
        auto *marks = w.Image1->findChild<WordMarks *>();
        QTRY_VERIFY(marks && marks->isVisible());
        const QSize full = pictureOf(path("book/Yearbook.yb"), NamedPage).size(),
                    screen = pictureOf(path("book/YearbookA.yb"), NamedPage).size();
        const double s = qMin(double(screen.width()) / full.width(), double(screen.height()) / full.height());
        const QRectF onPage(QPointF((screen.width() - full.width() * s) / 2 + NameBox.left() * s,
                                    (screen.height() - full.height() * s) / 2 + NameBox.top() * s),
                            QSizeF(NameBox.width() * s, NameBox.height() * s));
        const double sx = double(w.Image1->width()) / screen.width(), sy = double(w.Image1->height()) / screen.height();
        const QRect onScreen(qRound(onPage.left() * sx), qRound(onPage.top() * sy), qRound(onPage.width() * sx),
                             qRound(onPage.height() * sy));
        const auto [markedPixels, markedOutside] = drawnPixels(marks, onScreen.adjusted(-8, -8, 8, 8));
        QVERIFY(markedPixels > 0);
        QCOMPARE(markedOutside, 0);
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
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
