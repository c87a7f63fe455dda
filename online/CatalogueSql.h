#pragma once

#include <QRegularExpression>
#include <QSqlDriver>
#include <QString>

// The catalogue's query texts. The yearbook id is an integer the viewer holds, never text from
// outside, so it goes into the text as digits.
namespace catalogue {

// The yearbook's row: bookdir, pagecounts.
inline QString yearbookQuery(int yearbookId)
{
    return QStringLiteral("SELECT * FROM yb_yearbook WHERE [id]=") + QString::number(yearbookId);
}

// The yearbook's page rows in page order: pic.
inline QString pagesQuery(int yearbookId)
{
    return QStringLiteral("SELECT * FROM yb_yearbookpage WHERE yearbook_id=") + QString::number(yearbookId) +
           QStringLiteral(" ORDER BY pic");
}

// How many page rows the yearbook has: n.
inline QString pageCountQuery(int yearbookId)
{
    return QStringLiteral("SELECT COUNT(*) AS n FROM yb_yearbookpage WHERE yearbook_id=") + QString::number(yearbookId);
}

// The text a server runs: "[id]" quotes a name for SQL Server and SQLite; PostgreSQL (directly or
// through ODBC) quotes it its own way. The texts are the viewer's own, so this touches only them.
inline QString forServer(const QString &sql, const QSqlDriver *driver)
{
    if (!driver || driver->dbmsType() != QSqlDriver::PostgreSQL)
        return sql;
    QString text = sql;
    static const QRegularExpression bracketed(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    QRegularExpressionMatch m;
    while ((m = bracketed.match(text)).hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(),
                     driver->escapeIdentifier(m.captured(1), QSqlDriver::FieldName));
    return text;
}

} // namespace catalogue
