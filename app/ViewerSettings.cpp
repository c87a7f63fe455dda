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
    const QString exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return loadFrom(user, exeFolder + QStringLiteral("yearbook-viewer.ini"), exeFolder);
}

ViewerSettings ViewerSettings::loadFrom(const QString &userFile, const QString &installFile, const QString &exeFolder)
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
    auto get = [&](const char *key, const QVariant &fallback) {
        return lookup(user, install, QString::fromLatin1(key), fallback);
    };
    s.pageSource = get("source/pageSource", s.pageSource).toInt();
    s.yearbookId = get("source/yearbookId", s.yearbookId).toInt();
    CatalogueConnection &c = s.catalogue;
    c.type = get("catalogue/type", c.type).toString();
    c.file = get("catalogue/file", exeFolder + QStringLiteral("catalogue.sqlite")).toString();
    c.driver = get("catalogue/driver", QStringLiteral("FreeTDS")).toString();
    c.server = get("catalogue/server", QString()).toString();
    c.port = get("catalogue/port", 0).toInt();
    c.database = get("catalogue/database", QString()).toString();
    c.user = get("catalogue/user", QString()).toString();
    c.password = get("catalogue/password", QString()).toString();
    if (c.password.isEmpty())
        c.password = qEnvironmentVariable("YEARBOOK_DB_PASSWORD");
    c.loginTimeoutSeconds = qBound(1, get("catalogue/loginTimeout", c.loginTimeoutSeconds).toInt(), 60);
    return s;
}
