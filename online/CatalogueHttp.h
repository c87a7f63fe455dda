#pragma once

#include <QByteArray>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

struct CatalogueConnection;

// The static catalogue: one small file per yearbook that `yb publish` writes beside the books and
// any web server serves, so readers look books up without a database account. UTF-8 lines, each
// ended by a line feed, in this order:
//   yb-catalogue 3          the format and its version (1: without the version line; 2: without
//                           the first page's number)
//   id ID                   the yearbook's catalogue id (decimal)
//   bookdir NAME            its folder on the web server
//   pagecounts N            the page count the catalogue claims (decimal)
//   version V               the book's edition (format 2): its files lie in NAME/V/
//   firstpage F             the number printed on its first page (format 3; decimal, -1 when two
//                           pages of front matter come before page 1)
//   pic NAME                one line per page, in page order (zero or more)
// No value holds a control character; a file that breaks any rule, or is cut short, is refused.
namespace catalogue {

inline constexpr int EntryFormatVersion = 3;
inline constexpr int OldestEntryFormatVersion = 1;
// An edition's name: a digest of its files, in lower-case hexadecimal.
inline constexpr int MaxVersionChars = 64;
inline constexpr qint64 MaxEntryBytes = 32LL << 20;
inline constexpr int MaxEntryPages = 1'000'000;
inline constexpr int MaxEntryValueBytes = 1024;

struct Entry
{
    int id = 0;
    QString bookdir;
    int pagecounts = 0;
    QString version; // empty: an entry of format 1, whose files lie in bookdir itself
    // The first page's number (format 3, which needs a version); none: the viewer numbers from 0.
    std::optional<int> firstPage;
    QStringList pics;
};

// Whether a catalogue's version can name an edition's folder: 1 to MaxVersionChars of [0-9a-f].
bool isVersionName(const QString &value);
// The folder of a book's files below the server's yearbooks, ending in "/": NAME/VERSION/, or NAME/
// for a book published before editions had versions. Both parts percent-encoded.
QString bookFolder(const QString &bookdir, const QString &version);
// The name of a published book's word index, beside its packages: the index of the screen package
// YearbookA.yb, in that package's pixels, so the viewer takes it for a downloaded package and for
// single pages alike.
QString publishedIndexName();
// The name of its index of names beside it (yb names' lines: the name, tab, the page indexes).
QString publishedNamesName();

// Where a yearbook's entry lives below the catalogue's address.
QString entryFileName(int yearbookId);
QByteArray formatEntry(const Entry &entry);
// False (and why) for anything but a whole entry of this version for yearbookId.
bool parseEntry(const QByteArray &bytes, int yearbookId, Entry &out, QString *why);

struct HttpAnswer
{
    QSqlRecord columns;
    QVector<QSqlRecord> rows;
    QString error; // empty when answered
};

// Answers one of the viewer's catalogue queries (yearbook, page count, pages) from the yearbook's
// entry at connection.url, fetched as pages are (limits, TLS authorities, the disk cache with its
// conditional requests). An entry the server does not have is a yearbook without rows, as in SQL.
// Runs on the calling thread, which needs no event loop of its own. afresh: the entry kept in the
// cache is dropped first, so the server answers.
HttpAnswer askHttp(const CatalogueConnection &connection, const QString &sql, int rowLimit, bool afresh = false);

} // namespace catalogue
