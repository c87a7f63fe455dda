#include "Catalogue.h"
#include "CatalogueSql.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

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

CatalogueQuery::CatalogueQuery(CatalogueConnection connection)
    : m_connection(std::move(connection)),
      m_connectionName(QStringLiteral("yearbook-catalogue-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

CatalogueQuery::~CatalogueQuery()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void CatalogueQuery::close()
{
    m_active = false;
    m_rows.clear();
    m_columns = QSqlRecord();
    m_row = 0;
}

void CatalogueQuery::setSql(const QString &text)
{
    m_sql = text;
}

void CatalogueQuery::open()
{
    close();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isValid()) {
        const auto is = [this](const char *type) {
            return m_connection.type.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
        };
        if (is("odbc")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
            db.setDatabaseName(m_connection.odbcConnectionString());
            // A server that accepts but never answers must not hang the window.
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                                     .arg(m_connection.loginTimeoutSeconds));
        } else if (is("postgresql")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
            db.setHostName(m_connection.server);
            if (m_connection.port > 0)
                db.setPort(m_connection.port);
            db.setDatabaseName(m_connection.database);
            db.setUserName(m_connection.user);
            db.setPassword(m_connection.password);
            db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(m_connection.loginTimeoutSeconds));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
            db.setDatabaseName(m_connection.file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
    }
    // A connection that was open may have died meanwhile (the server restarted): a failed query on
    // it is tried once more on a new connection before the reader hears of it.
    const bool reused = db.isOpen();
    QSqlQuery query = run(db);
    if (!query.isActive() && reused) {
        db.close();
        query = run(db);
    }
    if (!query.isActive()) {
        const QString why = describe(query.lastError());
        // A lost connection is tried afresh next time.
        db.close();
        throw CatalogueError(QStringLiteral("The yearbook catalogue can't answer: %1").arg(why));
    }
    m_columns = query.record();
    while (m_rows.size() < m_rowLimit && query.next())
        m_rows.append(query.record());
    m_active = true;
    m_row = 0;
}

QSqlQuery CatalogueQuery::run(QSqlDatabase &db)
{
    if (!db.isOpen() && !db.open()) {
        const QString why = describe(db.lastError());
        db.close();
        throw CatalogueError(QStringLiteral("Can't open the yearbook catalogue: %1").arg(why));
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    ++m_timesOpened;
    query.exec(catalogue::forServer(m_sql, db.driver()));
    return query;
}

void CatalogueQuery::first()
{
    m_row = 0;
}

void CatalogueQuery::moveBy(int n)
{
    if (m_rows.isEmpty() || n <= 0)
        return;
    m_row = static_cast<int>(std::min<qint64>(qint64(m_row) + n, m_rows.size() - 1));
}

QVariant CatalogueQuery::field(const QString &name) const
{
    if (m_columns.indexOf(name) < 0)
        throw CatalogueError(QStringLiteral("The yearbook catalogue has no field '%1'").arg(name));
    if (m_rows.isEmpty())
        return QVariant();
    return m_rows[m_row].value(name);
}

QString CatalogueQuery::fieldAsString(const QString &name) const
{
    const QVariant v = field(name);
    return v.isNull() ? QString() : v.toString();
}

int CatalogueQuery::fieldAsInteger(const QString &name) const
{
    const QVariant v = field(name);
    return v.isNull() ? 0 : v.toInt();
}
