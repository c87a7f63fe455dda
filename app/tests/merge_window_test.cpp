/*
 * Drives the picture packaging window with its dialogs replaced by callbacks, so a run of
 * Button1Click needs no user. The answers come from members a test sets beforehand, and what the
 * window says, asks and proposes is recorded in lists that openWindow empties. A test then
 * compares those lists with the files left on disk. The program folder and the picture folder are
 * filled once and shared, so tests that write into the program folder or change an answer put
 * things back for the next one. Tests whose result depends on which books are present make a
 * program folder of their own.
 */
#include "ViewerFixture.h"
#include "package/PackageReader.h"
#include "ui/packaging/PackagingWindow.h"

#include <QApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

using namespace fixture;

class MergeWindowTest : public QObject
{
    Q_OBJECT

private:
    // Both folders live as long as the test object and are filled in initTestCase. m_exe stands
    // for the program's folder, where the proposed package name depends on the files present, so a
    // package left behind would change the next proposal.
    QTemporaryDir m_exe, m_pictures;
    QStringList m_messages;
    QStringList m_questions; // "title: text"
    bool m_answer = true;    // to "Package"
    bool m_replace = true;   // to "Replace"
    QStringList m_proposed;  // what each save dialog proposed
    QString m_target;        // and what the maker chose there: nothing takes the proposal
    // While this is true the save dialog returns a null string, whatever m_target holds.
    bool m_saveCancelled = false;

    // Without an argument the window gets the shared program folder. The records start empty, but
    // m_answer, m_replace, m_target and m_saveCancelled keep their values, so a test can set them
    // before or after this call and has to restore them itself. The callbacks hold a pointer to
    // this object, so the window must not outlive it.
    std::unique_ptr<TFrmMergePictures> openWindow(const QString &exeFolder = QString())
    {
        // Cleared before the window is constructed, so anything it says while starting belongs to
        // the new test.
        m_messages.clear();
        m_questions.clear();
        m_proposed.clear();
        TFrmMergePictures::Services s;
        s.showMessage = [this](const QString &m) { m_messages << m; };
        s.confirm = [this](const QString &title, const QString &text) {
            m_questions << title + ": " + text;
            // The conditional binds last: "Package" gets m_answer, "Replace" gets m_replace, and a
            // question with another title is answered no.
            return title == "Package" ? m_answer : title == "Replace" && m_replace;
        };
        s.chooseTarget = [this](const QString &proposed) {
            m_proposed << proposed;
            // The order matters: a cancelled dialog wins over a chosen target, and an empty
            // m_target means that the proposal is accepted as it stands.
            return m_saveCancelled ? QString() : m_target.isEmpty() ? proposed : m_target;
        };
        // The folder is passed with its slash at the end; callers that give their own folder add
        // it too.
        auto w = std::make_unique<TFrmMergePictures>(exeFolder.isEmpty() ? m_exe.path() + "/" : exeFolder, s);
        w->show();
        return w;
    }

    // Encodes a picture of 40 by 60 pixels in one colour in memory, giving the tests real JPEG
    // data without sample files.
    static QByteArray jpeg(const QColor &c)
    {
        QImage img(40, 60, QImage::Format_RGB32);
        img.fill(c);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG");
        return bytes;
    }

private slots:
    void initTestCase()
    {
        // The classic layout: the books beside the program, in a folder the maker may write to.
        writeFile(m_exe.filePath("YearbookA.yb"), "a book");
        // Of these six files five are pictures by extension, and pages.jpg is left out of a
        // package because its name contains "s.". That leaves A01.jpg, broken.gif, P10.jpg and
        // p2.JPG, the 4 pages the tests expect; broken.gif counts although it can't be shown.
        writeFile(m_pictures.filePath("A01.jpg"), jpeg(Qt::red));
        writeFile(m_pictures.filePath("P10.jpg"), jpeg(Qt::green));
        writeFile(m_pictures.filePath("p2.JPG"), jpeg(Qt::blue));
        writeFile(m_pictures.filePath("pages.jpg"), jpeg(Qt::gray));
        writeFile(m_pictures.filePath("notes.txt"), "text");
        writeFile(m_pictures.filePath("broken.gif"), "GIF89a but nothing more");
    }

