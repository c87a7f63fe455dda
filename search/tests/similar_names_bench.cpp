#include "NameBook.h"
#include "search/BookIndexer.h"
#include "search/TextKey.h"

#include <QGuiApplication>
#include <QRect>
#include <QTemporaryDir>
#include <cstdio>

// Names in letters the OCR languages lack (ø, æ, å, ß, ı, ğ, ł, ñ, ó) printed on generated pages,
// read by the indexer, then searched for as typed: how many are found on their own page, and how
// many pages are given that do not carry every word of the name as printed (wrong pages), with
// exact search and with similar words. Prints a table and what OCR read for each name missed.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList first = {"Søren", "Bjørn", "Åse",   "Ægir",   "Łukasz", "Begoña",  "Óscar",  "Yağmur",
                               "Işıl",  "Jørgen", "Mæve", "Gøran", "Ståle", "Małgosia", "Iñigo", "Dağhan"};
    const QStringList last = {"Østergård", "Mæhle",   "Strauß",  "Grøndahl", "Muñoz",   "Gómez",   "Yıldız",
                              "Doğan",     "Kjær",    "Sørensen", "Großmann", "Løvås",  "Rødsæter", "Ibáñez",
                              "Wałkowski", "Weißbach", "Kılıç",  "Bøe",      "Næss",    "Żółtek"};
    constexpr int Pages = 12, PerPage = 10;
    std::vector<namebook::Page> pages;
    for (int p = 0; p < Pages; ++p) {
        QStringList names;
        for (int n = 0; n < PerPage; ++n) {
            const int i = p * PerPage + n;
            names << first[(i * 7) % first.size()] + QLatin1Char(' ') + last[(i * 3 + i / last.size()) % last.size()];
        }
        pages.push_back(namebook::drawPage(1240, 1754, names, quint32(500 + p)));
    }
    QTemporaryDir dir;
    const QString package = dir.filePath("names.yb");
    if (!namebook::writeBook(dir.filePath("pages"), pages, package))
        return 1;
    yb::IndexerSettings settings;
    settings.cacheFolder = dir.filePath("cache").toStdString();
    settings.startDelayMs = 0;
    yb::BookIndexer indexer(package.toStdString(), settings);
    // Whether every word of a query begins a word printed on a page.
    const auto printedOn = [&](const QString &query, int p) {
        for (const std::string &key : yb::queryKeys(query.toStdString())) {
            bool here = false;
            for (const namebook::PrintedName &name : pages[std::size_t(p)].names)
                for (const QString &w : name.text.split(QLatin1Char(' ')))
                    for (const std::string &k : yb::wordKeys(w.toStdString()))
                        here = here || k.compare(0, key.size(), key) == 0;
            if (!here)
                return false;
        }
        return true;
    };
    QObject::connect(&indexer, &yb::BookIndexer::finished, &app, [&] {
        for (const bool similar : {false, true}) {
            int total = 0, found = 0, foundSimilar = 0, withWrong = 0, wrong = 0;
            for (int p = 0; p < Pages; ++p)
                for (const namebook::PrintedName &name : pages[std::size_t(p)].names) {
                    ++total;
                    bool here = false;
                    int others = 0;
                    for (const yb::SearchHit &h : indexer.search(name.text.toStdString(), yb::MaxHits, similar).hits) {
                        if (h.pageIndex == p) {
                            here = true;
                            foundSimilar += h.similar ? 1 : 0;
                        } else if (!printedOn(name.text, h.pageIndex)) {
                            ++others;
                        }
                    }
                    found += here ? 1 : 0;
                    withWrong += others > 0 ? 1 : 0;
                    wrong += others;
                    if (!here && similar) {
                        QString read;
                        for (const yb::OcrWord &w : indexer.words().pages[std::size_t(p)].words)
                            if (QRect(w.left, w.top, w.width, w.height).intersects(name.box))
                                read += QString::fromStdString(w.text) + QLatin1Char(' ');
                        std::printf("missed: page %d \"%s\", OCR read \"%s\"\n", p, qPrintable(name.text),
                                    qPrintable(read.trimmed()));
                    }
                }
            std::printf("%-8s names %d  on their page %d (%.1f %%, %d as similar)  names with wrong pages %d  wrong "
                        "pages %d\n",
                        similar ? "similar" : "exact", total, found, 100.0 * found / total, foundSimilar, withWrong,
                        wrong);
        }
        app.quit();
    });
    if (!indexer.open())
        return 1;
    return app.exec();
}
