// yb publish: a made book onto the web server (packages, single pages, the static catalogue entry)
// and into the SQL catalogue.
#include "Catalogue.h"
#include "CatalogueHttp.h"
#include "Maker.h"
#include "MakerSettings.h"
#include "Messages.h"
#include "PackageFormat.h"
#include "PackageReader.h"
#include "PageMaker.h"
#include "RawFile.h"
#include "WebEdition.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yb::maker {

const char *const UsagePublish =
    "Usage: yb publish OUTDIR WEBROOT --id N --bookdir NAME (--catalogue URL | --sql FILE)\n"
    "                  [--password-file FILE]\n"
    "Puts the book yb make wrote into OUTDIR where the viewer's online sources find it:\n"
    "WEBROOT/NAME/ gets the three packages, the index of Yearbook.yb when yb index wrote one, and\n"
    "every page as PICS.jpg (from YearbookA.yb), and\n"
    "WEBROOT/catalogue/N.ybc the book's static catalogue entry ([catalogue] type=http). The folder\n"
    "is made beside and swapped in whole. Then the catalogue rows (yb_yearbook: id, bookdir,\n"
    "pagecounts; yb_yearbookpage: yearbook_id, pic, one per page) replace the book's earlier rows in\n"
    "one transaction.\n"
    "  --catalogue sqlite:FILE                     an SQLite catalogue\n"
    "  --catalogue postgresql://USER@HOST:PORT/DB   PostgreSQL; the password comes from\n"
    "        $YB_PUBLISH_PASSWORD, $PGPASSWORD, --password-file FILE or [publish] passwordFile,\n"
    "        never from the command line\n"
    "  --sql FILE    write the statements into FILE instead, for the publisher to run\n";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr std::int64_t MaxPasswordBytes = 4096;
constexpr int PicDigits = 5;
constexpr int LoginTimeoutSeconds = 10;
// The index `yb index` writes beside a package.
constexpr const char *IndexSuffix = ".words";

void printErr(const std::string &text)
{
    std::cerr << "yb: " << text << '\n';
}

void printProblem(const Report &problem)
{
    printErr(english(problem));
}

// Page i's picture name in the catalogue: the same length for every page of a book, so any
// server's ORDER BY pic gives page order.
QString picName(int index, int count)
{
    const int width = std::max<int>(PicDigits, int(std::to_string(count).size()));
    return QStringLiteral("p%1").arg(index + 1, width, 10, QLatin1Char('0'));
}

