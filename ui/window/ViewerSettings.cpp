/*
 * Merges the user's and the installation's INI files into one ViewerSettings. load() decides which
 * two files and which default catalogue folder apply, then loadFrom() takes the keys one by one
 * through a Reader, which prefers the user's file. The values a fresh ViewerSettings starts with
 * are mostly the fallbacks, so an unset key changes nothing. An unusable value does not end the
 * loading: it is replaced or switches the book off, and a sentence about it goes into problems.
 * The order inside loadFrom() matters, since some later settings depend on earlier ones.
 */
#include "ui/window/ViewerSettings.h"

#include "core/ProblemText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "book/IniFile.h"
#include "core/RawFile.h"
#include "search/PageOcr.h"
#include <QSslCertificate>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The settings of both files, each value with the file it came from, and every value that is not
// what its setting takes said in one way: the setting, the file, the value.
class Reader
{
public:
    // Keeps a reference to the problems list of s, so s must outlive the Reader. The user's file
    // is read first, and its problems are therefore listed first.
    Reader(ViewerSettings &s, const QString &userFile, const QString &installFile) : m_problems(s.problems)
    {
        load(userFile, m_user);
        load(installFile, m_install);
    }

    // The text of a setting, or empty; `file` (when given) says where it came from.
    QString text(const QString &key, QString *file = nullptr) const
    {
        // Having the key is what counts, not having a value: a key left empty in the user's file
        // still hides the installation's. With the key in neither file, the path reported is the
        // installation's.
        const bool inUser = m_user.ini.contains(key);
        const Layer &layer = inUser ? m_user : m_install;
        if (file)
            *file = layer.path;
        return layer.ini.value(key);
    }
    // The fallback serves only a key that is in neither file; a key present but empty gives the
    // empty text.
    QString text(const QString &key, const QString &fallback) const { return isSet(key) ? text(key) : fallback; }
    bool isSet(const QString &key) const { return m_user.ini.contains(key) || m_install.ini.contains(key); }

    // A whole number within [low, high]; the fallback, said, for anything else.
    qint64 number(const QString &key, qint64 fallback, qint64 low, qint64 high)
    {
        if (!isSet(key))
            return fallback;
        QString file;
        const QString value = text(key, &file);
        bool ok = false;
        // Text that is no whole number, such as "16.5", and a number too large for 64 bits both
        // clear ok, so they end in the same message as a value out of range. For
        // viewer/framePaceMs, "1500" lies above 1000, so the default 16 is returned.
        const qint64 v = value.trimmed().toLongLong(&ok);
        if (ok && v >= low && v <= high)
            return v;
        unusable(key, file, value, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high),
                 QStringLiteral("%1 is used").arg(fallback));
        return fallback;
    }
    bool flag(const QString &key, bool fallback)
    {
        if (!isSet(key))
            return fallback;
        QString file;
        // Spaces and case are ignored, so " Yes " counts as yes.
        const QString value = text(key, &file).trimmed().toLower();
        for (const char *yes : {"true", "1", "yes", "on"})
            if (value == QLatin1String(yes))
                return true;
        for (const char *no : {"false", "0", "no", "off"})
            if (value == QLatin1String(no))
                return false;
        // The text is fetched again because value was trimmed and lowercased above; the message
        // quotes what was written.
        unusable(key, file, text(key), QStringLiteral("true or false"),
                 QStringLiteral("%1 is used").arg(fallback ? QLatin1String("true") : QLatin1String("false")));
        return fallback;
    }
    void unusable(const QString &key, const QString &file, const QString &value, const QString &takes,
                  const QString &instead)
    {
        // All five texts go in with one arg() call, so a value that itself contains "%5" is quoted
        // as it stands.
        m_problems << QStringLiteral("The setting %1 in %2 is \"%3\", which is not %4; %5")
                          .arg(key, shownName(file), shownName(value), takes, instead);
    }

private:
    struct Layer
    {
        QString path;
        IniFile ini;
    };
    void load(const QString &file, Layer &layer)
    {
        // The path is noted before the read, so messages about this layer can name the file.
        layer.path = file;
        // A FIFO or a device named as the settings file would block the start-up in open(): only a
        // regular file is read; a name that is missing is simply no settings.
        QString why;
        if (!file.isEmpty() && layer.ini.read(file, &why) == IniFile::Opened::Refused)
            m_problems << QStringLiteral("Can't read the settings file %1: %2").arg(shownName(file), why);
    }
    QStringList &m_problems;
    Layer m_user, m_install;
};

} // namespace

