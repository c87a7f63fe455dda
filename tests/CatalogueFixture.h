#pragma once

#include "AnswerOf.h"
#include "online/Catalogue.h"
#include "online/CatalogueSql.h"
#include "ui/window/UserError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// What a failed connection or query throws when a test reads the catalogue; never with the password.
using CatalogueError = UserError;

// Writes a small catalogue as SQLite: one yearbook and its page rows, stored in the given order. A
// null bookdir or pagecounts is stored as NULL.
namespace fixture {

inline bool writeCatalogue(const QString &file, int id, const QVariant &bookdir, const QVariant &pagecounts,
                           const QStringList &pics)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-writer");
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        ok =
            ok &&
            q.exec("CREATE TABLE IF NOT EXISTS yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER, title TEXT)");
        ok = ok && q.exec("CREATE TABLE IF NOT EXISTS yb_yearbookpage (yearbook_id INTEGER, pic TEXT)");
        q.prepare("INSERT INTO yb_yearbook VALUES (?, ?, ?, 'A yearbook')");
        q.addBindValue(id);
        q.addBindValue(bookdir);
        q.addBindValue(pagecounts);
        ok = ok && q.exec();
        for (const QString &pic : pics) {
            q.prepare("INSERT INTO yb_yearbookpage VALUES (?, ?)");
            q.addBindValue(id);
            q.addBindValue(pic);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture-writer");
    return ok;
}

// The catalogue read as a cursor, as the tests ask it: a query text, opened (its answer awaited), a
// current row. The viewer itself asks without waiting.
class CatalogueCursor
{
public:
    explicit CatalogueCursor(CatalogueConnection connection) : m_query(std::move(connection)) {}

    CatalogueQuery &query() { return m_query; }
    int timesOpened() const { return m_query.timesOpened(); }
    void close()
    {
        m_active = false;
        m_answer = CatalogueAnswer();
        m_row = 0;
    }
    bool isActive() const { return m_active; }
    const QString &sql() const { return m_sql; }
    void setSql(const QString &text) { m_sql = text; }
    // Asks and waits; CatalogueError when the connection or the query fails.
    void open()
    {
        close();
        yb::CancelToken token;
        std::optional<CatalogueAnswer> answer =
            answerOf<CatalogueAnswer>([&](auto done) { m_query.ask(m_sql, token, std::move(done)); });
        token.cancel();
        if (!answer)
            throw CatalogueError(QStringLiteral("no answer in time"));
        if (!answer->error.isEmpty())
            throw CatalogueError(answer->error);
        m_answer = std::move(*answer);
        m_active = true;
    }
    void first() { m_row = 0; }
    // n rows forward, stopping at the last row.
    void moveBy(int n)
    {
        if (!m_answer.rows.isEmpty() && n > 0)
            m_row = static_cast<int>(std::min<qint64>(qint64(m_row) + n, m_answer.rows.size() - 1));
    }
    // "" and 0 on an empty answer; CatalogueError when it has no such column.
    QString fieldAsString(const QString &name) const
    {
        QString why;
        const QString value = catalogue::fieldAsString(m_answer, m_row, name, &why);
        if (!why.isEmpty())
            throw CatalogueError(why);
        return value;
    }
    int fieldAsInteger(const QString &name) const
    {
        QString why;
        const int value = catalogue::fieldAsInteger(m_answer, m_row, name, &why);
        if (!why.isEmpty())
            throw CatalogueError(why);
        return value;
    }
    bool hasRow() const { return !m_answer.rows.isEmpty(); }

private:
    CatalogueQuery m_query;
    QString m_sql;
    bool m_active = false;
    CatalogueAnswer m_answer;
    int m_row = 0;
};

// The page lookup as the main window makes it: the open page list is reused, else queried.
inline QString pageLookup(CatalogueCursor &q, int index, int yearbookId = 19)
{
    const bool pages = q.sql().contains(QLatin1String("yb_yearbookpage")) && !q.sql().contains(QLatin1String("COUNT("));
    if (!(pages && q.isActive())) {
        q.close();
        q.setSql(catalogue::pagesQuery(yearbookId));
        q.open();
    }
    q.first();
    q.moveBy(index);
    return q.fieldAsString(QStringLiteral("pic"));
}

} // namespace fixture
