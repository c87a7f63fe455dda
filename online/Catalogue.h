#pragma once

#include "HttpClients.h"
#include "UserError.h"
#include <QEventLoop>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QVector>
#include <memory>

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
};

// What a failed connection or query throws; its message never holds the password.
using CatalogueError = UserError;

// The viewer's one catalogue query (dQuery, reached through dSrc): a query text, opened on demand,
// with a current row. The rows are read when the query opens, so moving is the same on every driver.
// The connection lives on a thread of its own: while the server is asked, the caller's events go
// on (the window repaints, Close works), and an answer that never comes is given up on time.
class CatalogueQuery
{
public:
    explicit CatalogueQuery(CatalogueConnection connection);
    ~CatalogueQuery();
    CatalogueQuery(const CatalogueQuery &) = delete;
    CatalogueQuery &operator=(const CatalogueQuery &) = delete;

    void close();
    bool isActive() const { return m_active; }
    const QString &sql() const { return m_sql; }
    void setSql(const QString &text);
    // Connects if needed and runs the query; CatalogueError when the connection or the query fails.
    void open();
    void first();
    // n rows forward, stopping at the last row.
    void moveBy(int n);
    // The current row's column as text or integer: "" and 0 on an empty result; CatalogueError
    // when the result has no such column.
    QString fieldAsString(const QString &name) const;
    int fieldAsInteger(const QString &name) const;

    // Whether the answer has a row at all (a yearbook id the catalogue does not list has none).
    bool hasRow() const { return !m_rows.isEmpty(); }
    int timesOpened() const { return m_timesOpened; }
    // Ends a wait for the server under way: open() then throws a CatalogueError without a message.
    void abort();
    // At most this many rows are read from any answer, however many the catalogue holds.
    void setRowLimit(int rows) { m_rowLimit = rows; }

private:
    QVariant field(const QString &name) const;
    struct Answer;
    // On the connection's thread: connects when needed, runs the text, reads at most rowLimit rows.
    static void ask(const CatalogueConnection &connection, const QString &name, const QString &sql, int rowLimit,
                    Answer &answer);

    CatalogueConnection m_connection;
    QString m_connectionName;
    QString m_sql;
    bool m_active = false;
    QSqlRecord m_columns;
    QVector<QSqlRecord> m_rows;
    int m_row = 0;
    int m_timesOpened = 0;
    int m_rowLimit = 1'000'000;
    std::unique_ptr<QThreadPool> m_thread; // one thread, which owns the connection
    std::unique_ptr<QObject> m_notifier;   // where the thread's answers arrive, on the caller's thread
    // Which question is being waited for, and by which loop; shared with the answers on their way,
    // which may arrive after this query has gone.
    struct Waiting
    {
        quint64 asked = 0;
        QEventLoop *loop = nullptr;
    };
    std::shared_ptr<Waiting> m_wait = std::make_shared<Waiting>();
    bool m_aborted = false;
};

// Catalogue values become names in an address, never paths: they are checked before any request.
namespace catalogue {

// Whether a catalogue value can name a folder or picture on the server: not empty, not "." or "..",
// and free of "/", "\\", "%" (which servers decode into those) and control characters.
bool isUsableName(const QString &value);
// base + relative, when the result lies below base once a server has decoded it, merged its
// slashes and resolved its dot segments, as nginx does; an invalid address otherwise.
QUrl addressBelow(const QString &base, const QString &relative);

} // namespace catalogue