QString sqlText(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The statements of one publication, either run with bound values or written out quoted.
struct Rows
{
    int id = 0;
    QString bookdir;
    QStringList pics;
};

QString statementsText(const Rows &r)
{
    QString out = QStringLiteral("BEGIN;\n");
    out += QStringLiteral("DELETE FROM yb_yearbookpage WHERE yearbook_id=%1;\n").arg(r.id);
    out += QStringLiteral("DELETE FROM yb_yearbook WHERE id=%1;\n").arg(r.id);
    out += QStringLiteral("INSERT INTO yb_yearbook (id, bookdir, pagecounts) VALUES (%1, %2, %3);\n")
               .arg(r.id)
               .arg(sqlText(r.bookdir))
               .arg(r.pics.size());
    for (const QString &pic : r.pics)
        out += QStringLiteral("INSERT INTO yb_yearbookpage (yearbook_id, pic) VALUES (%1, %2);\n")
                   .arg(r.id)
                   .arg(sqlText(pic));
    out += QStringLiteral("COMMIT;\n");
    return out;
}

QString describe(const QSqlError &e)
{
    const QString d = e.driverText().trimmed(), b = e.databaseText().trimmed();
    return b.isEmpty() || b == d ? d : d + QStringLiteral(": ") + b;
}

bool writeRows(QSqlDatabase &db, const Rows &r, std::string &why)
{
    QSqlQuery q(db);
    auto run = [&](const QString &text, const QVariantList &values) {
        if (!q.prepare(text))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    };
    // A catalogue that has no tables yet gets them; an existing one keeps its own columns (and a
    // publisher's account needs no right to create tables there).
    const QStringList tables = db.tables();
    const bool ok =
        (tables.contains(QStringLiteral("yb_yearbook")) ||
         q.exec(QStringLiteral("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)"))) &&
        (tables.contains(QStringLiteral("yb_yearbookpage")) ||
         q.exec(QStringLiteral("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)")));
    if (!ok || !db.transaction()) {
        why = describe(ok ? db.lastError() : q.lastError()).toStdString();
        return false;
    }
    bool done = run(QStringLiteral("DELETE FROM yb_yearbookpage WHERE yearbook_id=?"), {r.id}) &&
                run(QStringLiteral("DELETE FROM yb_yearbook WHERE id=?"), {r.id}) &&
                run(QStringLiteral("INSERT INTO yb_yearbook (id, bookdir, pagecounts) VALUES (?, ?, ?)"),
                    {r.id, r.bookdir, int(r.pics.size())});
    if (done && q.prepare(QStringLiteral("INSERT INTO yb_yearbookpage (yearbook_id, pic) VALUES (?, ?)"))) {
        // One batch of bound values: one round trip per page would make a long book slow.
        QVariantList ids, pics;
        for (const QString &pic : r.pics) {
            ids << r.id;
            pics << pic;
        }
        q.addBindValue(ids);
        q.addBindValue(pics);
        done = q.execBatch();
    }
    if (!done || !db.commit()) {
        why = describe(q.lastError().isValid() ? q.lastError() : db.lastError()).toStdString();
        db.rollback();
        return false;
    }
    return true;
}

bool readPassword(const std::string &file, QString &password, std::string &why)
{
    std::string bytes;
    if (!readBounded(file, MaxPasswordBytes, bytes, &why))
        return false;
    if (const size_t nl = bytes.find_first_of("\r\n"); nl != std::string::npos)
        bytes.resize(nl);
    password = QString::fromStdString(bytes);
    return true;
}

bool publishRows(const std::string &catalogueUrl, const std::string &passwordFile, const Rows &rows, std::string &why)
{
    const QString text = QString::fromStdString(catalogueUrl);
    const QString name = QStringLiteral("yb-publish");
    bool ok = false;
    {
        QSqlDatabase db;
        if (text.startsWith(QLatin1String("sqlite:"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(text.mid(7));
        } else if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
            const QUrl url(text);
            if (!url.isValid() || url.userName().isEmpty() || url.path().size() < 2) {
                why = "the catalogue address must be postgresql://USER@HOST:PORT/DATABASE";
                return false;
            }
            if (!url.password().isEmpty()) {
                why = "a password in the catalogue address would show in the process list and the shell's "
                      "history; give it in $YB_PUBLISH_PASSWORD or a password file instead";
                return false;
            }
            QString password = qEnvironmentVariable("YB_PUBLISH_PASSWORD", qEnvironmentVariable("PGPASSWORD"));
            const std::string file = passwordFile.empty() ? publishPasswordFile(makerSettingsPath()) : passwordFile;
            if (!file.empty() && !readPassword(file, password, why)) {
                why = "can't read the password file " + msg::shownName(file) + ": " + why;
                return false;
            }
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(url.host());
            if (url.port() > 0)
                db.setPort(url.port());
            db.setDatabaseName(url.path().mid(1));
            db.setUserName(url.userName());
            db.setPassword(password);
            db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(LoginTimeoutSeconds));
        } else {
            why = "the catalogue must be sqlite:FILE or postgresql://USER@HOST:PORT/DATABASE";
            return false;
        }
        if (!db.isValid())
            why = "Qt has no driver for this catalogue";
        else if (!db.open())
            why = describe(db.lastError()).toStdString();
        else
            ok = writeRows(db, rows, why);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool copyFile(const fs::path &from, const fs::path &to, std::string &why)
{
    RawFile in = RawFile::openRead(from.string(), &why);
    if (!in.isOpen())
        return false;
    RawFile out = RawFile::createExclusive(to.string(), &why);
    if (!out.isOpen())
        return false;
    const std::int64_t size = in.size();
    if (copyRange(in, 0, out, size) != size || ::fsync(out.fd()) != 0 || !out.close()) {
        why = systemReason(errno ? errno : EIO);
        return false;
    }
    return true;
}

// Everything a reader may fetch must be readable by the web server's account.
void makeReadable(const fs::path &path, bool folder)
{
    ::chmod(path.c_str(), folder ? 0755 : 0644);
}

struct Options
{
    std::string outdir, webroot, bookdir, catalogue, sqlFile, passwordFile;
    long long id = 0;
    bool haveId = false;
};

bool parseArgs(const std::vector<std::string> &args, Options &o)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string *target = a == "--bookdir"         ? &o.bookdir
                              : a == "--catalogue"     ? &o.catalogue
                              : a == "--sql"           ? &o.sqlFile
                              : a == "--password-file" ? &o.passwordFile
                                                       : nullptr;
        if (a == "--id") {
            if (i + 1 >= args.size() || !parseBounded(args[i + 1], INT32_MIN, INT32_MAX, o.id)) {
                printErr("--id takes a whole number (the yearbook's id in the catalogue)");
                return false;
            }
            o.haveId = true;
            ++i;
        } else if (target) {
            if (i + 1 >= args.size()) {
                printErr(a + " needs a value");
                return false;
            }
            *target = args[++i];
        } else if (a.starts_with("--")) {
            printErr("unknown option: " + a);
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || !o.haveId || o.bookdir.empty() || o.catalogue.empty() == o.sqlFile.empty()) {
        std::cerr << UsagePublish;
        return false;
    }
    o.outdir = positional[0];
    o.webroot = positional[1];
    return true;
}

} // namespace

int runPublish(const std::vector<std::string> &args)
{
    Options o;
    if (!parseArgs(args, o))
        return ExitFailure;
    int argc = 1;
    char name[] = "yb";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // Qt SQL finds its drivers through the application

    const QString bookdir = QString::fromStdString(o.bookdir);
    const bool invisible = std::any_of(bookdir.begin(), bookdir.end(),
                                       [](QChar c) { return c.category() == QChar::Other_Format || !c.isPrint(); });
    if (!catalogue::isUsableName(bookdir) || bookdir.startsWith(QLatin1Char('.')) || invisible ||
        QString::fromUtf8(bookdir.toUtf8()) != QString::fromStdString(o.bookdir) || o.bookdir.size() > 255) {
        printErr("--bookdir must be one folder name: printable, without \"/\", \"\\\", \"%\" or a leading \".\", "
                 "not \"" +
                 msg::shownName(o.bookdir) + "\"");
        return ExitFailure;
    }
    std::error_code ec;
    if (!fs::is_directory(o.webroot, ec)) {
        printErr(msg::shownName(o.webroot) + " is not a folder");
        return ExitFailure;
    }

    // The three packages, whole and of one length.
    const char *const packages[] = {WideShape.package, SmallShape.package, FullPackage};
    int pageCount = -1;
    for (const char *package : packages) {
        const std::string path = (fs::path(o.outdir) / package).string();
        const OpenInfo info = openYearbook(path, printProblem);
        struct stat st
        {
        };
        if (!info.opened || info.firstDamagedPage >= 0 || ::stat(path.c_str(), &st) != 0 ||
            info.dataEnd != st.st_size) {
            printErr(msg::shownName(path) + " is not a whole package; run yb make first. Nothing was published");
            return ExitFailure;
        }
        if (pageCount >= 0 && info.pageCount != pageCount) {
            printErr("the packages in " + msg::shownName(o.outdir) + " differ in length; nothing was published");
            return ExitFailure;
        }
        pageCount = info.pageCount;
    }
    if (pageCount < 1) {
        printErr("the book has no pages; nothing was published");
        return ExitFailure;
    }

    Rows rows;
    rows.id = int(o.id);
    rows.bookdir = bookdir;
    for (int i = 0; i < pageCount; ++i)
        rows.pics << picName(i, pageCount);

    // The book is made beside its place and swapped in whole.
    const fs::path webroot = fs::absolute(o.webroot);
    const fs::path place = webroot / o.bookdir;
    WorkFolder workFolder;
    std::string why;
    if (!workFolder.create(webroot, o.bookdir, ".yb-publish-", why)) {
        printErr("can't create a folder in " + msg::shownName(webroot.string()) + ": " + why);
        return ExitFailure;
    }
    const fs::path work = workFolder.path();
    makeReadable(work, true);
    for (const char *package : packages) {
        if (!copyFile(fs::path(o.outdir) / package, work / package, why)) {
            printErr("can't copy " + std::string(package) + " into " + msg::shownName(webroot.string()) + ": " + why);
            return ExitFailure;
        }
        makeReadable(work / package, false);
    }
    // The words of the full-size pages, when yb index has read them, go with the book.
    const fs::path index = fs::path(o.outdir) / (std::string(FullPackage) + IndexSuffix);
    if (fs::exists(fs::symlink_status(index, ec))) {
        if (!copyFile(index, work / index.filename(), why)) {
            printErr("can't copy " + msg::shownName(index.string()) + " into " + msg::shownName(webroot.string()) +
                     ": " + why);
            return ExitFailure;
        }
        makeReadable(work / index.filename(), false);
    }
    const std::string wide = (fs::path(o.outdir) / WideShape.package).string();
    for (int i = 0; i < pageCount; ++i) {
        const fs::path page = work / (rows.pics[i].toStdString() + "S.jpg");
        const FetchOutcome got = fetchPage(
            wide, i, [&](std::string *w) { return RawFile::createExclusive(page.string(), w); }, page.string(),
            printProblem);
        if (got.result != FetchResult::Done || !got.complete) {
            printErr("can't write page " + std::to_string(i + 1) + " into " + msg::shownName(webroot.string()));
            return ExitFailure;
        }
        makeReadable(page, false);
    }
    // The same book for any web browser: the web reader, the book's data, its pages in the web's sizes.
    if (o.bookdir == WebReaderFolder) {
        printErr("--bookdir " + o.bookdir + " is the web reader's folder in the web root; nothing was published");
        return ExitFailure;
    }
    WebEditionPlan plan;
    plan.outdir = o.outdir;
    plan.bookFolder = work.string();
    plan.readerRoot = (webroot / WebReaderFolder).string();
    plan.title = o.bookdir;
    WebEditionResult web;
    if (!writeWebEdition(plan, web, printErr, why)) {
        printErr("can't write the book for web browsers: " + why + "; nothing was published");
        return ExitFailure;
    }
    catalogue::Entry entry;
    entry.id = rows.id;
    entry.bookdir = bookdir;
    entry.pagecounts = pageCount;
    entry.pics = rows.pics;
    const fs::path entryFile = work / catalogue::entryFileName(rows.id).toStdString();
    {
        const QByteArray bytes = catalogue::formatEntry(entry);
        RawFile f = RawFile::createExclusive(entryFile.string(), &why);
        if (!f.isOpen() || !f.writeAll(bytes.constData(), bytes.size()) || ::fsync(f.fd()) != 0 || !f.close()) {
            printErr("can't write the catalogue entry: " + (why.empty() ? systemReason(errno) : why));
            return ExitFailure;
        }
        makeReadable(entryFile, false);
    }
    const fs::path entries = webroot / "catalogue";
    if (!fs::is_directory(entries, ec) && (!fs::create_directory(entries, ec) || ec)) {
        printErr("can't create " + msg::shownName(entries.string()) + ": " + ec.message());
        return ExitFailure;
    }
    makeReadable(entries, true);
    const fs::path entryPlace = entries / entryFile.filename();

    // The SQL file is written before anything is swapped in, so a failure there changes nothing.
    if (!o.sqlFile.empty() && !replaceAtomically(o.sqlFile, statementsText(rows).toStdString(), &why)) {
        printErr("can't write " + msg::shownName(o.sqlFile) + ": " + why + "; nothing was published");
        return ExitFailure;
    }
    // Readers of the old book see it whole until the swap, and the new one whole after it.
    fs::path staged = work;
    if (fs::exists(fs::symlink_status(place, ec))) {
        if (!fs::is_directory(fs::symlink_status(place, ec)) ||
            ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) != 0) {
            printErr("can't replace " + msg::shownName(place.string()) + ": " +
                     (errno ? systemReason(errno) : std::string("it is not a folder")));
            return ExitFailure;
        }
        staged = place; // the old book is in work now, and goes with it
    } else if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, place.c_str(), RENAME_NOREPLACE) != 0) {
        printErr("can't create " + msg::shownName(place.string()) + ": " + systemReason(errno));
        return ExitFailure;
    }
    if (staged == work)
        workFolder.release();
    if (::rename((place / entryFile.filename()).c_str(), entryPlace.c_str()) != 0) {
        printErr("can't put the catalogue entry at " + msg::shownName(entryPlace.string()) + ": " +
                 systemReason(errno));
        return ExitFailure;
    }
    if (!o.catalogue.empty() && !publishRows(o.catalogue, o.passwordFile, rows, why)) {
        printErr("the book's files are on the web server, but the catalogue was not changed: " + why);
        return ExitFailure;
    }
    std::cout << pageCount << " pages published in " << msg::shownName(place.string()) << '\n';
    std::cout.flush();
    return std::cout ? ExitOk : ExitFailure;
}

} // namespace yb::maker
