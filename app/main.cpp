// The entry routine: the application object, the main window, the message loop.
#include "app/CommandLine.h"
#include "app/Translations.h"
#include "ui/packaging/PackagingWindow.h"
#include "ui/window/MainWindow.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

TFrmYearbook *FrmYearbook = nullptr;

namespace {

QByteArray g_platformProblem;

// Until the application object exists, a missing display would end in Qt's long fatal report and
// an abort; say it in one line instead.
void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        QByteArray why = g_platformProblem.isEmpty() ? text.toLocal8Bit() : g_platformProblem;
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            why = "DISPLAY is not set";
        std::fprintf(stderr, "yearbook-viewer: no display to open the window on (%s)\n", why.constData());
        std::_Exit(1);
    }
    if (context.category && QByteArray(context.category).startsWith("qt.qpa")) {
        if (g_platformProblem.isEmpty())
            g_platformProblem = text.toLocal8Bit();
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // Decoded pages come and go by the megabyte on several workers: a fixed threshold keeps each
    // such block mapped on its own and handed back when freed, rather than kept in a worker's heap
    // (glibc raises the threshold as blocks are freed, and each thread may get a heap of its own).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
    // The command line first: --help and --version need no display.
    QCoreApplication::setApplicationName(QStringLiteral("yearbook-viewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(YB_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.exit) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), *commandLine.exit == 0 ? stdout : stderr);
        return *commandLine.exit;
    }

    QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("Yearbook viewer"));
    // The desktop entry's name: Wayland compositors and docks match the window to it by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.yearbookviewer.yearbookviewer"));
    installTranslations(QLocale::system());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/yearbook-viewer.svg")));

    // The windows in their order; the main window shows itself (and its first spread) first.
    StartupEnvironment env = StartupEnvironment::fromSystem();
    env.arguments = commandLine.packages;
    TFrmYearbook window(env);
    FrmYearbook = &window;
    window.show();
    TFrmFull full;
    FrmFull = &full;
    TFrmMergePictures merge(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    FrmMergePictures = &merge;
    TFrmSelected selected;
    FrmSelected = &selected;
    QApplication::exec();
    FrmMergePictures = nullptr;
    FrmFull = nullptr;
    FrmYearbook = nullptr;
    return 0;
}