ViewerSettings ViewerSettings::load()
{
    // The variable replaces the usual path altogether: the folder below is not tried when the file
    // it names is missing. An empty variable counts as unset.
    QString user = qEnvironmentVariable("YEARBOOK_VIEWER_SETTINGS");
    if (user.isEmpty())
        user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/yearbook-viewer/yearbook-viewer.ini");
    const QString exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The installation's settings: next to the executable (the classic layout, a build folder), else
    // in the system's configuration folders (/etc/xdg/yearbook-viewer/ for an installed viewer).
    QString install = exeFolder + QStringLiteral("yearbook-viewer.ini");
    if (!QFileInfo::exists(install)) {
        // The first of the standard locations is the user's own configuration folder, which the
        // user's file already covers, so it is skipped. If no folder has the file, install keeps
        // the path next to the executable and simply supplies no settings.
        const QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation).mid(1);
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
    // The first data folder with a catalogue wins. When none has one, folder stays at the
    // executable's, and the default catalogue path points there although the file is missing.
    if (!QFileInfo::exists(exeFolder + QStringLiteral("catalogue.sqlite")))
        for (const QString &data : dataFolders())
            if (QFileInfo::exists(data + QStringLiteral("catalogue.sqlite"))) {
                folder = data;
                break;
            }
    return loadFrom(user, install, folder);
}

// The user's own data folder comes first, before the system's. Each entry ends in a slash, so that
// a file name can be appended directly.
QStringList ViewerSettings::dataFolders()
{
    QStringList folders;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/yearbook-viewer/");
    return folders;
}

