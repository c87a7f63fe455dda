#pragma once

#include "PackageFixture.h"
#include "Unit1.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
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

    void clear() { *this = Recorded(); }
    ViewerServices services()
    {
        ViewerServices s;
        s.showMessage = [this](const QString &m) { messages << m; };
        s.showError = [this](const QString &m) { errors << m; };
        s.openUrl = [this](const QUrl &u) { urls << u; };
        s.openFile = [this](const QString &f) { files << f; };
        return s;
    }
};

} // namespace fixture
