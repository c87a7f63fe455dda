#pragma once

#include "PackageFixture.h"
#include "PictureFixture.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageActions.h"
#include "ui/window/PageWipe.h"

#include <QBuffer>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QUrl>
#include <QtTest>

// Helpers for tests that open the main window on packages made in code.
namespace fixture {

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

// Shows a window and waits until it is on screen; false when it never gets there.
inline bool showAndWait(QWidget &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// The same for the main window, until its first spread is shown too (it is decoded after the
// window is first exposed, at the window's final size).
inline bool showAndWait(TFrmYearbook &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([&] { return !window.busy(); }, 30000);
}

// Waits until the window is done with what it was asked (a spread loading, its wipe, a book
// opening); false when it never is.
inline bool settled(TFrmYearbook &window, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return !window.busy(); }, timeoutMs);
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

// The same for a book whose pages come one by one from nginx (tests/http/with_nginx.sh), found in
// the catalogue file catalogue.sqlite of exeFolder; downloads go to tempFolder.
inline StartupEnvironment webBookEnvironment(const QString &exeFolder, const QString &privateFolder,
                                             const QString &tempFolder)
{
    StartupEnvironment e = testEnvironment(exeFolder, privateFolder);
    e.temp = tempFolder;
    e.settings.pageSource = 3;
    e.settings.serverHost = "127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT");
    e.settings.catalogue.file = exeFolder + "/catalogue.sqlite";
    return e;
}

// Shows a window of a web book and waits until the book has opened and its first spread shows.
inline bool showOnlineAndWait(TFrmYearbook &window)
{
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (window.shelf()->opening() && timer.elapsed() < 30000)
        QTest::qWait(5);
    return QTest::qWaitForWindowExposed(&window) && settled(window);
}

// How many pixels a drawing over a page covers, and how many of them lie outside `around`.
inline std::pair<int, int> drawnPixels(QWidget *drawing, const QRect &around)
{
    const QImage drawn = drawing->grab().toImage();
    int inked = 0, outside = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixelColor(x, y).alpha() > 0) {
                ++inked;
                if (!around.contains(x, y))
                    ++outside;
            }
    return {inked, outside};
}

// What a window said and handed to the desktop, instead of message boxes and programs.
struct Recorded
{
    QStringList messages, errors, files;
    QList<QUrl> urls;
    bool openFileWorks = true; // whether a program "opens" the files handed over
    QStringList booksOffered;  // the folder each Open dialog started in
    QString bookToChoose;      // what the reader picks in it (nothing: cancelled)
    QStringList reloadsOffered;   // messages that offered to open the book afresh
    std::function<void()> reload; // the last one's way to do it

    void clear()
    {
        messages.clear();
        errors.clear();
        files.clear();
        urls.clear();
        booksOffered.clear();
        reloadsOffered.clear();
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
        // No desktop mail route: the prepared message goes to openFile.
        s.offerMail = [](const desktop::MailDraft &, const std::function<void()> &) {
            return desktop::MailRoute::None;
        };
        s.offerReload = [this](const QString &m, const std::function<void()> &again) {
            reloadsOffered << m;
            reload = again;
        };
        s.chooseBook = [this](const QString &folder) {
            booksOffered << folder;
            return bookToChoose;
        };
        return s;
    }
};

} // namespace fixture
