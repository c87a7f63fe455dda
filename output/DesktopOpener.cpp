#include "output/DesktopOpener.h"
#include "core/RawFile.h"
#include "output/MailMessage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

namespace desktop {

namespace {

// Splits an Exec value into arguments: double quotes group, backslash escapes inside them.
QStringList splitExec(const QString &line)
{
    QStringList args;
    QString current;
    bool quoted = false, inArg = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size())
                current += line[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c.isSpace()) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current;
    return args;
}

// The desktop's own lists and entries, read whole when they are regular files of a sane size.
constexpr qint64 MaxDesktopFileBytes = 4 << 20;

QByteArray readDesktopFile(const QString &path)
{
    const yb::RawFile f = yb::RawFile::openRead(QFile::encodeName(path).toStdString());
    const qint64 size = f.isOpen() ? f.size() : -1;
    if (size < 0 || size > MaxDesktopFileBytes)
        return QByteArray();
    QByteArray bytes(size, Qt::Uninitialized);
    return f.readAt(0, bytes.data(), size) == size ? bytes : QByteArray();
}

// The value of key in the group of a desktop-style file ("" when absent).
QString valueIn(const QByteArray &file, const QString &group, const QString &key)
{
    bool inGroup = false;
    for (const QByteArray &raw : file.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        else if (inGroup && line.startsWith(key) && line.mid(key.size()).trimmed().startsWith(QLatin1Char('=')))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }
    return QString();
}

QStringList pathList(const char *variable, const QString &fallback)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        value = fallback;
    QStringList dirs;
    for (const QString &dir : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/')))
            dirs << dir;
    return dirs;
}

QStringList dataDirs()
{
    return pathList("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")) +
           pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// The entry's file, when the entry can start a program (it has an Exec line and is not hidden).
QString usableEntry(const QString &id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return QString();
    for (const QString &dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        const QByteArray entry = readDesktopFile(path);
        if (entry.isEmpty())
            continue;
        const bool usable = !execOfEntry(entry).isEmpty() &&
                            valueIn(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Hidden")) != "true";
        return usable ? path : QString(); // the first file of that id hides the others
    }
    return QString();
}

} // namespace

QString execOfEntry(const QByteArray &entry)
{
    return valueIn(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
}

QString defaultApplication(const QString &mimeType)
{
    // The lists in the order the desktop's MIME database reads them: the user's and the system's
    // configuration, desktop-specific first, then the lists shipped with the applications.
    QStringList desktops;
    for (const QString &d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << d.toLower() + QStringLiteral("-mimeapps.list");
    QStringList lists;
    QStringList dirs = pathList("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
                       pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    for (const QString &dir : dataDirs())
        dirs << dir + QStringLiteral("/applications");
    for (const QString &dir : dirs)
        for (const QString &name : desktops + QStringList{QStringLiteral("mimeapps.list")})
            lists << dir + QLatin1Char('/') + name;
    QStringList defaultLists;
    for (const QString &dir : dataDirs())
        defaultLists << dir + QStringLiteral("/applications/defaults.list");
    QStringList caches;
    for (const QString &dir : dataDirs())
        caches << dir + QStringLiteral("/applications/mimeinfo.cache");

    // Chosen defaults first; then what is merely associated with the type.
    const std::pair<QStringList, QString> passes[] = {
        {lists + defaultLists, QStringLiteral("Default Applications")},
        {lists, QStringLiteral("Added Associations")},
        {caches, QStringLiteral("MIME Cache")},
    };
    for (const auto &[files, group] : passes)
        for (const QString &file : files) {
            const QByteArray bytes = readDesktopFile(file);
            if (bytes.isEmpty())
                continue;
            for (const QString &id : valueIn(bytes, group, mimeType).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (const QString entry = usableEntry(id.trimmed()); !entry.isEmpty())
                    return entry;
        }
    return QString();
}

QStringList execCommand(const QString &execLine, const QString &file)
{
    QStringList out;
    bool placed = false;
    for (const QString &arg : splitExec(execLine)) {
        if (arg == QLatin1String("%f") || arg == QLatin1String("%F")) {
            out << file;
            placed = true;
        } else if (arg == QLatin1String("%u") || arg == QLatin1String("%U")) {
            out << QUrl::fromLocalFile(file).toString();
            placed = true;
        } else if (arg.size() == 2 && arg.startsWith(QLatin1Char('%'))) {
            continue; // %i, %c, %k and the deprecated codes stand for nothing here
        } else {
            out << QString(arg).replace(QLatin1String("%%"), QLatin1String("%"));
        }
    }
    if (!placed && !out.isEmpty())
        out << file;
    return out;
}

bool openWithDefaultProgram(const QString &file, const QString &mimeType)
{
    // In a sandbox the desktop's portal chooses the program; it says itself when there is none.
    if (QFile::exists(QStringLiteral("/.flatpak-info")))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    // The desktop's URL opener "succeeds" once it starts, program or not: it is not asked.
    const QString entry = defaultApplication(
        mimeType.isEmpty() ? QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name() : mimeType);
    const QStringList command =
        entry.isEmpty() ? QStringList() : execCommand(execOfEntry(readDesktopFile(entry)), file);
    return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
}

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// A portal that does not answer at once is taken for none; the reader is not kept waiting.
constexpr int PortalCallMs = 5000;

bool portalRuns(QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(PortalService))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(PortalService);
}

// The portal's answer to one request; gone after it, or with its context.
class PortalRequest : public QObject
{
    Q_OBJECT
public:
    PortalRequest(QObject *context, std::function<void()> refused) : QObject(context), m_refused(std::move(refused)) {}
    bool listen(QDBusConnection &bus, const QString &path)
    {
        if (path == m_path)
            return true;
        if (!m_path.isEmpty())
            bus.disconnect(PortalService, m_path, RequestInterface, QStringLiteral("Response"), this,
                           SLOT(response(uint, QVariantMap)));
        m_path = path;
        return bus.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                           SLOT(response(uint, QVariantMap)));
    }
public slots:
    void response(uint code, const QVariantMap &)
    {
        // 0: handed to the mail program; 1: the reader cancelled; anything else: it could not be done.
        if (code > 1 && m_refused)
            m_refused();
        deleteLater();
    }

private:
    std::function<void()> m_refused;
    QString m_path;
};

MailRoute offerToPortal(const MailDraft &draft, QObject *context, const std::function<void()> &refused)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!portalRuns(bus))
        return MailRoute::None;
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
    QList<QDBusUnixFileDescriptor> fds;
    for (const QString &file : draft.attachments) {
        const yb::RawFile f = yb::RawFile::openRead(QFile::encodeName(file).toStdString());
        if (!f.isOpen())
            return MailRoute::None;
        fds << QDBusUnixFileDescriptor(f.fd()); // a duplicate; ours closes with f
    }
    // The answer comes on a request object whose path the token names; it is listened to before
    // asking, so that a quick answer is not missed.
    const QString token = QStringLiteral("yb%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    auto *request = new PortalRequest(context, refused);
    request->listen(bus, PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("subject"), draft.subject);
    options.insert(QStringLiteral("attachment_fds"), QVariant::fromValue(fds));
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Email"), QStringLiteral("ComposeEmail"));
    call << QString() << options;
    const QDBusReply<QDBusObjectPath> handle = bus.call(call, QDBus::Block, PortalCallMs);
    if (!handle.isValid()) {
        delete request;
        return MailRoute::None;
    }
    request->listen(bus, handle.value().path()); // an older portal chooses its own path
    return MailRoute::Portal;
}

MailRoute offerToXdgEmail(const MailDraft &draft, QObject *context, const std::function<void()> &refused)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return MailRoute::None;
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject};
    for (const QString &file : draft.attachments)
        args << QStringLiteral("--attach") << file;
    // The mail program xdg-email starts may run in its foreground for as long as the reader writes:
    // it is never waited for, and it outlives the viewer (the process object has no parent).
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QPointer<QObject> alive(context);
    auto done = [process, alive, refused](bool ok) {
        if (!ok && alive && refused)
            refused();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(false);
    });
    process->start(program, args);
    return MailRoute::XdgEmail;
}

} // namespace

MailRoute offerMail(const MailDraft &given, QObject *context, const std::function<void()> &refused)
{
    // The subject ends up in a mailto: address or a mail program's command line: it goes there
    // without controls. A file whose name holds one can't be named there faithfully: no route then.
    MailDraft draft = given;
    draft.subject = QString::fromStdString(yb::withoutControls(given.subject.toStdString()));
    for (const QString &file : draft.attachments)
        if (QString::fromStdString(yb::withoutControls(file.toStdString())) != file)
            return MailRoute::None;
    const MailRoute portal = offerToPortal(draft, context, refused);
    return portal != MailRoute::None ? portal : offerToXdgEmail(draft, context, refused);
}

} // namespace desktop

#include "DesktopOpener.moc"
