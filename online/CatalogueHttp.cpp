/*
 * Answers the viewer's catalogue queries without a database, by turning a query text into one HTTP
 * fetch of a small text entry and the entry into rows. askHttp recognises the query by its exact
 * wording, takes the yearbook id from it, fetches that id's entry, has parseEntry check it, and
 * shapes the result as the columns an SQL driver would give. formatEntry writes the same line
 * format that parseEntry reads, so the two must change together. No state is shared between calls
 * except the entries kept in the disk cache folder.
 */
#include "online/CatalogueHttp.h"

#include "online/PackageCache.h"

#include "core/ProblemText.h"
#include "online/Catalogue.h"
#include "online/HttpClients.h"
#include "package/PackageFormat.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QRegularExpression>
#include <QSqlField>
#include <QUrl>
#include <algorithm>

namespace catalogue {

namespace {

// 64 MiB, room for two entries of the largest size that parseEntry accepts.
constexpr qint64 MaxCachedEntriesBytes = 64LL << 20;
constexpr const char *Signature = "yb-catalogue";

bool usableValue(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > MaxEntryValueBytes)
        return false;
    // The cast matters where char is signed: there a UTF-8 byte such as 0xC3 would be negative,
    // count as less than 0x20, and every accented name would be refused.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // Strict UTF-8: what comes back out must be the bytes that went in.
    return QString::fromUtf8(value).toUtf8() == value;
}

// Reads a decimal int in one plain spelling and leaves out untouched on failure. toLongLong alone
// would also take "+5" or " 5", which the pattern refuses; "2147483648" passes the pattern with
// its ten digits but fails the INT_MAX check.
bool parseInt(const QByteArray &text, int &out)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,10}$"));
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || !digits.match(QString::fromLatin1(text)).hasMatch() || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

QSqlField column(const char *name, QMetaType::Type type)
{
    return QSqlField(QString::fromLatin1(name), QMetaType(type));
}

// The entry's transfer, run to its end on the calling thread: the catalogue's own worker, which has
// nothing else to do meanwhile and no event loop of its own, so a local one runs the transfer there.
// The window's thread never comes here.
std::pair<HttpOutcome, QByteArray> fetchHere(PageHttp &http, const QUrl &url)
{
    // The callback writes to these locals by reference, so they must outlive the transfer; the
    // function returns only once the callback has run and quit the loop.
    std::pair<HttpOutcome, QByteArray> got;
    QEventLoop loop;
    bool ended = false;
    http.start(url, {}, [&](const HttpOutcome &outcome, const QByteArray &body) {
        got = {outcome, body};
        ended = true;
        loop.quit();
    });
    // The callback may run inside start itself. A quit before exec has no effect, so without this
    // check the loop would then wait for an end that has already passed.
    if (!ended)
        loop.exec(); // the transfer's deadline bounds this
    return got;
}

} // namespace

