#include "ViewerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QVariant lookup(const QSettings &user, const QSettings &install, const QString &key, const QVariant &fallback)
{
    if (user.contains(key))
        return user.value(key);
    return install.value(key, fallback);
}

} // namespace

ViewerSettings ViewerSettings::load()
{
    QString user = qEnvironmentVariable("YEARBOOK_VIEWER_SETTINGS");
    if (user.isEmpty())
        user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/yearbook-viewer/yearbook-viewer.ini");
    return loadFrom(user, QCoreApplication::applicationDirPath() + QStringLiteral("/yearbook-viewer.ini"));
}

ViewerSettings ViewerSettings::loadFrom(const QString &userFile, const QString &installFile)
{
    const QSettings user(userFile, QSettings::IniFormat);
    const QSettings install(installFile, QSettings::IniFormat);
    ViewerSettings s;
    s.webHost = lookup(user, install, QStringLiteral("web/host"), s.webHost).toString();
    s.serverHost = lookup(user, install, QStringLiteral("server/host"), s.serverHost).toString();
    s.packButton = lookup(user, install, QStringLiteral("viewer/packButton"), s.packButton).toBool();
    bool ok = false;
    const int pace = lookup(user, install, QStringLiteral("viewer/framePaceMs"), s.framePaceMs).toInt(&ok);
    if (ok && pace >= 0 && pace <= 1000)
        s.framePaceMs = pace;
    return s;
}
