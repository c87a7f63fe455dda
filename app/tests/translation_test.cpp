// The viewer in German: its bar, tooltips and messages, and the problems of the package library,
// the picture decoder and the transfers through the one table they are translated with.
#include "AnswerOf.h"
#include "FaultServer.h"
#include "ViewerFixture.h"
#include "app/Translations.h"
#include "book/JpegDecoder.h"
#include "core/Messages.h"
#include "core/ProblemText.h"
#include "online/HttpClients.h"
#include "package/PackageReader.h"

#include <QNetworkAccessManager>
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

    // Every problem of the table has its German text, so none stays English.
    void problems_allTranslated()
    {
        int codes = 0;
        for (int i = int(yb::Problem::None) + 1; *yb::problemFormat(yb::Problem(i)); ++i, ++codes) {
            const yb::Report r{yb::Problem(i), {"A", "B", "C"}};
            QVERIFY2(yb::problemText(r) != QString::fromStdString(yb::english(r)), yb::problemFormat(r.code));
        }
        QVERIFY(codes > 0);
        const std::string name = "/books/class of 2026.yb";
        QCOMPARE(yb::problemText(yb::msg::pageRunsPastEnd(name, 7)),
                 QString("/books/class of 2026.yb ist beschädigt: die Datei endet vor dem Ende von Seite 7; die "
                         "Seiten ab dort sind gekürzt oder leer"));
        // The arguments are filled in once: a name that holds "%2" keeps it.
        QCOMPARE(yb::problemText(yb::msg::cantOpenPackage("%2.yb", "Permission denied")),
                 QString("Das Jahrbuchpaket %2.yb lässt sich nicht öffnen: Permission denied"));
    }

    // What the package reader, the picture decoder and a transfer report, as the reader sees it.
    void problems_fromTheirSourcesInGerman_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("german");
        QTest::newRow("package") << "package"
                                 << "PKG ist kein Jahrbuchpaket";
        QTest::newRow("decoder") << "decoder"
                                 << "Seite 6 kann nicht angezeigt werden: Keine JPEG-Datei: beginnt mit 0x74 0x68";
        QTest::newRow("http") << "http"
                              << "der Server antwortete 410 Fault";
    }
    void problems_fromTheirSourcesInGerman()
    {
        QFETCH(QString, source);
        QFETCH(QString, german);
        QTemporaryDir dir;
        const QString pkg = dir.filePath("book.yb");
        QString said;
        if (source == "package") {
            writeFile(pkg, "this is no package");
            yb::openYearbook(QFile::encodeName(pkg).toStdString(),
                             [&](const yb::Report &r) { said = yb::problemText(r); });
        } else if (source == "decoder") {
            said = yb::pageProblem(6, yb::decodeJpegData("this is not a picture", QSize(10, 10)));
        } else {
            FaultServer server;
            server.serve("/p.jpg", {FaultServer::Status, "gone", 410, {}});
            QNetworkAccessManager network;
            PageHttp http(&network);
            const auto outcome = fixture::answerOf<HttpOutcome>([&](auto done) {
                http.start(QUrl(server.base() + "/p.jpg"), {},
                           [done](const HttpOutcome &o, const QByteArray &) { done(o); });
            });
            QVERIFY(outcome);
            said = outcome->error;
        }
        QCOMPARE(said, german.replace("PKG", pkg));
    }
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