// Reads exactly the two files named and searches for no others. exeFolder must end in a slash,
// because the catalogue's file name is appended to it as it is; load() may pass a data folder
// here.
ViewerSettings ViewerSettings::loadFrom(const QString &userFile, const QString &installFile, const QString &exeFolder)
{
    ViewerSettings s;
    Reader get(s, userFile, installFile);
    s.webHost = get.text(QStringLiteral("web/host"), s.webHost);
    s.serverHost = get.text(QStringLiteral("server/host"), s.serverHost);
    s.packButton = get.flag(QStringLiteral("viewer/packButton"), s.packButton);
    s.framePaceMs = static_cast<int>(get.number(QStringLiteral("viewer/framePaceMs"), s.framePaceMs, 0, 1000));
    // The book shown hangs on these two: a wrong one would show another yearbook, so none is shown.
    const QString stops = QStringLiteral("no yearbook is shown");
    // Only the online sources ask the catalogue; a local book is shown whatever it says of one.
    auto stop = [&s, &stops] {
        // Looks at pageSource at the moment it is called, so source/pageSource must be settled
        // before the checks that call it. With source 1 nothing changes; with 2, 3 or 4 the source
        // becomes 0, and the returned words say which of the two happened.
        if (s.pageSource == 1)
            return QStringLiteral("the local book is shown");
        s.pageSource = 0;
        return stops;
    };
    if (const QString key = QStringLiteral("source/pageSource"); get.isSet(key)) {
        QString file;
        const QString value = get.text(key, &file);
        bool ok = false;
        s.pageSource = value.trimmed().toInt(&ok);
        // A source of 0 stands for no yearbook. "5" or "web" ends here, while a key that is not
        // set keeps the default, 1.
        if (!ok || s.pageSource < 1 || s.pageSource > 4) {
            s.pageSource = 0;
            get.unusable(key, file, value, QStringLiteral("1, 2, 3 or 4"), stops);
        }
    }
    if (const QString key = QStringLiteral("source/yearbookId"); get.isSet(key)) {
        QString file;
        const QString value = get.text(key, &file);
        bool ok = false;
        s.yearbookId = value.trimmed().toInt(&ok);
        // A refused number becomes -1, which no accepted setting can give. With source 3, "abc"
        // also sets pageSource to 0; with source 1 the local book stays.
        if (!ok || s.yearbookId < 0) {
            s.yearbookId = -1;
            get.unusable(key, file, value, QStringLiteral("a yearbook's number"), stop());
        }
    }
    CatalogueConnection &c = s.catalogue;
    c.type = get.text(QStringLiteral("catalogue/type"), c.type);
    if (const QStringList types{QStringLiteral("sqlite"), QStringLiteral("odbc"), QStringLiteral("postgresql"),
                                QStringLiteral("http")};
        !types.contains(c.type)) {
        // The comparison is exact, so "SQLite" is refused too. The value is already in c.type;
        // this second call is only for the file's name.
        QString file;
        get.text(QStringLiteral("catalogue/type"), &file);
        // Another catalogue might number its yearbooks otherwise.
        get.unusable(QStringLiteral("catalogue/type"), file, c.type, QStringLiteral("sqlite, odbc, postgresql or http"),
                     stop());
    }
    c.file = get.text(QStringLiteral("catalogue/file"), exeFolder + QStringLiteral("catalogue.sqlite"));
    c.driver = get.text(QStringLiteral("catalogue/driver"), QStringLiteral("FreeTDS"));
    c.server = get.text(QStringLiteral("catalogue/server"));
    c.port = static_cast<int>(get.number(QStringLiteral("catalogue/port"), 0, 0, 65535));
    c.database = get.text(QStringLiteral("catalogue/database"));
    c.user = get.text(QStringLiteral("catalogue/user"));
    c.password = get.text(QStringLiteral("catalogue/password"));
    // A password in either file wins; the environment is asked only when the settings give none or
    // an empty one.
    if (c.password.isEmpty())
        c.password = qEnvironmentVariable("YEARBOOK_DB_PASSWORD");
    c.loginTimeoutSeconds =
        static_cast<int>(get.number(QStringLiteral("catalogue/loginTimeout"), c.loginTimeoutSeconds, 1, 60));
    c.answerTimeoutSeconds =
        static_cast<int>(get.number(QStringLiteral("catalogue/answerTimeout"), c.answerTimeoutSeconds, 1, 3600));
    c.url = get.text(QStringLiteral("catalogue/url")); // http: where the static catalogue's entries are

    // Passes a plain literal key on to number(). The callers below convert units around it: the
    // fallback goes in, and the result comes out, in the unit the INI file uses.
    auto bounded = [&](const char *key, qint64 fallback, qint64 low, qint64 high) {
        return get.number(QString::fromLatin1(key), fallback, low, high);
    };
    // Set in megapixels, kept in pixels: the default 100,000,000 goes in as 100 and comes back
    // multiplied.
    s.maxPixels = bounded("viewer/maxMegapixels", s.maxPixels / 1'000'000, 1, 2000) * 1'000'000;
    s.maxPages = static_cast<int>(bounded("viewer/maxPages", s.maxPages, 1, 10'000'000));
    s.fetchAhead = get.flag(QStringLiteral("server/fetchAhead"), s.fetchAhead);
    // The address built from the host is the default, so serverHost must have been read by now. It
    // stands unless server/url passes the test below.
    s.serverUrl = QStringLiteral("http://") + s.serverHost + QStringLiteral("/yearbooks/");
    const QUrl url(get.text(QStringLiteral("server/url")));
    // An address without a scheme, such as "books.example.org/yearbooks", fails here and is
    // reported. An empty setting is neither used nor reported.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        s.serverUrl = url.toString();
        // The base address ends in a slash whichever way it was given, as the default one does.
        if (!s.serverUrl.endsWith(QLatin1Char('/')))
            s.serverUrl += QLatin1Char('/');
    } else if (!url.isEmpty()) {
        // A user name and password written into the address are left out of the message.
        s.problems << QStringLiteral("The server address %1 is not an http or https address; %2 is used")
                          .arg(url.toDisplayString(QUrl::RemoveUserInfo), s.serverUrl);
    }
    if (const QString caFile = get.text(QStringLiteral("server/caFile")); !caFile.isEmpty()) {
        // Read whole, within its bound; a file too large is said here, not blamed on the server later.
        QString why;
        const QList<QSslCertificate> authorities = readAuthorities(caFile, &why);
        if (authorities.isEmpty())
            s.problems << QStringLiteral("Can't use the certificate file %1: %2").arg(shownName(caFile), why);
        // Set before s.transfers is copied to the catalogue below, so the catalogue's transfers
        // get these authorities too. An unusable file leaves the list empty.
        s.transfers.extraAuthorities = authorities;
    }
    // The inner shift turns the default into MiB for the fallback, the outer one turns the result
    // back into bytes: 2048 MiB becomes 2,147,483,648, which needs the 64-bit type. The upper
    // bound, 1 << 20 MiB, is 1 TiB.
    s.packageCacheBytes = bounded("cache/packagesMiB", s.packageCacheBytes >> 20, 0, 1 << 20) << 20;
    s.pageCacheBytes = bounded("cache/pagesMiB", s.pageCacheBytes >> 20, 0, 1 << 20) << 20;
    s.fullPageCacheBytes = bounded("cache/fullPagesMiB", s.fullPageCacheBytes >> 20, 0, 1 << 20) << 20;
    s.decodedPagesBytes = bounded("viewer/decodedPagesMiB", s.decodedPagesBytes >> 20, 0, 1 << 16) << 20;
    TransferLimits &t = s.transfers;
    // 2047 MiB is 2,146,435,072 bytes, the last whole MiB count that still fits a signed 32-bit
    // number.
    t.maxPageBytes = bounded("server/maxPageMiB", t.maxPageBytes >> 20, 1, 2047) << 20;
    // Multiplied in 64 bits before the cast; the longest deadline, 86400 seconds, is 86,400,000 ms
    // and fits an int.
    t.pageDeadlineMs =
        static_cast<int>(bounded("server/pageDeadlineSeconds", t.pageDeadlineMs / 1000, 1, 86400) * 1000);
    t.packageDeadlineMs =
        static_cast<int>(bounded("server/packageDeadlineSeconds", t.packageDeadlineMs / 1000, 1, 86400) * 1000);
    // This is a copy, so it has to come after the authorities, the page size and both deadlines
    // are set; a later change to s.transfers would not reach the catalogue.
    c.transfers = t; // the static catalogue is fetched as pages are

    yb::IndexerSettings &x = s.indexing;
    if (const QString key = QStringLiteral("search/languages"); get.isSet(key)) {
        QString file;
        const QString value = get.text(key, &file).trimmed();
        // The form of the text is checked before the languages are looked up. A refused text
        // leaves x.languages at its default.
        if (!yb::plausibleLanguages(value.toStdString())) {
            get.unusable(key, file, value, QStringLiteral("OCR languages joined by + (such as eng+deu)"),
                         QStringLiteral("%1 is used").arg(QString::fromStdString(x.languages)));
        } else {
            // Said at the start, where the one who set it looks; the indexer would only leave them out.
            const yb::OcrLanguages check = yb::checkOcrLanguages(value.toStdString());
            // With "eng+deu" set and only eng usable, languages becomes "eng" and the message
            // names what is missing. If none is usable, the text is kept as it was set, and the
            // message says that no page can be read.
            x.languages = check.usable.empty() ? value.toStdString() : check.usable;
            if (!check.missing.empty())
                s.problems << QStringLiteral("The setting %1 in %2 names \"%3\": %4; %5")
                                  .arg(key, shownName(file), shownName(value),
                                       shownName(QString::fromStdString(yb::describeMissing(check))),
                                       check.usable.empty() ? QStringLiteral("no page can be read for its words")
                                                            : QStringLiteral("the pages are read with %1")
                                                                  .arg(QString::fromStdString(check.usable)));
        }
    }
    // The upper bound is the maxPages read above, so this line must stay below that one: with
    // viewer/maxPages at 500, a value of 600 is refused.
    x.autoIndexPages = static_cast<std::int32_t>(bounded("search/askAbovePages", x.autoIndexPages, 0, s.maxPages));
    x.workers = static_cast<int>(bounded("search/workers", x.workers, 0, yb::IndexerSettings::MaxWorkers));
    // The file gives seconds and the indexer's settings hold milliseconds, so the default and the
    // limit are divided by 1000 before the check and the result is multiplied after it.
    x.startDelayMs = static_cast<int>(
        bounded("search/startAfterSeconds", x.startDelayMs / 1000, 0, yb::IndexerSettings::MaxStartDelayMs / 1000) *
        1000);
    // This one is in milliseconds in the file as well, so nothing is converted, though it shares
    // the limit of the start delay.
    x.quietAfterTurnMs = static_cast<int>(
        bounded("search/quietAfterTurnMs", x.quietAfterTurnMs, 0, yb::IndexerSettings::MaxStartDelayMs));
    x.ocrMemoryMiB =
        static_cast<int>(bounded("search/helperMemoryMiB", x.ocrMemoryMiB, yb::MinOcrMemoryMiB, yb::MaxOcrMemoryMiB));
    // At least one second is required here, whereas the two delays above accept 0.
    x.ocrPageDeadlineMs = static_cast<int>(
        bounded("search/pageDeadlineSeconds", x.ocrPageDeadlineMs / 1000, 1, yb::MaxOcrPageDeadlineMs / 1000) * 1000);
    return s;
}
