// Viewer benchmarks, each printed with its reference measured in the same run:
//   spread PACKAGE        loading a spread of two large pages through ShowSpread, against a plain
//                         libjpeg-turbo decode of the same pages at the same DCT scale (the floor)
//                         and against QImage::load followed by a smooth scaled() (the naive path)
//   wipe PACKAGE          one wipe frame, drawn and presented (run with QT_SCALE_FACTOR=2 for a 2x screen)
//   memory PACKAGE        peak RSS after 10 and after 250 turns
//   first PACKAGE         from the window's making until its first spread shows, and the peak RSS
//                         once the search box has taken up (or refused) the index beside the package
//   zoom PACKAGE          opening page 0 in the zoom window: fetch, full-size decode, first paint
//   online SETTINGS       loading spread 0 under page source 3 (catalogue and HTTP as SETTINGS say)
//   leaf SETTINGS CACHE N one reader's start (source 2 or 3 as SETTINGS say), then N turns to the next
//                         spread, with downloads kept in the folder CACHE ("-": nowhere kept)
// Run through bench/viewer_bench.sh, which makes the pages.
#include "book/JpegDecoder.h"
#include "book/WipeFrames.h"
#include "book/WipePlayer.h"
#include "package/PackageReader.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageActions.h"
#include "ui/window/SearchBox.h"
#include "ui/zoom/ZoomWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// A repeated measurement: its median and the lowest and highest run.
struct Runs
{
    double median = 0, low = 0, high = 0;
    QString text() const { return QString::asprintf("%.1f ms (%.1f-%.1f)", median, low, high); }
};

Runs summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

template <typename F> Runs timeMs(F f, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer c;
        c.start();
        f();
        t.push_back(c.nsecsElapsed() / 1e6);
    }
    return summarise(t);
}

// The floor: libjpeg-turbo decoding at the DCT scale the viewer uses, into one reused buffer.
void plainDecode(const QByteArray &jpeg, QSize target, std::vector<unsigned char> &buffer)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num =
        static_cast<unsigned>(yb::dctScaleFor(QSize(int(cinfo.image_width), int(cinfo.image_height)), target));
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    buffer.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = buffer.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

StartupEnvironment envFor(const QString &package, const QString &privateFolder)
{
    StartupEnvironment env;
    env.screenSize = QSize(1920, 1080);
    env.arguments = {package};
    env.exeFolder = privateFolder + "/";
    env.privateFolder = privateFolder;
    env.settings.framePaceMs = 0;
    return env;
}

long peakRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Messages go to stderr; nothing is handed to the desktop.
ViewerServices printedServices()
{
    ViewerServices s;
    s.showMessage = s.showError = [](const QString &m) { std::fprintf(stderr, "%s\n", qPrintable(m)); };
    return s;
}

