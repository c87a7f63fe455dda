// All thumbnails of a book of scans, as the page overview makes them (page bytes read from the
// package and decoded at thumbnail size with DCT scaling, on as many workers as the overview's
// loader has), against `djpeg -scale 1/8` of every page on the same number of processes.
//
// Usage: overview_bench PACKAGE FOLDER   (the package of the pictures in FOLDER; bench/overview_bench.sh)
// Prints: pages, workers, thumbnails_ms, djpeg_ms, ratio (thumbnails / djpeg).
#include "book/OverviewGrid.h"
#include "package/PackageReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: overview_bench PACKAGE FOLDER\n");
        return 2;
    }
    const QString package = QString::fromLocal8Bit(argv[1]);
    const QString pictures = QString::fromLocal8Bit(argv[2]);
    const yb::OpenInfo info = yb::openYearbook(QFile::encodeName(package).toStdString(), [](const yb::Report &) {});
    if (!info.opened) {
        std::fprintf(stderr, "can't open %s\n", argv[1]);
        return 1;
    }
    const int pages = info.pageCount;

    // The loader's workers: as many as it starts on this machine.
    const int workers = std::max(1, std::min(QThread::idealThreadCount(), 4));
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    const std::string path = QFile::encodeName(package).toStdString();
    std::atomic_int failed{0};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pages; ++i)
        pool.start([&, i] {
            const yb::PageBytes read = yb::readPageBytes(path, i, 256LL << 20);
            const QByteArray bytes = QByteArray::fromRawData(read.bytes.data(), qsizetype(read.bytes.size()));
            if (read.result != yb::FetchResult::Done || yb::decodeThumbnail(bytes, QSize(120, 170)).isNull())
                ++failed;
        });
    pool.waitForDone();
    const qint64 thumbnailsMs = timer.elapsed();

    timer.restart();
    const int djpeg = QProcess::execute(
        "sh", {"-c", QString("ls \"$0\"/*.jpg | xargs -P %1 -n 1 djpeg -scale 1/8 -outfile /dev/null").arg(workers),
               pictures});
    const qint64 djpegMs = timer.elapsed();
    if (failed > 0 || djpeg != 0) {
        std::fprintf(stderr, "failed: %d thumbnails, djpeg status %d\n", int(failed), djpeg);
        return 1;
    }
    std::printf("pages=%d workers=%d thumbnails_ms=%lld djpeg_ms=%lld ratio=%.2f\n", pages, workers,
                static_cast<long long>(thumbnailsMs), static_cast<long long>(djpegMs),
                double(thumbnailsMs) / double(std::max<qint64>(1, djpegMs)));
    return 0;
}
