#pragma once

// For the Qt programs only: the package library itself stays free of Qt.
#include "core/Messages.h"
#include "core/Problem.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace yb {

// A report in the reader's language: the table's text, translated, with its arguments filled in.
inline QString problemText(const Report &report)
{
    const QString format = QCoreApplication::translate(ProblemContext, problemFormat(report.code));
    return QString::fromStdString(fillIn(format.toStdString(), report.args));
}

inline QString problemText(Problem code, const QStringList &args = {})
{
    Report report{code, {}};
    for (const QString &a : args)
        report.args.push_back(a.toStdString());
    return problemText(report);
}

} // namespace yb

// A file name as it may go into a message: control characters and line breaks written as escapes
// (yb::msg::shownName, for names held as QString).
inline QString shownName(const QString &name)
{
    return QString::fromStdString(yb::msg::shownName(name.toStdString()));
}
