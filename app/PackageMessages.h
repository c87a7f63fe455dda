#pragma once

#include <QString>
#include <string>

// The package library reports in English words of its own (package/Messages.h). The viewer shows
// them in the reader's language: each is matched against this table of the library's texts, with
// %1, %2 ... for the parts that vary, and the translated text is filled with those parts. A text
// the table does not know is shown as it came.
QString translatePackageMessage(const QString &message);
QString translatePackageMessage(const std::string &message);

// A file name as it may go into a message: control characters and line breaks written as escapes
// (yb::msg::shownName of package/Messages.h, for names held as QString).
QString shownName(const QString &name);
