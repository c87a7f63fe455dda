/*
 * Drives the main window's page question, zoom, e-mail and print actions through real widgets and
 * checks what the user would see and what stays on disk. A test writes packages of plain-coloured
 * pages, opens a window on them with recording services, arms whenModal handlers for the dialogs
 * to come, and then triggers the action. Colours tell which page is shown, and the recorded
 * messages, errors, files and mail offers tell what was said or handed on. Handlers must be armed
 * before the triggering call, because that call doesn't return until its dialogs are closed.
 */
#include "ModalDriver.h"
#include "ViewerFixture.h"
#include "output/MailMessage.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

// Qt Test runs all slots on one object, so the folders, the route and the recorded data carry over
// from test to test. A test that changes m_route sets it back to None, and one that needs an empty
// folder clears it first.
class ActionsTest : public QObject
{
    Q_OBJECT

private:
    // Plays the executable's folder: the packages are written here and stay until a later test
    // overwrites or removes them.
    QTemporaryDir m_exe;
    QTemporaryDir m_private;
    // Records what the window says and opens. Its openFileWorks switch decides whether opening a
    // file succeeds.
    Recorded m_said;
    // What EMail offered the desktop's mail route, and what the route answers.
    struct Offer
    {
        QString subject;
        QStringList names;
        QList<QByteArray> contents;
    };
    QList<Offer> m_offers;
    // Read at the moment the window offers the mail, so it can be set before or after
    // openWindow(), but must be set before the sending.
    desktop::MailRoute m_route = desktop::MailRoute::None;
    // The callback from the latest offer, kept so that a test can play a route that accepts the
    // mail and turns it down later.
    std::function<void()> m_refused;
    // The pages as written, kept so that tests can compare fetched or mailed bytes with them.
    std::vector<Page> m_spreadPages, m_zoomPages;

    // Writes the same pages twice, as the spread package and as the zoom package with pictures of
    // the given size. Page i has the same colour in both, so a colour identifies the page
    // whichever package it came from. lastZoomSize changes the last page only: two pages with 300
    // x 2000 and 200 x 900 give one of each.
    void writePackages(int pages, QSize zoomSize = QSize(300, 440), QSize lastZoomSize = QSize())
    {
        m_spreadPages.clear();
        m_zoomPages.clear();
        for (int i = 0; i < pages; ++i) {
            m_spreadPages.push_back({3, solidJpeg(pageColour(i))});
            const QSize z = (i == pages - 1 && lastZoomSize.isValid()) ? lastZoomSize : zoomSize;
            m_zoomPages.push_back({3, solidJpeg(pageColour(i), z)});
        }
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes(m_spreadPages));
        writeFile(m_exe.filePath("Yearbook.yb"), packageBytes(m_zoomPages));
    }

    // Opens a window on the packages written before and returns once it is shown. A null
    // privateFolder selects the shared one, while an empty but non-null string is passed on as it
    // is. Earlier recordings are dropped, so later checks see only this window.
    std::unique_ptr<TFrmYearbook> openWindow(const QString &privateFolder = QString(), int pageSource = 1,
                                             const QStringList &arguments = {})
    {
        m_said.clear();
        StartupEnvironment e = testEnvironment(m_exe.path(), privateFolder.isNull() ? m_private.path() : privateFolder);
        e.settings.pageSource = pageSource;
        e.arguments = arguments;
        ViewerServices services = m_said.services();
        m_offers.clear();
        services.offerMail = [this](const desktop::MailDraft &draft, const std::function<void()> &refused) {
            Offer offer{draft.subject, {}, {}};
            // The attachments are read during the call because the window may delete them
            // afterwards; with the portal route they are gone once the sending is over.
            for (const QString &file : draft.attachments) {
                offer.names << QFileInfo(file).fileName();
                offer.contents << readFile(file);
            }
            m_offers << offer;
            m_refused = refused;
            return m_route;
        };
        auto w = std::make_unique<TFrmYearbook>(e, services);
        showAndWait(*w);
        return w;
    }

    // Answers the page question with 0 for left, 1 for right or 2 for both, the same numbers
    // AskWhichPage() returns. A failed check leaves only this helper, not the calling test.
    static void choose(QWidget *modal, int choice)
    {
        auto *d = qobject_cast<TFrmSelected *>(modal);
        QVERIFY(d);
        QRadioButton *buttons[] = {d->RbLeft, d->RbRight, d->RbBoth};
        buttons[choice]->setChecked(true);
        QTest::mouseClick(d->BtOk, Qt::LeftButton);
    }

