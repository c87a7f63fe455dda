/*
 * Builds the viewer's settings by laying the user's INI file over the installation's, and both
 * over the defaults held in the struct. load() only picks the two files and the folder of the
 * default catalogue; loadFrom() does the reading and can be given explicit paths. Numbers outside
 * their range fall back to the default or are clamped, depending on the key. Settings files,
 * certificate files and server addresses that can't be used are described in problems, and loading
 * goes on without them.
 */
#include "ViewerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RawFile.h"
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QUrl>

namespace {

QVariant lookup(const QSettings &user, const QSettings &install, const QString &key, const QVariant &fallback)
{
    // Presence decides, not content: a key the user's file sets to an empty value still hides the
    // installation's value.
    if (user.contains(key))
        return user.value(key);
    return install.value(key, fallback);
}

} // namespace

ViewerSettings ViewerSettings::load()
{
    QString user = qEnvironmentVariable("YEARBOOK_VIEWER_SETTINGS");
    // An empty variable counts as unset, so the per-user file is used then too.
    if (user.isEmpty())
        user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/yearbook-viewer/yearbook-viewer.ini");
    const QString exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The installation's settings: next to the executable (the classic layout, a build folder), else
    // in the system's configuration folders (/etc/xdg/yearbook-viewer/ for an installed viewer).
    QString install = exeFolder + QStringLiteral("yearbook-viewer.ini");
    if (!QFileInfo::exists(install)) {
        // Qt lists the user's own writable folder first. mid(1) drops it, because that folder
        // belongs to the user's file, and leaves the system folders in their order of priority.
        const QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation).mid(1);
        // The first folder that has the file wins. If none has it, install keeps the name beside
        // the executable, which loadFrom() takes as no settings.
        for (const QString &folder : system) {
            const QString candidate = folder + QStringLiteral("/yearbook-viewer/yearbook-viewer.ini");
            if (QFileInfo::exists(candidate)) {
                install = candidate;
                break;
            }
        }
    }
    // The default catalogue, like the books: next to the executable first, then in the data folders.
    QString folder = exeFolder;
    // When no folder holds a catalogue, the executable's folder stays the default, so the
    // resulting path may name a file that doesn't exist.
    if (!QFileInfo::exists(exeFolder + QStringLiteral("catalogue.sqlite")))
        for (const QString &data : dataFolders())
            if (QFileInfo::exists(data + QStringLiteral("catalogue.sqlite"))) {
                folder = data;
                break;
            }
    return loadFrom(user, install, folder);
}

QStringList ViewerSettings::dataFolders()
{
    QStringList folders;
    // Each entry ends in a slash because load() appends the file name directly.
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/yearbook-viewer/");
    return folders;
}

