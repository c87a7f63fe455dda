#pragma once

#include "core/CancelToken.h"
#include "online/HttpClients.h"
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QVector>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Where the yearbook catalogue lives: an SQLite file (the embedded default), an ODBC data source
// such as SQL Server through FreeTDS or PostgreSQL through psqlODBC, or PostgreSQL directly.
struct CatalogueConnection
{
    QString type = QStringLiteral("sqlite"); // "sqlite", "odbc", "postgresql" or "http"
    QString file;                            // sqlite: the catalogue file
    QString driver;                          // odbc: the ODBC driver name (FreeTDS, PostgreSQL Unicode, ...)
    QString server;                          // odbc, postgresql: the server's host name (postgresql: or socket folder)
    int port = 0;                            // odbc, postgresql: 0 for the driver's default
    QString database;                        // odbc, postgresql: the catalogue database (SQLite3 driver: its file)
    QString user;
    QString password; // never logged, shown or put into an error text
    int loginTimeoutSeconds = 5;
    int answerTimeoutSeconds = 30; // a query that takes longer is given up (the window goes on)
    // http: the address of the folder of the static catalogue's entries, fetched with the pages'
    // limits and TLS authorities, and kept in cacheFolder/catalogue when there is a cache folder.
    QString url;
    TransferLimits transfers;
    QString cacheFolder;

    // The ODBC connection string; values are braced where they contain separators.
    QString odbcConnectionString() const;
    // Which catalogue this is, as one line of text: its kind and where it is (never the password).
    QString identity() const;
};

// The catalogue's answer to one query text: its columns and at most the row limit of rows, or why
// there is none (timedOut too when the catalogue did not answer in time).
struct CatalogueAnswer
{
    QString error;
    QSqlRecord columns;
    QVector<QSqlRecord> rows;
    bool timedOut = false;
};

// The viewer's one catalogue query (dQuery, reached through dSrc): asked a query text, it answers with
// the rows, read whole when the query runs, so they are the same on every driver. The connection
// lives on a thread of its own: while the server is asked, the caller's events go on (the window
// repaints, Close works), and an answer that never comes is given up on time.
class CatalogueQuery
{
public:
    explicit CatalogueQuery(CatalogueConnection connection);
    ~CatalogueQuery();
    CatalogueQuery(const CatalogueQuery &) = delete;
    CatalogueQuery &operator=(const CatalogueQuery &) = delete;

    // Runs sql on the connection's thread (connecting if needed) and calls done, from the caller's
    // event loop, with the answer; given up (timedOut) after the login and answer timeouts. Never
    // called after token is cancelled or this query is gone.
    void ask(const QString &sql, yb::CancelToken token, std::function<void(const CatalogueAnswer &)> done);
    // The query texts sent to the server so far (a retry on a new connection counts).
    int timesOpened() const { return m_state->timesOpened; }
    // At most this many rows are read from any answer, however many the catalogue holds.
    void setRowLimit(int rows) { m_rowLimit = rows; }
    // The next question is answered by the server, not by what was kept of an earlier answer (the
    // static catalogue's entries are kept as pages are): a book opened afresh finds its new edition.
    void askAfreshNext() { m_afresh = true; }
    // Which catalogue it asks (CatalogueConnection::identity).
    QString identity() const { return m_connection.identity(); }

private:
    // On the connection's thread: connects when needed, runs the text, reads at most rowLimit rows;
    // the number of query texts sent (a retry on a new connection counts).
    static int askOn(const CatalogueConnection &connection, const QString &name, const QString &sql, int rowLimit,
                     bool afresh, CatalogueAnswer &answer);

    CatalogueConnection m_connection;
    QString m_connectionName;
    int m_rowLimit = 1'000'000;
    bool m_afresh = false;
    std::unique_ptr<QThreadPool> m_thread; // one thread, which owns the connection
    std::unique_ptr<QObject> m_notifier;   // where the thread's answers arrive, on the caller's thread
    // The questions waiting for their answers, shared with the answers on their way, which may
    // arrive after this query has gone.
    struct Waiting
    {
        yb::CancelToken token;
        std::size_t cancelId = 0;
        std::function<void(const CatalogueAnswer &)> done;
    };
    struct State
    {
        std::map<quint64, Waiting> waiting;
        quint64 lastAsked = 0;
        int timesOpened = 0;
        // Hands the answer to the question's done, unless it has been given up.
        void answer(quint64 asked, const CatalogueAnswer &answer, int sent);
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Catalogue values become names in an address, never paths: they are checked before any request.
namespace catalogue {

// Whether a catalogue value can name a folder or picture on the server: not empty, not "." or "..",
// and free of "/", "\\", "%" (which servers decode into those) and control characters.
bool isUsableName(const QString &value);
// A column of an answer's row as text or integer: "" and 0 past the last row (an answer without
// rows); also when the answer has no such column, and then why in *error.
QString fieldAsString(const CatalogueAnswer &answer, int row, const QString &column, QString *error);
int fieldAsInteger(const CatalogueAnswer &answer, int row, const QString &column, QString *error);
// A catalogue's number of a book's first page is believed within these bounds: no page number
// shown overflows, whatever the book's length.
inline constexpr int MinFirstPageNumber = -1'000'000;
inline constexpr int MaxFirstPageNumber = 1'000'000;
inline bool isFirstPageNumber(qint64 value)
{
    return value >= MinFirstPageNumber && value <= MaxFirstPageNumber;
}
// The first page's number in a yearbook's row (the column firstpage): none when the catalogue has
// no such column or no value there; false when the value is not a number within the bounds.
bool firstPageOf(const CatalogueAnswer &row, std::optional<int> &first);
// base + relative, when the result lies below base once a server has decoded it, merged its
// slashes and resolved its dot segments, as nginx does; an invalid address otherwise.
QUrl addressBelow(const QString &base, const QString &relative);

} // namespace catalogue
