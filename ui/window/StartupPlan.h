#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// What the main window takes from its surroundings when it is created, worked out without a window:
// the window's size and turn step for the screen, the two packages from the arguments or the files
// next to the executable (else in the data folders of an installed viewer), and the download folder.
struct StartupInputs
{
    QSize screenSize;
    QStringList arguments;       // after the program's own name
    QString exeFolder;           // ending in '/'
    QStringList dataFolders;     // where an installed viewer keeps its books, each ending in '/', after exeFolder
    std::optional<QString> temp; // the "TEMP" variable, when set
    QString privateFolder;       // the user's private folder, empty when there is none
    int pageSource = 1;
};

struct StartupPlan
{
    QSize windowSize;
    int turnStep = 20;
    QString packagePath;
    QString zoomPackagePath;
    bool zoomShown = true;
    bool noBook = false;  // no book named and none found: the reader is offered to open one
    QString tempDir;      // empty when no private place can be had
    QStringList problems; // to tell the reader once the window is up
};

StartupPlan planStartup(const StartupInputs &in);
