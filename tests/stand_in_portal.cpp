// A stand-in for the desktop portal's Email interface on a test's own session bus: it writes what
// ComposeEmail was given (the subject and each attached file's bytes, read from the passed
// descriptors) as JSON to a file, then answers the request with the response code it was started with.
//   stand_in_portal RECORD CODE      (CODE "none": the portal runs without an Email interface)
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <unistd.h>

class EmailPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Email")

public:
    EmailPortal(QString record, uint code) : m_record(std::move(record)), m_code(code) {}

public slots:
    QDBusObjectPath ComposeEmail(const QString &parentWindow, const QVariantMap &options, const QDBusMessage &call)
    {
        QJsonObject out;
        out["parent"] = parentWindow;
        out["subject"] = options.value("subject").toString();
        QJsonArray files;
        QList<QDBusUnixFileDescriptor> fds;
        options.value("attachment_fds").value<QDBusArgument>() >> fds;
        for (const QDBusUnixFileDescriptor &fd : fds) {
            QByteArray bytes;
            char buf[4096];
            ssize_t n;
            while ((n = ::pread(fd.fileDescriptor(), buf, sizeof buf, bytes.size())) > 0)
                bytes.append(buf, n);
            files.append(QString::fromLatin1(bytes.toBase64()));
        }
        out["attachments"] = files;
        QFile f(m_record);
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(out).toJson());
        f.close();

        QString sender = call.service().mid(1);
        sender.replace('.', '_');
        const QString handle =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        QTimer::singleShot(0, this, [handle, code = m_code] {
            QDBusMessage response = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
            response << code << QVariantMap();
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(handle);
    }

private:
    QString m_record;
    uint m_code;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    EmailPortal portal(args[1], args[2].toUInt());
    if (args[2] != "none" &&
        !bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots))
        return 3;
    if (!bus.registerService("org.freedesktop.portal.Desktop"))
        return 4;
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6)
        return 5;
    return app.exec();
}

#include "stand_in_portal.moc"
