#include "PackageMessages.h"

#include "Messages.h"

QString shownName(const QString &name)
{
    return QString::fromStdString(yb::msg::shownName(name.toStdString()));
}
