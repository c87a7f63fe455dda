// Opening a file with the desktop's default program: the Exec line of a desktop entry, and the
// program the desktop's MIME database names, in a desktop made in a temporary folder.
#include "output/DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// Builds a small desktop in a temporary folder and checks how desktop entries are found, parsed
// and started. Before each row init() empties the folder and points the XDG variables and PATH
// into it, so the machine's own mail settings play no part. The row then writes lists and entries
// whose programs are recorder scripts. The lookup result is compared first, then the message is
// opened, and the file the script leaves in "ran" shows which program started and with what
// argument.
class DesktopOpenerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Creates missing parent folders, so a row can name a file at any depth. The execute
    // permission is added to those the file already has.
    void write(const QString &relative, const QByteArray &bytes, bool executable = false)
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

    // A program that writes its arguments into a file of its name in the folder "ran".
    QByteArray recorder(const QString &name)
    {
        const QString script = "bin/" + name;
        write(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path("ran/" + name).toUtf8() + "\"\n", true);
        return path(script).toUtf8();
    }

    // Empty until the program has written its file, so a test can poll it while the program is
    // still starting.
    QByteArray ran(const QString &program) const
    {
        QFile f(path("ran/" + program));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Also creates the recorder script that the Exec line names. Since extra follows Exec
    // directly, its lines still belong to the [Desktop Entry] group.
    QByteArray entry(const QString &program, const QByteArray &extra = QByteArray())
    {
        return "[Desktop Entry]\nType=Application\nName=" + program.toUtf8() + "\nExec=" + recorder(program) + " %u\n" +
               extra;
    }

private slots:
    void init()
    {
        // The folder is made again under the same path, because m_dir keeps its name and path()
        // builds on it.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", path("etc").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_DATA_DIRS", path("share").toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "KDE:Plasma");
        // The desktop's URL opener stands by; it must never be taken for a mail program.
        recorder("xdg-open");
        // The bin folder comes first, so the recorder named xdg-open is found ahead of an
        // installed one.
        qputenv("PATH", path("bin").toUtf8() + ":/usr/bin:/bin");
        QDir().mkpath(path("ran"));
    }

    void desktopEntry_execLine()
    {
        // %u becomes a file URL. The space in the name stays as it is and does not split the
        // argument in two.
        QCOMPARE(desktop::execCommand("/usr/bin/thunderbird %u", "/tmp/a b.eml"),
                 QStringList({"/usr/bin/thunderbird", "file:///tmp/a b.eml"}));
        // The quotes go but the space inside them stays, %f gives the plain path, and %i leaves no
        // argument behind.
        QCOMPARE(desktop::execCommand("\"/opt/My Mail/mail\" --compose %f %i", "/tmp/x.eml"),
                 QStringList({"/opt/My Mail/mail", "--compose", "/tmp/x.eml"}));
        // Without a field code the file is appended as the last argument.
        QCOMPARE(desktop::execCommand("mailer", "/tmp/x.eml"), QStringList({"mailer", "/tmp/x.eml"}));
    }

    // Which program the MIME database gives for a prepared message, and that it is the one started.
    void mimeDatabase_defaultMailProgram_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("program"); // empty: none registered
        QTest::newRow("nothing registered") << "none"
                                            << "";
        QTest::newRow("the user's default") << "user"
                                            << "mailer";
        QTest::newRow("desktop-specific list first") << "kde"
                                                     << "kmail";
        QTest::newRow("missing default, then the cache") << "missing"
                                                         << "mailer";
        QTest::newRow("hidden entry passed over") << "hidden"
                                                  << "mailer";
        QTest::newRow("association only") << "added"
                                          << "mailer";
        QTest::newRow("FIFO for a list, nothing else") << "fifo"
                                                       << "";
        QTest::newRow("entry without Exec") << "noexec"
                                            << "";
    }
    void mimeDatabase_defaultMailProgram()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, program);
        const QByteArray apps = "share/applications/";
        if (desktop != "none" && desktop != "fifo" && desktop != "noexec")
            write(apps + "mailer.desktop", entry("mailer"));
        if (desktop == "user")
            write("config/mimeapps.list", "[Default Applications]\nmessage/rfc822=mailer.desktop;\n");
        // Both lists are in the same folder and disagree. The "kde" prefix matches
        // XDG_CURRENT_DESKTOP from init(), so kmail has to win over mailer.
        if (desktop == "kde") {
            write(apps + "kmail.desktop", entry("kmail"));
            write("config/mimeapps.list", "[Default Applications]\nmessage/rfc822=mailer.desktop\n");
            write("config/kde-mimeapps.list", "[Default Applications]\nmessage/rfc822=kmail.desktop\n");
        }
        // The two rows share one setup: gone.desktop has no file and hidden.desktop is marked
        // Hidden, so both defaults are passed over and the cache supplies mailer. The text/plain
        // line before it must not be taken for the match.
        if (desktop == "missing" || desktop == "hidden") {
            write(apps + "hidden.desktop", entry("hidden", "Hidden=true\n"));
            write("etc/mimeapps.list", "[Default Applications]\nmessage/rfc822=gone.desktop;hidden.desktop\n");
            write(apps + "mimeinfo.cache", "[MIME Cache]\ntext/plain=x.desktop;\nmessage/rfc822=mailer.desktop;\n");
        }
        // No default is set anywhere in this row; the added association alone has to lead to
        // mailer.
        if (desktop == "added")
            write("data/applications/mimeapps.list", "[Added Associations]\nmessage/rfc822=mailer.desktop;\n");
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
        // The lookup must get past it and find nothing. mkfifo does not create the parent folder,
        // hence the mkpath.
        if (desktop == "fifo") {
            QDir().mkpath(path("config"));
            QCOMPARE(::mkfifo(QFile::encodeName(path("config/mimeapps.list")).constData(), 0600), 0);
        }
        // The list names an entry that exists but has no command to start, so it must not be
        // reported as the default.
        if (desktop == "noexec") {
            write(apps + "broken.desktop", "[Desktop Entry]\nType=Application\nName=broken\n");
            write("config/mimeapps.list", "[Default Applications]\nmessage/rfc822=broken.desktop\n");
        }

        const QString found = desktop::defaultApplication("message/rfc822");
        QCOMPARE(found, program.isEmpty() ? QString() : path(apps + program + ".desktop"));
        // The space in the name would show up as two recorded lines if the argument were split.
        const QString message = path("my message.eml");
        write("my message.eml", "Subject: x\r\n\r\n");
        QCOMPARE(desktop::openWithDefaultProgram(message, "message/rfc822"), !program.isEmpty());
        // The program runs separately from the test, so its record is polled for: one line, the
        // file's URL, in keeping with the %u in the entry.
        if (!program.isEmpty())
            QTRY_COMPARE(ran(program), QUrl::fromLocalFile(message).toString().toUtf8() + "\n");
        // Checked in every row, so finding no mail program must not lead to the general URL opener
        // either.
        QVERIFY(!QFile::exists(path("ran/xdg-open")));
    }
};

QTEST_GUILESS_MAIN(DesktopOpenerTest)
#include "desktop_opener_test.moc"
