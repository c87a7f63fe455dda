#pragma once

#include <QString>
#include <QStringList>

// Opens a file with the desktop's default program for its file-name extension. xdg-open without a
// desktop environment decides by content sniffing, which takes a prepared e-mail for plain text, so
// the program is looked up by the MIME type the extension names, from the desktop's defaults.
namespace desktop {

// The command line of a desktop entry's Exec key for one file (field codes replaced).
QStringList execCommand(const QString &execLine, const QString &file);

// Starts the default program for the file; falls back to the desktop's URL opener. False when
// neither could be started.
bool openWithDefaultProgram(const QString &file);

} // namespace desktop