// exeFolder must end in a slash, since the default catalogue path is made by plain concatenation.
// Most fallbacks are read from s itself, so a key missing in both files leaves the struct's
// default in place.
ViewerSettings ViewerSettings::loadFrom(const QString &userFile, const QString &installFile, const QString &exeFolder)
{
    ViewerSettings s;
    // A FIFO or a device named as the settings file would block the start-up in open(): only a
    // regular file is read; a name that is missing is simply no settings.
    auto usable = [&s](const QString &file) {
        if (file.isEmpty() || !QFileInfo::exists(file))
            return QString();
        std::string why;
        // Only a file that exists and fails to open is reported. The empty name returned then
        // stands for no settings, so the other file still counts.
        if (!yb::RawFile::openRead(QFile::encodeName(file).toStdString(), &why).isOpen()) {
            s.problems << QStringLiteral("Can't read the settings file %1: %2").arg(file, QString::fromStdString(why));
            return QString();
        }
        return file;
    };
    const QSettings user(usable(userFile), QSettings::IniFormat);
    const QSettings install(usable(installFile), QSettings::IniFormat);
    s.webHost = lookup(user, install, QStringLiteral("web/host"), s.webHost).toString();
    s.serverHost = lookup(user, install, QStringLiteral("server/host"), s.serverHost).toString();
    s.packButton = lookup(user, install, QStringLiteral("viewer/packButton"), s.packButton).toBool();
    bool ok = false;
    const int pace = lookup(user, install, QStringLiteral("viewer/framePaceMs"), s.framePaceMs).toInt(&ok);
    // A pace that is no number or lies outside 0 to 1000 is ignored rather than clamped: 5000
    // leaves the default of 16.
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
    // The environment supplies the password only when neither file gives one, so it need not be
    // stored in an INI file.
    if (c.password.isEmpty())
        c.password = qEnvironmentVariable("YEARBOOK_DB_PASSWORD");
    // The timeouts are clamped, unlike the values read through bounded below: 500 becomes 60, and
    // text that is no number converts to 0 and ends at 1.
    c.loginTimeoutSeconds = qBound(1, get("catalogue/loginTimeout", c.loginTimeoutSeconds).toInt(), 60);
    c.answerTimeoutSeconds = qBound(1, get("catalogue/answerTimeout", c.answerTimeoutSeconds).toInt(), 3600);

    // Returns the fallback for text that is no number and for values outside low to high; nothing
    // is moved to the nearest limit.
    auto bounded = [&](const char *key, qint64 fallback, qint64 low, qint64 high) {
        bool ok = false;
        const qint64 v = get(key, fallback).toLongLong(&ok);
        return ok && v >= low && v <= high ? v : fallback;
    };
    // The file counts in millions of pixels, so the default is divided before the check and the
    // result multiplied after it: 50 gives 50,000,000, while 5000 is over the limit and keeps the
    // default.
    s.maxPixels = bounded("viewer/maxMegapixels", s.maxPixels / 1'000'000, 1, 2000) * 1'000'000;
    s.maxPages = static_cast<int>(bounded("viewer/maxPages", s.maxPages, 1, 10'000'000));
    s.fetchAhead = get("server/fetchAhead", s.fetchAhead).toBool();
    // Needs serverHost, so it must come after that key is read. It stays in force unless
    // server/url holds a usable address.
    s.serverUrl = QStringLiteral("http://") + s.serverHost + QStringLiteral("/yearbooks/");
    const QUrl url(get("server/url", QString()).toString());
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        s.serverUrl = url.toString();
        if (!s.serverUrl.endsWith(QLatin1Char('/')))
            s.serverUrl += QLatin1Char('/');
    } else if (!url.isEmpty()) {
        // User name and password are stripped from the address before it goes into a message that
        // may be shown.
        s.problems << QStringLiteral("The server address %1 is not an http or https address; %2 is used")
                          .arg(url.toDisplayString(QUrl::RemoveUserInfo), s.serverUrl);
    }
    if (const QString caFile = get("server/caFile", QString()).toString(); !caFile.isEmpty()) {
        // Read like the settings themselves: a regular file only, never blocking on a pipe.
        std::string why;
        QList<QSslCertificate> authorities;
        yb::RawFile f = yb::RawFile::openRead(QFile::encodeName(caFile).toStdString(), &why);
        if (f.isOpen()) {
            QFile pem;
            // release() gives the descriptor up to the QFile, which closes it through
            // AutoCloseHandle. At most 1 MiB is read, so certificates beyond that point are not
            // seen.
            if (pem.open(f.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                authorities = QSslCertificate::fromData(pem.read(1 << 20), QSsl::Pem);
            if (authorities.isEmpty())
                why = "it holds no certificate";
        }
        if (authorities.isEmpty())
            s.problems
                << QStringLiteral("Can't use the certificate file %1: %2").arg(caFile, QString::fromStdString(why));
        // After a failure this list is empty, so no extra authority is added.
        s.transfers.extraAuthorities = authorities;
    }
    // Sizes are given in MiB and kept in bytes, hence the shift by 20 each way: 64 becomes
    // 67,108,864. Zero is accepted here, but not for maxPageMiB below.
    s.packageCacheBytes = bounded("cache/packagesMiB", s.packageCacheBytes >> 20, 0, 1 << 20) << 20;
    s.pageCacheBytes = bounded("cache/pagesMiB", s.pageCacheBytes >> 20, 0, 1 << 20) << 20;
    s.decodedPagesBytes = bounded("viewer/decodedPagesMiB", s.decodedPagesBytes >> 20, 0, 1 << 16) << 20;
    TransferLimits &t = s.transfers;
    // 2047 MiB is the last whole MiB below 2 GiB, so the byte count still fits a signed 32-bit
    // integer.
    t.maxPageBytes = bounded("server/maxPageMiB", t.maxPageBytes >> 20, 1, 2047) << 20;
    // The limit of one day keeps the product within int: 86400 * 1000 is 86,400,000.
    t.pageDeadlineMs =
        static_cast<int>(bounded("server/pageDeadlineSeconds", t.pageDeadlineMs / 1000, 1, 86400) * 1000);
    t.packageDeadlineMs =
        static_cast<int>(bounded("server/packageDeadlineSeconds", t.packageDeadlineMs / 1000, 1, 86400) * 1000);
    return s;
}
