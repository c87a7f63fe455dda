#pragma once

#include "PackageFixture.h"
#include "Unit1.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QUrl>

// Helpers for tests that open the main window on packages made in code.
namespace fixture {

// Solid-colour pages, one colour per page index, so a pixel tells which page is shown.
inline QColor pageColour(int index)
{
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

inline QByteArray solidJpeg(const QColor &colour, QSize size = QSize(60, 88))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return bytes;
}

// A small JPEG whose header claims w x h pixels: a few hundred bytes that would cost gigabytes to decode.
inline QByteArray hugeJpeg(int w, int h, bool progressive = false)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(img);
    for (int i = 0; i + 8 < bytes.size(); ++i) {
        const auto m = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            bytes[i + 5] = char(h >> 8);
            bytes[i + 6] = char(h);
            bytes[i + 7] = char(w >> 8);
            bytes[i + 8] = char(w);
            break;
        }
    }
    return bytes;
}

// The most memory this process has held (VmHWM), in KiB; -1 where the system does not say.
inline qint64 peakRssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

inline QColor centreOf(const PageImage *image)
{
    const QImage &p = image->picture();
    return p.isNull() ? QColor() : p.pixelColor(p.width() / 2, p.height() / 2);
}

// A window's environment for tests: a wide screen, no pause between wipe frames.
inline StartupEnvironment testEnvironment(const QString &exeFolder, const QString &privateFolder)
{
    StartupEnvironment e;
    e.screenSize = QSize(1280, 1024);
    e.exeFolder = exeFolder + "/";
    e.privateFolder = privateFolder;
    e.settings.framePaceMs = 0;
    return e;
}

// What a window said and handed to the desktop, instead of message boxes and programs.
struct Recorded
{
    QStringList messages, errors, files;
    QList<QUrl> urls;
    bool openFileWorks = true; // whether a program "opens" the files handed over

    void clear()
    {
        messages.clear();
        errors.clear();
        files.clear();
        urls.clear();
    }
    ViewerServices services()
    {
        ViewerServices s;
        s.showMessage = [this](const QString &m) { messages << m; };
        s.showError = [this](const QString &m) { errors << m; };
        s.openUrl = [this](const QUrl &u) { urls << u; };
        s.openFile = [this](const QString &f) {
            files << f;
            return openFileWorks;
        };
        return s;
    }
};

} // namespace fixture
