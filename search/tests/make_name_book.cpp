// Generates what bench/search_bench.sh measures on:
//   make_name_book pages FOLDER COUNT WIDTH HEIGHT   COUNT pages of printed names as JPEGs
//   make_name_book recall FOLDER                      the recall test's book (FOLDER.yb) and its pages
//   make_name_book index PACKAGE WORDS_PER_PAGE        a synthetic word index beside PACKAGE
//   make_name_book time PACKAGE QUERY REPEAT          the median time of one search, in ms: wall, CPU
//   make_name_book dense PACKAGE                      beside PACKAGE, the largest index its book may
//                                                     have in words: every page at the most words,
//                                                     each found by a query of `denseWords`
//   make_name_book other PATH MB                      at PATH, an index of another book of about MB MiB
#include "IndexFixture.h"
#include "NameBook.h"
#include "search/BookIdentity.h"
#include "search/BookIndexer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 5 && args[0] == "pages") {
        const QStringList people = namebook::peopleNames();
        const int count = args[2].toInt();
        QDir().mkpath(args[1]);
        for (int p = 0; p < count; ++p) {
            QStringList names;
            for (int n = 0; n < 40; ++n)
                names << people[(p * 13 + n) % people.size()];
            const auto page = namebook::drawPage(args[3].toInt(), args[4].toInt(), names, quint32(p + 1));
            if (!page.image.save(args[1] + QStringLiteral("/P%1.jpg").arg(p, 4, 10, QLatin1Char('0')), "JPG", 90))
                return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "recall") {
        const auto pages = namebook::recallPages(40, 1240, 1754);
        return namebook::writeBook(args[1], pages, args[1] + QStringLiteral(".yb")) ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "index") {
        yb::BookWords words;
        words.languages = "eng+deu";
        if (!yb::packageIdentity(args[1].toStdString(), words.package))
            return 1;
        const QStringList people = namebook::peopleNames();
        const int perPage = args[2].toInt();
        words.pages.resize(words.package.pageCount);
        for (std::size_t p = 0; p < words.pages.size(); ++p) {
            words.pages[p].state = yb::PageState::Read;
            for (int w = 0; w < perPage; ++w) {
                const QString name = people[int((p * 31 + std::size_t(w) / 2) % std::size_t(people.size()))];
                yb::OcrWord word;
                word.text = name.section(QLatin1Char(' '), w % 2, w % 2).toStdString();
                word.line = std::uint16_t(w / 8);
                word.left = 100 * (w % 8);
                word.top = 60 * (w / 8);
                word.width = 90;
                word.height = 40;
                word.confidence = 90;
                words.pages[p].words.push_back(word);
            }
        }
        return yb::replaceAtomically(yb::indexPathBeside(args[1].toStdString()), yb::encodeIndex(words)) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "dense") {
        yb::PackageIdentity identity;
        if (!yb::packageIdentity(args[1].toStdString(), identity))
            return 1;
        return yb::replaceAtomically(yb::indexPathBeside(args[1].toStdString()),
                                     yb::encodeIndex(fixture::denseIndex(identity)))
                   ? 0
                   : 1;
    }
    if (args.size() == 3 && args[0] == "other")
        return fixture::writeOtherBookIndex(args[1].toStdString(), args[2].toLongLong() << 20) ? 0 : 1;
    if (args.size() == 4 && args[0] == "time") {
        yb::IndexerSettings settings;
        settings.autoIndexPages = 0;
        yb::BookIndexer indexer(args[1].toStdString(), settings);
        if (!indexer.open() || indexer.pagesDone() != indexer.pageCount())
            return 1;
        // Wall time, and the thread's CPU time: on a machine others load, the second is the cost.
        std::vector<double> ms, cpuMs;
        std::size_t hits = 0;
        for (int i = 0; i < std::max(1, args[3].toInt()); ++i) {
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            QElapsedTimer t;
            t.start();
            hits = indexer.search(args[2].toStdString()).hits.size();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            cpuMs.push_back(double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpuMs.begin(), cpuMs.end());
        std::printf("%.2f %.2f %zu\n", ms[ms.size() / 2], cpuMs[cpuMs.size() / 2], hits);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: make_name_book pages FOLDER COUNT WIDTH HEIGHT | index PACKAGE WORDS | time PACKAGE QUERY N | "
                 "dense PACKAGE | other PATH MB\n");
    return 1;
}