bool isVersionName(const QString &value)
{
    // The empty check is needed because all_of is true for an empty range.
    if (value.isEmpty() || value.size() > MaxVersionChars)
        return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// Encoding each part by itself turns a "/" within a name into %2F, so a part stays one path
// segment. For example, bookdir "A b" with version "3f" gives "A%20b/3f/", and with an empty
// version "A%20b/".
QString bookFolder(const QString &bookdir, const QString &version)
{
    QString folder = QString::fromLatin1(QUrl::toPercentEncoding(bookdir)) + QLatin1Char('/');
    if (!version.isEmpty())
        folder += QString::fromLatin1(QUrl::toPercentEncoding(version)) + QLatin1Char('/');
    return folder;
}

QString publishedIndexName()
{
    return QLatin1String(yb::SpreadPackageWide) + QStringLiteral(".words");
}

QString publishedNamesName()
{
    return QLatin1String(yb::SpreadPackageWide) + QStringLiteral(".names");
}

QString entryFileName(int yearbookId)
{
    return QString::number(yearbookId) + QStringLiteral(".ybc");
}

// Picks the lowest format that can hold the entry: no version gives 1, a version alone 2, a
// version and a first page 3. A first page without a version is therefore not written. Values go
// out as they are, so they must already satisfy what parseEntry demands, above all no line feed
// within a name.
QByteArray formatEntry(const Entry &e)
{
    const int format = e.version.isEmpty() ? OldestEntryFormatVersion : e.firstPage ? EntryFormatVersion : 2;
    QByteArray out = QByteArray(Signature) + ' ' + QByteArray::number(format) + '\n';
    out += "id " + QByteArray::number(e.id) + '\n';
    out += "bookdir " + e.bookdir.toUtf8() + '\n';
    out += "pagecounts " + QByteArray::number(e.pagecounts) + '\n';
    if (format >= 2)
        out += "version " + e.version.toUtf8() + '\n';
    if (format >= 3)
        out += "firstpage " + QByteArray::number(*e.firstPage) + '\n';
    for (const QString &pic : e.pics)
        out += "pic " + pic.toUtf8() + '\n';
    return out;
}

// Checks the lines by position, not only by key, so a missing, repeated or swapped line fails at
// the place where another was expected. The result is built in a local entry and moved to out at
// the very end; a refused entry leaves out as it was.
bool parseEntry(const QByteArray &bytes, int yearbookId, Entry &out, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (bytes.size() > MaxEntryBytes)
        return fail(yb::problemText(yb::Problem::EntryTooLarge, {QString::number(MaxEntryBytes)}));
    // Besides catching a last line cut in the middle, this guarantees that each indexOf in the
    // loop below finds a line feed.
    if (!bytes.endsWith('\n'))
        return fail(yb::problemText(yb::Problem::EntryCutShort));
    Entry e;
    qsizetype at = 0;
    int line = 0, format = 0;
    // The line of the first picture: after the version line in format 2, after the first page's
    // number in format 3.
    int firstPic = 5;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        const QByteArray text = bytes.mid(at, end - at);
        at = end + 1;
        ++line;
        // Only the first space separates, so "bookdir My Book" has the value "My Book". A line
        // without a space gets an empty value, which both usableValue and parseInt refuse.
        const qsizetype space = text.indexOf(' ');
        const QByteArray key = space < 0 ? text : text.left(space);
        const QByteArray value = space < 0 ? QByteArray() : text.mid(space + 1);
        const bool valueOk = usableValue(value);
        if (line == 1) {
            if (key != Signature || !parseInt(value, format))
                return fail(yb::problemText(yb::Problem::EntryNotAnEntry));
            if (format < OldestEntryFormatVersion || format > EntryFormatVersion)
                return fail(yb::problemText(yb::Problem::EntryFormatVersion,
                                            {QString::number(format), QString::number(EntryFormatVersion)}));
            firstPic = format >= 3 ? 7 : format >= 2 ? 6 : 5;
        } else if (line == 2) {
            if (key != "id" || !parseInt(value, e.id))
                return fail(yb::problemText(yb::Problem::EntryLineNotId));
            if (e.id != yearbookId)
                return fail(yb::problemText(yb::Problem::EntryOfOther, {QString::number(e.id)}));
        } else if (line == 3) {
            if (key != "bookdir" || !valueOk)
                return fail(yb::problemText(yb::Problem::EntryLineNotFolder));
            e.bookdir = QString::fromUtf8(value);
        } else if (line == 4) {
            if (key != "pagecounts" || !parseInt(value, e.pagecounts))
                return fail(yb::problemText(yb::Problem::EntryLineNotCount));
        } else if (line == 6 && format >= 3) {
            int first = 0;
            if (key != "firstpage" || !parseInt(value, first) || !isFirstPageNumber(first))
                return fail(yb::problemText(yb::Problem::EntryLineNotFirstPage));
            e.firstPage = first;
        } else if (line < firstPic) {
            if (key != "version" || !valueOk || !isVersionName(QString::fromUtf8(value)))
                return fail(yb::problemText(yb::Problem::EntryLineNotVersion));
            e.version = QString::fromUtf8(value);
        } else {
            if (key != "pic" || !valueOk)
                return fail(yb::problemText(yb::Problem::EntryLineNotPicture, {QString::number(line)}));
            if (e.pics.size() >= MaxEntryPages)
                return fail(yb::problemText(yb::Problem::EntryTooManyPages, {QString::number(MaxEntryPages)}));
            e.pics << QString::fromUtf8(value);
        }
    }
    // firstPic - 1 is the number of fixed lines, so a format 3 entry needs at least six. Exactly
    // that many is accepted: a book without pictures.
    if (line < firstPic - 1)
        return fail(yb::problemText(yb::Problem::EntryCutShort));
    out = std::move(e);
    return true;
}

