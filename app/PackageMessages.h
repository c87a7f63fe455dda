#pragma once

#include "core/ProblemText.h"

#include <QString>

// The package library reports problems as codes with their arguments (package/Problem.h); the
// viewer shows them in the reader's language with yb::problemText.

// A file name as it may go into a message: control characters and line breaks written as escapes
// (yb::msg::shownName of package/Messages.h, for names held as QString).
QString shownName(const QString &name);
