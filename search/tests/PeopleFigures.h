#pragma once

#include "NameBook.h"
#include "search/PeopleIndex.h"
#include "search/TextKey.h"

#include <map>
#include <set>

// How an index of names made from OCR compares with the names printed on a generated book: the
// people it holds with all their pages, the pages it gives them, and its lines that are no one
// printed (a caption, or a name misread so that no reading of it is right).
namespace namebook {

struct PeopleFigures
{
    int people = 0, withAllPages = 0; // printed, and listed with every page they are on
    int personPages = 0, pagesGiven = 0, wrongPages = 0;
    int lines = 0, notPeople = 0;
    QStringList notPeopleLines, missed; // for reading
};

inline std::string nameKey(const QString &name)
{
    std::string key;
    for (const QString &w : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        key += (key.empty() ? "" : " ") + yb::searchKey(w.toStdString());
    return key;
}

inline PeopleFigures peopleFigures(const std::vector<Page> &pages, const yb::PeopleList &list)
{
    PeopleFigures f;
    std::map<std::string, std::set<std::int32_t>> printed;
    std::map<std::string, QString> shown;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const PrintedName &n : pages[p].names) {
            printed[nameKey(n.text)].insert(std::int32_t(p));
            shown[nameKey(n.text)] = n.text;
        }
    std::map<std::string, std::set<std::int32_t>> listed;
    for (const yb::Person &person : list.people) {
        if (!printed.count(person.key)) {
            ++f.notPeople;
            f.notPeopleLines << QString::fromStdString(yb::peopleText({{person}, false, false, false})).trimmed();
            continue;
        }
        for (const yb::NamePlace &place : person.places)
            listed[person.key].insert(place.page);
    }
    for (const auto &[key, on] : printed) {
        ++f.people;
        f.personPages += int(on.size());
        int here = 0;
        for (const std::int32_t p : listed[key])
            (on.count(p) ? here : f.wrongPages) += 1;
        f.pagesGiven += here;
        f.withAllPages += here == int(on.size()) ? 1 : 0;
        if (here < int(on.size()))
            f.missed << QStringLiteral("%1 on %2 of its %3 pages").arg(shown[key]).arg(here).arg(on.size());
    }
    f.lines = int(list.people.size());
    return f;
}

// The figures in a line or two.
inline QString describe(const PeopleFigures &f)
{
    return QStringLiteral("people %1, with all their pages %2 (%3 %), their pages given %4 of %5 (%6 %), pages given "
                          "wrongly %7; lines %8, not people %9 (%10 %)")
        .arg(f.people)
        .arg(f.withAllPages)
        .arg(100.0 * f.withAllPages / std::max(f.people, 1), 0, 'f', 1)
        .arg(f.pagesGiven)
        .arg(f.personPages)
        .arg(100.0 * f.pagesGiven / std::max(f.personPages, 1), 0, 'f', 1)
        .arg(f.wrongPages)
        .arg(f.lines)
        .arg(f.notPeople)
        .arg(100.0 * f.notPeople / std::max(f.lines, 1), 0, 'f', 1);
}

} // namespace namebook
