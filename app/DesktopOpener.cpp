/*
 * Finds the program for a file and starts it. The extension gives a MIME type, xdg-mime names the
 * desktop entry for it, the entry's Exec line is split into words, and its field codes are
 * replaced by the file. Each lookup step answers with an empty value when it fails, which carries
 * through to an empty command and so to the QDesktopServices fallback.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace desktop {

namespace {

// Splits an Exec value into arguments: double quotes group, backslash escapes inside them.
QStringList splitExec(const QString &line)
{
    QStringList args;
    QString current;
    // inArg is kept apart from current being empty so that a quoted empty argument survives: a ""
    // b gives three arguments, while a run of spaces adds none.
    bool quoted = false, inArg = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Whatever follows the backslash is taken literally, so an escaped quote doesn't end
            // the group. A backslash at the very end has nothing to escape and is kept.
            if (c == QLatin1Char('\\') && i + 1 < line.size())
                current += line[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c.isSpace()) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    // The last argument has no space after it to end it; text after an unclosed quote is kept here
    // too.
    if (inArg)
        args << current;
    return args;
}

QString execOf(const QString &desktopFile)
{
    QFile f(desktopFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&f);
    // Other groups in the file can have Exec keys of their own, so only one under [Desktop Entry]
    // counts, and the first found wins.
    bool mainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')))
            mainGroup = line == QLatin1String("[Desktop Entry]");
        else if (mainGroup && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return QString();
}

QString defaultDesktopEntry(const QString &mimeType)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Blocks the caller for up to five seconds. A missing xdg-mime, a timeout and a failing exit
    // code all give an empty entry.
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return QString();
    const QString entry = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    return entry.isEmpty() ? QString() : QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
}

} // namespace

QStringList execCommand(const QString &execLine, const QString &file)
{
    QStringList out;
    bool placed = false;
    for (const QString &arg : splitExec(execLine)) {
        if (arg == QLatin1String("%f") || arg == QLatin1String("%F")) {
            out << file;
            placed = true;
        } else if (arg == QLatin1String("%u") || arg == QLatin1String("%U")) {
            out << QUrl::fromLocalFile(file).toString();
            placed = true;
        } else if (arg.size() == 2 && arg.startsWith(QLatin1Char('%'))) {
            continue; // %i, %c, %k and the deprecated codes stand for nothing here
        } else {
            out << QString(arg).replace(QLatin1String("%%"), QLatin1String("%"));
        }
    }
    // A line without a file code gets the file as its last argument. An empty line stays empty,
    // otherwise the file itself would be started as the program.
    if (!placed && !out.isEmpty())
        out << file;
    return out;
}

bool openWithDefaultProgram(const QString &file)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
    const QString entry = defaultDesktopEntry(mime);
    const QStringList command = entry.isEmpty() ? QStringList() : execCommand(execOf(entry), file);
    // The words go to the program directly, without a shell, so spaces in the file name need no
    // quoting.
    if (!command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1)))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace desktop
