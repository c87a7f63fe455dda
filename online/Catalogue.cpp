#include "online/Catalogue.h"
#include "core/ProblemText.h"
#include "online/CatalogueHttp.h"
#include "online/CatalogueSql.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTimer>
#include <optional>
#include <utility>

namespace {

QAtomicInt g_connections;

// ODBC values with ';', '{' or '}' (or surrounding spaces) go in braces, '}' doubled, so no value
// can add entries of its own to the connection string.
QString odbcValue(const QString &value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) && !value.contains(QLatin1Char('}')) &&
        value.trimmed() == value)
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1String("}"), QLatin1String("}}")) + QLatin1Char('}');
}

QString describe(const QSqlError &error)
{
    const QString driver = error.driverText().trimmed(), database = error.databaseText().trimmed();
    if (database.isEmpty() || database == driver)
        return driver;
    return driver.isEmpty() ? database : driver + QStringLiteral(": ") + database;
}

// A row's column; null past the last row, and why when there is no such column.
QVariant valueOf(const QSqlRecord &columns, const QVector<QSqlRecord> &rows, int row, const QString &name,
                 QString *error)
{
    if (columns.indexOf(name) < 0) {
        if (error)
            *error = yb::problemText(yb::Problem::CatalogueNoField, {name});
        return QVariant();
    }
    return row >= 0 && row < rows.size() ? rows[row].value(name) : QVariant();
}

} // namespace

QString CatalogueConnection::odbcConnectionString() const
{
    QString s = QStringLiteral("Driver={%1};").arg(QString(driver).remove(QLatin1Char('{')).remove(QLatin1Char('}')));
    auto add = [&s](const char *key, const QString &value) {
        if (!value.isEmpty())
            s += QLatin1String(key) + QLatin1Char('=') + odbcValue(value) + QLatin1Char(';');
    };
    add("Server", server);
    if (port > 0)
        add("Port", QString::number(port));
    add("Database", database);
    add("UID", user);
    add("PWD", password);
    if (driver.compare(QLatin1String("FreeTDS"), Qt::CaseInsensitive) == 0)
        add("TDS_Version", QStringLiteral("7.4"));
    return s;
}

QString CatalogueConnection::identity() const
{
    const QString kind = type.toLower();
    if (kind == QLatin1String("http"))
        return kind + QLatin1Char(' ') + QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::NormalizePathSegments);
    if (kind == QLatin1String("odbc") || kind == QLatin1String("postgresql"))
        return QStringList{kind, driver, server, QString::number(port), database, user}.join(QLatin1Char(' '));
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return kind + QLatin1Char(' ') + (canonical.isEmpty() ? QFileInfo(file).absoluteFilePath() : canonical);
}

CatalogueQuery::CatalogueQuery(CatalogueConnection connection)
    : m_connection(std::move(connection)),
      m_connectionName(QStringLiteral("yearbook-catalogue-%1").arg(g_connections.fetchAndAddRelaxed(1))),
      m_thread(std::make_unique<QThreadPool>()), m_notifier(std::make_unique<QObject>())
{
    m_thread->setMaxThreadCount(1);
    m_thread->setExpiryTimeout(-1); // the same thread throughout: the connection belongs to it
}

