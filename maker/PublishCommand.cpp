// yb publish: a made book onto the web server (packages, single pages, the static catalogue entry)
// and into the SQL catalogue.
#include "core/Messages.h"
#include "core/RawFile.h"
#include "maker/CatalogueWriter.h"
#include "maker/Maker.h"
#include "maker/MakerSettings.h"
#include "maker/PageMaker.h"
#include "maker/PublishedIndex.h"
#include "maker/WebEdition.h"
#include "maker/WorkFolder.h"
#include "online/Catalogue.h"
#include "online/CatalogueHttp.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "search/PeopleIndex.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yb::maker {

const char *const UsagePublish =
    "Usage: yb publish OUTDIR WEBROOT --id N --bookdir NAME (--catalogue URL | --sql FILE)\n"
    "                  [--password-file FILE]\n"
    "Puts the book yb make wrote into OUTDIR where the viewer's online sources find it, as one\n"
    "edition named by a digest of its files (VERSION):\n"
    "WEBROOT/NAME/VERSION/ gets the three packages, the word index when yb index wrote one (as\n"
    "YearbookA.yb.words), and every page as PICS.jpg (from YearbookA.yb); these never change, so a\n"
    "server may let readers cache them for ever. WEBROOT/catalogue/N.ybc is the book's static\n"
    "catalogue entry ([catalogue] type=http), naming NAME, VERSION and the first page's number.\n"
    "The catalogue rows (yb_yearbook: id, bookdir, pagecounts, version, firstpage; yb_yearbookpage:\n"
    "yearbook_id, pic, one per page) replace the book's earlier rows in one transaction, the\n"
    "columns version and firstpage added to an older yb_yearbook. The catalogue is locked first; readers are switched over in one step (the rows\n"
    "committed, the entry renamed into place), and only then does the earlier edition go, so they\n"
    "see the old book or the new one, whole. NAME must not be the catalogue's folder or another\n"
    "yearbook's (by its entry or its rows). A catalogue that does not answer a step within\n"
    "[publish] catalogueTimeoutSeconds (default 30) ends the run, and nothing changes.\n"
    "  --catalogue sqlite:FILE                     an SQLite catalogue\n"
    "  --catalogue postgresql://USER@HOST:PORT/DB   PostgreSQL; the password comes from\n"
    "        $YB_PUBLISH_PASSWORD, $PGPASSWORD, --password-file FILE or [publish] passwordFile,\n"
    "        never from the command line\n"
    "  --sql FILE    write the statements into FILE instead, for the publisher to run; the earlier\n"
    "                edition stays until a later run with --catalogue\n";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr std::int64_t MaxPasswordBytes = 4096;
constexpr int PicDigits = 5;
// A folder name, as the file system takes one.
constexpr std::size_t MaxBookdirBytes = 255;
// The edition's name: this many hexadecimal digits of the SHA-256 over the book's files.
constexpr int VersionChars = 16;
// The static catalogue's folder below the web root: no book may take its name.
constexpr const char *CatalogueFolder = "catalogue";
// Work folders and files of a run carry this mark (and begin with a dot, as no book's name may).
constexpr const char *WorkMark = ".yb-publish-";
// One run at a time per web root.
constexpr const char *LockFileName = ".yb-publish.lock";
// The book's web page: NAME/index.html opens the edition the catalogue names. Each edition keeps its
// own copy under EditionPageName, addressed from the book's folder, which is put in place when
// readers are switched over.
constexpr const char *WebPageName = "index.html";
constexpr const char *EditionPageName = ".book-page.html";
constexpr std::int64_t MaxWebPageBytes = 1 << 20;
// The static entries looked through for a folder's owner: at most this many, each by its head.
constexpr int MaxScannedEntries = 200'000;
constexpr std::int64_t EntryHeadBytes = 4096;
// The SQL catalogue: a step it does not answer within the time limit ends the run.
constexpr int DefaultCatalogueTimeoutSeconds = 30;
constexpr int MaxCatalogueTimeoutSeconds = 3600;
// While the files are staged the transaction waits; a publisher that stops meanwhile frees it after this.
constexpr int IdleInTransactionSeconds = 600;
// TCP keepalives on the PostgreSQL connection: a peer gone from the network is noticed.
constexpr int KeepaliveIdleSeconds = 10;
constexpr int KeepaliveIntervalSeconds = 5;
constexpr int KeepaliveCount = 3;
constexpr int ConnectTimeoutMarginSeconds = 5;
constexpr int SqliteBusyParts = 4;
constexpr const char *CommittingStep = "committing the rows";
// The file names the earlier layout (without editions) put straight into WEBROOT/NAME.
const std::array<const char *, 5> OldLayoutNames = {"YearbookA.yb", "YearbookB.yb", "Yearbook.yb", "Yearbook.yb.words",
                                                    "YearbookA.yb.words"};

