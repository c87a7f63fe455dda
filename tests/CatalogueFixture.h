#pragma once

#include "Catalogue.h"
#include "CatalogueSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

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

// The page lookup as the main window makes it: the open page list is reused, else queried.
inline QString pageLookup(CatalogueQuery &q, int index, int yearbookId = 19)
{
    if (!(catalogue::isPagesQuery(q.sql()) && q.isActive())) {
        q.close();
        q.setSql(catalogue::pagesQuery(yearbookId));
        q.open();
    }
    q.first();
    q.moveBy(index);
    return q.fieldAsString(QStringLiteral("pic"));
}

} // namespace fixture
