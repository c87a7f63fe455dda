/*
 * Turns the raw arguments into a CommandLine value by registering the options with a
 * QCommandLineParser, parsing once and reading the outcome. An error, help or version sets both a
 * text and an exit status; otherwise only the packages are filled in. Nothing is printed and the
 * process is not ended here: both are left to the caller.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// The list must start with the program's own name, because parse() skips its first element.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a yearbook (.yb package) as an open book, two pages side by side.\n"
                       "Without packages it opens the sample next to the program, or the one installed\nwith it; with "
                       "none, it offers to open a book."));
    // Qt's own options (-platform xcb, -style fusion, ...) are single-dash words the application
    // object takes for itself: known here, so they pass, but not listed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // These options take a value, so in "-platform xcb" the word xcb is consumed with its option.
    // Registered without one, xcb would end up among the packages.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowtitle", "qwindowicon", "style", "stylesheet", "display", "geometry", "session"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // These are plain switches: the word after one stays a separate argument and can be a package.
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    parser.addOption(help);
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    parser.addOption(version);
    // The bracket opened here is closed by the second argument's syntax, so the usage line nests
    // them: a zoom package can only follow a spread package.
    parser.addPositionalArgument(QStringLiteral("spread-package"),
                                 QStringLiteral("The package whose pages the spread shows (and zoom, unless "
                                                "a full-size package follows)."),
                                 QStringLiteral("[SPREAD-PACKAGE"));
    parser.addPositionalArgument(QStringLiteral("zoom-package"),
                                 QStringLiteral("The full-size package for zoom; of several, the last counts."),
                                 QStringLiteral("[ZOOM-PACKAGE...]]"));
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would print and end the program itself. The packages stay empty in that case.
    if (!parser.parse(arguments)) {
        result.output =
            QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QCoreApplication::applicationName(), parser.errorText());
        result.exit = 1;
        return result;
    }
    // Help wins when both help and version are given.
    if (parser.isSet(help)) {
        // Without an application object the text cannot know the program's name.
        result.output =
            parser.helpText().replace(QLatin1String("<executable_name>"), QCoreApplication::applicationName());
        result.exit = 0;
    } else if (parser.isSet(version)) {
        result.output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion() + QLatin1Char('\n');
        result.exit = 0;
    }
    // Also filled after help or version, so a caller has to look at exit before using the
    // packages.
    result.packages = parser.positionalArguments();
    return result;
}