void printErr(const std::string &text)
{
    std::cerr << "yb: " << text << '\n';
}

void printProblem(const Report &problem)
{
    printErr(english(problem));
}

std::string shown(const fs::path &path)
{
    return msg::shownName(path.string());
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

// The rows of one publication, either run with bound values or written out quoted.
struct Rows
{
    int id = 0;
    QString bookdir;
    QString version;
    int firstPage = 1; // the number printed on the first page (front matter before page 1: below 1)
    QStringList pics;
};

QString statementsText(const Rows &r)
{
    QString out = QStringLiteral("-- A catalogue whose yb_yearbook has no column version or firstpage needs it once, with\n"
                                 "--   ALTER TABLE yb_yearbook ADD COLUMN version TEXT\n"
                                 "--   ALTER TABLE yb_yearbook ADD COLUMN firstpage INTEGER\n");
    out += QStringLiteral("BEGIN;\n");
    out += QStringLiteral("DELETE FROM yb_yearbookpage WHERE yearbook_id=%1;\n").arg(r.id);
    out += QStringLiteral("DELETE FROM yb_yearbook WHERE id=%1;\n").arg(r.id);
    out += QStringLiteral(
               "INSERT INTO yb_yearbook (id, bookdir, pagecounts, version, firstpage) VALUES (%1, %2, %3, %4, %5);\n")
               .arg(r.id)
               .arg(sqlText(r.bookdir))
               .arg(r.pics.size())
               .arg(sqlText(r.version))
               .arg(r.firstPage);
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

// Where the SQL catalogue is and how to log in; checked before anything else happens.
struct CatalogueLogin
{
    bool sqlite = false;
    QString file; // sqlite
    QString host, database, user, password;
    int port = 0;
};

bool parseCatalogue(const std::string &catalogueUrl, const std::string &passwordFile, CatalogueLogin &login,
                    std::string &why)
{
    const QString text = QString::fromStdString(catalogueUrl);
    if (text.startsWith(QLatin1String("sqlite:"))) {
        login.sqlite = true;
        login.file = text.mid(7);
        return true;
    }
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://"))) {
        why = "the catalogue must be sqlite:FILE or postgresql://USER@HOST:PORT/DATABASE";
        return false;
    }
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
    login.password = qEnvironmentVariable("YB_PUBLISH_PASSWORD", qEnvironmentVariable("PGPASSWORD"));
    const std::string file = passwordFile.empty() ? publishPasswordFile(makerSettingsPath()) : passwordFile;
    if (!file.empty() && !readPassword(file, login.password, why)) {
        why = "can't read the password file " + msg::shownName(file) + ": " + why;
        return false;
    }
    login.host = url.host();
    login.port = url.port();
    login.database = url.path().mid(1);
    login.user = url.userName();
    return true;
}

// What the catalogue knows of a book: its folder and edition (empty for a book published before
// editions), when it has a row.
struct Listed
{
    QString bookdir, version;
};

// The SQL catalogue's part of a run, each step on the writer's thread.
namespace sql {

bool open(QSqlDatabase &db, const CatalogueLogin &login, int limitSeconds, std::string &why)
{
    const QString name = CatalogueWriter::connectionName();
    if (login.sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(login.file);
        // Another writer's lock is waited for this long, then the run gives up with nothing changed.
        // A lock held throughout costs a few steps' waits: each waits a part of the limit only.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(limitSeconds * 1000 / SqliteBusyParts));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(login.host);
        if (login.port > 0)
            db.setPort(login.port);
        db.setDatabaseName(login.database);
        db.setUserName(login.user);
        db.setPassword(login.password);
        // The run's own limit ends a login first; the driver's own is the last resort.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;"
                                            "keepalives_interval=%3;keepalives_count=%4;tcp_user_timeout=%5")
                                 .arg(limitSeconds + ConnectTimeoutMarginSeconds)
                                 .arg(KeepaliveIdleSeconds)
                                 .arg(KeepaliveIntervalSeconds)
                                 .arg(KeepaliveCount)
                                 .arg(limitSeconds * 1000));
    }
    if (!db.isValid()) {
        why = "Qt has no driver for this catalogue";
        return false;
    }
    if (!db.open()) {
        why = describe(db.lastError()).toStdString();
        return false;
    }
    if (!login.sqlite) {
        // The server ends what takes too long too, and frees the lock of a publisher that stopped.
        QSqlQuery q(db);
        for (const QString &setting :
             {QStringLiteral("SET statement_timeout = '%1s'").arg(limitSeconds),
              QStringLiteral("SET lock_timeout = '%1s'").arg(limitSeconds),
              QStringLiteral("SET idle_in_transaction_session_timeout = '%1s'").arg(IdleInTransactionSeconds)})
            if (!q.exec(setting)) {
                why = describe(q.lastError()).toStdString();
                return false;
            }
    }
    return true;
}

