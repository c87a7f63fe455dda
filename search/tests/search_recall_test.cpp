#include "NameBook.h"
#include "PeopleFigures.h"
#include "search/BookIndexer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// OCR over a generated book of printed names: at least 95 % of the names are found on their own
// page, with the boxes of the found words on the name; the index of names of such a book leaves its
// captions out.
class SearchRecallTest : public QObject
{
    Q_OBJECT
private slots:
    void names_areFoundOnTheirPages()
    {
        constexpr int Pages = 40;
        const std::vector<namebook::Page> pages = namebook::recallPages(Pages, 1240, 1754);
        QTemporaryDir dir;
        const QString package = dir.filePath("names.yb");
        QVERIFY(namebook::writeBook(dir.filePath("pages"), pages, package));

        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        yb::BookIndexer indexer(package.toStdString(), settings);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(1800 * 1000));
        QVERIFY(finished.first().first().toBool());

        int total = 0, found = 0;
        QStringList misses;
        for (int p = 0; p < Pages; ++p) {
            for (const namebook::PrintedName &name : pages[std::size_t(p)].names) {
                ++total;
                const auto hits = indexer.search(name.text.toStdString()).hits;
                const auto hit =
                    std::find_if(hits.begin(), hits.end(), [&](const yb::SearchHit &h) { return h.pageIndex == p; });
                QString why = QStringLiteral("not found on its page");
                if (hit != hits.end()) {
                    // The found words that stand on the name must cover each of its words and lie within it.
                    const QRect around = name.box.adjusted(-12, -12, 12, 12);
                    int onName = 0;
                    bool strays = false;
                    for (const yb::WordBox &b : hit->boxes) {
                        const QRect box(b.left, b.top, b.width, b.height);
                        if (!box.intersects(name.box))
                            continue;
                        ++onName;
                        strays = strays || !around.contains(box);
                    }
                    if (onName >= int(name.text.split(QLatin1Char(' ')).size()) && !strays) {
                        ++found;
                        continue;
                    }
                    why = QStringLiteral("boxes not on the name (%1 on it%2)")
                              .arg(onName)
                              .arg(strays ? ", some beyond" : "");
                }
                QString read;
                for (const yb::OcrWord &w : indexer.words().pages[std::size_t(p)].words)
                    if (QRect(w.left, w.top, w.width, w.height).intersects(name.box))
                        read += QString::fromStdString(w.text) + QLatin1Char(' ');
                misses
                    << QStringLiteral("page %1: \"%2\" %3; OCR read \"%4\"").arg(p).arg(name.text, why, read.trimmed());
            }
        }
        const double recall = 100.0 * found / std::max(total, 1);
        qInfo("recall: %d of %d names (%.1f %%)", found, total, recall);
        for (const QString &m : misses)
            qInfo("miss: %s", qPrintable(m));
        QVERIFY2(recall >= 95.0, qPrintable(QStringLiteral("recall %1 %").arg(recall)));
    }

    // The index of names of a book of printed names under a running header and captions: neither is
    // listed as a person, every line is a name of two or three words, and how the list compares with
    // the people printed is said.
    void peopleList_leavesCaptionsOut()
    {
        constexpr int Pages = 40;
        const std::vector<namebook::Page> pages = namebook::peoplePages(Pages, 1240, 1754);
        QTemporaryDir dir;
        const QString package = dir.filePath("people.yb");
        QVERIFY(namebook::writeBook(dir.filePath("pages"), pages, package));
        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        settings.startDelayMs = 0;
        yb::BookIndexer indexer(package.toStdString(), settings);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(1800 * 1000));
        QVERIFY(finished.first().first().toBool());

        const yb::PeopleList list = yb::findPeople(indexer.words());
        const namebook::PeopleFigures figures = namebook::peopleFigures(pages, list);
        qInfo("names list: %s", qPrintable(namebook::describe(figures)));
        for (const QString &line : figures.notPeopleLines)
            qInfo("not a person: %s", qPrintable(line));
        for (const QString &line : figures.missed)
            qInfo("missed: %s", qPrintable(line));
        QStringList captionKeys{QString::fromStdString(namebook::nameKey(namebook::runningHeader()))};
        for (const QString &caption : namebook::pageCaptions())
            captionKeys << QString::fromStdString(namebook::nameKey(caption));
        QVERIFY(!list.people.empty());
        for (const yb::Person &person : list.people) {
            QVERIFY2(!captionKeys.contains(QString::fromStdString(person.key)), person.name.c_str());
            const qsizetype words = QString::fromStdString(person.key).count(QLatin1Char(' ')) + 1;
            QVERIFY2(words >= 2 && words <= 3, person.name.c_str());
        }
    }
};

QTEST_MAIN(SearchRecallTest)
#include "search_recall_test.moc"
