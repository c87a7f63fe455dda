// yb make end to end: a PDF and a folder of pictures made in the test, the packages read back.
#include "MakerTools.h"
#include "PackageFixture.h"
#include "maker/DecodeCost.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

// Runs the yb tool as a separate process on sources made in a temporary folder, then checks its
// exit status, its messages and the packages read back. initTestCase makes one book of 15 pages,
// twelve from a PDF and three pictures, which the first tests share. Qt Test runs the slots in the
// order they are declared, and existingPackages_keptWithoutForce replaces that book with one of
// three pages, so a test that needs the 15 pages must stand before it. The later tests make books
// of their own, some from the shared PDF and picture folder. The helpers at the top write the
// unusual PNGs and JPEGs and measure a process's memory.
extern char **environ;

using namespace fixture;

namespace {

void bigEndian32(QByteArray &out, quint32 v)
{
    // Shifts of 24, 16, 8 and 0 put the highest byte first, the order PNG uses for its numbers.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// Puts the chunk together in memory and writes it in one call. The length leaves out the type, the
// CRC includes it. A failed write is not reported here; writeInterlacedPng16 asks the file for its
// error at the end.
void pngChunk(QFile &file, const char *type, const QByteArray &data)
{
    QByteArray chunk;
    bigEndian32(chunk, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    bigEndian32(chunk, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    file.write(chunk);
}

// An RGB PNG of one grey, 16 bits per sample, interlaced (Adam7), written pass by pass through
// zlib so that even a picture of hundreds of megabytes takes little memory and time to make. With
// dataRows the passes stop after that many rows: a header the maker refuses before decoding.
bool writeInterlacedPng16(const QString &path, quint32 width, quint32 height, int dataRows = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    bigEndian32(ihdr, width);
    bigEndian32(ihdr, height);
    ihdr += QByteArray("\x10\x02\x00\x00\x01", 5); // 16 bits, RGB, deflate, no filter set, Adam7
    pngChunk(file, "IHDR", ihdr);
    // The zeroed struct makes zlib use its own allocators. Level 1 is the fastest compression, and
    // a picture of one grey shrinks well even so.
    z_stream z{};
    deflateInit(&z, 1);
    // One buffer of 1 MiB serves the whole picture and is also the upper bound for the data of a
    // single IDAT chunk.
    QByteArray out(1 << 20, '\0');
    // Feeds one piece of input to the compressor and writes whatever comes out as IDAT chunks. The
    // chunks together form a single zlib stream, so they may be split at any byte.
    auto pump = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        // A full output buffer means that more may be waiting, so deflate is called again until it
        // leaves room. By then it has taken all of the input, and the caller may reuse or free its
        // line.
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            // deflate often keeps a line to itself and gives nothing out yet; no empty chunk is
            // written then.
            if (const qsizetype made = out.size() - qsizetype(z.avail_out); made > 0)
                pngChunk(file, "IDAT", out.left(made));
        } while (z.avail_out == 0);
    };
    // First column, first row, column step and row step of each Adam7 pass.
    static constexpr int Passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    int rows = 0;
    for (const auto &pass : Passes) {
        // Rounds up the number of pixels the pass has in a row. For the second pass, which starts
        // at column 4 with step 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 and a width of 4 gives 7
        // / 8 = 0.
        const qint64 w = (qint64(width) - pass[0] + pass[2] - 1) / pass[2];
        const qint64 h = (qint64(height) - pass[1] + pass[3] - 1) / pass[3];
        // A pass without pixels has no rows in the stream either, not even their filter bytes, so
        // it must be skipped whole.
        if (w <= 0 || h <= 0)
            continue;
        // One filter byte, then six bytes a pixel. Both bytes of a sample are 0x80, so each sample
        // is 0x8080 and the byte order doesn't matter.
        QByteArray line(1 + w * 6, char(0x80));
        line[0] = 0; // no filter
        // The row count runs on across the passes, so dataRows limits the whole picture. For 14000
        // x 14000 and ten rows, all ten come from the first pass, which would have 1750.
        for (qint64 y = 0; y < h && (dataRows < 0 || rows < dataRows); ++y, ++rows)
            pump(line, Z_NO_FLUSH);
    }
    // Only Z_FINISH brings out what deflate still holds and closes the stream; it has to come
    // before deflateEnd and the IEND chunk.
    pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    pngChunk(file, "IEND", QByteArray());
    return file.error() == QFile::NoError;
}

// Runs a program to its end and gives its exit status and the most memory it held (its own peak
// RSS, in bytes), or -1 when it could not be run.
int runMeasured(const QString &program, const QStringList &args, qint64 &peakBytes)
{
    // Owns the strings that argv points into. The list must be complete before the pointers are
    // taken and has to live until the process is started.
    QList<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString &a : args)
        bytes << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // The argument list ends with a null pointer, which is how posix_spawn finds its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program must be given as a path.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. getrusage for all children would give the largest
    // peak of any process run so far, ImageMagick and the other tools included.
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    // Linux counts ru_maxrss in KiB.
    peakBytes = qint64(usage.ru_maxrss) * 1024;
    // A child ended by a signal has no exit status and gives -1 as well, so a crash can't pass for
    // a normal end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Four colour patches a print shop's photo might hold, each well inside a press's gamut.
const QColor Patches[4] = {QColor(200, 60, 50), QColor(40, 140, 70), QColor(40, 80, 160), QColor(230, 190, 40)};

// Patch i lies in column i % 2 and row i / 2, each 200 pixels square. patchOn finds the patches by
// the same rule, so the two must change together.
QImage patchPicture()
{
    QImage image(400, 400, QImage::Format_RGB32);
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                image.setPixelColor((i % 2) * 200 + x, (i / 2) * 200 + y, Patches[i]);
    return image;
}

// The patch centres of a page that shows the 400 x 400 picture fitted and centred.
QColor patchOn(const QImage &page, int i)
{
    // The smaller side decides the scale. On a 513 x 744 page it is 1.2825 with 115.5 pixels free
    // above, so patch 3, centred at 300, 300 in the picture, is read at 384, 500.
    const double scale = std::min(page.width(), page.height()) / 400.0;
    const double left = (page.width() - 400 * scale) / 2, top = (page.height() - 400 * scale) / 2;
    return page.pixelColor(int(left + ((i % 2) * 200 + 100) * scale), int(top + ((i / 2) * 200 + 100) * scale));
}

// Saturation as in HSV: the first patch (200, 60, 50) gives 150 / 200 = 0.75. Black has no largest
// channel to divide by and counts as 0.
double saturation(const QColor &c)
{
    const int high = std::max({c.red(), c.green(), c.blue()}), low = std::min({c.red(), c.green(), c.blue()});
    return high > 0 ? double(high - low) / high : 0.0;
}

// A JPEG without its Adobe (APP14) segments: the same samples, no longer marked as Adobe's CMYK.
QByteArray withoutAdobeMarker(const QByteArray &jpeg)
{
    // Keeps the two bytes of the start marker, which has no length; the loop begins at the first
    // segment behind it.
    QByteArray out = jpeg.left(2);
    // i stays on the 0xFF of a marker. The length counts its own two bytes but not the marker's,
    // so a segment takes 2 + length bytes.
    for (qsizetype i = 2; i + 4 <= jpeg.size();) {
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker != 0xEE)
            out += jpeg.mid(i, 2 + length);
        // Coded picture data follows the scan header and has no length of its own, so walking by
        // segments must end here. The scan header itself has just been copied; the rest goes over
        // unchanged.
        if (marker == 0xDA)
            return out + jpeg.mid(i + 2 + length);
        i += 2 + length;
    }
    // No scan was found, so there is no picture to give back. The caller checks for the empty
    // result.
    return QByteArray();
}

} // namespace