// The tables, made when missing; an older yb_yearbook gets its columns version and firstpage when the
// account may add them, else the run says what to add.
bool prepareTables(QSqlDatabase &db, std::string &why)
{
    QSqlQuery q(db);
    const QStringList tables = db.tables();
    const bool ok = (tables.contains(QStringLiteral("yb_yearbook")) ||
                     q.exec(QStringLiteral(
                         "CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER, version TEXT, "
                         "firstpage INTEGER)"))) &&
                    (tables.contains(QStringLiteral("yb_yearbookpage")) ||
                     q.exec(QStringLiteral("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)")));
    if (!ok) {
        why = describe(q.lastError()).toStdString();
        return false;
    }
    const QSqlRecord columns = db.record(QStringLiteral("yb_yearbook"));
    QStringList missing;
    for (const char *column : {"version TEXT", "firstpage INTEGER"})
        if (columns.indexOf(QString::fromLatin1(column).section(QLatin1Char(' '), 0, 0)) < 0)
            missing << QStringLiteral("ALTER TABLE yb_yearbook ADD COLUMN ") + QLatin1String(column);
    for (const QString &statement : std::as_const(missing))
        if (!q.exec(statement)) {
            why = "the catalogue's table yb_yearbook lacks a column, and this account can't add it (" +
                  describe(q.lastError()).toStdString() +
                  "); ask the catalogue's owner to run: " + missing.join(QStringLiteral("; ")).toStdString();
            return false;
        }
    return true;
}

// Begins the transaction holding the catalogue's write lock, so no other publisher changes it
// until this run commits or gives up; readers go on reading.
bool lock(QSqlDatabase &db, bool sqlite, std::string &why)
{
    QSqlQuery q(db);
    const bool ok = sqlite ? q.exec(QStringLiteral("BEGIN IMMEDIATE"))
                           : q.exec(QStringLiteral("BEGIN")) &&
                                 q.exec(QStringLiteral("LOCK TABLE yb_yearbook IN SHARE ROW EXCLUSIVE MODE"));
    if (!ok)
        why = "the catalogue can't be locked: " + describe(q.lastError()).toStdString();
    return ok;
}

// Another yearbook whose rows name the folder (its id), and this book's own row.
bool owners(QSqlDatabase &db, const Rows &r, std::optional<int> &other, std::optional<Listed> &own, std::string &why)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT id FROM yb_yearbook WHERE bookdir=? AND id<>?"))) {
        why = describe(q.lastError()).toStdString();
        return false;
    }
    q.addBindValue(r.bookdir);
    q.addBindValue(r.id);
    if (!q.exec()) {
        why = describe(q.lastError()).toStdString();
        return false;
    }
    if (q.next())
        other = q.value(0).toInt();
    q.finish();
    if (!q.prepare(QStringLiteral("SELECT bookdir, version FROM yb_yearbook WHERE id=?"))) {
        why = describe(q.lastError()).toStdString();
        return false;
    }
    q.addBindValue(r.id);
    if (!q.exec()) {
        why = describe(q.lastError()).toStdString();
        return false;
    }
    if (q.next())
        own = Listed{q.value(0).toString(), q.value(1).toString()};
    return true;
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
    bool done = run(QStringLiteral("DELETE FROM yb_yearbookpage WHERE yearbook_id=?"), {r.id}) &&
                run(QStringLiteral("DELETE FROM yb_yearbook WHERE id=?"), {r.id}) &&
                run(QStringLiteral(
                        "INSERT INTO yb_yearbook (id, bookdir, pagecounts, version, firstpage) VALUES (?, ?, ?, ?, ?)"),
                    {r.id, r.bookdir, int(r.pics.size()), r.version, r.firstPage});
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
    if (!done)
        why = describe(q.lastError()).toStdString();
    return done;
}

bool commit(QSqlDatabase &db, std::string &why)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("COMMIT")))
        return true;
    why = describe(q.lastError()).toStdString();
    return false;
}

} // namespace sql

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

