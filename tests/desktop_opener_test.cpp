// Opening a file with the desktop's default program: the Exec line of a desktop entry.
#include "DesktopOpener.h"

#include <QtTest>

class DesktopOpenerTest : public QObject
{
    Q_OBJECT

private slots:
    void desktopEntry_execLine()
    {
        QCOMPARE(desktop::execCommand("/usr/bin/thunderbird %u", "/tmp/a b.eml"),
                 QStringList({"/usr/bin/thunderbird", "file:///tmp/a b.eml"}));
        QCOMPARE(desktop::execCommand("\"/opt/My Mail/mail\" --compose %f %i", "/tmp/x.eml"),
                 QStringList({"/opt/My Mail/mail", "--compose", "/tmp/x.eml"}));
        QCOMPARE(desktop::execCommand("mailer", "/tmp/x.eml"), QStringList({"mailer", "/tmp/x.eml"}));
    }
};

QTEST_GUILESS_MAIN(DesktopOpenerTest)
#include "desktop_opener_test.moc"
