// The desktop's e-mail route, on a session bus of the test's own: the portal's Email interface (a
// stand-in that records what it was given), else xdg-email (a stand-in script on PATH), else none.
#include "output/DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class DesktopMailTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_portal;
    // PATH as it was before the tests. They narrow it around offerMail and restore it from here.
    QString m_path;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A file that does not exist yet reads as empty, which lets the tests poll for a record that
    // another process is still to write.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    void startPortal(const QString &code)
    {
        m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portal.start(qEnvironmentVariable("YB_STAND_IN_PORTAL"), {path("portal.json"), code});
        QVERIFY(m_portal.waitForReadyRead(20000));
        QCOMPARE(m_portal.readLine(), QByteArray("ready\n"));
    }
    void stopPortal()
    {
        if (m_portal.state() == QProcess::NotRunning)
            return;
        // The same QProcess serves the next row, so its end is awaited here; a process still
        // running could not be started again.
        m_portal.kill();
        m_portal.waitForFinished();
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        // A bus that activates nothing: no portal but the stand-in can run on it.
        write("bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:dir=" +
                              m_dir.path().toUtf8() +
                              "</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                              "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        // With --nofork the daemon stays the direct child of m_bus, so killing m_bus ends it.
        // --print-address=1 sends the address to standard output, where it is read below.
        m_bus.start("dbus-daemon",
                    {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" + path("bus.conf")});
        QVERIFY(m_bus.waitForReadyRead(20000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Set before anything here uses the session bus, because Qt connects to it once and keeps
        // that connection. The portal process inherits the variable and so joins the same bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // xdg-email stand-in: records its arguments and the bytes of the files it was to attach.
        QDir().mkpath(path("bin"));
        // The script sets its own PATH because the tests leave it just the bin folder, where
        // base64 is not found. The arguments come first, one to a line, then one line for each
        // attachment; -w0 stops base64 from wrapping, so the number of lines can be predicted.
        write("bin/xdg-email",
              "#!/bin/sh\nPATH=/usr/bin:/bin\n"
              "out=\"" +
                  path("xdg-email.txt").toUtf8() +
                  "\"\n"
                  ": > \"$out\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                  "while [ $# -gt 0 ]; do\n"
                  "  if [ \"$1\" = --attach ]; then shift; base64 -w0 \"$1\" >> \"$out\"; echo >> \"$out\"; fi\n"
                  "  shift\ndone\n"
                  "exit ${XDG_EMAIL_EXIT:-0}\n");
        // write() gives no execute permission, and without it the script would not count as a
        // program on PATH.
        QFile::setPermissions(path("bin/xdg-email"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qEnvironmentVariable("PATH");
    }

    void cleanupTestCase()
    {
        stopPortal();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // Runs after each row. A record left behind would satisfy the next row's polling, or break the
    // check that no route was used.
    void cleanup()
    {
        stopPortal();
        QFile::remove(path("portal.json"));
        QFile::remove(path("xdg-email.txt"));
    }

    // Each route in its turn: what it was given, and whether the caller hears of a refusal.
    void routes_data()
    {
        QTest::addColumn<QString>("portal");   // "": none; else the response code, or "none" for no Email interface
        QTest::addColumn<QString>("xdgEmail"); // "": not on PATH; else its exit code
        QTest::addColumn<int>("route");
        QTest::addColumn<bool>("refused");
        using R = desktop::MailRoute;
        QTest::newRow("portal hands it on") << "0"
                                            << "0" << int(R::Portal) << false;
        // Code 1 is the reader's own choice and does not call the refusal callback; code 2 in the
        // next row does.
        QTest::newRow("portal: reader cancels") << "1"
                                                << "0" << int(R::Portal) << false;
        QTest::newRow("portal: no mail program") << "2"
                                                 << "0" << int(R::Portal) << true;
        // A portal is running here but offers no Email interface, so the call has to move on to
        // xdg-email.
        QTest::newRow("portal without Email") << "none"
                                              << "0" << int(R::XdgEmail) << false;
        QTest::newRow("xdg-email") << ""
                                   << "0" << int(R::XdgEmail) << false;
        QTest::newRow("xdg-email fails") << ""
                                         << "3" << int(R::XdgEmail) << true;
        // With no route the return value alone tells the caller; the callback stays silent.
        QTest::newRow("neither") << ""
                                 << "" << int(R::None) << false;
    }
    void routes()
    {
        QFETCH(QString, portal);
        QFETCH(QString, xdgEmail);
        QFETCH(int, route);
        QFETCH(bool, refused);
        if (!portal.isEmpty())
            startPortal(portal);
        // The folder "nowhere" is never created, so even an xdg-email installed on the machine
        // stays out of reach. The portal was started above, while PATH was still the usual one.
        qputenv("PATH", (xdgEmail.isEmpty() ? path("nowhere") : path("bin")).toUtf8());
        qputenv("XDG_EMAIL_EXIT", xdgEmail.toUtf8());
        // The left page holds bytes that are not valid UTF-8, so passing it through text would
        // change it; the length 12 is 10 characters plus those 2 bytes. The right page, at 70000
        // bytes, is longer than one block of 65536, so a transfer cut off there would show.
        const QByteArray left = QByteArray("left page \xff\xd8", 12), right(70000, 'r');
        write("page-14.jpg", left);
        write("page-15.jpg", right);
        const QString subject = QString("Yearbook \u2013 pages 14 and 15");

        QObject context;
        bool wasRefused = false;
        const desktop::MailRoute taken = desktop::offerMail({subject, {path("page-14.jpg"), path("page-15.jpg")}},
                                                            &context, [&] { wasRefused = true; });
        // Restored before the first check, since a failing QCOMPARE returns at once and would
        // leave later rows with the narrow PATH.
        qputenv("PATH", m_path.toUtf8());
        QCOMPARE(int(taken), route);

        if (taken == desktop::MailRoute::Portal) {
            // Read without polling: once offerMail reports Portal, the portal must already have
            // recorded the request.
            const QJsonObject got = QJsonDocument::fromJson(read(path("portal.json"))).object();
            QCOMPARE(got["subject"].toString(), subject);
            const QJsonArray files = got["attachments"].toArray();
            QCOMPARE(files.size(), 2);
            QCOMPARE(QByteArray::fromBase64(files[0].toString().toLatin1()), left);
            QCOMPARE(QByteArray::fromBase64(files[1].toString().toLatin1()), right);
            // The answer is heard, and its listener goes with it.
            QTRY_VERIFY(context.children().isEmpty());
        }
        if (taken == desktop::MailRoute::XdgEmail) {
            // The script runs on its own after offerMail returns and writes line by line, so the
            // full count is awaited: 7 arguments plus 2 encoded attachments make 9.
            QTRY_VERIFY(read(path("xdg-email.txt")).count('\n') == 9);
            const QList<QByteArray> lines = read(path("xdg-email.txt")).split('\n');
            QCOMPARE(QString::fromUtf8(lines[2]), subject);
            QCOMPARE(lines.mid(0, 7),
                     QList<QByteArray>({"--utf8", "--subject", subject.toUtf8(), "--attach",
                                        path("page-14.jpg").toUtf8(), "--attach", path("page-15.jpg").toUtf8()}));
            QCOMPARE(QByteArray::fromBase64(lines[7]), left);
            QCOMPARE(QByteArray::fromBase64(lines[8]), right);
        }
        if (refused)
            QTRY_VERIFY(wasRefused);
        else
            QVERIFY(!wasRefused);
    }

    // Whoever calls, the routes get no controls: not in the subject (xdg-email's arguments, the
    // portal's options), and a file whose name holds one is offered to neither.
    void controlsNeverReachTheRoutes_data()
    {
        QTest::addColumn<QString>("portal"); // as in routes()
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("given"); // the subject the route gets
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("route");
        using R = desktop::MailRoute;
        const QString page = "page-14.jpg";
        for (const QString &portal : {QString("0"), QString()}) {
            const int route = int(portal.isEmpty() ? R::XdgEmail : R::Portal);
            const char *by = portal.isEmpty() ? "xdg-email: " : "portal: ";
            // The line feed turns into a space, so the words stay apart on one line; the dash,
            // though not ASCII, is kept.
            QTest::addRow("%sline feed", by) << portal << "Book\nBcc: a@example.org \u2013 page 14"
                                             << "Book Bcc: a@example.org \u2013 page 14" << page << route;
            // Escape and bell vanish without a space in their place, while the printable "]0;x"
            // between them stays.
            QTest::addRow("%sescape", by) << portal << "Book\x1b]0;x\x07 \u2013 page 14"
                                          << "Book]0;x \u2013 page 14" << page << route;
            // U+2028 separates lines and becomes a space; the direction controls U+202E and U+2069
            // are dropped.
            QTest::addRow("%sseparators and overrides", by)
                << portal << "Book\u2028\u202egpj.exe\u2069 \u2013 page 14"
                << "Book gpj.exe \u2013 page 14" << page << route;
            QTest::addRow("%sline feed in a file's name", by)
                << portal << "Book" << QString() << "page\n14.jpg" << int(R::None);
        }
    }
    void controlsNeverReachTheRoutes()
    {
        QFETCH(QString, portal);
        QFETCH(QString, subject);
        QFETCH(QString, given);
        QFETCH(QString, file);
        QFETCH(int, route);
        if (!portal.isEmpty())
            startPortal(portal);
        // The file really exists, even with a line feed in its name, so a result of None comes
        // from the name and not from a missing file.
        write(file, "page");
        qputenv("PATH", path("bin").toUtf8());
        qputenv("XDG_EMAIL_EXIT", "0");
        QObject context;
        const desktop::MailRoute taken = desktop::offerMail({subject, {path(file)}}, &context, [] {});
        qputenv("PATH", m_path.toUtf8());
        QCOMPARE(int(taken), route);
        if (taken == desktop::MailRoute::Portal) {
            const QJsonObject got = QJsonDocument::fromJson(read(path("portal.json"))).object();
            QCOMPARE(got["subject"].toString(), given);
            QTRY_VERIFY(context.children().isEmpty());
        }
        if (taken == desktop::MailRoute::XdgEmail) {
            // 5 arguments and 1 encoded attachment make 6 lines. A line feed left in the subject
            // would make it 7.
            QTRY_VERIFY(read(path("xdg-email.txt")).count('\n') == 6);
            QCOMPARE(read(path("xdg-email.txt")).split('\n').mid(0, 5),
                     QList<QByteArray>({"--utf8", "--subject", given.toUtf8(), "--attach", path(file).toUtf8()}));
        }
        if (taken == desktop::MailRoute::None)
            QVERIFY(!QFile::exists(path("xdg-email.txt")) && !QFile::exists(path("portal.json")));
    }

    // A refusal that comes after its window is gone reaches nothing.
    void refusalAfterTheCallerIsGone_reachesNothing()
    {
        qputenv("PATH", path("bin").toUtf8());
        qputenv("XDG_EMAIL_EXIT", "3");
        write("page-1.jpg", "x");
        bool wasRefused = false;
        {
            // The context dies right after the call, before this test runs the event loop that
            // would deliver the script's exit code 3. wasRefused lives outside the block, so a
            // late callback would still be noticed.
            QObject context;
            QCOMPARE(desktop::offerMail({"s", {path("page-1.jpg")}}, &context, [&] { wasRefused = true; }),
                     desktop::MailRoute::XdgEmail);
        }
        qputenv("PATH", m_path.toUtf8());
        // The complete record proves that the script did run, so the silence checked below is not
        // due to a failed start.
        QTRY_VERIFY(read(path("xdg-email.txt")).count('\n') == 6);
        QTest::qWait(200); // the stand-in's end is delivered to nobody
        QVERIFY(!wasRefused);
    }
};

// No windows are needed, so a QCoreApplication is enough; it still supplies the event loop that
// the polling relies on.
QTEST_GUILESS_MAIN(DesktopMailTest)
#include "desktop_mail_test.moc"