bool writeNewFile(const fs::path &path, const QByteArray &bytes, std::string &why)
{
    RawFile f = RawFile::createExclusive(path.string(), &why);
    if (!f.isOpen())
        return false;
    if (!f.writeAll(bytes.constData(), bytes.size()) || ::fsync(f.fd()) != 0 || !f.close()) {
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

// The edition's name: a digest of the files that make it (the packages, and the index when there is one).
bool editionOf(const std::vector<fs::path> &files, QString &version, std::string &why)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (const fs::path &file : files) {
        const RawFile f = RawFile::openRead(file.string(), &why);
        if (!f.isOpen())
            return false;
        hash.addData(QByteArray::fromStdString(file.filename().string() + '\0'));
        for (std::int64_t at = 0;;) {
            const std::int64_t n = f.readAt(at, block.data(), block.size());
            if (n < 0) {
                why = systemReason(errno);
                return false;
            }
            hash.addData(QByteArrayView(block.constData(), n));
            if (n < block.size())
                break;
            at += n;
        }
    }
    version = QString::fromLatin1(hash.result().toHex().left(VersionChars));
    return true;
}

// The static catalogue's view of a folder: another yearbook whose entry names it, and this book's own entry.
bool staticOwners(const fs::path &entries, const Rows &r, std::optional<int> &other, std::optional<Listed> &own,
                  std::string &why)
{
    static const QRegularExpression entryName(QStringLiteral("^(-?[0-9]{1,10})\\.ybc$"));
    std::error_code ec;
    int seen = 0;
    for (fs::directory_iterator it(entries, ec), end; !ec && it != end; it.increment(ec)) {
        const QRegularExpressionMatch m = entryName.match(QString::fromStdString(it->path().filename().string()));
        bool isId = false;
        const int id = m.hasMatch() ? m.captured(1).toInt(&isId) : 0;
        if (!isId)
            continue;
        if (++seen > MaxScannedEntries) {
            why = shown(entries) + " holds more than " + std::to_string(MaxScannedEntries) + " entries";
            return false;
        }
        // The head of an entry names its book and folder; the pictures that follow are not needed here.
        RawFile f = RawFile::openBounded(it->path().string(), catalogue::MaxEntryBytes);
        if (!f.isOpen())
            continue;
        QByteArray head(EntryHeadBytes, Qt::Uninitialized);
        const std::int64_t n = f.readAt(0, head.data(), head.size());
        head.truncate(n < 0 ? 0 : head.lastIndexOf('\n', n - 1) + 1);
        catalogue::Entry e;
        if (!catalogue::parseEntry(head, id, e, nullptr))
            continue; // not an entry anyone reads
        if (id == r.id)
            own = Listed{e.bookdir, e.version};
        else if (e.bookdir == r.bookdir && !other)
            other = id;
    }
    if (ec) {
        why = "can't read " + shown(entries) + ": " + ec.message();
        return false;
    }
    return true;
}

// What a run has put on the web server so far, taken away again when it fails before readers are
// switched over.
struct Staged
{
    fs::path bookFolder;
    bool madeBookFolder = false;
    fs::path edition;
    bool madeEdition = false;
    fs::path entry; // the new entry under its work name
    fs::path page;  // the book's new web page under its work name

    void undo()
    {
        std::error_code ignored;
        if (!entry.empty())
            fs::remove(entry, ignored);
        if (!page.empty())
            fs::remove(page, ignored);
        if (madeEdition)
            fs::remove_all(edition, ignored);
        if (madeBookFolder)
            fs::remove(bookFolder, ignored); // only when nothing else has come into it meanwhile
        *this = Staged();
    }
};

// An earlier edition of this book goes once readers have been switched over: only what publish made
// there (its edition's folder, or the files of the layout before editions).
void removeEarlierEdition(const fs::path &webroot, const Listed &old, const Rows &now)
{
    if (!catalogue::isUsableName(old.bookdir) || old.bookdir.startsWith(QLatin1Char('.')) ||
        old.bookdir.compare(QLatin1String(CatalogueFolder), Qt::CaseInsensitive) == 0 ||
        old.bookdir.compare(QLatin1String(WebReaderFolder), Qt::CaseInsensitive) == 0)
        return;
    if (old.bookdir == now.bookdir && old.version == now.version)
        return;
    const fs::path folder = webroot / old.bookdir.toStdString();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    if (!old.version.isEmpty()) {
        const fs::path edition = folder / old.version.toStdString();
        if (catalogue::isVersionName(old.version) && fs::is_directory(fs::symlink_status(edition, ec)))
            fs::remove_all(edition, ec);
        if (old.bookdir != now.bookdir) {
            // The book moved: its web page goes with it, and its old folder when nothing else is in it.
            if (fs::is_regular_file(fs::symlink_status(folder / WebPageName, ec)))
                fs::remove(folder / WebPageName, ec);
            fs::remove(folder, ec);
        }
        return;
    }
    static const QRegularExpression pagePicture(QStringLiteral("^p[0-9]{5,}S\\.jpg$"));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool ours = std::find_if(OldLayoutNames.begin(), OldLayoutNames.end(),
                                       [&](const char *n) { return name == n; }) != OldLayoutNames.end() ||
                          pagePicture.match(QString::fromStdString(name)).hasMatch();
        std::error_code ignored;
        if (ours && fs::is_regular_file(it->symlink_status(ignored)))
            fs::remove(it->path(), ignored);
    }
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
                printProblem(msg::optionNeedsValue(a, a == "--bookdir" ? "NAME" : a == "--catalogue" ? "URL" : "FILE"));
                return false;
            }
            *target = args[++i];
        } else if (a.starts_with("--")) {
            printProblem(msg::unknownOption(a, "publish"));
            return false;
        } else {
            positional.push_back(a);
        }
    }
    // Each usage error says what is wrong, the first one found.
    static const char *const synopsis = "OUTDIR WEBROOT --id N --bookdir NAME (--catalogue URL | --sql FILE)";
    if (positional.size() != 2) {
        printProblem(msg::wrongArguments("publish", synopsis, {"OUTDIR", "WEBROOT"}, positional));
        return false;
    }
    std::string missing;
    for (const auto &[given, name] :
         {std::pair{o.haveId, "--id N"}, std::pair{!o.bookdir.empty(), "--bookdir NAME"},
          std::pair{!o.catalogue.empty() || !o.sqlFile.empty(), "--catalogue URL | --sql FILE"}})
        if (!given)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty()) {
        printProblem({Problem::ArgumentsMissing, {"publish", missing, synopsis}});
        return false;
    }
    if (!o.catalogue.empty() && !o.sqlFile.empty()) {
        printProblem({Problem::OptionsExclusive, {"--catalogue URL", "--sql FILE"}});
        return false;
    }
    o.outdir = positional[0];
    o.webroot = positional[1];
    // The folders' order is easily swapped: the made book is what tells them apart.
    std::error_code ec;
    const auto holdsBook = [&ec](const std::string &folder) {
        return fs::is_regular_file(fs::path(folder) / WideShape.package, ec);
    };
    if (!holdsBook(o.outdir)) {
        printProblem(holdsBook(o.webroot)
                         ? Report{Problem::PublishSwapped, {msg::shownName(o.outdir), msg::shownName(o.webroot)}}
                         : Report{Problem::PublishNoBook, {msg::shownName(o.outdir), WideShape.package}});
        return false;
    }
    return true;
}