private slots:
    void dialog_answersForEachWayOfClosing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        // Enter gives 0 because "Left" is preselected. Each way of leaving without Ok gives -1.
        QTest::newRow("Enter at once") << "enter" << 0;
        QTest::newRow("Right and Ok") << "right" << 1;
        QTest::newRow("Both and Ok") << "both" << 2;
        QTest::newRow("Esc") << "esc" << -1;
        QTest::newRow("Both, then Cancel") << "cancel" << -1;
        QTest::newRow("close box") << "close" << -1;
    }
    void dialog_answersForEachWayOfClosing()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        writePackages(4);
        auto w = openWindow();
        // AskWhichPage() blocks while its dialog is up, so the answer has to be prepared before
        // the call.
        whenModal([how](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            QVERIFY(d && d->RbLeft->isChecked() && d->windowTitle() == "Select");
            if (how == "enter")
                QTest::keyClick(d, Qt::Key_Return);
            else if (how == "right")
                choose(d, 1);
            else if (how == "both")
                choose(d, 2);
            else if (how == "esc")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == "cancel") {
                // "Both" is chosen first so that the expected -1 proves that Cancel discards a
                // choice already made.
                d->RbBoth->setChecked(true);
                QTest::mouseClick(d->BtCancel, Qt::LeftButton);
            } else
                d->close();
        });
        QCOMPARE(w->AskWhichPage(), answer);
    }

    void dialog_hundredQuestionsLeaveNoDialog()
    {
        writePackages(4);
        // Counts against the number found before the first question, not against zero, so only
        // dialogs left over by the questions matter.
        auto w = openWindow();
        // Each question's dialog is a child of the window while it is up, and gone once answered.
        auto live = [&w] { return w->findChildren<TFrmSelected *>().size(); };
        const auto before = live();
        for (int i = 0; i < 100; ++i) {
            // Every question starts on "Left", whatever was chosen before.
            whenModal([i](QWidget *m) {
                auto *d = qobject_cast<TFrmSelected *>(m);
                QVERIFY(d && d->RbLeft->isChecked());
                // Cycles through 0, 1 and 2, so each question follows one that was answered
                // differently and a remembered choice would show up.
                choose(d, i % 3);
            });
            QCOMPARE(w->AskWhichPage(), i % 3);
            QCOMPARE(live(), before);
        }
        // Runs deletions still waiting for the event loop, then counts again, so a dialog removed
        // late can't upset the number either.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(live(), before);
        QCOMPARE(FrmSelected, nullptr);
    }

    void dialog_noRightPageOffersLeftOnly()
    {
        // Three pages make the spreads 0/1 and 2 alone, so one turn reaches a spread whose
        // RightPage is -1.
        writePackages(3);
        auto w = openWindow();
        QCOMPARE(w->RightPage, 1);
        w->Image2Click(); // the last spread: page 2 alone
        QVERIFY(settled(*w));
        QCOMPARE(w->RightPage, -1);
        // Starts as true so that the test fails if the dialog never appears.
        bool rightOffered = true;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            rightOffered = d->RbRight->isEnabled() || d->RbBoth->isEnabled();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        w->AskWhichPage();
        QVERIFY(!rightOffered);
    }

    // Zooming switches the window to the zoom package for a while; afterwards the spread package
    // must be back and the fetched page file gone.
    void zoom_onePageRestoresThePackage()
    {
        writePackages(4, QSize(300, 440));
        auto w = openWindow();
        const QString spread = w->PackagePath;
        QString pathDuring;
        QSize shown;
        QColor colour;
        whenModal([&](QWidget *m) {
            choose(m, 1);
            // Armed inside the first handler: the question's loop can't return before this handler
            // ends, so the watch is in place when the zoom window opens.
            whenModal([&](QWidget *full) {
                pathDuring = w->PackagePath;
                shown = FrmFull->Image1->picture().size();
                colour = centreOf(FrmFull->Image1);
                // A page smaller than the window: no scrolling, and the wheel does nothing.
                FrmFull->FormMouseWheel(-120);
                QCOMPARE(FrmFull->verticalPosition(), 0);
                QCOMPARE(FrmFull->size(), QSize(1026, 768));
                full->close();
            });
        });
        w->ImgZoomClick();
        // During the zoom PackagePath names the zoom package, and the next line checks that it has
        // been put back.
        QCOMPARE(pathDuring, w->ZoomPackagePath);
        QCOMPARE(w->PackagePath, spread);
        QCOMPARE(shown, QSize(300, 440));
        // The right page of the first spread is page 1, so its colour shows that the answer was
        // followed.
        QVERIFY(near(colour, pageColour(1)));
        QVERIFY(!QFile::exists(w->session().pageFile));
        QVERIFY(m_said.errors.isEmpty());
        // The next turn reads the spread package again.
        w->Image2Click();
        QVERIFY(settled(*w));
        QVERIFY(near(centreOf(w->Image1), pageColour(2)));
        // Larger than its screen-sized picture, the page comes from the full-size one, in the shape
        // of its place but never larger than that picture (300 x 440).
        QCOMPARE(w->Image1->picture().size(), QSize(300, 435));
    }

    void zoom_tallPageScrollsBy13AndBothSideBySide()
    {
        writePackages(2, QSize(300, 2000), QSize(200, 900));
        auto w = openWindow();
        QList<int> positions;
        whenModal([&](QWidget *m) {
            choose(m, 0);
            whenModal([&](QWidget *full) {
                // The lowest scroll position is the content's height less the visible height.
                const int end = FrmFull->verticalRange() - FrmFull->clientHeight();
                QCOMPARE(FrmFull->verticalRange(), 2000);
                FrmFull->FormMouseWheel(-120);
                positions << FrmFull->verticalPosition();
                FrmFull->FormMouseWheel(0);
                positions << FrmFull->verticalPosition();
                // Five pixels above the end a step of 13 doesn't fit, so the scrolling has to stop
                // exactly at the end.
                FrmFull->ScrollBox->verticalScrollBar()->setValue(end - 5);
                FrmFull->FormMouseWheel(-120);
                positions << FrmFull->verticalPosition() - end;
                FrmFull->FormMouseWheel(240);
                positions << FrmFull->verticalPosition() - end;
                full->close();
            });
        });
        w->ImgZoomClick();
        // The first step down gives 13, and a wheel value of 0 also counts as down, giving 26.
        // From 5 above the end the position stops at 0 relative to it, and 240 moves up by one
        // step of 13, not two.
        QCOMPARE(positions, QList<int>({13, 26, 0, -13}));

        whenModal([&](QWidget *m) {
            choose(m, 2);
            whenModal([&](QWidget *full) {
                // The pages stand side by side from the top: the second starts at x = 300, the
                // first one's width. The ranges follow as 300 + 200 = 500 across and the taller
                // page's 2000 down.
                QCOMPARE(FrmFull->Image1->geometry(), QRect(0, 0, 300, 2000));
                QCOMPARE(FrmFull->Image2->geometry(), QRect(300, 0, 200, 900));
                QVERIFY(FrmFull->Image2->isVisible());
                QCOMPARE(FrmFull->horizontalRange(), 500);
                QCOMPARE(FrmFull->verticalRange(), 2000);
                QVERIFY(near(centreOf(FrmFull->Image2), pageColour(1)));
                full->close();
            });
        });
        w->ImgZoomClick();
        QVERIFY(m_said.errors.isEmpty());
    }

    // When the page can't be fetched, no zoom window may open, least of all one showing a page
    // file from an earlier zoom.
    void zoom_failedFetchShowsNoStalePage()
    {
        writePackages(4);
        auto w = openWindow();
        w->Image2Click(); // spread 2/3
        QVERIFY(settled(*w));
        // A zoom package with fewer pages than the spread's: page 2 is not there.
        writeFile(w->ZoomPackagePath, packageBytes({m_zoomPages[0], m_zoomPages[1]}));
        // Planted as a valid picture, so it would be shown without complaint if the failed fetch
        // were overlooked.
        writeFile(w->session().pageFile, m_zoomPages[0].data); // an earlier page left behind
        const QString spread = w->PackagePath;
        bool zoomShown = false;
        whenModal([&](QWidget *m) {
            choose(m, 0);
            whenModal(
                [&](QWidget *full) {
                    zoomShown = true;
                    full->close();
                },
                20);
        });
        w->ImgZoomClick();
        QTest::qWait(300); // let the watch for a zoom window run out
        QVERIFY(!zoomShown);
        // Messages count pages from 1, so the missing page with index 2 is called page 3.
        QCOMPARE(m_said.errors, QStringList({"Page 3 is not in the yearbook"}));
        QCOMPARE(w->PackagePath, spread);
        // The zoom package holds two pages; a count of 4 shows that the spread package's own data
        // is back, not just its path.
        QCOMPARE(w->PageCount, 4);
        QVERIFY(!QFile::exists(w->session().pageFile));
    }

    void email_messageHoldsTheSpreadsPages()
    {
        writePackages(3);
        auto w = openWindow();
        QCOMPARE(w->SendPagesByEmail(), 0);
        const QString message = w->session().folder + "/~ybSend.eml";
        QCOMPARE(m_said.files, QStringList({message}));
        // The single pages fetched for the message must be gone, leaving the message alone in the
        // folder.
        QCOMPARE(QDir(w->session().folder).entryList(QDir::Files), QStringList({"~ybSend.eml"}));
        const QByteArray bytes = readFile(message);
        auto b64 = [](const QByteArray &b) { return QByteArray::fromStdString(yb::base64Lines(b.toStdString())); };
        const QByteArray left = b64(m_spreadPages[0].data), right = b64(m_spreadPages[1].data);
        // The message's fixed rows as the writer makes them, and each page in base64.
        auto rows = [&](const QString &subject, const QStringList &names) {
            // Adds up the sizes of the header, one attachment header for each name and the
            // trailer. With the encoded pages added, the total must equal the file's size, so a
            // missing or extra byte anywhere is noticed.
            qsizetype n = qsizetype(yb::mailHeader(subject.toStdString()).size() + yb::mailTrailer().size());
            for (const QString &name : names)
                n += qsizetype(yb::mailAttachmentHeader({"", "c:" + name.toStdString(), name.toStdString()}).size());
            return n;
        };
        const QString subject = QString("Yearbook \u2013 pages %1 and %2").arg(w->pageNumber(0)).arg(w->pageNumber(1));
        const QStringList names{QString("page-%1.jpg").arg(w->pageNumber(0)),
                                QString("page-%1.jpg").arg(w->pageNumber(1))};
        QCOMPARE(bytes.size(), rows(subject, names) + left.size() + right.size());
        QVERIFY(bytes.contains("\tfilename=" + names[1].toLatin1() + "\r\n"));
        // The left page must come before the right one in the message.
        QVERIFY(bytes.indexOf(left) > 0 && bytes.indexOf(left) < bytes.indexOf(right));
        QVERIFY(m_said.messages.isEmpty());

        // The last spread has no right page: the left one goes alone.
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(w->SendPagesByEmail(), 0);
        const QByteArray single = readFile(message);
        QCOMPARE(single.size(), rows(QString("Yearbook \u2013 page %1").arg(w->pageNumber(2)),
                                     {QString("page-%1.jpg").arg(w->pageNumber(2))}) +
                                    b64(m_spreadPages[2].data).size());
        QCOMPARE(single.count("Content-Disposition: attachment;"), 1);
    }

    // Every way e-mail can fail is said, returns -1 and leaves no partial message behind.
    void email_failuresAreSaidAndLeaveNoPartialMessage_data()
    {
        // PKG and MSG in the expected texts stand for paths known only once the window is open;
        // the test fills them in.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("message can't be written") << "blocked"
                                                  << "Can't send email";
        QTest::newRow("page can't be fetched") << "damaged"
                                               << "PKG is not a yearbook package";
        QTest::newRow("no program opens it")
            << "noProgram"
            << "No program could be started to open the message MSG; install a mail program such as "
               "Thunderbird, or open the file with yours.";
    }
    void email_failuresAreSaidAndLeaveNoPartialMessage()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        writePackages(2);
        auto w = openWindow();
        const QString messagePath = w->session().folder + "/~ybSend.eml";
        if (how == "blocked")
            QVERIFY(QDir(w->session().folder).mkdir("~ybSend.eml")); // in the way, and not removable as a file
        if (how == "damaged")
            writeFile(w->PackagePath, "not a package any more");
        // Opening files fails in the "noProgram" row only; the other rows have to fail earlier.
        m_said.openFileWorks = how != "noProgram";
        QCOMPARE(w->SendPagesByEmail(), -1);
        QCOMPARE(m_said.messages, QStringList({message.replace("PKG", w->PackagePath).replace("MSG", messagePath)}));
        // Clears the way for the second attempt. rmdir removes only an empty folder, so a message
        // file of that name stays.
        QDir(w->session().folder).rmdir("~ybSend.eml");
        // Only a whole message, handed to no program, may stay for the reader to open by hand.
        QCOMPARE(QDir(w->session().folder).entryList(QDir::Files),
                 how == "noProgram" ? QStringList({"~ybSend.eml"}) : QStringList());
        m_said.openFileWorks = true;
        // The click on the bar goes the same way, and the viewer goes on.
        w->Label1Click();
        // Only the damaged package still fails at the second attempt and adds a message. The
        // blocking folder is gone and opening works again, so the other rows stay at one.
        QCOMPARE(m_said.messages.size(), how == "damaged" ? 2 : 1);
    }

    // The desktop's mail route is offered the pages first; the prepared message is opened when there
    // is no route, or when the route turns the message down later.
    void email_desktopRouteFirstMessageFileAfter_data()
    {
        // opened means that the window tried to open the message, whether or not a program took
        // it: the last row has it true although nothing opens the file.
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("refused"); // 0: not; 1: later, a program opens the message; 2: later, none does
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("attachmentsKept");
        using R = desktop::MailRoute;
        QTest::newRow("no route: the message") << int(R::None) << 0 << true << false;
        QTest::newRow("portal") << int(R::Portal) << 0 << false << false;
        QTest::newRow("xdg-email keeps its files") << int(R::XdgEmail) << 0 << false << true;
        QTest::newRow("portal finds no mail program") << int(R::Portal) << 1 << true << false;
        QTest::newRow("xdg-email fails, nothing opens the message") << int(R::XdgEmail) << 2 << true << true;
    }
    void email_desktopRouteFirstMessageFileAfter()
    {
        QFETCH(int, route);
        QFETCH(int, refused);
        QFETCH(bool, opened);
        QFETCH(bool, attachmentsKept);
        writePackages(2);
        m_route = desktop::MailRoute(route);
        auto w = openWindow();
        QCOMPARE(w->SendPagesByEmail(), 0);
        // Set back at once, because the object is shared and a later failing check would leave
        // this test early.
        m_route = desktop::MailRoute::None;
        QCOMPARE(m_offers.size(), 1);
        const QStringList names{QString("page-%1.jpg").arg(w->pageNumber(0)),
                                QString("page-%1.jpg").arg(w->pageNumber(1))};
        QCOMPARE(m_offers[0].subject,
                 QString("Yearbook \u2013 pages %1 and %2").arg(w->pageNumber(0)).arg(w->pageNumber(1)));
        QCOMPARE(m_offers[0].names, names);
        QCOMPARE(m_offers[0].contents, QList<QByteArray>({m_spreadPages[0].data, m_spreadPages[1].data}));
        if (refused) {
            // Until the route refuses, the message must not have been opened. Calling m_refused()
            // then plays the late refusal.
            QVERIFY(m_said.files.isEmpty());
            m_said.openFileWorks = refused == 1;
            m_refused();
            m_said.openFileWorks = true;
        }
        const QString message = w->session().folder + "/~ybSend.eml";
        QCOMPARE(m_said.files, opened ? QStringList({message}) : QStringList());
        QCOMPARE(m_said.messages, refused == 2
                                      ? QStringList({QString("No program could be started to open the message %1; "
                                                             "install a mail program such as Thunderbird, or open "
                                                             "the file with yours.")
                                                         .arg(message)})
                                      : QStringList());
        QStringList left = QDir(w->session().folder).entryList(QDir::Files);
        // The message file is written in every row, even where the route takes the mail. Only
        // xdg-email keeps the page files as well. QDir sorts by name and "~" comes after "p",
        // which puts the message last.
        QCOMPARE(left, attachmentsKept ? names + QStringList({"~ybSend.eml"}) : QStringList({"~ybSend.eml"}));
    }

    // The subject names the book as its package is named, whatever the name holds: no "%1" in it is
    // taken for the page numbers, and no control reaches the mail route or the message's headers.
    void email_subjectNamesTheBookAsNamed_data()
    {
        // The rows cover three rules: place markers in a name stay literal, line breaks of either
        // kind become a space, and other control or direction characters are dropped while the
        // visible text around them stays.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("named"); // as the subject names it
        QTest::newRow("%1") << "%1"
                            << "%1";
        QTest::newRow("%2 %1") << "%2 %1"
                               << "%2 %1";
        QTest::newRow("line feed") << "Class\nBcc: someone@example.org"
                                   << "Class Bcc: someone@example.org";
        QTest::newRow("escape") << "Class\x1b[2J\x1b]0;x\x07"
                                << "Class[2J]0;x";
        QTest::newRow("line separator") << "Class\u2028of 2026"
                                        << "Class of 2026";
        QTest::newRow("right-to-left override") << "Class \u202egpj.exe"
                                                << "Class gpj.exe";
    }
    void email_subjectNamesTheBookAsNamed()
    {
        QFETCH(QString, book);
        QFETCH(QString, named);
        writePackages(2);
        const QString package = m_exe.filePath(book + ".yb");
        // The book's name comes from the file name, so a copy of the spread package under the odd
        // name is enough.
        QVERIFY(QFile::copy(m_exe.filePath("YearbookA.yb"), package));
        auto w = openWindow(QString(), 1, {package});
        QCOMPARE(w->PackagePath, package);
        // The sending below must still return 0 although the file's name is gone. Removing it also
        // keeps the odd name out of later tests.
        QFile::remove(package);
        m_route = desktop::MailRoute::Portal;
        QCOMPARE(w->SendPagesByEmail(), 0);
        m_route = desktop::MailRoute::None;
        // The name is joined on outside arg(), so a "%1" in it is not replaced in the expected
        // text either.
        const QString subject = named + QString(" \u2013 pages %1 and %2").arg(w->pageNumber(0)).arg(w->pageNumber(1));
        QCOMPARE(m_offers.size(), 1);
        QCOMPARE(m_offers[0].subject, subject);
        QCOMPARE(m_offers[0].names, QStringList({QString("page-%1.jpg").arg(w->pageNumber(0)),
                                                 QString("page-%1.jpg").arg(w->pageNumber(1))}));

        // The message's subject: one header, its folded lines each starting with a space, and it
        // decodes to the same words.
        const QByteArray bytes = readFile(w->session().folder + "/~ybSend.eml");
        // Takes the text before the MIME-Version header and splits it at the line feeds; the
        // carriage returns left at the line ends are cut off in the loop.
        const QList<QByteArray> lines = bytes.left(bytes.indexOf("\r\nMIME-Version: ")).split('\n');
        QVERIFY(lines[0].startsWith("Subject: "));
        QByteArray decoded;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            QVERIFY(i == 0 || line.startsWith(' '));
            // Drops the nine characters of "Subject: " from the first line and the folding space
            // from the others, leaving one encoded word.
            line = i == 0 ? line.mid(9) : line.mid(1);
            QVERIFY(line.startsWith("=?UTF-8?B?") && line.endsWith("?="));
            // Cuts the ten characters of "=?UTF-8?B?" and the closing "?=". The bytes are
            // collected and turned into text only after the loop, so a character split between two
            // lines would still decode.
            decoded += QByteArray::fromBase64(line.mid(10).chopped(2));
        }
        QCOMPARE(QString::fromUtf8(decoded), subject);
    }

    // With no page to send, EMail says so and hands nothing to the desktop.
    void email_nothingToSendIsSaid_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("book");
        // Two ways to have no pages: a source that has delivered none yet although packages exist,
        // and an ordinary source with no package in the folder.
        QTest::newRow("page stream not filled yet") << 4 << true;
        QTest::newRow("no book") << 1 << false;
    }
    void email_nothingToSendIsSaid()
    {
        QFETCH(int, source);
        QFETCH(bool, book);
        // Earlier tests leave their packages here, so the folder is emptied and made again under
        // the same path.
        QDir(m_exe.path()).removeRecursively();
        QDir().mkpath(m_exe.path());
        if (book)
            writePackages(2);
        auto w = openWindow(QString(), source);
        // Drops whatever opening the window may have said, so that only the click's message is
        // compared.
        m_said.clear();
        w->Label1Click();
        QCOMPARE(m_said.messages,
                 QStringList({"There is nothing to send yet: the pages of this spread have not been loaded."}));
        QVERIFY(m_said.files.isEmpty());
        QCOMPARE(QDir(w->session().folder).entryList(QDir::Files), QStringList());
    }

    // Z zooms as the magnifier does.
    void zoom_fromTheKeyboard()
    {
        writePackages(2);
        auto w = openWindow();
        bool zoomed = false;
        whenModal([&](QWidget *m) {
            choose(m, 0);
            whenModal([&](QWidget *full) {
                zoomed = near(centreOf(FrmFull->Image1), pageColour(0));
                full->close();
            });
        });
        // The key press is sent only after the window has become active, since keyboard shortcuts
        // depend on that.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_Z);
        // Can be checked at once: the key press returns only after the question and the zoom
        // window have been closed.
        QVERIFY(zoomed);
    }

    // A few hundred bytes claiming 60000 x 60000 pixels are refused before anything is decoded.
    void zoom_hugePictureIsRefused_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }
    void zoom_hugePictureIsRefused()
    {
        QFETCH(bool, progressive);
        writePackages(2);
        // Only the first page claims the huge size. The spread package stays ordinary, so the
        // window opens as usual and the refusal comes from the zoom.
        writeFile(m_exe.filePath("Yearbook.yb"),
                  packageBytes({{3, hugeJpeg(60000, 60000, progressive)}, {3, solidJpeg(pageColour(1))}}));
        auto w = openWindow();
        whenModal([](QWidget *m) { choose(m, 0); });
        w->ImgZoomClick();
        QCOMPARE(m_said.errors, QStringList({"Page 1 is too large to show (60000 \u00d7 60000)"}));
        // The limit is 600 MiB written in KiB. Decoding 60000 x 60000 pixels at four bytes each
        // would take 14.4 GB, so a real attempt would go far beyond it.
        QVERIFY2(peakRssKiB() < 600 * 1024, qPrintable(QString::number(peakRssKiB())));
    }

    // Told before the question when it can be known: here no print service answers at all.
    void print_withoutSpoolerSaysSoBeforeAsking()
    {
        // With a printer set up the service would answer, and the message expected below would not
        // appear.
        if (!qEnvironmentVariableIsEmpty("YB_PDF_DIR"))
            QSKIP("a printer is set up for this run");
        writePackages(2);
        auto w = openWindow();
        bool asked = false;
        whenModal(
            [&](QWidget *m) {
                asked = true;
                choose(m, 0);
            },
            20);
        w->LbPrintClick();
        // Gives a dialog that opens late the chance to be noticed before the test concludes that
        // nobody was asked.
        QTest::qWait(300);
        QVERIFY(!asked);
        QCOMPARE(m_said.errors,
                 QStringList({"The printing service (CUPS) at /nonexistent/cups.sock is not running or can't be "
                              "reached, so nothing can be printed."}));
        // No page may have been fetched for a print that can't take place.
        QVERIFY(!QFile::exists(w->session().pageFile));
    }
};

// Supplies main() with a QApplication, which the widgets need. The included moc file is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ActionsTest)
#include "actions_test.moc"