// The query text is only matched, never run: the id is all that is taken from it. If the wording
// of a query changes, its pattern here must follow, or the lookup ends in an error. Columns are
// filled in even when there are no rows, so that a caller can tell an absent row from an absent
// column.
HttpAnswer askHttp(const CatalogueConnection &connection, const QString &sql, int rowLimit, bool afresh)
{
    HttpAnswer answer;
    // Only the viewer's own three questions, as CatalogueSql.h words them.
    static const QRegularExpression yearbookText(
        QStringLiteral("^SELECT \\* FROM yb_yearbook WHERE \\[id\\]=(-?\\d+)$"));
    static const QRegularExpression countText(
        QStringLiteral("^SELECT COUNT\\(\\*\\) AS n FROM yb_yearbookpage WHERE yearbook_id=(-?\\d+)$"));
    static const QRegularExpression pagesText(
        QStringLiteral("^SELECT \\* FROM yb_yearbookpage WHERE yearbook_id=(-?\\d+) ORDER BY pic$"));
    enum { Yearbook, Count, Pages } kind;
    QRegularExpressionMatch m;
    if ((m = yearbookText.match(sql)).hasMatch())
        kind = Yearbook;
    else if ((m = countText.match(sql)).hasMatch())
        kind = Count;
    else if ((m = pagesText.match(sql)).hasMatch())
        kind = Pages;
    else {
        answer.error = yb::problemText(yb::Problem::CatalogueOnlyOwnLookups);
        return answer;
    }
    // The patterns allow any number of digits, so an id too large for int gets this far; toInt
    // then reports failure, and the check below returns before any request is made.
    bool idOk = false;
    const int id = m.captured(1).toInt(&idOk);
    QUrl base(connection.url);
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    const QUrl url = base.resolved(QUrl(entryFileName(id)));
    // The address for error texts, without any user name or password that the configured one
    // carries.
    const QString shown = url.toString(QUrl::RemoveUserInfo);
    if (!idOk || !base.isValid() ||
        (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https"))) {
        answer.error =
            yb::problemText(yb::Problem::CatalogueNotHttp, {QUrl(connection.url).toString(QUrl::RemoveUserInfo)});
        return answer;
    }

    // Made afresh for each call because a network manager may be used only on the thread it
    // belongs to. It owns the cache, and is declared before the PageHttp that uses it so that it
    // is destroyed after it.
    QNetworkAccessManager network;
    if (const QString folder = connection.cacheFolder.isEmpty()
                                   ? QString()
                                   : privateDiskCacheFolder(connection.cacheFolder + QStringLiteral("/catalogue"));
        !folder.isEmpty()) {
        // Kept between lookups and starts; asked for again conditionally once the server's
        // freshness runs out, as pages are.
        auto *cache = new QNetworkDiskCache(&network);
        cache->setCacheDirectory(folder);
        cache->setMaximumCacheSize(MaxCachedEntriesBytes);
        network.setCache(cache);
        // Removing the kept entry leaves nothing to answer from or to revalidate, so the request
        // goes to the server in full.
        if (afresh)
            cache->remove(url);
    }
    // The pages' limits apply except for size and time. A timeout of 0 or less counts as one
    // second, and the stall limit is cut to the deadline: with 30 seconds to answer, neither
    // exceeds 30000 ms.
    TransferLimits limits = connection.transfers;
    limits.maxPageBytes = MaxEntryBytes;
    limits.pageDeadlineMs = qMax(1, connection.answerTimeoutSeconds) * 1000;
    limits.stallTimeoutMs = qMin(limits.stallTimeoutMs, limits.pageDeadlineMs);
    PageHttp http(&network);
    http.setLimits(limits);
    const auto [outcome, body] = fetchHere(http, url);

    // Stays without pictures when the server has no such entry, which the count and pages cases
    // below rely on, as they do not look at found.
    Entry entry;
    entry.id = id;
    bool found = true;
    if (outcome.status == 404 || outcome.status == 410) {
        found = false; // no such yearbook: no rows, as the SQL catalogue answers
    } else if (!outcome.ok) {
        answer.error = yb::problemText(yb::Problem::CantOpenCatalogueAt, {shown, outcome.error});
        return answer;
    } else if (QString why; !parseEntry(body, id, entry, &why)) {
        answer.error = yb::problemText(yb::Problem::CatalogueCantAnswerAt, {shown, why});
        return answer;
    }

    switch (kind) {
    case Yearbook: {
        answer.columns.append(column("id", QMetaType::Int));
        answer.columns.append(column("bookdir", QMetaType::QString));
        answer.columns.append(column("pagecounts", QMetaType::Int));
        answer.columns.append(column("version", QMetaType::QString));
        answer.columns.append(column("firstpage", QMetaType::Int));
        if (found && rowLimit > 0) {
            // Copying the columns gives a row with the same fields, all NULL; the indexes below
            // follow the order of the appends above.
            QSqlRecord row = answer.columns;
            row.setValue(0, entry.id);
            row.setValue(1, entry.bookdir);
            row.setValue(2, entry.pagecounts);
            row.setValue(3, entry.version);
            if (entry.firstPage) // else NULL, as a row of a table with the column but no value
                row.setValue(4, *entry.firstPage);
            answer.rows << row;
        }
        break;
    }
    case Count: {
        answer.columns.append(column("n", QMetaType::Int));
        // An unknown yearbook still gets a row, with n = 0, as COUNT(*) gives over no matching
        // rows.
        QSqlRecord row = answer.columns;
        row.setValue(0, static_cast<int>(entry.pics.size()));
        if (rowLimit > 0)
            answer.rows << row;
        break;
    }
    case Pages: {
        answer.columns.append(column("yearbook_id", QMetaType::Int));
        answer.columns.append(column("pic", QMetaType::QString));
        // ORDER BY pic, as SQLite's default collation orders it (by code point).
        QStringList pics = entry.pics;
        std::stable_sort(pics.begin(), pics.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
        // The limit is applied after sorting, so a shortened answer holds the first pictures in
        // sorted order, not the first in the entry. A limit of 0 or less gives no rows.
        for (const QString &pic : pics) {
            if (answer.rows.size() >= rowLimit)
                break;
            QSqlRecord row = answer.columns;
            row.setValue(0, id);
            row.setValue(1, pic);
            answer.rows << row;
        }
        break;
    }
    }
    return answer;
}

} // namespace catalogue