    void window_asBuilt()
    {
        auto w = openWindow();
        QCOMPARE(w->windowTitle(), QString("Merge pictures"));
        // YearbookA.yb in the program folder is what sets this apart from the installed layout,
        // whose folder is empty.
        QVERIFY(w->classicLayout());
        // Beside the books, never one of their names.
        QCOMPARE(w->PackageFileName, m_exe.filePath("Yearbook 2.yb"));
        w->showFolder(m_pictures.path());
        // The order ignores case and compares character by character: P10 comes before p2 because
        // 1 sorts before 2, and p2 before pages because digits sort before letters.
        QCOMPARE(w->listedNames(), QStringList({"A01.jpg", "broken.gif", "P10.jpg", "p2.JPG", "pages.jpg"}));
        w->FilterComboBox1->setCurrentIndex(1);
        // Setting the index in code does not emit activated, which Qt sends only for a user's
        // choice, so the test emits it to make the list follow the filter. notes.txt then joins
        // the five pictures, making 6.
        emit w->FilterComboBox1->activated(1);
        QCOMPARE(w->listedNames().size(), 6);
        QCOMPARE(w->FilterComboBox1->itemText(0), QString("Image file"));
        QCOMPARE(w->FilterComboBox1->itemText(1), QString("All files (*.*)"));
    }

    // An installed viewer's folder holds no books: the package goes where the maker chooses, the
    // documents folder proposed; cancelling that choice writes nothing.
    void installedLayout_asksWhereToSave()
    {
        QTemporaryDir installed, chosen;
        auto w = openWindow(installed.path() + "/");
        QVERIFY(!w->classicLayout());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The expected path follows the machine the test runs on: the home folder stands in where
        // the documents folder does not exist.
        QCOMPARE(w->PackageFileName, (QFileInfo(documents).isDir() ? documents : QDir::homePath()) + "/Yearbook.yb");
        w->showFolder(m_pictures.path());
        m_saveCancelled = true;
        w->Button1Click();
        // Reset before the checks, because a failing check returns from the test at once and would
        // leave later save dialogs cancelled.
        m_saveCancelled = false;
        QCOMPARE(m_proposed, QStringList({w->PackageFileName}));
        QVERIFY(m_messages.isEmpty());
        // No question after a cancelled save dialog shows that the place is chosen first and the
        // packaging confirmed second.
        QVERIFY(m_questions.isEmpty());
        QVERIFY(!QFile::exists(installed.filePath("Yearbook.yb")));
        m_target = chosen.filePath("Class of 2026.yb");
        // Runs on every way out, a failed check included, so that the next test does not inherit
        // this target.
        const auto clear = qScopeGuard([this] { m_target.clear(); });
        w->Button1Click();
        QCOMPARE(w->PackageFileName, m_target);
        QCOMPARE(yb::openYearbook(QFile::encodeName(m_target).toStdString(), {}).pageCount, 4);
        QVERIFY(!QFile::exists(installed.filePath("Yearbook.yb")));
    }

    void emptyList_saysSoAndTouchesNothing()
    {
        QTemporaryDir empty;
        auto w = openWindow();
        w->showFolder(empty.path());
        w->Button1Click();
        QCOMPARE(m_messages, QStringList({"No picture to package"}));
        QVERIFY(m_questions.isEmpty());
        QVERIFY(!QFile::exists(w->PackageFileName));
    }