// Why the folder name can't be a book's, or empty.
std::string bookdirProblem(const std::string &name)
{
    if (name.size() > MaxBookdirBytes)
        return "--bookdir is " + std::to_string(name.size()) + " bytes long; a folder name may have at most " +
               std::to_string(MaxBookdirBytes) + " (\"" + msg::shownName(name.substr(0, 40)) + "...\")";
    const QString bookdir = QString::fromStdString(name);
    const bool invisible = std::any_of(bookdir.begin(), bookdir.end(),
                                       [](QChar c) { return c.category() == QChar::Other_Format || !c.isPrint(); });
    if (!catalogue::isUsableName(bookdir) || bookdir.startsWith(QLatin1Char('.')) || invisible ||
        QString::fromUtf8(bookdir.toUtf8()) != bookdir || bookdir.toStdString() != name)
        return "--bookdir must be one folder name: printable, without \"/\", \"\\\", \"%\" or a leading \".\", "
               "not \"" +
               msg::shownName(name) + "\"";
    if (bookdir.compare(QLatin1String(CatalogueFolder), Qt::CaseInsensitive) == 0)
        return "--bookdir \"" + msg::shownName(name) +
               "\" is reserved: it is the static catalogue's folder; choose another name";
    if (bookdir.compare(QLatin1String(WebReaderFolder), Qt::CaseInsensitive) == 0)
        return "--bookdir \"" + msg::shownName(name) +
               "\" is reserved: it is the web reader's folder; choose another name";
    return std::string();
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

    if (const std::string problem = bookdirProblem(o.bookdir); !problem.empty()) {
        printErr(problem);
        return ExitFailure;
    }
    const QString bookdir = QString::fromStdString(o.bookdir);
    std::error_code ec;
    if (!fs::is_directory(o.webroot, ec)) {
        printErr(msg::shownName(o.webroot) + " is not a folder");
        return ExitFailure;
    }
    std::string why;
    long long timeout = DefaultCatalogueTimeoutSeconds;
    if (!publishCatalogueTimeout(makerSettingsPath(), 1, MaxCatalogueTimeoutSeconds, timeout, why)) {
        printErr(why);
        return ExitFailure;
    }
    const int limitSeconds = int(timeout);

    // The three packages, whole and of one length.
    const char *const packages[] = {WideShape.package, SmallShape.package, FullPackage};
    int pageCount = -1, firstPage = 1;
    std::vector<fs::path> files;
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
        if (pageCount >= 0 && info.firstPageNumber != firstPage) {
            printErr("the packages in " + msg::shownName(o.outdir) +
                     " number their first pages differently; nothing was published");
            return ExitFailure;
        }
        pageCount = info.pageCount;
        firstPage = info.firstPageNumber;
        files.push_back(path);
    }
    if (pageCount < 1) {
        printErr("the book has no pages; nothing was published");
        return ExitFailure;
    }
    // The words of the full-size pages, when yb index has read them, go with the book, made over
    // into the screen package's index under the name the viewer asks for.
    const fs::path fullIndex = fs::path(o.outdir) / (std::string(FullPackage) + ".words");
    std::string screenIndex;
    if (fs::exists(fs::symlink_status(fullIndex, ec))) {
        if (!screenPackageIndex(fullIndex.string(), (fs::path(o.outdir) / FullPackage).string(),
                                (fs::path(o.outdir) / WideShape.package).string(), screenIndex, why)) {
            printErr("can't publish the word index " + shown(fullIndex) + ": " + why + "; nothing was published");
            return ExitFailure;
        }
        files.push_back(fullIndex);
    }

    Rows rows;
    rows.id = int(o.id);
    rows.bookdir = bookdir;
    rows.firstPage = firstPage;
    for (int i = 0; i < pageCount; ++i)
        rows.pics << picName(i, pageCount);
    if (!editionOf(files, rows.version, why)) {
        printErr("can't read the book in " + msg::shownName(o.outdir) + ": " + why);
        return ExitFailure;
    }

    CatalogueLogin login;
    if (!o.catalogue.empty() && !parseCatalogue(o.catalogue, o.passwordFile, login, why)) {
        printErr(why + "; nothing was published");
        return ExitFailure;
    }

    // One publisher at a time in a web root: the static catalogue is checked and changed by one run.
    const fs::path webroot = fs::absolute(o.webroot);
    const fs::path entries = webroot / CatalogueFolder;
    RawFile lockFile = RawFile::createOrTruncate((webroot / LockFileName).string(), &why);
    if (!lockFile.isOpen() || ::flock(lockFile.fd(), LOCK_EX | LOCK_NB) != 0) {
        printErr("can't lock " + shown(webroot) + ": " +
                 (lockFile.isOpen() ? std::string("another yb publish is publishing there") : why) +
                 "; nothing was published");
        return ExitFailure;
    }
    if (!fs::is_directory(entries, ec) && (!fs::create_directory(entries, ec) || ec)) {
        printErr("can't create " + shown(entries) + ": " + ec.message());
        return ExitFailure;
    }
    makeReadable(entries, true);

    // The catalogue is checked and locked before anything is written.
    std::optional<CatalogueWriter> writer;
    // One step of the SQL catalogue's; what was staged goes when it fails. A step sent but never
    // answered ends the run at once: the connection's thread is stuck in the driver, and the server
    // rolls back an open transaction when the connection goes with the process.
    auto ask = [&](CatalogueWriter::Step step, const char *what, Staged *staged) {
        std::string reason;
        const CatalogueWriter::Outcome outcome = writer->run(std::move(step), reason);
        if (outcome == CatalogueWriter::Outcome::Done)
            return true;
        const bool committing = staged && std::string_view(what) == CommittingStep;
        if (staged && !(committing && outcome == CatalogueWriter::Outcome::TimedOut))
            staged->undo();
        if (outcome == CatalogueWriter::Outcome::Failed) {
            printErr(std::string("the catalogue refused ") + what + ": " + reason + "; nothing was published");
            return false;
        }
        if (committing) {
            // The commit may have been taken just before the server stopped: the new edition stays
            // for the rows that may name it; the static entry still names the earlier one.
            std::error_code ignored;
            fs::remove(staged->entry, ignored);
            printErr("the catalogue did not answer within " + std::to_string(limitSeconds) + " s while " + what +
                     "; whether it took them is not known, so both editions stay on the server");
        } else {
            printErr("the catalogue did not answer within " + std::to_string(limitSeconds) + " s while " + what +
                     "; nothing was published");
        }
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(ExitFailure);
    };
    std::optional<int> otherOwner;
    std::optional<Listed> ownEntry, ownRow;
    if (!o.catalogue.empty()) {
        writer.emplace(limitSeconds);
        // The steps hold copies of what they use: a step given up may still run on after the run has ended.
        struct Owners
        {
            std::optional<int> other;
            std::optional<Listed> own;
        };
        const auto owners = std::make_shared<Owners>();
        if (!ask([login, limitSeconds](QSqlDatabase &db,
                                       std::string &w) { return sql::open(db, login, limitSeconds, w); },
                 "logging in", nullptr) ||
            !ask(sql::prepareTables, "preparing its tables", nullptr) ||
            !ask([sqlite = login.sqlite](QSqlDatabase &db, std::string &w) { return sql::lock(db, sqlite, w); },
                 "its lock", nullptr) ||
            !ask([rows, owners](QSqlDatabase &db,
                                std::string &w) { return sql::owners(db, rows, owners->other, owners->own, w); },
                 "the book's rows", nullptr))
            return ExitFailure;
        otherOwner = owners->other;
        ownRow = owners->own;
    }
    if (!staticOwners(entries, rows, otherOwner, ownEntry, why)) {
        printErr(why + "; nothing was published");
        return ExitFailure;
    }
    if (otherOwner) {
        printErr(shown(webroot / o.bookdir) + " is the folder of yearbook " + std::to_string(*otherOwner) +
                 "; choose another --bookdir. Nothing was published");
        return ExitFailure;
    }

    // The edition is written under a work name and renamed into place whole; an edition of the same
    // files already there is that one.
    Staged staged;
    staged.bookFolder = webroot / o.bookdir;
    staged.edition = staged.bookFolder / rows.version.toStdString();
    if (!fs::exists(fs::symlink_status(staged.bookFolder, ec))) {
        if (::mkdir(staged.bookFolder.c_str(), 0755) != 0) {
            printErr("can't create " + shown(staged.bookFolder) + ": " + systemReason(errno));
            return ExitFailure;
        }
        staged.madeBookFolder = true;
        makeReadable(staged.bookFolder, true);
    } else if (!fs::is_directory(fs::symlink_status(staged.bookFolder, ec))) {
        printErr(shown(staged.bookFolder) + " is not a folder; nothing was published");
        return ExitFailure;
    }
    auto fail = [&staged](const std::string &text) {
        staged.undo();
        printErr(text + "; nothing was published");
        return ExitFailure;
    };
    if (!fs::is_directory(fs::symlink_status(staged.edition, ec))) {
        WorkFolder workFolder;
        // What is written in the work folder goes before the book's folder made for it can go too.
        auto failInWork = [&](const std::string &text) {
            workFolder.discard();
            return fail(text);
        };
        if (!workFolder.create(staged.bookFolder, rows.version.toStdString(), WorkMark, why))
            return fail("can't create a folder in " + shown(staged.bookFolder) + ": " + why);
        const fs::path work = workFolder.path();
        makeReadable(work, true);
        for (const char *package : packages) {
            if (!copyFile(fs::path(o.outdir) / package, work / package, why))
                return failInWork("can't copy " + std::string(package) + " into " + shown(staged.bookFolder) + ": " + why);
            makeReadable(work / package, false);
        }
        if (!screenIndex.empty()) {
            const fs::path index = work / catalogue::publishedIndexName().toStdString();
            if (!writeNewFile(index, QByteArray::fromStdString(screenIndex), why))
                return failInWork("can't write the word index into " + shown(staged.bookFolder) + ": " + why);
            makeReadable(index, false);
            // The index of names goes with it, as yb names prints it.
            BookWords words;
            if (decodeIndex(screenIndex, words).status != IndexReadStatus::Read)
                return failInWork("can't read back the word index written into " + shown(staged.bookFolder));
            const fs::path names = work / catalogue::publishedNamesName().toStdString();
            if (!writeNewFile(names, QByteArray::fromStdString(peopleText(findPeople(words))), why))
                return failInWork("can't write the index of names into " + shown(staged.bookFolder) + ": " + why);
            makeReadable(names, false);
        }
        const std::string wide = (fs::path(o.outdir) / WideShape.package).string();
        for (int i = 0; i < pageCount; ++i) {
            const fs::path page = work / (rows.pics[i].toStdString() + "S.jpg");
            const FetchOutcome got = fetchPage(
                wide, i, [&](std::string *w) { return RawFile::createExclusive(page.string(), w); }, page.string(),
                printProblem);
            if (got.result != FetchResult::Done || !got.complete)
                return failInWork("can't write page " + std::to_string(i + 1) + " into " + shown(staged.bookFolder));
            makeReadable(page, false);
        }
        // The same book for any web browser: the reader, the book's data, its pages in the web's sizes;
        // its page is addressed from the book's folder, where it goes when readers are switched over.
        WebEditionPlan plan;
        plan.outdir = o.outdir;
        plan.bookFolder = work.string();
        plan.readerRoot = (webroot / WebReaderFolder).string();
        plan.dataFromPage = rows.version.toStdString() + "/";
        plan.readerFromPage = std::string("../") + WebReaderFolder + "/";
        plan.title = o.bookdir;
        WebEditionResult web;
        if (!writeWebEdition(plan, web, printErr, why))
            return failInWork("can't write the book for web browsers: " + why);
        if (::rename((work / WebPageName).c_str(), (work / EditionPageName).c_str()) != 0)
            return failInWork("can't write the book's web page: " + systemReason(errno));
        if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, staged.edition.c_str(), RENAME_NOREPLACE) != 0)
            return failInWork("can't put the edition at " + shown(staged.edition) + ": " + systemReason(errno));
        workFolder.release();
        staged.madeEdition = true;
    }

    catalogue::Entry entry;
    entry.id = rows.id;
    entry.bookdir = bookdir;
    entry.pagecounts = pageCount;
    entry.version = rows.version;
    entry.firstPage = rows.firstPage;
    entry.pics = rows.pics;
    const std::string entryName = catalogue::entryFileName(rows.id).toStdString();
    const fs::path entryPlace = entries / entryName;
    staged.entry = entries / ("." + entryName + WorkMark + std::to_string(::getpid()));
    fs::remove(staged.entry, ec);
    if (!writeNewFile(staged.entry, catalogue::formatEntry(entry), why)) {
        staged.entry.clear(); // not this run's
        return fail("can't write the catalogue entry: " + why);
    }
    makeReadable(staged.entry, false);
    // The SQL file is written before readers are switched over, so a failure there changes nothing.
    if (!o.sqlFile.empty() && !replaceAtomically(o.sqlFile, statementsText(rows).toStdString(), &why))
        return fail("can't write " + msg::shownName(o.sqlFile) + ": " + why);

    staged.page = staged.bookFolder / ("." + std::string(WebPageName) + WorkMark + std::to_string(::getpid()));
    fs::remove(staged.page, ec);
    {
        std::string bytes;
        if (!readBounded((staged.edition / EditionPageName).string(), MaxWebPageBytes, bytes, &why))
            bytes.clear();
        if (bytes.empty() || !writeNewFile(staged.page, QByteArray::fromStdString(bytes), why)) {
            staged.page.clear();
            return fail("can't write the book's web page in " + shown(staged.bookFolder) + ": " +
                        (why.empty() ? std::string("the edition has none") : why));
        }
        makeReadable(staged.page, false);
    }

    // Readers are switched over: the rows first (committed in one step), then the entry (renamed
    // into place in one step). Until then they read the earlier edition, which is still there.
    if (writer && (!ask([rows](QSqlDatabase &db, std::string &w) { return sql::writeRows(db, rows, w); },
                        "writing the rows", &staged) ||
                   !ask(sql::commit, CommittingStep, &staged)))
        return ExitFailure;
    if (::rename(staged.entry.c_str(), entryPlace.c_str()) != 0) {
        const std::string reason = systemReason(errno);
        if (!writer)
            return fail("can't put the catalogue entry at " + shown(entryPlace) + ": " + reason);
        // The rows name the new edition already: both editions stay, so every reader finds its own.
        printErr("the catalogue's rows name the new edition, but the static entry " + shown(entryPlace) +
                 " could not be replaced: " + reason + "; both editions stay on the server");
        return ExitFailure;
    }
    // Browsers follow the entry: the book's page names the new edition from now on.
    const bool pageSwitched = ::rename(staged.page.c_str(), (staged.bookFolder / WebPageName).c_str()) == 0;
    if (!pageSwitched) {
        printErr("can't put the book's web page at " + shown(staged.bookFolder / WebPageName) + ": " +
                 systemReason(errno) + "; browsers keep reading the earlier edition, which stays on the server");
        std::error_code ignored;
        fs::remove(staged.page, ignored);
    }
    const fs::path published = staged.edition;
    staged = Staged();
    if (!pageSwitched)
        return ExitFailure;

    if (writer) {
        for (const std::optional<Listed> &old : {ownEntry, ownRow})
            if (old)
                removeEarlierEdition(webroot, *old, rows);
    } else if ((ownEntry && ownEntry->version != rows.version) || (ownEntry && ownEntry->bookdir != bookdir)) {
        std::cout << "The earlier edition stays on the server until the rows in " << msg::shownName(o.sqlFile)
                  << " are in the catalogue\n";
    }
    std::cout << pageCount << " pages published in " << shown(published) << '\n';
    std::cout.flush();
    return std::cout ? ExitOk : ExitFailure;
}

} // namespace yb::maker
