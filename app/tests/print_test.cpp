// Prints through a real CUPS server with a cups-pdf queue (tests/cups/with_cups.sh starts it) and
// reads the PDFs back.
#include "CatalogueFixture.h"
#include "ModalDriver.h"
#include "ViewerFixture.h"
#include "ui/zoom/PageChoiceDialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class PrintTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private;

    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    static int jobNumber(const QString &pdf)
    {
        const auto m = QRegularExpression("job_(\\d+)").match(pdf);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Waits for the jobs to leave the queue and checks that each new PDF is one sheet showing the
    // colour of the page given for it, in job order.
    void verifySheets(const QStringList &before, const QList<QColor> &colours)
    {
        const QString pdfDir = qEnvironmentVariable("YB_PDF_DIR");
        // cups-pdf writes its file before the job ends: wait until the queue is empty.
        QElapsedTimer t;
        t.start();
        QStringList made;
        while (t.elapsed() < 30000) {
            made = QDir(pdfDir).entryList({"*.pdf"}, QDir::Files);
            for (const QString &old : before)
                made.removeAll(old);
            if (made.size() >= colours.size() && run("lpstat", {"-o"}).trimmed().isEmpty())
                break;
            QTest::qWait(100);
        }
        QCOMPARE(made.size(), colours.size());
        std::sort(made.begin(), made.end(),
                  [](const QString &a, const QString &b) { return jobNumber(a) < jobNumber(b); });

        QTemporaryDir png;
        for (int i = 0; i < colours.size(); ++i) {
            const QString pdf = pdfDir + "/" + made[i];
            QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")));
            run("pdftoppm", {"-r", "30", "-png", "-singlefile", pdf, png.filePath(QString::number(i))});
            const QImage sheet(png.filePath(QString::number(i) + ".png"));
            QVERIFY(!sheet.isNull());
            // The page fills the sheet inside the margins, so the sheet's centre has the page's colour.
            QVERIFY2(near(sheet.pixelColor(sheet.width() / 2, sheet.height() / 2), colours[i]),
                     qPrintable(QString("sheet %1 has the wrong colour").arg(i)));
            QFile::remove(pdf);
        }
    }

    static void chooseBoth()
    {
        whenModal([](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbBoth->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
        });
    }

private slots:
    void printBoth_twoOnePageJobsLeftFirst()
    {
        const QString pdfDir = qEnvironmentVariable("YB_PDF_DIR");
        QVERIFY2(!pdfDir.isEmpty(), "run through tests/cups/with_cups.sh");
        const QStringList before = QDir(pdfDir).entryList({"*.pdf"}, QDir::Files);

        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes({{3, solidJpeg(pageColour(0), QSize(120, 176))},
                                                                {3, solidJpeg(pageColour(1), QSize(120, 176))}}));
        Recorded said;
        TFrmYearbook w(testEnvironment(m_exe.path(), m_private.path()), said.services());
        showAndWait(w);
        chooseBoth();
        w.LbPrintClick();
        QVERIFY2(said.errors.isEmpty() && said.messages.isEmpty(),
                 qPrintable((said.errors + said.messages).join('\n')));
        QVERIFY(!QFile::exists(w.session().pageFile));
        verifySheets(before, {pageColour(0), pageColour(1)});
    }

    // Pages from the web print as pages from a package do.
    void printBoth_webPages()
    {
        const QString root = qEnvironmentVariable("YB_HTTP_ROOT");
        if (root.isEmpty())
            QSKIP("run through tests/http/with_nginx.sh too");
        const QStringList before = QDir(qEnvironmentVariable("YB_PDF_DIR")).entryList({"*.pdf"}, QDir::Files);
        QDir().mkpath(root + "/yearbooks/print");
        for (int i = 0; i < 2; ++i)
            writeFile(root + QString("/yearbooks/print/p%1S.jpg").arg(i + 1),
                      solidJpeg(pageColour(i + 4), QSize(120, 176)));
        QVERIFY(writeCatalogue(m_exe.filePath("catalogue.sqlite"), 19, "print", 2, {"p1", "p2"}));
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.settings.pageSource = 3;
        e.settings.serverHost = "127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT");
        e.settings.catalogue.file = m_exe.filePath("catalogue.sqlite");
        Recorded said;
        TFrmYearbook w(e, said.services());
        QVERIFY(showAndWait(w));
        chooseBoth();
        w.LbPrintClick();
        QVERIFY2(said.errors.isEmpty() && said.messages.isEmpty(),
                 qPrintable((said.errors + said.messages).join('\n')));
        verifySheets(before, {pageColour(4), pageColour(5)});
    }

    // A picture claiming 60000 x 60000 pixels ends the print with its message and no job.
    void hugePicture_refusedWithoutAJob()
    {
        const QStringList before = QDir(qEnvironmentVariable("YB_PDF_DIR")).entryList({"*.pdf"}, QDir::Files);
        writeFile(m_exe.filePath("YearbookA.yb"),
                  packageBytes({{3, hugeJpeg(60000, 60000)}, {3, solidJpeg(pageColour(1))}}));
        Recorded said;
        TFrmYearbook w(testEnvironment(m_exe.path(), m_private.path()), said.services());
        showAndWait(w);
        said.errors.clear(); // the spread refuses it too
        whenModal([](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbLeft->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
        });
        w.LbPrintClick();
        QCOMPARE(said.errors, QStringList({"Page 1 is too large to show (60000 \u00d7 60000)"}));
        QVERIFY(peakRssKiB() < 600 * 1024);
        QTest::qWait(500);
        QCOMPARE(QDir(qEnvironmentVariable("YB_PDF_DIR")).entryList({"*.pdf"}, QDir::Files), before);
    }

    // Shift with Print (or Ctrl+Shift+P) asks for the printer, copies and paper; the dialog is
    // answered after the click has returned, and the job follows the answer (the copies; the paper
    // is set on the printer's properties page, which this test does not reach).
    void printDialog_copiesAsChosen_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::newRow("Shift with the click") << false;
        QTest::newRow("Ctrl+Shift+P") << true;
    }
    void printDialog_copiesAsChosen()
    {
        QFETCH(bool, keys);
        const QString pdfDir = qEnvironmentVariable("YB_PDF_DIR");
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes({{3, solidJpeg(pageColour(0), QSize(120, 176))},
                                                                {3, solidJpeg(pageColour(1), QSize(120, 176))}}));
        Recorded said;
        TFrmYearbook w(testEnvironment(m_exe.path(), m_private.path()), said.services());
        QVERIFY(showAndWait(w));
        const QDateTime clicked = QDateTime::currentDateTime();
        bool handlerReturned = false, answeredAfterReturn = false;
        QString printer;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            d->RbRight->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *p) {
                auto *dialog = qobject_cast<QPrintDialog *>(p);
                if (!dialog) {
                    p->close();
                    return;
                }
                answeredAfterReturn = handlerReturned;
                printer = dialog->printer()->printerName();
                if (auto *copies = dialog->findChild<QSpinBox *>("copies"))
                    copies->setValue(2);
                dialog->accept();
            });
        });
        if (keys) {
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::mouseClick(w.LbPrint, Qt::LeftButton, Qt::ShiftModifier);
        }
        handlerReturned = true;
        QTRY_VERIFY_WITH_TIMEOUT(answeredAfterReturn, 10000);
        QCOMPARE(printer, QString("YbPDF"));
        QVERIFY2(said.errors.isEmpty() && said.messages.isEmpty(),
                 qPrintable((said.errors + said.messages).join('\n')));

        // The right page, as one job of two copies (cups-pdf itself writes one file whatever the
        // copies: the job's control file in the spooler says how many were asked for).
        // Job numbers start again with each server, so a file of an earlier run may have the name
        // of this one's: new is what was written since the click.
        QElapsedTimer t;
        t.start();
        QStringList made;
        while (t.elapsed() < 30000) {
            made.clear();
            for (const QFileInfo &f : QDir(pdfDir).entryInfoList({"*.pdf"}, QDir::Files))
                if (f.lastModified() >= clicked)
                    made << f.filePath();
            if (!made.isEmpty() && run("lpstat", {"-o"}).trimmed().isEmpty())
                break;
            QTest::qWait(100);
        }
        QCOMPARE(made.size(), 1);
        QFile::remove(made[0]);
        const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).path() + "/spool");
        // The spooler writes a job's control file (c00001, c00002...) a moment after its data file
        // (d00001-001...): once every job has one, the newest job's is the highest.
        QStringList jobs;
        QTRY_VERIFY_WITH_TIMEOUT(
            (jobs = spool.entryList({"c*"}, QDir::Files, QDir::Name | QDir::Reversed)).size() ==
                spool.entryList({"d*"}, QDir::Files).size(),
            30000);
        QVERIFY(!jobs.isEmpty());
        QVERIFY(readFile(spool.filePath(jobs[0]))
                    .contains(QByteArray("\x21\x00\x06"
                                         "copies"
                                         "\x00\x04\x00\x00\x00\x02",
                                         15)));
    }

    // A queue that turns jobs away is told with the spooler's reason, before the page question.
    void rejectingQueue_saidBeforeAsking()
    {
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes({{3, solidJpeg(pageColour(0))}}));
        QCOMPARE(QProcess::execute("cupsreject", {"-r", "paper jam in tray 2", "YbPDF"}), 0);
        Recorded said;
        TFrmYearbook w(testEnvironment(m_exe.path(), m_private.path()), said.services());
        showAndWait(w);
        bool asked = false;
        whenModal(
            [&](QWidget *m) {
                asked = true;
                m->close();
            },
            20);
        w.LbPrintClick();
        QTest::qWait(300);
        QProcess::execute("cupsaccept", {"YbPDF"});
        QVERIFY(!asked);
        QCOMPARE(said.errors, QStringList({"The printer YbPDF does not accept jobs: paper jam in tray 2"}));
    }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
