#pragma once

#include <QStringList>
#include <optional>

// The viewer's command line, read before any window (or display) exists: --help and --version
// answer at once; anything else that looks like an option is named as unknown.
struct CommandLine
{
    QStringList packages;    // the spread's package, then the full-size one (the last wins)
    std::optional<int> exit; // set when the program should end now with this status
    QString output;          // what to print first (to stdout on success, stderr otherwise)
};

CommandLine parseCommandLine(const QStringList &arguments);
