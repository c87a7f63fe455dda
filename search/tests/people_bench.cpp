// The index of names on a generated book of printed names (NameBook.h: the recall book's names under
// a running header, captions of ordinary words over every other page), read by OCR:
//   people_bench [FOLDER] | --large
// keeps the book and its word index in FOLDER (made when missing, else read again without OCR) and
// prints how many people the list holds with all their pages, how many of their pages it gives,
// and how many of its lines are not people, then the lines and people missed.
#include "PeopleFigures.h"
#include "search/BookIndexer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>


// The list made from a large index without OCR: 1000 pages of 100 names each, 20,000 people of
// 100 first names, a few of them misread; the time it takes (the viewer makes it again while it reads).
int largeIndex()
{
    QRandomGenerator rng(11);
    const auto word = [&](int letters) {
        QString w(QChar(u'A' + int(rng.bounded(26))));
        for (int i = 1; i < letters; ++i)
            w += QChar(u'a' + int(rng.bounded(26)));
        return w;
    };
    QStringList firsts, people;
    for (int i = 0; i < 100; ++i)
        firsts << word(4 + int(rng.bounded(5)));
    for (int i = 0; i < 20'000; ++i)
        people << firsts[int(rng.bounded(100))] + QLatin1Char(' ') + word(5 + int(rng.bounded(6)));
    yb::BookWords book;
    book.languages = "eng+deu";
    book.pages.resize(1000);
    std::size_t words = 0;
    for (std::size_t p = 0; p < book.pages.size(); ++p) {
        book.pages[p].state = yb::PageState::Read;
        for (int n = 0; n < 100; ++n) {
            QString name = people[int(rng.bounded(people.size()))];
            if (rng.bounded(20) == 0) // OCR's noise: a letter of the last name read as another
                name[name.size() - 2] = QChar(u'a' + int(rng.bounded(26)));
            const QStringList parts = name.split(QLatin1Char(' '));
            for (int w = 0; w < 2; ++w) {
                yb::OcrWord o;
                o.text = parts[w].toStdString();
                o.line = std::uint16_t(n / 4);
                o.left = 100 + (n % 4) * 600 + w * 200;
                o.top = 100 + (n / 4) * 60;
                o.width = 180;
                o.height = 40;
                o.confidence = 90;
                book.pages[p].words.push_back(o);
                ++words;
            }
        }
    }
    QElapsedTimer t;
    t.start();
    const yb::PeopleList list = yb::findPeople(book);
    std::printf("large index: %zu pages, %zu words: %zu people listed in %lld ms\n", book.pages.size(), words,
                list.people.size(), t.elapsed());
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (app.arguments().size() > 1 && app.arguments().at(1) == QStringLiteral("--large"))
        return largeIndex();
    constexpr int Pages = 40;
    QTemporaryDir temporary;
    const QString folder = app.arguments().size() > 1 ? app.arguments().at(1) : temporary.path();
    QDir().mkpath(folder);
    const std::vector<namebook::Page> pages = namebook::peoplePages(Pages, 1240, 1754);
    const QString package = folder + QStringLiteral("/people.yb");
    if (!QFileInfo::exists(package) && !namebook::writeBook(folder + QStringLiteral("/pages"), pages, package))
        return 1;

    yb::IndexerSettings settings;
    settings.startDelayMs = 0;
    settings.idlePriority = false;
    settings.workers = 0;
    yb::BookIndexer indexer(package.toStdString(), settings);
    const auto report = [&] {
        const namebook::PeopleFigures f = namebook::peopleFigures(pages, yb::findPeople(indexer.words()));
        for (const QString &line : f.notPeopleLines)
            std::printf("not a person: %s\n", qPrintable(line));
        for (const QString &line : f.missed)
            std::printf("missed: %s\n", qPrintable(line));
        std::printf("%s\n", qPrintable(namebook::describe(f)));
        app.quit();
    };
    QObject::connect(&indexer, &yb::BookIndexer::finished, &app, report, Qt::QueuedConnection);
    if (!indexer.open())
        return 1;
    if (indexer.pagesDone() == indexer.pageCount())
        QTimer::singleShot(0, &app, report);
    else
        indexer.start();
    return app.exec();
}