int benchSpread(const QString &package, const QString &scratch)
{
    TFrmYearbook w(envFor(package, scratch), printedServices());
    w.show();
    while (w.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QSize page(w.PageWidth, w.PageHeight);
    // The pages of spread 0, as files and as bytes, for the two references.
    QList<QByteArray> bytes;
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString file = scratch + QString("/page%1.jpg").arg(i);
        yb::fetchPage(package.toStdString(), i, file.toStdString(), {});
        files << file;
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        bytes << f.readAll();
    }
    const int runs = 15;
    // Each run decodes anew: the pages decoded ahead are forgotten first.
    const Runs viewer = timeMs(
        [&] {
            w.shelf()->book()->forgetDecodedPages();
            w.PageCursor = 0;
            w.ShowSpread();
        },
        runs);
    std::vector<unsigned char> buffer;
    const Runs floor = timeMs(
        [&] {
            for (const auto &b : bytes)
                plainDecode(b, page, buffer);
        },
        runs);
    const Runs naive = timeMs(
        [&] {
            for (const auto &f : files) {
                QImage img;
                img.load(f);
                img = img.scaled(page, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
        },
        runs);
    std::printf("(a) spread of two pages to %dx%d, %d runs each, median (lowest-highest):\n"
                "    ShowSpread %s: both pages fetched through the page file and decoded side by side\n"
                "    libjpeg-turbo floor %s: the two pages decoded one after the other from memory at the\n"
                "        viewer's DCT scale, without the final scaling to the page size\n"
                "    naive %s: QImage::load of each page file, then a smooth scaled() to the page size\n"
                "    ratio to floor %.2f (goal <= 1.3), naive / viewer %.1fx (goal >= 4)\n",
                page.width(), page.height(), runs, qPrintable(viewer.text()), qPrintable(floor.text()),
                qPrintable(naive.text()), viewer.median / floor.median, naive.median / viewer.median);
    return 0;
}

int benchWipe(const QString &package, const QString &scratch)
{
    TFrmYearbook w(envFor(package, scratch));
    w.show();
    // Painting reaches nothing until the window is on the screen.
    QElapsedTimer exposing;
    exposing.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    w.Image2Click(); // a spread in every buffer
    const auto next = yb::nextSpreadFrames(w.PageWidth, w.PageHeight, w.TurnStep);
    const auto previous = yb::previousSpreadFrames(w.PageWidth, w.PageHeight, w.TurnStep);
    std::vector<double> perFrame;
    auto image = [&w](yb::PageCanvas c) -> PageImage * {
        switch (c) {
        case yb::PageCanvas::Image1: return w.Image1;
        case yb::PageCanvas::Image2: return w.Image2;
        case yb::PageCanvas::Image3: return w.Image3;
        case yb::PageCanvas::Image11: return w.Image11;
        case yb::PageCanvas::Image22: return w.Image22;
        }
        return w.Image3;
    };
    w.Image3->setPicture(w.Image2->picture());
    for (int run = 0; run < 9; ++run) {
        for (const auto *frames : {&next, &previous}) {
            // As the window plays a frame: its layers set on the page, which paints them at once.
            QElapsedTimer c;
            c.start();
            for (const yb::WipeFrame &frame : *frames) {
                std::vector<yb::PaintLayer> layers;
                for (const yb::DrawOp &op : frame.ops)
                    layers.push_back(yb::layerOf(op, image(op.source)->canvas()));
                image(frame.target)->setLayers(std::move(layers));
                image(frame.target)->repaint();
            }
            perFrame.push_back(c.nsecsElapsed() / 1e6 / double(frames->size()));
            w.Image1->clearLayers();
            w.Image2->clearLayers();
        }
    }
    const QSize device = w.Image1->deviceSize();
    const Runs frame = summarise(perFrame);
    std::printf("(b) wipe frame at %dx%d device pixels, its layers set and painted at once, %zu runs: median %.3f ms "
                "(%.3f-%.3f) (goal < 1 ms)\n",
                device.width(), device.height(), perFrame.size(), frame.median, frame.low, frame.high);
    return 0;
}

int benchMemory(const QString &package, const QString &scratch)
{
    TFrmYearbook w(envFor(package, scratch));
    w.show();
    long after10 = 0;
    for (int i = 1; i <= 250; ++i) {
        w.Image2Click();
        if (i == 10)
            after10 = peakRssKb();
    }
    const long after250 = peakRssKb();
    std::printf("(c) leafing through %d pages: peak RSS %ld KiB after 10 turns, %ld KiB after 250 turns, "
                "growth %.1f%% (goal <= 10%%)\n",
                w.PageCount, after10, after250, 100.0 * (after250 - after10) / after10);
    return 0;
}

int benchZoom(const QString &package, const QString &scratch)
{
    TFrmYearbook w(envFor(package, scratch));
    w.show();
    TFrmFull full;
    full.resize(w.size());
    full.show();
    w.PackagePath = package;
    const Runs ms = timeMs(
        [&] {
            w.actions()->prepareZoom(&full, {0});
            full.repaint();
        },
        9);
    std::printf("zoom: opening a %dx%d page %.1f ms (%.1f-%.1f, 9 runs)\n", full.Image1->picture().width(),
                full.Image1->picture().height(), ms.median, ms.low, ms.high);
    return 0;
}

int benchOnline(const QString &settingsFile, const QString &scratch)
{
    StartupEnvironment env = envFor(QString(), scratch);
    env.arguments.clear();
    const ViewerSettings configured = ViewerSettings::loadFrom(settingsFile, QString(), scratch + "/");
    env.settings.pageSource = configured.pageSource;
    env.settings.serverHost = configured.serverHost;
    env.settings.catalogue = configured.catalogue;
    TFrmYearbook w(env, printedServices());
    w.show();
    while (w.shelf()->opening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Runs ms = timeMs(
        [&] {
            w.PageCursor = 0;
            w.ShowSpread();
        },
        15);
    std::printf("online spread of two pages: %.1f ms (%.1f-%.1f, 15 runs)\n", ms.median, ms.low, ms.high);
    return 0;
}

int benchLeaf(const QString &settingsFile, const QString &cache, int turns, const QString &scratch)
{
    StartupEnvironment env = envFor(QString(), scratch);
    env.arguments.clear();
    env.settings = ViewerSettings::loadFrom(settingsFile, QString(), scratch + "/");
    env.settings.framePaceMs = 0;
    env.cacheFolder = cache == "-" ? QString() : cache;
    int errors = 0;
    const auto report = [&errors](const QString &m) {
        ++errors;
        std::fprintf(stderr, "%s\n", qPrintable(m));
    };
    ViewerServices services;
    services.showMessage = services.showError = report;
    TFrmYearbook w(env, services);
    w.show();
    while (w.shelf()->opening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (int i = 0; i < turns; ++i) {
        w.Image2Click();
        // A reader looks at each spread a moment: the next one's pages arrive meanwhile.
        QElapsedTimer look;
        look.start();
        while (look.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    std::printf("pages %d, left page %d, messages %d\n", w.PageCount, w.LeftPage, errors);
    return errors == 0 ? 0 : 1;
}

int benchFirst(const QString &package, const QString &scratch)
{
    QElapsedTimer clock;
    clock.start();
    StartupEnvironment env = envFor(package, scratch);
    env.cacheFolder = scratch + "/cache";
    TFrmYearbook w(env, printedServices());
    w.show();
    while (w.busy() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double first = clock.nsecsElapsed() / 1e6;
    auto *box = w.findChild<SearchBox *>();
    while (box && !box->indexer() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double settled = clock.nsecsElapsed() / 1e6;
    std::printf("first spread %.1f ms, index taken up or refused at %.1f ms, peak RSS %ld KiB\n", first, settled,
                peakRssKb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "leaf") {
        QTemporaryDir scratch;
        return benchLeaf(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]),
                         scratch.path());
    }
    if (argc != 3) {
        std::fprintf(stderr, "Usage: viewer_bench spread|wipe|memory PACKAGE\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QString mode = argv[1], package = QString::fromLocal8Bit(argv[2]);
    if (mode == "spread")
        return benchSpread(package, scratch.path());
    if (mode == "wipe")
        return benchWipe(package, scratch.path());
    if (mode == "online")
        return benchOnline(package, scratch.path());
    if (mode == "zoom")
        return benchZoom(package, scratch.path());
    if (mode == "memory")
        return benchMemory(package, scratch.path());
    if (mode == "first")
        return benchFirst(package, scratch.path());
    return 1;
}
