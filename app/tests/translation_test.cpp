// The viewer in German: its bar, tooltips and messages, and the package library's messages
// through the table the viewer translates them with.
#include "Messages.h"
#include "PackageMessages.h"
#include "Translations.h"
#include "ViewerFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class TranslationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installTranslations(QLocale(QLocale::German, QLocale::Germany)); }

    void germanWindow_barTooltipsAndMessages()
    {
        QTemporaryDir exe, priv;
        writeFile(exe.filePath("YearbookA.yb"), "no package at all");
        Recorded said;
        TFrmYearbook w(testEnvironment(exe.path(), priv.path()), said.services());
        QCOMPARE(w.LbPrint->text(), QString("Drucken"));
        QCOMPARE(w.LbExit->text(), QString("Beenden"));
        QCOMPARE(w.Label1->text(), QString("E-Mail"));
        QCOMPARE(w.LbExit->toolTip(), QString("Den Betrachter schließen (Esc)"));
        // The package library's message, in German, with the file's name in it.
        QCOMPARE(said.messages, QStringList({exe.filePath("YearbookA.yb") + " ist kein Jahrbuchpaket"}));
    }

    // Every message the package library makes is in the viewer's table, so none stays English.
    void packageMessages_allInTheTable()
    {
        const std::string name = "/books/class of 2026.yb";
        const std::vector<std::string> made = {
            yb::msg::cantOpenPackage(name, "No such file or directory"),
            yb::msg::cantOpenFile(name, "Permission denied"),
            yb::msg::notAPackage(name),
            yb::msg::tableDoesNotFit(name, 4000000000LL),
            yb::msg::pageRunsPastEnd(name, 7),
            yb::msg::tooManyPages(name, 200000, 100000),
            yb::msg::pictureTooLarge("P1.jpg", 3000000000LL),
            yb::msg::cantWrite(name, "No space left on device"),
            yb::msg::NoPicture,
            std::string(yb::msg::CantCreatePackage) + " " + name + ": Permission denied",
            std::string(yb::msg::CantWritePackage) + " " + name + ".part: No space left on device",
            yb::msg::PackageTooLarge,
            std::string(yb::msg::PictureChanged) + "P2.jpg",
        };
        for (const std::string &m : made) {
            const QString german = translatePackageMessage(m);
            QVERIFY2(german != QString::fromStdString(m), m.c_str());
        }
        QCOMPARE(translatePackageMessage(yb::msg::pageRunsPastEnd(name, 7)),
                 QString("/books/class of 2026.yb ist beschädigt: die Datei endet vor dem Ende von Seite 7; die "
                         "Seiten ab dort sind gekürzt oder leer"));
        QCOMPARE(translatePackageMessage(std::string("something else")), QString("something else"));
    }
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
