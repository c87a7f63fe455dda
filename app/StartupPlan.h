#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// What the main window takes from its surroundings when it is created, worked out without a window:
// the window's size and turn step for the screen, the two packages from the arguments or the files
// next to the executable, and the download folder.
struct StartupInputs
{
    QSize screenSize;
    QStringList arguments;       // after the program's own name
    QString exeFolder;           // ending in '/'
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
    QString tempDir;      // empty when no private place can be had
    QStringList problems; // to tell the reader once the window is up
};

StartupPlan planStartup(const StartupInputs &in);
