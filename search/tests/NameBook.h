#pragma once

#include "package/PackageWriter.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

// Yearbook pages of printed names over photo-like backgrounds (gradients and grain), drawn in code
// at 300 dpi, with where each name stands.
namespace namebook {

struct PrintedName
{
    QString text;
    QRect box; // in the page's pixels
};

struct Page
{
    QImage image;
    std::vector<PrintedName> names;
};

// Names as yearbooks print them: umlauts, accents, double names with hyphens, apostrophes. Their
// letters are those of the OCR languages the viewer reads with (English and German): a name in
// letters neither has (ø, ć, ë) is read as some other letter.
inline QStringList peopleNames()
{
    static const QStringList first = {"Anna",  "Jörg",  "Zoé",          "Sebastian",  "Chloé",  "Lukas",
                                      "Mia",   "Björn", "Renée",        "Tobias",     "Hannah", "Andrés",
                                      "Greta", "Noah",  "Léa",          "Maximilian", "Sofía",  "Felix",
                                      "Ines",  "Jonas", "Marie-Claire", "Ole",        "Elif",   "Paul"};
    static const QStringList last = {"Müller",      "Schäfer",          "Nuñez",    "Meyer-Lüdenscheidt",
                                     "Öberg",       "Dubois",           "Weiß",     "Kowalski",
                                     "Brandt",      "García",           "Hoffmann", "Lefèvre",
                                     "Özdemir",     "Schmidt-Rottluff", "Keller",   "Novák",
                                     "Becker",      "Jähnke",           "O'Brien",  "Zimmermann",
                                     "Große",       "Fischer",          "Bäumer",   "Wagner",
                                     "Krüger-Haas", "Lindqvist",        "Bauer",    "Sánchez",
                                     "Richter",     "Sörensen",         "Vogel",    "Ibáñez"};
    QStringList all;
    for (int i = 0; i < 160; ++i)
        all << first[(i * 7) % first.size()] + QLatin1Char(' ') + last[(i * 5 + i / last.size()) % last.size()];
    return all;
}

// The page: a gradient between two light tones, soft blotches and grain, then the names in dark
// print at 9 to 14 pt (at 300 dpi), in rows so no two touch.
// `plain` leaves the background white, for tests of the machinery rather than of OCR.
inline Page drawPage(int width, int height, const QStringList &names, quint32 seed, bool plain = false)
{
    QRandomGenerator rng(seed);
    Page page;
    page.image = QImage(width, height, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    if (!plain) {
        QPainter p(&page.image);
        QLinearGradient g(0, 0, width, height);
        g.setColorAt(0, QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(50), 225 + rng.bounded(30)));
        g.setColorAt(1, QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(60), 190 + rng.bounded(40)));
        p.fillRect(page.image.rect(), g);
        for (int b = 0; b < 8; ++b) {
            const int r = 150 + rng.bounded(width / 3);
            QRadialGradient blot(rng.bounded(width), rng.bounded(height), r);
            QColor c = QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(80), 200 + rng.bounded(40), 110);
            blot.setColorAt(0, c);
            c.setAlpha(0);
            blot.setColorAt(1, c);
            p.fillRect(page.image.rect(), blot);
        }
    }
    // Grain, as a scan of a photo has it.
    for (int y = 0; y < height && !plain; ++y) {
        auto *line = reinterpret_cast<QRgb *>(page.image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(31)) - 15;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    QPainter p(&page.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int margin = 150;
    int y = margin;
    int x = margin;
    int rowHeight = 0;
    for (const QString &name : names) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(qRound((9 + rng.bounded(6)) * 300.0 / 72.0)); // 9 to 14 pt at 300 dpi
        const QFontMetrics metrics(font);
        const QRect ink = metrics.boundingRect(name);
        if (x + ink.width() > width - margin) {
            x = margin;
            y += rowHeight + 120;
            rowHeight = 0;
        }
        if (y + ink.height() > height - margin)
            break;
        p.setFont(font);
        p.setPen(QColor::fromHsv(rng.bounded(360), 80, 20 + rng.bounded(40)));
        const QPoint baseline(x - ink.left(), y - ink.top());
        p.drawText(baseline, name);
        page.names.push_back({name, ink.translated(baseline)});
        x += ink.width() + 140 + rng.bounded(200);
        rowHeight = std::max(rowHeight, ink.height());
    }
    return page;
}

// The recall book: `count` pages of 14 names each.
inline std::vector<Page> recallPages(int count, int width, int height)
{
    const QStringList people = peopleNames();
    std::vector<Page> pages;
    for (int p = 0; p < count; ++p) {
        QStringList names;
        for (int n = 0; n < 14; ++n)
            names << people[(p * 11 + n) % people.size()];
        pages.push_back(drawPage(width, height, names, quint32(1000 + p)));
    }
    return pages;
}

// Lines a yearbook prints that are not people: the school's name atop every page (two capitalised
// words no dictionary holds, told apart only by standing on every page) and captions of ordinary
// words over some pages.
inline QString runningHeader()
{
    return QStringLiteral("Hillcrest Lyceum");
}
inline QStringList pageCaptions()
{
    return {QStringLiteral("Class Photo"), QStringLiteral("Sports Day"), QStringLiteral("Unsere Klasse"),
            QStringLiteral("Summer Camp"), QStringLiteral("Die Lehrer")};
}

// The names book: the recall book's names, each page under the running header, every other page
// with a caption as well. The captions are not among the page's names.
inline std::vector<Page> peoplePages(int count, int width, int height)
{
    const QStringList people = peopleNames();
    const QStringList captions = pageCaptions();
    std::vector<Page> pages;
    for (int p = 0; p < count; ++p) {
        QStringList lines{runningHeader()};
        if (p % 2 == 0)
            lines << captions[(p / 2) % captions.size()];
        for (int n = 0; n < 14; ++n)
            lines << people[(p * 11 + n) % people.size()];
        Page page = drawPage(width, height, lines, quint32(2000 + p));
        std::erase_if(page.names, [&](const PrintedName &n) {
            return n.text == runningHeader() || captions.contains(n.text);
        });
        pages.push_back(std::move(page));
    }
    return pages;
}

// Writes the pages as JPEGs (P0000.jpg ...) into folder and packs them into package.
inline bool writeBook(const QString &folder, const std::vector<Page> &pages, const QString &package)
{
    QDir().mkpath(folder);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString name = QStringLiteral("P%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!pages[i].image.save(folder + QLatin1Char('/') + name, "JPG", 90))
            return false;
        files.push_back(name.toStdString());
    }
    return yb::writePackage(folder.toStdString(), files, package.toStdString(), [](const yb::Report &) {}).status ==
           yb::WriteStatus::Written;
}

} // namespace namebook