    void cancelThenOk_writesWhatYbPackWrites()
    {
        auto w = openWindow();
        w->showFolder(m_pictures.path());
        m_answer = false;
        w->Button1Click();
        // Declining "Package" ends the run: one question was asked and no "Replace" followed.
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(!QFile::exists(w->PackageFileName));

        m_answer = true;
        w->Button1Click();
        QCOMPARE(w->PictureCount, 4);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith("4 pages written to " + w->PackageFileName), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].endsWith("Left out 1 file(s) whose names contain \"s.\" or \"S.\": pages.jpg"),
                 qPrintable(m_messages[0]));

        // The same folder is packed by the command-line tool named in YB_TOOL, and the two
        // packages must agree byte for byte, so page order and left-out names have to match as
        // well as the pictures.
        const QString reference = m_exe.filePath("reference.yb");
        QProcess yb;
        yb.start(qEnvironmentVariable("YB_TOOL"), {"pack", m_pictures.path(), reference});
        QVERIFY(yb.waitForFinished(20000));
        QCOMPARE(yb.exitCode(), 0);
        QCOMPARE(readFile(w->PackageFileName), readFile(reference));
        // Frees the proposed name again for later windows on the shared folder.
        QFile::remove(w->PackageFileName);
    }

    void preview_unreadableFileKeepsThePrevious()
    {
        auto w = openWindow();
        w->showFolder(m_pictures.path());
        w->FileListBox1->setCurrentRow(0); // A01.jpg
        w->FileListBox1Click();
        QVERIFY(!w->Image1->pixmap().isNull());
        // The cache key identifies a pixmap's contents, so an equal key after the failed preview
        // means the old picture was left alone, not cleared or loaded again.
        const qint64 shown = w->Image1->pixmap().cacheKey();
        w->FileListBox1->setCurrentRow(1); // broken.gif
        w->FileListBox1Click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith("Can't show broken.gif"));
        QCOMPARE(w->Image1->pixmap().cacheKey(), shown);
        QCOMPARE(w->listedNames().size(), 5);
    }

    // A name that is not UTF-8 goes in as the file system has it; a picture that can't go in
    // stops the run, names itself, and leaves the old package as it was.
    void oddNamesGoInAndAMissingPictureKeepsTheOldPackage()
    {
        QTemporaryDir folder;
        // Each hex escape ends at the t or the dot, as neither is a hex digit.
        const QByteArray odd = "P02-\xe9t\xe9.jpg"; // Latin-1, not UTF-8
        writeFile(folder.filePath("P01.jpg"), jpeg(Qt::red));
        const QByteArray oddPath = QFile::encodeName(folder.path()) + "/" + odd;
        {
            // Written through the C library with the raw bytes, since a QString can't be relied on
            // to carry an invalid UTF-8 name to the file system unchanged.
            FILE *raw = std::fopen(oddPath.constData(), "wb");
            QVERIFY(raw);
            const QByteArray bytes = jpeg(Qt::green);
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), raw);
            std::fclose(raw);
        }
        writeFile(folder.filePath("P03.jpg"), jpeg(Qt::blue));
        auto w = openWindow();
        w->showFolder(folder.path());
        QCOMPARE(w->listedNames(), QStringList({"P01.jpg", "P02-\\xe9t\\xe9.jpg", "P03.jpg"}));
        m_target = m_exe.filePath("odd.yb");
        const auto clear = qScopeGuard([this] { m_target.clear(); });
        w->Button1Click();
        // value(0) gives an empty string if nothing was said, so the check fails with a message
        // where an index would be out of range.
        QVERIFY2(m_messages.value(0).startsWith("3 pages written"), qPrintable(m_messages.join('\n')));
        const QByteArray written = readFile(w->PackageFileName);

        QFile::remove(folder.filePath("P03.jpg")); // gone between listing and packaging
        m_messages.clear();
        // The target exists by now, so this run also passes the "Replace" question, which
        // m_replace answers yes.
        w->Button1Click();
        QCOMPARE(m_messages, QStringList({"Can't open yearbook file P03.jpg: No such file or directory"}));
        QCOMPARE(readFile(w->PackageFileName), written);
        ::unlink(oddPath.constData());
    }

    void preview_hugePictureIsRefused()
    {
        QTemporaryDir folder;
        // At four bytes a pixel, 60000 by 60000 would take 14.4 GB once decoded, so the refusal
        // has to come before the picture is decoded.
        const QByteArray bytes = hugeJpeg(60000, 60000);
        writeFile(folder.filePath("P01.jpg"), bytes);
        auto w = openWindow();
        w->showFolder(folder.path());
        w->FileListBox1->setCurrentRow(0);
        w->FileListBox1Click();
        QCOMPARE(m_messages,
                 QStringList({"Can't show P01.jpg: the picture is 60000 \u00d7 60000 pixels, too large to preview"}));
    }

    void cancelInTheMiddle_keepsTheOldPackage()
    {
        QTemporaryDir many;
        const QByteArray page = jpeg(Qt::yellow);
        // Padding to three digits gives P000.jpg to P199.jpg, enough pages for a cancel at 50 to
        // fall well inside the run.
        for (int i = 0; i < 200; ++i)
            writeFile(many.filePath(QString("P%1.jpg").arg(i, 3, 10, QChar('0'))), page);
        auto w = openWindow();
        w->showFolder(many.path());
        m_target = m_exe.filePath("Yearbook.yb"); // the book's own, chosen and its replacing confirmed
        const auto clear = qScopeGuard([this] { m_target.clear(); });
        writeFile(m_target, "old package");
        int lastSeen = -1;
        connect(w.get(), &TFrmMergePictures::pageWritten, this, [&](int done, int) {
            lastSeen = done;
            // Cancels from inside the signal, while the packaging loop is running. lastSeen
            // staying at 50 shows that no further page was reported.
            if (done == 50)
                w->findChild<QProgressDialog *>()->cancel();
        });
        w->Button1Click();
        QCOMPARE(lastSeen, 50);
        QCOMPARE(readFile(w->PackageFileName), QByteArray("old package"));
        // The pattern also catches a partial file whose name adds something to Yearbook.yb, while
        // YearbookA.yb does not match it.
        QCOMPARE(QDir(m_exe.path()).entryList({"Yearbook.yb*"}, QDir::Files), QStringList({"Yearbook.yb"}));
        QVERIFY(m_messages.last().startsWith("Packaging was cancelled"));
        QFile::remove(m_target);
    }

    // Every question names the file it will write; a file that exists is replaced only after a
    // second question that names it, and says so when it is a package of the book the viewer shows.
    void packaging_asksBeforeReplacing_data()
    {
        QTest::addColumn<QString>("name");      // what the maker chose in the save dialog
        QTest::addColumn<bool>("exists");       // a package is there already
        QTest::addColumn<bool>("openBook");     // it is the shown book's full-size package
        QTest::addColumn<bool>("replace");      // the answer to "Replace"
        QTest::addColumn<QStringList>("asked"); // %1: the file
        QTest::addColumn<bool>("written");
        const QString package = "Package: DO you want to package up the pictures into %1?";
        QTest::newRow("a new file") << "new.yb" << false << false << true << QStringList({package}) << true;
        QTest::newRow("an existing package, replaced")
            << "old.yb" << true << false << true << QStringList({package, "Replace: %1 already exists. Replace it?"})
            << true;
        QTest::newRow("an existing package, kept")
            << "old.yb" << true << false << false << QStringList({package, "Replace: %1 already exists. Replace it?"})
            << false;
        QTest::newRow("the open book's full-size package, kept")
            << "Yearbook.yb" << true << true << false
            << QStringList({package, "Replace: %1 is a package of the book the viewer shows: its pages and zoom "
                                     "would show the new pictures. Replace it?"})
            << false;
    }
    void packaging_asksBeforeReplacing()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, openBook);
        QFETCH(bool, replace);
        QFETCH(QStringList, asked);
        QFETCH(bool, written);
        // Each row gets a fresh program folder, so a package written by one row can't count as
        // existing in the next.
        QTemporaryDir exe;
        writeFile(exe.filePath("YearbookA.yb"), "a book");
        m_target = exe.filePath(name);
        m_replace = replace;
        const auto restore = qScopeGuard([this] {
            m_target.clear();
            m_replace = true;
        });
        if (exists)
            writeFile(m_target, "old package");
        auto w = openWindow(exe.path() + "/");
        // Lists the target among the shown book's packages, which changes the wording of the
        // "Replace" question.
        if (openBook)
            w->OpenBookPackages = {exe.filePath("YearbookA.yb"), m_target};
        w->showFolder(m_pictures.path());
        w->Button1Click();
        // The rows are built before the temporary folder exists, so the path is filled in here.
        for (QString &q : asked)
            q = q.arg(m_target);
        QCOMPARE(m_questions, asked);
        if (written)
            QCOMPARE(yb::openYearbook(QFile::encodeName(m_target).toStdString(), {}).pageCount, 4);
        else
            QCOMPARE(readFile(m_target), exists ? QByteArray("old package") : QByteArray());
        QCOMPARE(readFile(exe.filePath("YearbookA.yb")), QByteArray("a book"));
    }

    // What is proposed exists nowhere yet and, beside the books (a build folder), is none of their
    // names, whichever of them are there.
    void proposal_neverASample_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("proposed");
        // Yearbook.yb is free in this row but is still passed over, being a book's name; numbering
        // starts at 2.
        QTest::newRow("the screen-sized book") << QStringList({"YearbookA.yb"}) << "Yearbook 2.yb";
        QTest::newRow("all three books") << QStringList({"YearbookA.yb", "YearbookB.yb", "Yearbook.yb"})
                                         << "Yearbook 2.yb";
        // With 2 and 3 taken, the first free number is 4.
        QTest::newRow("and an earlier package")
            << QStringList({"YearbookA.yb", "Yearbook.yb", "Yearbook 2.yb", "Yearbook 3.yb"}) << "Yearbook 4.yb";
    }
    void proposal_neverASample()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, proposed);
        QTemporaryDir exe;
        for (const QString &name : present)
            writeFile(exe.filePath(name), "a book");
        auto w = openWindow(exe.path() + "/");
        QVERIFY(w->classicLayout());
        w->showFolder(m_pictures.path());
        m_answer = false; // the proposal is seen in the save dialog, then the question is declined
        const auto restore = qScopeGuard([this] { m_answer = true; });
        w->Button1Click();
        QCOMPARE(m_proposed, QStringList({exe.filePath(proposed)}));
        // A single question means the proposed name did not exist, or "Replace" would be expected
        // after a yes; here the no ends the run and the books stay as they were.
        QCOMPARE(m_questions.size(), 1);
        for (const QString &name : present)
            QCOMPARE(readFile(exe.filePath(name)), QByteArray("a book"));
        QVERIFY(!QFile::exists(exe.filePath(proposed)));
    }
};

// The test class is declared in a source file, so its moc output has to be included after it for
// the slots to be found.
QTEST_MAIN(MergeWindowTest)
#include "merge_window_test.moc"