class MakerTest : public QObject
{
    Q_OBJECT

private:
    // Holds everything the tests make and is deleted with the test object. Several tests search it
    // for hidden leftovers, so they must not leave hidden files of their own in it.
    QTemporaryDir m_dir;
    QString m_convert;
    QString m_book;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails. That is why
    // missing tools are reported here, once.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(ybTool()).isExecutable(), "YB_TOOL must name the yb executable");
        // ImageMagick makes the print shop's CMYK JPEG.
        for (const char *name : {"convert-im6.q16", "convert"})
            if (m_convert.isEmpty())
                m_convert = QStandardPaths::findExecutable(name);
        QVERIFY2(!m_convert.isEmpty(), "ImageMagick's convert is needed (scripts/install-deps.sh)");

        // Twelve pages, of which the one at index 5 is landscape.
        QVERIFY(makePdf(path("book.pdf"), 12, 5));
        QDir().mkpath(path("pictures"));
        // Natural order: p2 before P10 before "photo 7".
        QVERIFY(twoColours(QSize(300, 400), PageColours[0], PageColours[0], false).save(path("pictures/p2.png")));
        const QString rgb = path("red.png");
        QVERIFY(twoColours(QSize(300, 400), QColor(220, 30, 30), QColor(220, 30, 30), false).save(rgb));
        // This becomes page 13 of the book, between p2.png as page 12 and the turned photo as page
        // 14. The tests below use these indexes.
        QCOMPARE(runTool(m_convert, {rgb, "-colorspace", "CMYK", "-quality", "95", path("pictures/P10.jpg")}).exitCode,
                 0);
        // Stored landscape, left half blue, right half yellow; turned clockwise it stands upright
        // with blue on top.
        QVERIFY(
            writeFile(path("pictures/photo 7.jpg"),
                      withOrientation(jpegOf(twoColours(QSize(400, 300), PageColours[2], PageColours[3], true)), 6)));
        m_book = path("book");
        // The sources are bound in the order given, first the PDF and then the folder. The first
        // two pages are front pages, which moves the number of the first page from 1 to -1.
        const Run r = runTool(ybTool(), {"make", path("book.pdf"), path("pictures"), m_book, "--front", "2"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    void packages_countFirstNumberAndSizes_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << "YearbookA.yb" << QSize(513, 744);
        QTest::newRow("small") << "YearbookB.yb" << QSize(400, 576);
        // An invalid size marks the package whose pages have no common size; the test then checks
        // each page by where it came from.
        QTest::newRow("full") << "Yearbook.yb" << QSize();
    }

    void packages_countFirstNumberAndSizes()
    {
        QFETCH(QString, package);
        QFETCH(QSize, size);
        const QString file = m_book + "/" + package;
        const Run info = runTool(ybTool(), {"info", file});
        QCOMPARE(info.exitCode, 0);
        const QList<QByteArray> lines = info.out.split('\n');
        // With two front pages the numbers run -1, 0, 1, so the third page is number 1.
        QCOMPARE(lines[0], QByteArray("pages 15 first -1"));
        for (int i = 0; i < 15; ++i)
            QCOMPARE(lines[i + 1].split(' ').value(2), QByteArray(i < 2 ? "1" : "3"));
        for (int i = 0; i < 15; ++i) {
            const QByteArray jpeg = pageOf(file, i);
            QCOMPARE(jpegComponents(jpeg), 3);
            QVERIFY2(!hasIccProfile(jpeg), "pages are plain sRGB");
            const QImage page = QImage::fromData(jpeg, "JPEG");
            QVERIFY(!page.isNull());
            if (size.isValid()) {
                QCOMPARE(page.size(), size);
            } else if (i < 12) {
                // A4 at 300 dpi, the landscape page turned.
                const QSize a4 = i == 5 ? QSize(3508, 2480) : QSize(2480, 3508);
                // Two pixels are allowed for rounding: 210 mm at 300 dpi is 2480.3, and the limit
                // message tested further down speaks of 2479 for the same PDF.
                QVERIFY2(qAbs(page.width() - a4.width()) <= 2 && qAbs(page.height() - a4.height()) <= 2,
                         qPrintable(QString("page %1 is %2 x %3").arg(i).arg(page.width()).arg(page.height())));
            } else {
                // Pictures at their own size, the turned photo upright.
                QCOMPARE(page.size(), i == 14 ? QSize(300, 400) : QSize(300, 400));
            }
        }
    }

    void pages_colour_inOrder()
    {
        const QString wide = m_book + "/YearbookA.yb";
        for (int i = 0; i < 12; ++i) {
            const QImage page = pictureOf(wide, i);
            const QColor centre = page.pixelColor(page.width() / 2, page.height() / 2);
            QVERIFY2(close(centre, PageColours[i]), qPrintable(QString("page %1: %2").arg(i).arg(centre.name())));
        }
        // Page 12 is p2.png, the first of the pictures. It has the colour of page 0, so the point
        // shows that the folder follows the PDF's last page.
        QVERIFY(close(pictureOf(wide, 12).pixelColor(256, 372), PageColours[0]));
    }

    void landscapePage_fittedOnBackground()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 5);
        // 842 x 595 points into 513 x 744: 513 x 363, centred, white above and below.
        QVERIFY(close(page.pixelColor(256, 372), PageColours[5]));
        // The page covers rows 190 to 553 or so; 100 and 640 lie well outside it. Column 5 below
        // shows that it fills the full width.
        QVERIFY(close(page.pixelColor(256, 100), Qt::white));
        QVERIFY(close(page.pixelColor(256, 640), Qt::white));
        QVERIFY(close(page.pixelColor(5, 372), PageColours[5]));
    }

    void cmykPicture_convertedToSrgb()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 13);
        const QColor c = page.pixelColor(256, 372);
        // Through a CMYK profile the red comes back a little different, but red.
        QVERIFY2(c.red() > 170 && c.green() < 90 && c.blue() < 90, qPrintable(c.name()));
    }

    void cmykPhoto_coloursAsPrinted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("CMYK without a profile or Adobe marker") << "plain";
        QTest::newRow("CMYK without a profile, Adobe-inverted") << "inverted";
        QTest::newRow("CMYK with its own profile") << "profile";
        QTest::newRow("RGB") << "rgb";
    }

    // A print shop's CMYK photo, made from the patches through a press profile, comes back as the
    // patches: through its own profile, or libvips' standard press profile when it has none.
    void cmykPhoto_coloursAsPrinted()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // cmyk.v is libvips' own format and holds the separated values uncompressed, so both kinds
        // without a profile start from the same ink values.
        const QString source = dir.filePath("patches.png"), cmyk = dir.filePath("cmyk.v"),
                      photo = dir.filePath("photo.jpg"), out = dir.filePath("book");
        QVERIFY(patchPicture().save(source));
        const QString vips = QStandardPaths::findExecutable("vips");
        QVERIFY2(!vips.isEmpty(), "libvips' vips tool is needed (scripts/install-deps.sh)");
        if (kind == "plain" || kind == "inverted") {
            QCOMPARE(runTool(vips, {"icc_export", source, cmyk, "--output-profile", "cmyk"}).exitCode, 0);
        }
        if (kind == "plain") {
            const QString marked = dir.filePath("marked.jpg");
            // The strip option drops the profile. The Adobe segment is still there and is cut out
            // separately below.
            QCOMPARE(runTool(vips, {"copy", cmyk, marked + "[Q=95,strip]"}).exitCode, 0);
            QFile file(marked);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray plain = withoutAdobeMarker(file.readAll());
            // Checks that the file really is unmarked; otherwise this row would only test the
            // inverted case again.
            QVERIFY(!plain.isEmpty() && !plain.contains("Adobe"));
            QVERIFY(writeFile(photo, plain));
        } else if (kind == "inverted") {
            // ImageMagick stores CMYK as Photoshop does: inverted, said by an Adobe segment.
            const QString tiff = dir.filePath("cmyk.tif");
            QCOMPARE(runTool(vips, {"copy", cmyk, tiff + "[strip]"}).exitCode, 0);
            QCOMPARE(runTool(m_convert, {tiff, "-quality", "95", photo}).exitCode, 0);
        } else if (kind == "profile") {
            // Ghostscript's CMYK profile, far enough from libvips' own that using the wrong one shows.
            const QString profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
            if (!QFileInfo::exists(profile))
                QSKIP("Ghostscript's CMYK profile is not installed (scripts/install-deps.sh)");
            QCOMPARE(runTool(vips, {"icc_export", source, photo + "[Q=95]", "--output-profile", profile, "--intent",
                                    "perceptual"})
                         .exitCode,
                     0);
        } else {
            QVERIFY(writeFile(photo, jpegOf(patchPicture())));
        }
        QFile made(photo);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray bytes = made.readAll();
        // These three checks are about the photo, not about yb. A tool that wrote another number
        // of channels, or kept or dropped a profile, fails here rather than as a wrong colour
        // later.
        QCOMPARE(jpegComponents(bytes), kind == "rgb" ? 3 : 4);
        QCOMPARE(hasIccProfile(bytes), kind == "profile");
        if (kind == "inverted")
            QVERIFY(bytes.contains("Adobe"));

        const Run r = runTool(ybTool(), {"make", photo, out, "--quiet"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // With --quiet a good run says nothing at all, so a warning about the photo's colours
        // would fail the test too.
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        for (const char *package : {"Yearbook.yb", "YearbookA.yb"}) {
            const QImage page = pictureOf(out + "/" + package, 0);
            QVERIFY(!page.isNull());
            double made = 0, wanted = 0;
            for (int i = 0; i < 4; ++i) {
                const QColor c = patchOn(page, i);
                // The tolerance of 45 leaves room for the press profile and the JPEG. It alone
                // would let all four patches come out paler, which the mean below catches.
                QVERIFY2(close(c, Patches[i], 45), qPrintable(QString("%1 patch %2: %3 instead of %4")
                                                                 .arg(package)
                                                                 .arg(i)
                                                                 .arg(c.name(), Patches[i].name())));
                made += saturation(c);
                wanted += saturation(Patches[i]);
            }
            // The patches' saturations add up to about 3.04, a mean of 0.76; the page must keep at
            // least 0.68 of it on average.
            QVERIFY2(made >= 0.9 * wanted, qPrintable(QString("%1: mean saturation %2 instead of %3")
                                                          .arg(package)
                                                          .arg(made / 4)
                                                          .arg(wanted / 4)));
        }
    }

    // A PDF whose cross-reference table points beside every object: Poppler finds them again and
    // says so. Drawn on two threads, what it says comes as yb's own lines on stderr, one each, and
    // stdout holds the summary alone.
    void brokenXref_libraryMessagesAsOurLines()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.pdf"), broken = dir.filePath("broken.pdf");
        QVERIFY(makePdf(good, 6));
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray pdf = file.readAll();
        // The newline in the search text keeps it from matching the "startxref" that follows the
        // table.
        const qsizetype table = pdf.lastIndexOf("\nxref");
        QVERIFY(table > 0);
        const QRegularExpression entry("(\\d{10}) 00000 n");
        QByteArray tail = pdf.mid(table);
        int moved = 0;
        // The matches come from a copy of the tail made before the first change. Ten digits are
        // replaced by ten digits, so the positions found in the copy stay right.
        for (auto it = entry.globalMatch(QString::fromLatin1(tail)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Seven bytes too far: 0000000015 becomes 0000000022. The zeros in front keep the
            // entry at its fixed width.
            const QByteArray offset = QByteArray::number(m.captured(1).toLongLong() + 7).rightJustified(10, '0');
            tail.replace(m.capturedStart(1), 10, offset);
            ++moved;
        }
        // A PDF of six pages has more objects than pages. A smaller count would mean that the
        // pattern missed the table and the file was hardly damaged.
        QVERIFY(moved > 6);
        QVERIFY(writeFile(broken, pdf.left(table) + tail));

        // Two threads take turns differently from one run to the next, so lines that mix may show
        // in only one of several runs.
        for (int run = 0; run < 3; ++run) {
            const QString out = dir.filePath(QString("book%1").arg(run));
            const Run r = runTool(ybTool(), {"make", broken, out, "--threads", "2", "--dpi", "30"});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            // Compared as a whole, so a single stray line from a library on stdout fails the test.
            QCOMPARE(r.out, QByteArray("6 pages, first page 1: " + out.toUtf8() +
                                       "/YearbookA.yb, YearbookB.yb, Yearbook.yb\n"));
            bool said = false;
            for (const QByteArray &line : r.err.split('\n')) {
                if (line.isEmpty())
                    continue;
                // Ours: progress (plain lines off a terminal) or "yb: ..." with no control characters.
                const bool progress = line.startsWith("page ");
                // Any line that is neither progress nor one of yb's own naming the file fails. A
                // library message that went straight to stderr, or was broken across two lines,
                // would show up here.
                QVERIFY2(progress || (line.startsWith("yb: ") && line.contains("broken.pdf")), line.constData());
                QVERIFY2(std::none_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x20; }),
                         line.constData());
                QVERIFY2(line.size() < 400, line.constData());
                said = said || line.contains(": the PDF library reports: ");
            }
            // At least one line must pass on the library's words; silence would satisfy the checks
            // above as well.
            QVERIFY2(said, r.err.constData());
        }
    }

    void exifOrientation_applied()
    {
        const QImage page = pictureOf(m_book + "/YearbookA.yb", 14);
        // Upright 300 x 400 fitted into 513 x 744 (513 x 684): blue above, yellow below, white margins.
        QVERIFY(close(page.pixelColor(256, 200), PageColours[2]));
        // The picture covers rows 30 to 714, and its colours meet at row 372. 200 and 560 lie
        // clear of that edge, and row 10 is in the margin.
        QVERIFY(close(page.pixelColor(256, 560), PageColours[3]));
        QVERIFY(close(page.pixelColor(256, 10), Qt::white));
    }

    void badInput_saidAndNothingWritten_data()
    {
        // Arguments; "@name" is a file of the test's folder, OUT the folder to make.
        QTest::addColumn<QStringList>("args");
        // Written to the settings file for the row; an empty value gives an empty file.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("damaged PDF") << QStringList{"@damaged.pdf"} << QByteArray()
                                     << QByteArray("damaged.pdf: the PDF is damaged");
        QTest::newRow("unreadable picture")
            << QStringList{"@bad"} << QByteArray() << QByteArray("bad/P3.jpg: can't read it");
        QTest::newRow("picture beyond the limit")
            << QStringList{"@large.png"} << QByteArray("[make]\nmaxMegapixels=1\n")
            << QByteArray("large.png: the picture is 1200 x 1000 pixels");
        // 2479 * 3508 is about 8.7 million pixels, just over the 8 set here. The limit applies to
        // the page as drawn at 300 dpi.
        QTest::newRow("PDF page beyond the limit")
            << QStringList{"@book.pdf"} << QByteArray("[make]\nmaxMegapixels=8\n")
            << QByteArray(": at 300 dpi the page is 2479 x 3508 pixels");
        QTest::newRow("bad setting") << QStringList{"@book.pdf"} << QByteArray("[make]\nquality=101\n")
                                     << QByteArray("quality must be a number from 1 to 100");
        QTest::newRow("front beyond the book") << QStringList{"@book.pdf", "--front", "12"} << QByteArray()
                                               << QByteArray("--front 12 needs more than 12 pages");
        QTest::newRow("no such source") << QStringList{"@missing.pdf"} << QByteArray()
                                        << QByteArray("missing.pdf: no such file or folder");
        QTest::newRow("source that is a link loop")
            << QStringList{"@loop"} << QByteArray() << QByteArray("loop: it is a link loop");
        // Refused from the header alone, with the memory its decoding would take.
        QTest::newRow("interlaced PNG beyond the decoding memory")
            << QStringList{"@huge16.png"} << QByteArray()
            << QByteArray("huge16.png: the picture (14000 x 14000 pixels, 16 bits per sample, interlaced: decoded "
                          "whole) needs 1122 MiB of memory to decode, more than the 384 MiB a page may take");
        // Three components of 1750 x 1750 blocks at 128 bytes come to the same 1122 MiB as the PNG
        // above.
        QTest::newRow("progressive JPEG beyond the decoding memory")
            << QStringList{"@huge.jpg"} << QByteArray()
            << QByteArray("huge.jpg: the picture (14000 x 14000 pixels, 8 bits per sample, progressive: every "
                          "coefficient held) needs 1122 MiB of memory");
        // The first picture of the folder is good, so the message has to name the second, and
        // nothing may remain of the first.
        QTest::newRow("interlaced PNG in a folder beyond the decoding memory")
            << QStringList{"@hugefolder"} << QByteArray()
            << QByteArray("hugefolder/P2.png: the picture (14000 x 14000 pixels");
    }

    void badInput_saidAndNothingWritten()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, said);
        const QByteArray pdf = readFile(path("book.pdf"));
        // Only the first 400 bytes are real; the objects and the cross-reference table behind them
        // are gone.
        writeFile(path("damaged.pdf"), pdf.left(400) + QByteArray(2000, 'x'));
        QDir().mkpath(path("bad"));
        QVERIFY(twoColours(QSize(30, 40), Qt::red, Qt::red, false).save(path("bad/P2.png")));
        writeFile(path("bad/P3.jpg"), "not a picture at all");
        QVERIFY(twoColours(QSize(1200, 1000), Qt::red, Qt::red, false).save(path("large.png")));
        writeFile(path("settings.ini"), settings);
        // A link that points to itself. From the second row on it is already there and the call
        // changes nothing.
        QFile::link(path("loop"), path("loop"));
        // Ten rows are enough, as the picture must be refused from its header; the file stays tiny
        // although it claims 14000 x 14000.
        QVERIFY(writeInterlacedPng16(path("huge16.png"), 14000, 14000, 10));
        QDir().mkpath(path("hugefolder"));
        QVERIFY(twoColours(QSize(30, 40), Qt::red, Qt::red, false).save(path("hugefolder/P1.png")));
        // QFile::copy does not overwrite, so later rows keep the copy made by the first.
        QFile::copy(path("huge16.png"), path("hugefolder/P2.png"));
        // A small progressive JPEG whose frame header says 14000 x 14000.
        if (!QFileInfo::exists(path("huge.jpg"))) {
            QCOMPARE(runTool(m_convert, {"-size", "64x64", "xc:red", "-interlace", "JPEG", path("small.jpg")}).exitCode,
                     0);
            QByteArray jpeg = readFile(path("small.jpg"));
            // 0xC2 is the progressive frame marker. Behind it come two bytes of length and one of
            // precision, so the height is at +5 and the width at +7, high byte first.
            const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
            QVERIFY(sof > 0);
            jpeg[sof + 5] = char(14000 >> 8);
            jpeg[sof + 6] = char(14000 & 0xFF);
            jpeg[sof + 7] = char(14000 >> 8);
            jpeg[sof + 8] = char(14000 & 0xFF);
            QVERIFY(writeFile(path("huge.jpg"), jpeg));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_MAKER_SETTINGS", path("settings.ini"));
        QStringList command{"make"};
        // An argument that starts with @ becomes a path in the test's folder; the others, such as
        // --front and its number, pass unchanged.
        for (const QString &a : args)
            command << (a.startsWith('@') ? path(a.mid(1)) : a);
        // Index 2 is just behind the source, so a row's options end up after the output folder:
        // make, book.pdf, out, --front, 12.
        command.insert(2, path("out"));
        const Run r = runTool(ybTool(), command, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), r.err.constData());
        // The first letter is left out so that the words match at the start of a sentence and in
        // the middle of one.
        QVERIFY2(r.err.contains("othing was written"), r.err.constData());
        QVERIFY(!QFileInfo::exists(path("out")));
        // The output folder is missing and no hidden working files may be left beside it either.
        QCOMPARE(hiddenLeftovers(m_dir.path()), QStringList());
    }

    void existingPackages_keptWithoutForce()
    {
        const QByteArray before = readFile(m_book + "/YearbookA.yb");
        Run r = runTool(ybTool(), {"make", path("pictures"), m_book});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("--force"));
        QCOMPARE(readFile(m_book + "/YearbookA.yb"), before);
        // From here on the shared book holds three pages instead of 15, so the tests that read its
        // pages by index stand above.
        r = runTool(ybTool(), {"make", path("pictures"), m_book, "--force", "--quiet"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY(runTool(ybTool(), {"info", m_book + "/Yearbook.yb"}).out.startsWith("pages 3 first 1\n"));
    }

    void index_writtenBesideTheFullSizePackage()
    {
        QVERIFY(makePdf(path("two.pdf"), 2));
        const Run r = runTool(ybTool(), {"make", path("two.pdf"), path("indexed"), "--index", "--quiet"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(QFileInfo(path("indexed/Yearbook.yb.words")).size() > 0);
    }

    // The largest picture within the decoding limit, a 16-bit interlaced PNG that must be decoded
    // whole, twice with two threads: the pages share the limit, so the peak stays one picture's
    // worth however many threads there are.
    void largestPictures_peakMemoryWithinTheLimit()
    {
        // 384 MiB divided by 6 bytes is 67,108,864, the square of 8192.
        const quint32 side = quint32(std::sqrt(double(yb::maker::MaxDecodeBytes) / 6.0));
        // The side must meet the limit exactly. With another limit the cut-off root would make the
        // picture a little too small, and this would no longer test the largest one.
        QCOMPARE(qint64(side) * side * 6, yb::maker::MaxDecodeBytes);
        QDir().mkpath(path("largest"));
        QVERIFY(writeInterlacedPng16(path("largest/P1.png"), side, side));
        QVERIFY(QFile::copy(path("largest/P1.png"), path("largest/P2.png")));
        qint64 peak = 0;
        const int rc =
            runMeasured(ybTool(), {"make", path("largest"), path("largest-book"), "--threads", "2", "--quiet"}, peak);
        QCOMPARE(rc, 0);
        qInfo("peak RSS of yb make on two %ux%u 16-bit interlaced PNGs, two threads: %lld MiB", side, side, peak >> 20);
        // The limit and 128 MiB for all the rest make 512 MiB. Two of these pictures decoded at
        // the same time would need 768 MiB, so the check fails if the threads do not share the
        // limit.
        QVERIFY2(peak < yb::maker::MaxDecodeBytes + (qint64(128) << 20), qPrintable(QString::number(peak >> 20)));
        QByteArray full = pageOf(path("largest-book/Yearbook.yb"), 1);
        QBuffer fullPage(&full);
        // size() comes from the JPEG's header, so the large page is not decoded here. The page is
        // smaller than its source: 8192 pixels a side become 6000.
        QCOMPARE(QImageReader(&fullPage, "JPEG").size(), QSize(6000, 6000));
        // These files are large, so they go at once rather than with the temporary folder at the
        // end.
        QDir(path("largest")).removeRecursively();
        QDir(path("largest-book")).removeRecursively();
    }

    // A long PDF is made whole; time grows with the pages (each worker parses the PDF once), so
    // 3,000 pages end well within the deadline that only catches a run that never ends.
    void longPdf_made_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("300 pages, one thread per core from the settings") << 300 << QByteArray("[make]\nthreads=0\n");
        QTest::newRow("3,000 pages") << 3000 << QByteArray();
    }
    void longPdf_made()
    {
        QFETCH(int, pages);
        QFETCH(QByteArray, settings);
        const QString pdf = path(QString("long%1.pdf").arg(pages)), book = path(QString("long%1").arg(pages));
        // The environment variable names the program that writes the test PDF. Pages of 50 x 70 mm
        // keep the drawing of 3,000 of them cheap.
        QVERIFY(runTool(qEnvironmentVariable("YB_MAKE_TEST_PDF"), {pdf, QString::number(pages), "--size", "50", "70"})
                    .exitCode == 0);
        writeFile(path("long.ini"), settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YB_MAKER_SETTINGS", path("long.ini"));
        // The deadline is in milliseconds: 30 minutes.
        const Run r = runTool(ybTool(), {"make", pdf, book, "--quiet"}, env, 1'800'000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(runTool(ybTool(), {"info", book + "/YearbookA.yb"})
                    .out.startsWith(QString("pages %1 first 1\n").arg(pages).toUtf8()));
        // Checks the last page, so a book that stopped early or mixed up its pages is noticed.
        // Both 299 and 2999 leave 11 when divided by 12, so both rows expect the last colour.
        QVERIFY(close(pictureOf(book + "/Yearbook.yb", pages - 1).pixelColor(50, 50), PageColours[(pages - 1) % 12]));
        QDir(book).removeRecursively();
        QFile::remove(pdf);
    }

    // --force replaces the three package files and nothing else: a folder or a link under a
    // package's name is refused before anything is made, and a package that can't be replaced
    // puts back those replaced before it. Either way OUTDIR is as it was.
    void force_allOrNothing_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("folder under a package's name")
            << "folder"
            << QByteArray("YearbookB.yb is a folder, not a package file; --force replaces only the "
                          "package files yb make writes. Nothing was changed");
        QTest::newRow("link under a package's name")
            << "link" << QByteArray("YearbookB.yb is a link, not a package file");
        QTest::newRow("last package can't be replaced")
            << "immutable"
            << QByteArray("can't put " + path("forced/Yearbook.yb").toUtf8() +
                          " in place: Operation not permitted; nothing was changed");
    }
    void force_allOrNothing()
    {
        QFETCH(QString, blocker);
        QFETCH(QByteArray, said);
        const QString outdir = path("forced");
        // Each row starts with a fresh set of packages, whatever the row before put in the folder.
        QDir(outdir).removeRecursively();
        QVERIFY(makePdf(path("three.pdf"), 3));
        QCOMPARE(runTool(ybTool(), {"make", path("three.pdf"), outdir, "--quiet"}).exitCode, 0);
        if (blocker == "folder") {
            QVERIFY(QFile::remove(outdir + "/YearbookB.yb"));
            QVERIFY(QDir().mkpath(outdir + "/YearbookB.yb"));
        } else if (blocker == "link") {
            QVERIFY(QFile::rename(outdir + "/YearbookB.yb", outdir + "/kept.yb"));
            // The link names kept.yb relative to its own folder, so it leads to the real package.
            // It is refused for being a link, not for being broken.
            QVERIFY(QFile::link("kept.yb", outdir + "/YearbookB.yb"));
        } else if (runTool("chattr", {"+i", outdir + "/Yearbook.yb"}).exitCode != 0) {
            QSKIP("chattr +i needs root and a file system that keeps the flag");
        }
        QMap<QString, QByteArray> before;
        // Lists files and links to files but not folders, so in the folder row the other two
        // packages are compared.
        for (const QString &name : QDir(outdir).entryList(QDir::Files))
            before[name] = readFile(outdir + "/" + name);
        const Run r = runTool(ybTool(), {"make", path("pictures"), outdir, "--force", "--quiet"});
        // Comes before the first check, since a failed check leaves the function at once and a
        // file still immutable could not be removed with the temporary folder.
        if (blocker == "immutable")
            runTool("chattr", {"-i", outdir + "/Yearbook.yb"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), r.err.constData());
        QMap<QString, QByteArray> after;
        for (const QString &name : QDir(outdir).entryList(QDir::Files))
            after[name] = readFile(outdir + "/" + name);
        QCOMPARE(after.keys(), before.keys());
        // Compares the full contents, so a package replaced and not put back shows even though its
        // name is the same.
        QVERIFY(after == before);
        QCOMPARE(hiddenLeftovers(m_dir.path()), QStringList());
    }

    // On a full disk (a small tmpfs that tests/with_small_disk.sh mounts) the run says so and the
    // packages already there stay as they were.
    void fullDisk_saidAndOutdirKept()
    {
        const QString disk = qEnvironmentVariable("YB_SMALL_DISK");
        if (disk.isEmpty())
            QSKIP("needs YB_SMALL_DISK (tests/with_small_disk.sh)");
        const QString outdir = disk + "/book";
        QVERIFY(makePdf(path("three.pdf"), 3));
        QVERIFY(
            runTool(qEnvironmentVariable("YB_MAKE_TEST_PDF"), {path("tiny.pdf"), "2", "--size", "20", "30"}).exitCode ==
            0);
        // A book of two tiny pages has to fit on the disk first, so that the run with full A4
        // pages has something to lose.
        Run r = runTool(ybTool(), {"make", path("tiny.pdf"), outdir, "--quiet"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray before = readFile(outdir + "/Yearbook.yb");
        r = runTool(ybTool(), {"make", path("book.pdf"), outdir, "--force", "--quiet"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("no space left on the device of " + disk.toUtf8()), r.err.constData());
        // The full disk must be reported as a run that changed nothing; the two checks that follow
        // confirm it from the packages themselves.
        QVERIFY2(r.err.contains("; nothing was changed"), r.err.constData());
        QCOMPARE(readFile(outdir + "/Yearbook.yb"), before);
        QVERIFY(runTool(ybTool(), {"info", outdir + "/YearbookA.yb"}).out.startsWith("pages 2 first 1\n"));
        QCOMPARE(hiddenLeftovers(disk), QStringList());
    }

    void interrupt_leavesNothing()
    {
        QVERIFY(makePdf(path("long.pdf"), 40, -1, true));
        QProcess p;
        // One thread, so that many of the 40 pages are still to be made when the signal arrives.
        p.start(ybTool(), {"make", path("long.pdf"), path("interrupted"), "--threads", "1"});
        QVERIFY(p.waitForStarted());
        // Interrupted while pages are being made, once the first is done.
        QByteArray err;
        // Does not match "page 0 of 40": at least one page must be finished, so that there is
        // something to clean up.
        static const QRegularExpression someDone("page [1-9][0-9]* of 40");
        // The macro evaluates this again and again, and each time it adds what has newly arrived.
        // Output may come in pieces, so a line cut in two is still found.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += p.readAllStandardError()).contains(someDone), 120000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        // 130 is 128 + 2, the usual status for SIGINT. yb must exit with it itself; a process that
        // merely died of the signal would have no such exit code.
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(!QFileInfo::exists(path("interrupted")));
        QCOMPARE(hiddenLeftovers(m_dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(MakerTest)
#include "maker_test.moc"
