#include "NameBook.h"
#include "search/BookIndexer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// OCR over a generated book of printed names: at least 95 % of the names are found on their own
// page, with the boxes of the found words on the name.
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
};

QTEST_MAIN(SearchRecallTest)
#include "search_recall_test.moc"