CatalogueQuery::~CatalogueQuery()
{
    // Answers still to come are no news.
    for (const auto &[asked, w] : m_state->waiting)
        w.token.forget(w.cancelId);
    m_state->waiting.clear();
    // The connection goes on its own thread, after whatever it is still doing: a login gives up
    // on its timeout.
    const QString name = m_connectionName;
    m_thread->start([name] {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    // A server that took a query and never answers would hold the thread, and the viewer's exit,
    // for ever: past the timeouts the thread is left to the end of the process.
    const int boundMs = (qMax(1, m_connection.loginTimeoutSeconds) + 1) * 1000;
    if (!m_thread->waitForDone(boundMs)) {
        (void)m_thread.release();
        (void)m_notifier.release(); // the thread may still post its answer to it
    }
}

void CatalogueQuery::State::answer(quint64 asked, const CatalogueAnswer &answer, int sent)
{
    const auto it = waiting.find(asked);
    if (it == waiting.end())
        return;
    Waiting w = std::move(it->second);
    waiting.erase(it);
    w.token.forget(w.cancelId);
    timesOpened += sent;
    if (!w.token.cancelled())
        w.done(answer);
}

void CatalogueQuery::ask(const QString &sql, yb::CancelToken token, std::function<void(const CatalogueAnswer &)> done)
{
    if (token.cancelled())
        return;
    const quint64 asked = ++m_state->lastAsked;
    std::weak_ptr<State> weak = m_state;
    // Given up, the question and its done go at once.
    const std::size_t cancelId = token.onCancel([weak, asked] {
        if (const auto state = weak.lock())
            state->waiting.erase(asked);
    });
    m_state->waiting[asked] = Waiting{token, cancelId, std::move(done)};
    QObject *notifier = m_notifier.get();
    m_thread->start([state = m_state, asked, notifier, connection = m_connection, name = m_connectionName, sql,
                     limit = m_rowLimit, afresh = std::exchange(m_afresh, false)] {
        auto answer = std::make_shared<CatalogueAnswer>();
        const int sent = askOn(connection, name, sql, limit, afresh, *answer);
        // The notifier outlives the thread's work (the destructor waits for it, or leaves both).
        QMetaObject::invokeMethod(
            notifier, [state, asked, answer, sent] { state->answer(asked, *answer, sent); }, Qt::QueuedConnection);
    });
    const int limitSeconds = qMax(1, m_connection.answerTimeoutSeconds) + qMax(1, m_connection.loginTimeoutSeconds);
    QTimer::singleShot(limitSeconds * 1000, notifier, [state = m_state, asked, limitSeconds] {
        CatalogueAnswer late;
        late.timedOut = true;
        late.error = yb::problemText(yb::Problem::CatalogueTooSlow, {QString::number(limitSeconds)});
        state->answer(asked, late, 0);
    });
}

int CatalogueQuery::askOn(const CatalogueConnection &connection, const QString &name, const QString &sql, int rowLimit,
                          bool afresh, CatalogueAnswer &answer)
{
    if (connection.type.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        catalogue::HttpAnswer http = catalogue::askHttp(connection, sql, rowLimit, afresh);
        answer.error = http.error;
        answer.columns = http.columns;
        answer.rows = std::move(http.rows);
        return 1;
    }
    int sent = 0;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        const auto is = [&connection](const char *type) {
            return connection.type.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
        };
        if (is("odbc")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setDatabaseName(connection.odbcConnectionString());
            // A server that accepts but never answers must not hold the connection's thread for long.
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                                     .arg(connection.loginTimeoutSeconds));
        } else if (is("postgresql")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(connection.server);
            if (connection.port > 0)
                db.setPort(connection.port);
            db.setDatabaseName(connection.database);
            db.setUserName(connection.user);
            db.setPassword(connection.password);
            db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(connection.loginTimeoutSeconds));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(connection.file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
    }
    auto run = [&]() -> std::optional<QSqlQuery> {
        if (!db.isOpen() && !db.open()) {
            answer.error = yb::problemText(yb::Problem::CantOpenCatalogue, {describe(db.lastError())});
            db.close();
            return std::nullopt;
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        ++sent;
        query.exec(catalogue::forServer(sql, db.driver()));
        return query;
    };
    // A connection that was open may have died meanwhile (the server restarted): a failed query on
    // it is tried once more on a new connection before the reader hears of it.
    const bool reused = db.isOpen();
    std::optional<QSqlQuery> query = run();
    if (query && !query->isActive() && reused) {
        query.reset();
        db.close();
        query = run();
    }
    if (!query)
        return sent;
    if (!query->isActive()) {
        answer.error = yb::problemText(yb::Problem::CatalogueCantAnswer, {describe(query->lastError())});
        query.reset();
        // A lost connection is tried afresh next time.
        db.close();
        return sent;
    }
    answer.columns = query->record();
    while (answer.rows.size() < rowLimit && query->next())
        answer.rows.append(query->record());
    return sent;
}

namespace catalogue {

bool firstPageOf(const CatalogueAnswer &row, std::optional<int> &first)
{
    first.reset();
    if (row.rows.isEmpty() || row.columns.indexOf(QStringLiteral("firstpage")) < 0)
        return true;
    const QVariant value = row.rows[0].value(QStringLiteral("firstpage"));
    if (value.isNull())
        return true;
    // Digits only, as any driver hands an integer column over; nothing else is taken for one.
    static const QRegularExpression number(QStringLiteral("^\\s*-?[0-9]{1,10}\\s*$"));
    const QString text = value.toString();
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || !number.match(text).hasMatch() || !isFirstPageNumber(n))
        return false;
    first = static_cast<int>(n);
    return true;
}

QString fieldAsString(const CatalogueAnswer &answer, int row, const QString &column, QString *error)
{
    const QVariant v = valueOf(answer.columns, answer.rows, row, column, error);
    return v.isNull() ? QString() : v.toString();
}

int fieldAsInteger(const CatalogueAnswer &answer, int row, const QString &column, QString *error)
{
    const QVariant v = valueOf(answer.columns, answer.rows, row, column, error);
    return v.isNull() ? 0 : v.toInt();
}

bool isUsableName(const QString &value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        return false;
    for (const QChar c : value)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') ||
            c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

namespace {

// The path a server looks up: decoded once, "\" taken as "/" (some servers do), slashes merged,
// "." and ".." resolved; empty when ".." climbs above the root.
QString serverPath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (kept.isEmpty())
                return QString();
            kept.removeLast();
            continue;
        }
        kept << segment;
    }
    const bool folder = !kept.isEmpty() && path.endsWith(QLatin1Char('/'));
    return QLatin1Char('/') + kept.join(QLatin1Char('/')) + (folder ? QStringLiteral("/") : QString());
}

} // namespace

QUrl addressBelow(const QString &base, const QString &relative)
{
    const QUrl from(base), to(base + relative);
    if (!from.isValid() || !to.isValid() || relative.isEmpty())
        return QUrl();
    if (to.scheme() != from.scheme() || to.authority() != from.authority() || to.hasQuery() || to.hasFragment())
        return QUrl();
    QString folder = serverPath(from);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = serverPath(to);
    if (path.size() <= folder.size() || !path.startsWith(folder))
        return QUrl();
    return to;
}

} // namespace catalogue
