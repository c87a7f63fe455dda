#pragma once

#include "MakerFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// Running yb and the test book's generator, and reading what they wrote.
namespace fixture {

struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

inline Run runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env = {},
                   int timeoutMs = 120000)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

inline QString ybTool()
{
    return qEnvironmentVariable("YB_TOOL");
}

inline bool makePdf(const QString &path, int pages, int landscape = -1, bool photo = false)
{
    QStringList args{path, QString::number(pages)};
    if (landscape >= 0)
        args << "--landscape" << QString::number(landscape);
    if (photo)
        args << "--photo";
    return runTool(qEnvironmentVariable("YB_MAKE_TEST_PDF"), args).exitCode == 0;
}

// Page index's bytes from a package, through yb extract.
inline QByteArray pageOf(const QString &package, int index)
{
    QProcess p;
    p.start(ybTool(), {"extract", package, QString::number(index), "-"});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

inline QImage pictureOf(const QString &package, int index)
{
    return QImage::fromData(pageOf(package, index), "JPEG");
}

// The colour components of a JPEG (3 for YCbCr/RGB, 4 for CMYK) from its frame header; 0 when none.
inline int jpegComponents(const QByteArray &jpeg)
{
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return 0;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return uchar(jpeg[i + 9]);
        i += 2 + length;
    }
    return 0;
}

// Whether the JPEG carries an ICC profile (APP2 "ICC_PROFILE").
inline bool hasIccProfile(const QByteArray &jpeg)
{
    return jpeg.contains(QByteArray("ICC_PROFILE"));
}

// A JPEG with an Exif block that says the picture is to be turned (orientation 6: 90° clockwise).
inline QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // APP1: "Exif\0\0", a little-endian TIFF header, IFD0 with one entry (0x0112 SHORT 1 value).
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2);                         // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // tag 0x0112, SHORT, count 1
    tiff += char(orientation & 0xFF);
    tiff += char(orientation >> 8);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    app1 += body;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

inline QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

inline QImage twoColours(QSize size, const QColor &first, const QColor &second, bool sideBySide)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(first);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (sideBySide ? x >= size.width() / 2 : y >= size.height() / 2)
                image.setPixelColor(x, y, second);
    return image;
}

inline bool close(const QColor &a, const QColor &b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < tolerance;
}

// Folders in dir whose names start with a dot: a make or publish that left its work behind.
inline QStringList hiddenLeftovers(const QString &dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
}

} // namespace fixture
