#pragma once

#include <QString>

// Settings an installation may change without rebuilding. They are read from an INI file:
// the file named by $YEARBOOK_VIEWER_SETTINGS when set, otherwise
// ~/.config/yearbook-viewer/yearbook-viewer.ini, with "yearbook-viewer.ini" next to the executable
// supplying what the user's file leaves out.
struct ViewerSettings
{
    QString webHost = QStringLiteral("www.example.com");  // [web] host: shown on the bar, opened as http://host
    QString serverHost = QStringLiteral("localhost");     // [server] host: the yearbook web server
    int framePaceMs = 16;                                 // [viewer] framePaceMs: time per wipe frame, 0 = no pause
    bool packButton = false;                              // [viewer] packButton: show "Pack" on the bar

    static ViewerSettings load();
    static ViewerSettings loadFrom(const QString &userFile, const QString &installFile);
};
