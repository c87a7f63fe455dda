/*
 * Converts to std::string and back around yb::msg::shownName, which does the escaping.
 */
#include "app/PackageMessages.h"

#include "core/Messages.h"

QString shownName(const QString &name)
{
    return QString::fromStdString(yb::msg::shownName(name.toStdString()));
}
