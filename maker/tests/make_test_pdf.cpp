// Writes a PDF for the maker's tests and benchmarks: A4 pages filled with the fixture's colours,
// one of them landscape when asked, and with --photo a picture and lines of text on each page, as
// a print PDF has; with --size W H (millimetres) the pages are that small instead, for long books
// that cost little to draw; with --names a name of its own on each page, black on a white band (for
// searches).
#include "MakerFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "Usage: make_test_pdf OUT.pdf PAGES [--landscape INDEX] [--photo] [--size W H] [--names]\n");
        return 1;
    }
    const int pages = args[2].toInt();
    const int landscape = args.contains("--landscape") ? args[args.indexOf("--landscape") + 1].toInt() : -1;
    const bool photo = args.contains("--photo");
    const qsizetype size = args.indexOf("--size");
    const QPageSize pageSize =
        size > 0 && size + 2 < args.size()
            ? QPageSize(QSizeF(args[size + 1].toDouble(), args[size + 2].toDouble()), QPageSize::Millimeter)
            : QPageSize(QPageSize::A4);
    const bool names = args.contains("--names");
    // Accents, a sharp s, a slashed o and a double name: what searching must see past.
    const QStringList nameList = {QStringLiteral("Anna Zimmermann"), QStringLiteral("Jörg Brandt"),
                                  QStringLiteral("Chloé Dubois"),    QStringLiteral("Øyvind Berg"),
                                  QStringLiteral("Tobias Weiß"),     QStringLiteral("Lena Müller-Lüdenscheidt"),
                                  QStringLiteral("Hans Krüger"),     QStringLiteral("Marie Okafor")};
    QPdfWriter pdf(args[1]);
    pdf.setResolution(150);
    pdf.setPageSize(pageSize);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageOrientation(landscape == 0 ? QPageLayout::Landscape : QPageLayout::Portrait);
    QImage picture;
    if (photo) {
        picture = QImage(1200, 800, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 255) / 1200, (y * 255) / 800, ((x ^ y) * 7) & 255));
    }
    QPainter p(&pdf);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            pdf.setPageOrientation(i == landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            pdf.newPage();
        }
        const QRect page(0, 0, pdf.width(), pdf.height());
        p.fillRect(page, fixture::PageColours[i % 12]);
        if (names) {
            const QRect band(0, page.height() * 45 / 100, page.width(), page.height() / 10);
            p.fillRect(band, Qt::white);
            p.setPen(Qt::black);
            QFont f = p.font();
            f.setPointSize(24);
            p.setFont(f);
            p.drawText(band, Qt::AlignCenter, QStringLiteral("Class of 2026: %1").arg(nameList[i % nameList.size()]));
        }
        if (photo) {
            p.drawImage(QRect(page.width() / 10, page.height() / 10, page.width() * 8 / 10, page.height() * 4 / 10),
                        picture);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPointSize(10);
            p.setFont(f);
            for (int line = 0; line < 30; ++line)
                p.drawText(page.width() / 10, page.height() * 55 / 100 + line * 30,
                           QStringLiteral("Page %1, line %2: names of the class and what they did that year")
                               .arg(i + 1)
                               .arg(line + 1));
        }
    }
    return p.end() ? 0 : 1;
}
