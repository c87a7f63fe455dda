#include "ViewerFixture.h"
#include "book/ReadingState.h"
#include "ui/window/WindowControl.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>

using namespace fixture;

class ViewerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe; // stands for the executable's folder
    QTemporaryDir m_private;
    Recorded m_said;

    QString pkg(const QString &name) const { return m_exe.filePath(name); }

    void writePackage(const QString &name, int pages, std::uint8_t firstKind = 3, int frontPages = 0)
    {
        std::vector<Page> list;
        for (int i = 0; i < pages; ++i)
            list.push_back({i < frontPages ? std::uint8_t(1) : firstKind, solidJpeg(pageColour(i))});
        writeFile(pkg(name), packageBytes(list));
    }

    StartupEnvironment env(QSize screen = QSize(1280, 1024), QStringList args = {})
    {
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.screenSize = screen;
        e.arguments = args;
        e.temp = QString("/var/tmp/yb");
        return e;
    }

    std::unique_ptr<TFrmYearbook> makeWindow(const StartupEnvironment &e)
    {
        m_said.clear();
        return std::make_unique<TFrmYearbook>(e, m_said.services());
    }

    // A shown window on a book of the given number of pages, next to the executable.
    std::unique_ptr<TFrmYearbook> shownBook(int pages)
    {
        writePackage("YearbookA.yb", pages);
        auto w = makeWindow(env());
        return showAndWait(*w) ? std::move(w) : nullptr;
    }

    void clearPackages()
    {
        for (const char *n : {"YearbookA.yb", "YearbookB.yb", "Yearbook.yb", "other1.yb", "other2.yb", "other3.yb"})
            QFile::remove(pkg(QString::fromLatin1(n)));
    }

    void verifyShows(TFrmYearbook &w, int left, int right)
    {
        QVERIFY2(near(centreOf(w.Image1), pageColour(left)), qPrintable(QString("left page should be %1").arg(left)));
        if (right < 0)
            QCOMPARE(centreOf(w.Image2), QColor(Qt::white));
        else
            QVERIFY2(near(centreOf(w.Image2), pageColour(right)),
                     qPrintable(QString("right page should be %1").arg(right)));
    }

private slots:
    void init() { clearPackages(); }

    void startup_screenRule_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("step");
        QTest::newRow("800 wide") << QSize(800, 600) << QSize(800, 600) << "YearbookB.yb" << 20;
        QTest::newRow("801 wide") << QSize(801, 600) << QSize(1026, 768) << "YearbookA.yb" << 30;
    }
    void startup_screenRule()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QString, package);
        QFETCH(int, step);
        for (const char *n : {"YearbookA.yb", "YearbookB.yb", "Yearbook.yb"})
            writePackage(QString::fromLatin1(n), 3);
        auto w = makeWindow(env(screen));
        QCOMPARE(w->size(), window);
        QCOMPARE(w->PackagePath, pkg(package));
        QCOMPARE(w->ZoomPackagePath, pkg("Yearbook.yb"));
        QCOMPARE(w->TurnStep, step);
        QVERIFY(!w->ImgZoom->isHidden() && !w->LbZoom->isHidden());
        QCOMPARE(w->PageSource, 1);
        QCOMPARE(w->YearbookId, 19);
        QCOMPARE(w->ServerUrl, QString("http://localhost/yearbooks/"));
    }

    void startup_commandLineAndFallbacks_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("spread");
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<bool>("zoomShown");
        QTest::newRow("three arguments") << QStringList{"other1.yb", "other2.yb", "other3.yb"}
                                         << QStringList{"other1.yb", "other2.yb", "other3.yb"} << "other1.yb"
                                         << "other3.yb" << true;
        QTest::newRow("no full-size package") << QStringList{"YearbookA.yb"} << QStringList{} << "YearbookA.yb"
                                              << "YearbookA.yb" << false;
        QTest::newRow("neither package") << QStringList{} << QStringList{} << "YearbookA.yb"
                                         << "YearbookA.yb" << false;
        QTest::newRow("only the full-size package") << QStringList{"Yearbook.yb"} << QStringList{} << "Yearbook.yb"
                                                    << "Yearbook.yb" << true;
        // A named book is zoomed from its own pages, never from the sample next to the executable.
        QTest::newRow("one argument") << QStringList{"other1.yb", "YearbookA.yb", "Yearbook.yb"}
                                      << QStringList{"other1.yb"} << "other1.yb"
                                      << "other1.yb" << true;
        QTest::newRow("named package missing")
            << QStringList{"YearbookA.yb", "Yearbook.yb"} << QStringList{"other1.yb"} << "other1.yb"
            << "other1.yb" << true;
        QTest::newRow("named zoom package missing")
            << QStringList{"other1.yb", "Yearbook.yb"} << QStringList{"other1.yb", "other2.yb"} << "other1.yb"
            << "other1.yb" << true;
    }
    void startup_commandLineAndFallbacks()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, args);
        QFETCH(QString, spread);
        QFETCH(QString, zoom);
        QFETCH(bool, zoomShown);
        for (const QString &n : present)
            writePackage(n, 2);
        QStringList fullArgs;
        for (const QString &a : args)
            fullArgs << pkg(a);
        auto w = makeWindow(env(QSize(1280, 1024), fullArgs));
        QCOMPARE(w->PackagePath, pkg(spread));
        QCOMPARE(w->ZoomPackagePath, pkg(zoom));
        QCOMPARE(!w->ImgZoom->isHidden(), zoomShown);
        QCOMPARE(!w->LbZoom->isHidden(), zoomShown);
    }

    // Downloads go to TEMP only when it is a folder of ours that others cannot write; else, and
    // without TEMP, to the private folder, never to the root folder.
    void startup_tempFolder()
    {
        writePackage("YearbookA.yb", 2);
        QTemporaryDir own, shared;
        QFile::setPermissions(own.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::chmod(shared.path().toLocal8Bit().constData(), 01777);
        auto e = env();
        const struct
        {
            std::optional<QString> temp;
            QString expected;
        } cases[] = {{QString(), m_private.path()},
                     {std::nullopt, m_private.path()},
                     {own.path(), own.path()},
                     {shared.path(), m_private.path()},
                     {QString("/srv/no-such-downloads"), m_private.path()}};
        for (const auto &c : cases) {
            e.temp = c.temp;
            QCOMPARE(makeWindow(e)->TempDir, c.expected);
        }
        e.temp.reset();
        e.privateFolder.clear();
        QCOMPARE(makeWindow(e)->TempDir, QString());
    }

    // A book named on the command line is the only book: when it can't be shown, the reader is
    // told which file and why, and no other book takes its place.
    void startup_namedBookThatCantBeShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << "Can't open yearbook package file PKG: No such file or directory";
        QTest::newRow("not a package") << QByteArray("# /etc/services\nftp 21/tcp\n")
                                       << "PKG is not a yearbook package";
        QTest::newRow("empty file") << QByteArray("") << "PKG is not a yearbook package";
    }
    void startup_namedBookThatCantBeShown()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        writePackage("YearbookA.yb", 2);
        writePackage("Yearbook.yb", 2);
        const QString named = pkg("other1.yb");
        if (QByteArray(QTest::currentDataTag()) != "missing")
            writeFile(named, bytes);
        auto w = makeWindow(env(QSize(1280, 1024), {named}));
        QCOMPARE(m_said.messages, QStringList({message.replace("PKG", named)}));
        QCOMPARE(w->PageCount, 0);
        QCOMPARE(w->CbNo->count(), 0);
        QCOMPARE(w->ZoomPackagePath, named);
    }

    void startup_pageNumberList()
    {
        writePackage("YearbookA.yb", 4, 3, 2); // two front-matter pages: first number -1
        auto w = makeWindow(env());
        QCOMPARE(w->FirstPageNumber, -1);
        QCOMPARE(w->PageCount, 4);
        QStringList items;
        for (int i = 0; i < w->CbNo->count(); ++i)
            items << w->CbNo->itemText(i);
        QCOMPARE(items, QStringList({"-1", "0", "1", "2"}));
    }

    // An installed viewer finds its books in the data folders when none lie beside the executable,
    // which stays first; with no book anywhere, it offers to open one once the window is up.
    void installedLayout_booksFromDataFolders_elseTheOpenDialog()
    {
        QTemporaryDir data1, data2;
        auto write = [](const QString &path, int pages) {
            std::vector<Page> list;
            for (int i = 0; i < pages; ++i)
                list.push_back({3, solidJpeg(pageColour(i))});
            writeFile(path, packageBytes(list));
        };
        write(data2.filePath("YearbookA.yb"), 4);
        write(data2.filePath("Yearbook.yb"), 4);
        auto e = env();
        e.dataFolders = {data1.path() + "/", data2.path() + "/"};
        auto w = makeWindow(e);
        QCOMPARE(w->PackagePath, data2.filePath("YearbookA.yb"));
        QCOMPARE(w->ZoomPackagePath, data2.filePath("Yearbook.yb"));
        QCOMPARE(w->PageCount, 4);
        QVERIFY(!w->ImgZoom->isHidden());
        QVERIFY(m_said.messages.isEmpty());

        writePackage("YearbookA.yb", 2); // beside the executable: the classic layout wins
        QCOMPARE(makeWindow(e)->PackagePath, pkg("YearbookA.yb"));
        clearPackages();

        e.dataFolders = {data1.path() + "/"};
        auto none = makeWindow(e);
        QVERIFY(showAndWait(*none));
        QTRY_COMPARE(m_said.booksOffered.size(), 1);
        m_said.bookToChoose = data2.filePath("YearbookA.yb");
        none->control()->openBookDialog();
        QVERIFY(settled(*none));
        QCOMPARE(none->PackagePath, data2.filePath("YearbookA.yb"));
        QCOMPARE(none->PageCount, 4);
        verifyShows(*none, 0, 1);
        QTest::qWait(50);
        QCOMPARE(m_said.booksOffered.size(), 2); // offered once at the start, once asked for
    }

    void startup_packageThatCannotBeOpened()
    {
        auto w = makeWindow(env());
        QCOMPARE(m_said.messages, QStringList({"Can't open yearbook package file " + pkg("YearbookA.yb") +
                                               ": No such file or directory"}));
        QCOMPARE(w->CbNo->count(), 0);
        QVERIFY(showAndWait(*w));
        QVERIFY(!w->Image1->hasPicture());
        QVERIFY(!w->Image2->hasPicture());
        w->Image2Click();
        QVERIFY(settled(*w));
        w->Image1Click();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
        QVERIFY(m_said.errors.isEmpty());
    }

    // Without a private folder the reader is told what to set, and nothing is written elsewhere.
    void startup_noPrivateFolderSaysWhatToSet()
    {
        writePackage("YearbookA.yb", 2);
        auto e = env();
        e.privateFolder.clear();
        e.privateFolderProblem = "there is no private folder for temporary files: set HOME (or XDG_RUNTIME_DIR) to a "
                                 "folder of your own";
        auto w = makeWindow(e);
        QVERIFY(showAndWait(*w));
        QCOMPARE(m_said.errors, QStringList({"Can't show page 1: " + e.privateFolderProblem}));
        QCOMPARE(w->TempDir, QString());
    }

    // A book of a hundred thousand pages opens with its whole page list, and End reaches its end.
    void pageCount_hundredThousandPagesOpen()
    {
        const QByteArray tiny = solidJpeg(pageColour(3), QSize(8, 8));
        QFile f(pkg("YearbookA.yb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        constexpr int pages = 100'000;
        QByteArray head = "yb" + u32(pages);
        for (int i = 0; i < pages; ++i)
            head += char(3) + u32(std::uint32_t(tiny.size()));
        f.write(head);
        for (int i = 0; i < pages; ++i)
            f.write(tiny);
        f.close();
        auto w = makeWindow(env());
        QCOMPARE(w->PageCount, pages);
        QCOMPARE(w->CbNo->count(), pages);
        QCOMPARE(w->CbNo->itemText(pages - 1), QString::number(pages));
        QVERIFY(showAndWait(*w));
        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_End);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, pages - 2);
        QCOMPARE(w->RightPage, pages - 1);
        QVERIFY(m_said.errors.isEmpty());
        // One more than the limit is refused with its message.
        auto e = env();
        e.settings.maxPages = pages - 1;
        auto refused = makeWindow(e);
        QCOMPARE(refused->PageCount, 0);
        QCOMPARE(m_said.messages, QStringList({pkg("YearbookA.yb") + " has 100000 pages, more than the viewer can show "
                                                                     "(at most 99999)"}));
    }

    void layout_pagesAndBar()
    {
        writePackage("YearbookA.yb", 3);
        writePackage("Yearbook.yb", 3);
        auto w = makeWindow(env());
        QVERIFY(showAndWait(*w));
        QCOMPARE(w->Image1->geometry(), QRect(0, 0, 513, 744));
        QCOMPARE(w->Image2->geometry(), QRect(513, 0, 513, 744));
        QCOMPARE(w->PageWidth, 513);
        QCOMPARE(w->PageHeight, 744);
        QCOMPARE(w->Panel1->geometry(), QRect(0, 745, 1027, 24));
        QCOMPARE(w->CbNo->x(), 488);
        // Right-anchored controls keep their distance from the bar's right end; the rest stay put.
        QCOMPARE(w->LbExit->x(), 742 + 234);
        QCOMPARE(w->ImgLeft->x(), 720 + 234);
        QCOMPARE(w->LbLeft->x(), 720 + 234);
        QCOMPARE(w->ImgRight->x(), 40);
        QCOMPARE(w->ImgZoom->x(), 112);
        QCOMPARE(w->LbPrint->x(), 192);
        QCOMPARE(w->Label1->x(), 280);
        QCOMPARE(w->LbWeb->x() + w->LbWeb->width() / 2, 513 + 513 / 2);
        QCOMPARE(w->pos(), QPoint(127, 128));
        QCOMPARE(w->CbNo->currentIndex(), 0);
    }

    // A 7-page book, forward to the end and back to the start, checked at every step.
    void turns_workedExample()
    {
        auto w = shownBook(7);
        QVERIFY(w);
        struct Step
        {
            bool next;
            int cursor, left, right, item;
        };
        QCOMPARE(w->PageCursor, 1);
        verifyShows(*w, 0, 1);
        const Step steps[] = {
            {true, 3, 2, 3, 2},  {true, 5, 4, 5, 4},  {true, 7, 6, -1, 6}, {true, 7, 6, -1, 6},
            {false, 5, 4, 5, 4}, {false, 3, 2, 3, 2}, {false, 1, 0, 1, 0}, {false, 1, 0, 1, 0},
        };
        for (const Step &s : steps) {
            w->Pb1->setValue(40);
            w->TransferPhase = 1;
            s.next ? w->Image2Click() : w->Image1Click();
            QVERIFY(settled(*w));
            QCOMPARE(w->PageCursor, s.cursor);
            QCOMPARE(w->LeftPage, s.left);
            if (s.right >= 0)
                QCOMPARE(w->RightPage, s.right);
            QCOMPARE(w->CbNo->currentIndex(), s.item);
            verifyShows(*w, s.left, s.right);
            QCOMPARE(w->TransferPhase, 0);
            QCOMPARE(w->Pb1->value(), 0);
            QVERIFY(!QFile::exists(w->session().pageFile));
            QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        }
        QVERIFY(m_said.errors.isEmpty());
    }

    void turns_singleAndTwoPageYearbooks()
    {
        auto w = shownBook(1);
        QVERIFY(w);
        QVERIFY(w->Image1->hasPicture());
        QVERIFY(!w->Image2->hasPicture()); // the window's colour shows there
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
    }

    void selector_jumpsThroughTheTurns()
    {
        auto w = shownBook(7);
        QVERIFY(w);

        w->CbNo->setCurrentIndex(5); // "6"
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 4);
        QCOMPARE(w->CbNo->currentIndex(), 4);
        verifyShows(*w, 4, 5);

        // Typing a number and Enter jumps the same way; other keys never do.
        w->CbNo->setFocus();
        w->CbNo->setEditText("2");
        QTest::keyClick(w->CbNo, Qt::Key_A);
        QCOMPARE(w->LeftPage, 4);
        w->CbNo->setEditText("2");
        QTest::keyClick(w->CbNo, Qt::Key_Return);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
        verifyShows(*w, 0, 1);

        w->CbNo->setCurrentIndex(6);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 6);
        verifyShows(*w, 6, -1);

        // The right page's own number changes nothing; text that names no page goes back to the start.
        w->CbNo->setCurrentIndex(1);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
        w->CbNo->setCurrentIndex(3);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QCOMPARE(w->CbNo->currentIndex(), 2);
        w->CbNo->setEditText("");
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
    }

    void keys_turnAndJump()
    {
        auto w = shownBook(7);
        QVERIFY(w);
        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_Right);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::keyClick(w.get(), Qt::Key_Space);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 4);
        QTest::keyClick(w.get(), Qt::Key_PageUp);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::keyClick(w.get(), Qt::Key_End);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 6);
        QTest::keyClick(w.get(), Qt::Key_Home);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
        verifyShows(*w, 0, 1);
    }

    // A larger window (full screen, maximised) shows the pages at the largest size that fits, their
    // aspect kept; back at its own size the window is as it was. F11 and a
    // double click on the bar toggle full screen; Escape leaves it before it closes anything.
    void largerWindow_pagesGrowWithTheirAspect()
    {
        auto w = shownBook(6);
        QVERIFY(w);
        w->Image2Click();
        QVERIFY(settled(*w));
        struct Case
        {
            QSize window;
            QRect left;
            int step;
        };
        for (const Case &c : {Case{QSize(2052, 1512), QRect(0, 0, 1026, 1488), 60},   // twice the page
                              Case{QSize(3000, 1512), QRect(474, 0, 1026, 1488), 60}, // centred
                              Case{QSize(1400, 1200), QRect(0, 80, 700, 1015), 41},
                              Case{QSize(1026, 768), QRect(0, 0, 513, 744), 30}}) { // as it was
            w->resize(c.window);
            QVERIFY(settled(*w));
            QCOMPARE(w->Image1->geometry(), c.left);
            QCOMPARE(w->Image2->geometry(), c.left.translated(c.left.width(), 0));
            QCOMPARE(w->PageWidth, c.left.width());
            QCOMPARE(w->TurnStep, c.step);
            // Decoded in the page's shape, but never larger than the book's 60 x 88 pictures.
            QCOMPARE(w->Image1->picture().size(), QSize(60, 87));
            QCOMPARE(w->Panel1->geometry().bottom(), c.window.height()); // as at the design size
            QCOMPARE(w->LeftPage, 2);
            verifyShows(*w, 2, 3);
        }
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_F11);
        QVERIFY(settled(*w));
        QVERIFY(w->isFullScreen());
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(w->isVisible());
        QTest::mouseDClick(w->Image4, Qt::LeftButton, {}, QPoint(450, 12));
        QVERIFY(w->isFullScreen());
        QTest::keyClick(w.get(), Qt::Key_F11);
        QVERIFY(settled(*w));
        QVERIFY(!w->isFullScreen());
        QTRY_COMPARE(w->size(), QSize(1026, 768));
        QVERIFY(m_said.errors.isEmpty());
    }

    // Pages shown larger than their screen-sized pictures come from the full-size package's same
    // pages (here in other colours, to tell them apart); at the window's own size, and for the page
    // actions, the screen-sized package stays the source.
    void largerWindow_sharperPagesFromTheFullSizePackage()
    {
        std::vector<Page> screen, full;
        for (int i = 0; i < 6; ++i) {
            screen.push_back({3, solidJpeg(pageColour(i), QSize(513, 744))});
            full.push_back({3, solidJpeg(pageColour(i + 10), QSize(1100, 1600))});
        }
        writeFile(pkg("YearbookA.yb"), packageBytes(screen));
        writeFile(pkg("Yearbook.yb"), packageBytes(full));
        auto w = makeWindow(env());
        QVERIFY(showAndWait(*w));
        verifyShows(*w, 0, 1);
        w->resize(2052, 1512);
        QVERIFY(settled(*w));
        QVERIFY(near(centreOf(w->Image1), pageColour(10)) && near(centreOf(w->Image2), pageColour(11)));
        w->Image2Click(); // decoded ahead the same way
        QVERIFY(settled(*w));
        QVERIFY(near(centreOf(w->Image1), pageColour(12)) && near(centreOf(w->Image2), pageColour(13)));
        QVERIFY(near(w->actions()->loadPage(2).pixelColor(10, 10), pageColour(2))); // the page actions' own page
        w->resize(1026, 768);
        QVERIFY(settled(*w));
        verifyShows(*w, 2, 3);
        QVERIFY(m_said.errors.isEmpty());
    }

    // Pages decoded ahead are the pages decoded on demand, pixel for pixel; the cache keeps to its
    // bound; turns and jumps that cancel work ahead midway show the pages asked for.
    void decodeAhead_samePagesAndTheRightSpreadAfterJumps()
    {
        std::vector<Page> pages;
        for (int i = 0; i < 12; ++i) {
            QImage img(400, 580, QImage::Format_RGB32);
            QPainter p(&img);
            QLinearGradient g(0, 0, 400, 580);
            g.setColorAt(0, pageColour(i));
            g.setColorAt(1, Qt::black);
            p.fillRect(img.rect(), g);
            p.end();
            QBuffer b;
            b.open(QIODevice::WriteOnly);
            img.save(&b, "JPEG", 90);
            pages.push_back({3, b.data()});
        }
        writeFile(pkg("YearbookA.yb"), packageBytes(pages));
        auto w = makeWindow(env());
        QVERIFY(showAndWait(*w));
        for (int turn = 0; turn < 3; ++turn) {
            w->Image2Click();
            QVERIFY(settled(*w));
            const QImage ahead = w->Image1->picture(), aheadRight = w->Image2->picture();
            w->shelf()->book()->forgetDecodedPages();
            w->PageCursor = w->LeftPage;
            w->ShowSpread();
            QVERIFY(settled(*w));
            QVERIFY(ahead == w->Image11->picture());
            QVERIFY(aheadRight == w->Image22->picture());
        }
        QVERIFY(w->shelf()->book()->decodedPages().size() <= 6);

        writePackage("YearbookA.yb", 40);
        auto book = makeWindow(env());
        QVERIFY(showAndWait(*book));
        for (const int item : {30, 5, 38, 0, 21, 22, 12}) {
            book->CbNo->setCurrentIndex(item);
            book->CbNoCloseUp(); // the work ahead of the spread left behind is cancelled
            QVERIFY(settled(*book));
            book->Image2Click();
            QVERIFY(settled(*book));
            const int left = std::min(item / 2 * 2 + 2, 38);
            QCOMPARE(book->LeftPage, left);
            verifyShows(*book, left, left + 1);
            QVERIFY(book->shelf()->book()->decodedPages().size() <= 6);
        }
        QVERIFY(m_said.errors.isEmpty());
    }

    // A paced wipe runs on a timer: its first frame is up at once, and turns asked for meanwhile add
    // up to one turn after it, to the spread asked for last; other actions wait for its end too.
    void wipe_pacedOnATimer_turnsMeanwhileAddUp()
    {
        auto w = shownBook(30);
        QVERIFY(w);
        w->wipe()->setPaceMs(16);
        w->Image2Click();
        QTRY_VERIFY(w->wipe()->running());
        QVERIFY(!w->Image2->layers().empty()); // the first frame, at once
        QCOMPARE(w->LeftPage, 2);
        for (int i = 0; i < 5; ++i) // a held key
            w->Image2Click();
        w->Image1Click();
        QCOMPARE(w->LeftPage, 2);
        QTRY_VERIFY_WITH_TIMEOUT(w->LeftPage == 10, 5000); // 2 + 4 spreads, in one turn
        QTRY_VERIFY_WITH_TIMEOUT(!w->busy(), 5000);
        verifyShows(*w, 10, 11);
        QVERIFY(w->Image1->layers().empty() && w->Image2->layers().empty());

        // Past the end, a held key stops at the last spread; a jump asked for meanwhile wins over it.
        w->Image2Click();
        for (int i = 0; i < 20; ++i)
            w->Image2Click();
        QTRY_VERIFY_WITH_TIMEOUT(w->LeftPage == 28 && !w->busy(), 5000);
        w->Image1Click();
        w->Image1Click();
        w->CbNo->setCurrentIndex(3);
        w->CbNoCloseUp();
        QTRY_VERIFY_WITH_TIMEOUT(w->LeftPage == 2 && !w->busy(), 5000);
        verifyShows(*w, 2, 3);
        QVERIFY(m_said.errors.isEmpty());
    }

    // A turn whose page fails leaves the reader where they were: cursor, pages, list and progress
    // bar as before, so spreads stay paired; the viewer goes on.
    void turns_failedPageLeavesTheSpreadAsItWas()
    {
        std::vector<Page> pages;
        for (int i = 0; i < 8; ++i)
            pages.push_back({3, i == 5 ? QByteArray("not a jpeg at all") : solidJpeg(pageColour(i))});
        writeFile(pkg("YearbookA.yb"), packageBytes(pages));
        auto w = makeWindow(env());
        QVERIFY(showAndWait(*w));
        w->Image2Click();
        QVERIFY(settled(*w));
        verifyShows(*w, 2, 3);
        w->Pb1->show();
        w->Pb1->setValue(50);
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_said.errors.size(), 1);
        QVERIFY2(m_said.errors[0].startsWith("Can't show page 6: Not a JPEG file"), qPrintable(m_said.errors[0]));
        QCOMPARE(w->PageCursor, 3);
        QCOMPARE(w->LeftPage, 2);
        QCOMPARE(w->RightPage, 3);
        QCOMPARE(w->CbNo->currentIndex(), 2);
        QVERIFY(w->Pb1->isVisible());
        QCOMPARE(w->Pb1->value(), 50);
        verifyShows(*w, 2, 3);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(!QFile::exists(w->session().pageFile));
        // Back goes to the spread before, still paired; a jump past the bad spread works.
        w->Image1Click();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
        QCOMPARE(w->CbNo->currentIndex(), 0);
        verifyShows(*w, 0, 1);
        w->CbNo->setCurrentIndex(6);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        verifyShows(*w, 6, 7);
        QCOMPARE(m_said.errors.size(), 1);
    }

    // A picture that claims far more pixels than a page can need is refused before decoding.
    void turns_hugePictureIsRefusedBeforeDecoding()
    {
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({3, i == 2 ? hugeJpeg(60000, 60000) : solidJpeg(pageColour(i))});
        writeFile(pkg("YearbookA.yb"), packageBytes(pages));
        auto w = makeWindow(env());
        QVERIFY(showAndWait(*w));
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_said.errors, QStringList({"Page 3 is too large to show (60000 \u00d7 60000)"}));
        verifyShows(*w, 0, 1);
    }

    // A page of more bytes than a page may have is refused before it is read into memory.
    // A book is read through the package it opened: another file renamed into its place (a newer
    // download, another book) changes nothing the reader sees, and no page goes missing.
    void turns_packageReplacedWhileRead_showsItsOwnPages()
    {
        auto w = shownBook(8);
        QVERIFY(w);
        std::vector<Page> other;
        for (int i = 0; i < 3; ++i)
            other.push_back({3, solidJpeg(pageColour(i + 20))});
        writeFile(pkg("newer.yb"), packageBytes(other));
        QCOMPARE(::rename(qPrintable(pkg("newer.yb")), qPrintable(pkg("YearbookA.yb"))), 0);
        w->shelf()->book()->forgetDecodedPages(); // every page read again from the package
        for (const int left : {2, 4, 6}) {
            w->Image2Click();
            QVERIFY(settled(*w));
            verifyShows(*w, left, left + 1);
        }
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }

    void turns_pageOfTooManyBytesIsRefused()
    {
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back(
                {3, i == 2 ? solidJpeg(pageColour(i)) + QByteArray(2 << 20, '\0') : solidJpeg(pageColour(i))});
        writeFile(pkg("YearbookA.yb"), packageBytes(pages));
        auto e = env();
        e.settings.transfers.maxPageBytes = 1 << 20;
        auto w = makeWindow(e);
        QVERIFY(showAndWait(*w));
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(m_said.errors, QStringList({"Page 3 is too large to show (2 MiB; a page may have at most 1 MiB)"}));
        verifyShows(*w, 0, 1);
    }

    // Keys turn pages again once the page list, a message or a page has had the focus.
    void keys_turnAfterTheListAndAMessage()
    {
        auto w = shownBook(7);
        QVERIFY(w);
        w->activateWindow();
        w->CbNo->setFocus();
        w->CbNo->setCurrentIndex(2);
        w->CbNoCloseUp();
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 4);
        QTest::mouseClick(w->CbNo, Qt::LeftButton);
        QTest::mouseClick(w->Image1, Qt::LeftButton);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
    }

    // Escape closes the open page list first, and the viewer only when nothing is open over it.
    void keys_escapeClosesTheListBeforeTheViewer()
    {
        auto w = shownBook(7);
        QVERIFY(w);
        w->activateWindow();
        // A message box first, as after any message the viewer gives.
        QTimer::singleShot(0, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        QMessageBox::information(w.get(), "Yearbook viewer", "a message");
        w->activateWindow();
        bool quit = false;
        QTimer::singleShot(0, [&] {
            w->CbNo->showPopup();
            QTest::qWait(50);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTest::qWait(50);
            quit = !w->CbNo->view()->isVisible(); // the list closed...
            QCoreApplication::exit(7);            // ...and the viewer did not end the loop itself
        });
        QCOMPARE(QCoreApplication::exec(), 7);
        QVERIFY(quit);
        QCOMPARE(w->LeftPage, 0);
    }

    void bar_hoverFeedback()
    {
        auto w = shownBook(2);
        QVERIFY(w);
        QVERIFY(w->BvPrint->isHidden());
        QTest::mouseMove(w->LbPrint, QPoint(5, 5));
        QVERIFY(w->BvPrint->isVisible());
        QCOMPARE(w->BvPrint->geometry(), QRect(192, 2, 41, 18));
        emit w->LbPrint->mouseLeft();
        QVERIFY(w->BvPrint->isHidden());
        emit w->Label1->mouseMoved();
        QCOMPARE(w->BvPrint->geometry(), QRect(280, 2, 49, 18));
        emit w->Label1->mouseLeft();
        QVERIFY(w->BvPrint->isHidden());
        emit w->LbZoom->mouseMoved();
        QCOMPARE(w->BvPrint->geometry(), QRect(109, 2, 25, 18));

        emit w->LbRight->mouseMoved();
        QVERIFY(w->ImgRight->isHidden() && w->ImgRightA->isVisible());
        emit w->LbRight->mouseLeft();
        QVERIFY(w->ImgRight->isVisible() && w->ImgRightA->isHidden());
        emit w->LbLeft->mouseMoved();
        QVERIFY(w->ImgLeft->isHidden() && w->ImgLeftA->isVisible());
        emit w->LbLeft->mouseLeft();
        QVERIFY(w->ImgLeft->isVisible());

        emit w->LbWeb->mouseMoved();
        QVERIFY(w->LbWeb->font().bold() && w->LbWeb->font().underline());
        emit w->LbWeb->mouseLeft();
        QVERIFY(!w->LbWeb->font().bold() && !w->LbWeb->font().underline());
        QTest::mouseClick(w->LbWeb, Qt::LeftButton);
        QCOMPARE(m_said.urls, QList<QUrl>({QUrl("http://www.example.com")}));

        w->Pb1->show();
        QTest::mouseClick(w->Image4, Qt::LeftButton, {}, QPoint(300, 12));
        QVERIFY(w->Pb1->isHidden());
    }

    void bar_arrowsTurnPages()
    {
        auto w = shownBook(5);
        QVERIFY(w);
        QTest::mouseClick(w->LbLeft, Qt::LeftButton);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::mouseClick(w->Image2, Qt::LeftButton);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 4);
        QTest::mouseClick(w->LbRight, Qt::LeftButton);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QTest::mouseClick(w->Image1, Qt::LeftButton);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 0);
    }

    // Every command has a name for screen readers and a tip that gives its key; the keys work.
    void bar_commandsHaveNamesTipsAndKeys()
    {
        auto w = shownBook(4);
        QVERIFY(w);
        const struct
        {
            QWidget *widget;
            QString name, key;
        } commands[] = {{w->LbRight, "Previous spread", "Left"},
                        {w->LbLeft, "Next spread", "Right"},
                        {w->ImgZoom, "Zoom", "(Z)"},
                        {w->LbPrint, "Print", "Ctrl+P"},
                        {w->Label1, "E-mail", "Ctrl+E"},
                        {w->LbExit, "Close", "Escape"},
                        {w->CbNo, "Page", "Enter"}};
        for (const auto &c : commands) {
            QCOMPARE(c.widget->accessibleName(), c.name);
            QVERIFY2(c.widget->toolTip().contains(c.key), qPrintable(c.widget->toolTip()));
        }
        QCOMPARE(w->Image1->accessibleDescription(), QString("Page 1 of 4"));
        w->Image2Click();
        QVERIFY(settled(*w));
        QCOMPARE(w->Image2->accessibleDescription(), QString("Page 4 of 4"));

        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(m_said.files.size(), 1); // the message, handed to the mail program
        QTest::keyClick(w.get(), Qt::Key_F1);
        QVERIFY(m_said.messages.value(0).contains("Ctrl+P: print"));
    }

    // The bar's commands are buttons to assistive technology, reached with Tab and pressed with
    // Space (before the window's own Space); the page list is named "Page"; no hidden button is offered.
    void accessibility_commandsAreButtons()
    {
        auto w = shownBook(6);
        QVERIFY(w);
        struct Expect
        {
            QWidget *widget;
            const char *name;
        };
        for (const Expect &e :
             {Expect{w->LbRight, "Previous spread"}, Expect{w->LbLeft, "Next spread"}, Expect{w->ImgZoom, "Zoom"},
              Expect{w->LbPrint, "Print"}, Expect{w->Label1, "E-mail"}, Expect{w->LbExit, "Close"}}) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(e.widget);
            QVERIFY(face);
            QCOMPARE(face->role(), QAccessible::Button);
            QCOMPARE(face->text(QAccessible::Name), QString(e.name));
            QVERIFY(face->state().focusable);
            QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        QCOMPARE(w->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w->CbNo);
        QCOMPARE(list->role(), QAccessible::ComboBox);
        QCOMPARE(list->text(QAccessible::Name), QString("Page"));
        QCOMPARE(list->text(QAccessible::Value), QString("1"));
        // Pressed from the keyboard: Tab to "Next spread", then Space turns, not the window's Space.
        w->LbLeft->setFocus();
        QTest::keyClick(w->LbLeft, Qt::Key_Space);
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 2);
        QAccessible::queryAccessibleInterface(w->LbLeft)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        QVERIFY(settled(*w));
        QCOMPARE(w->LeftPage, 4);
    }

    // A book reopens on the spread the reader left it at; another book (another size) at its start.
    void reading_reopensOnTheLastSpread()
    {
        QTemporaryDir state;
        auto e = env();
        e.stateFolder = state.path();
        writePackage("YearbookA.yb", 7);
        {
            auto w = makeWindow(e);
            QVERIFY(showAndWait(*w));
            w->Image2Click();
            QVERIFY(settled(*w));
            w->Image2Click();
            QVERIFY(settled(*w));
            QCOMPARE(w->LeftPage, 4);
        }
        auto again = makeWindow(e);
        QVERIFY(showAndWait(*again));
        QCOMPARE(again->LeftPage, 4);
        QCOMPARE(again->CbNo->currentIndex(), 4);
        verifyShows(*again, 4, 5);
        again.reset();

        writePackage("YearbookA.yb", 9); // replaced by another book
        auto other = makeWindow(e);
        QVERIFY(showAndWait(*other));
        QCOMPARE(other->LeftPage, 0);
        verifyShows(*other, 0, 1);
        other.reset();
        // Without a state folder nothing is kept.
        auto plain = makeWindow(env());
        QVERIFY(showAndWait(*plain));
        QCOMPARE(plain->LeftPage, 0);
    }

    // The window's menu lists the books read last (at most ten, most recent first, those still
    // there, not the one shown), and opens one when it is picked.
    void reading_recentBooksInTheWindowMenu()
    {
        QTemporaryDir state, books;
        auto e = env();
        e.stateFolder = state.path();
        writePackage("YearbookA.yb", 4);
        auto w = makeWindow(e);
        QVERIFY(showAndWait(*w));
        QStringList opened;
        for (int i = 0; i < 12; ++i) {
            const QString path = books.filePath(QString("book%1.yb").arg(i));
            std::vector<Page> pages(2, Page{3, solidJpeg(pageColour(i))});
            writeFile(path, packageBytes(pages));
            w->openBook(path);
            QVERIFY(settled(*w));
            opened.prepend(path);
        }
        QFile::remove(opened[3]); // a book that has gone is not offered
        const QStringList recent = ReadingState(state.path()).recentBooks();
        QCOMPARE(recent, QStringList(opened.mid(0, 3) + opened.mid(4, 7)));

        QMenu *menu = w->control()->bookMenu();
        QStringList entries;
        for (QAction *a : menu->actions())
            if (!a->text().isEmpty())
                entries << a->text();
        QCOMPARE(entries.first(), QString("Open a yearbook..."));
        QVERIFY(entries.contains("Recent yearbooks"));
        QVERIFY(!entries.contains("book11.yb")); // the one shown
        QVERIFY(entries.contains("book10.yb") && entries.contains("book2.yb") && !entries.contains("book8.yb"));
        for (QAction *a : menu->actions())
            if (a->text() == "book5.yb")
                a->trigger();
        QVERIFY(settled(*w));
        QCOMPARE(w->PackagePath, books.filePath("book5.yb"));
        verifyShows(*w, 5, 5);
        delete menu;
    }

    // Another book from a file the reader names (Ctrl+O's road) or drops on the window; a file
    // that is no book is said and the book shown stays.
    void openBook_namedOrDropped()
    {
        auto w = shownBook(4);
        QVERIFY(w);
        std::vector<Page> other;
        for (int i = 0; i < 3; ++i)
            other.push_back({3, solidJpeg(pageColour(i + 10))});
        const QString otherPath = pkg("other1.yb");
        writeFile(otherPath, packageBytes(other));
        w->Image2Click(); // somewhere inside the first book
        QVERIFY(settled(*w));
        w->openBook(otherPath);
        QVERIFY(settled(*w));
        QCOMPARE(w->PackagePath, otherPath);
        QCOMPARE(w->ZoomPackagePath, otherPath);
        QCOMPARE(w->CbNo->count(), 3);
        QCOMPARE(w->LeftPage, 0);
        QVERIFY(near(centreOf(w->Image1), pageColour(10)));
        QVERIFY(near(centreOf(w->Image2), pageColour(11)));

        const QString text = pkg("other2.yb");
        writeFile(text, "not a book");
        w->openBook(text);
        QVERIFY(settled(*w));
        QCOMPARE(m_said.messages, QStringList({text + " is not a yearbook package"}));
        QCOMPARE(w->PackagePath, otherPath);
        // A package that holds no pages is named, not given up in silence.
        const QString empty = pkg("other3.yb");
        writeFile(empty, QByteArray("yb\0\0\0\0", 6));
        w->openBook(empty);
        QVERIFY(settled(*w));
        QCOMPARE(m_said.errors, QStringList({empty + " holds no pages"}));
        QCOMPARE(w->PackagePath, otherPath);

        // Dropped: the first book again.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pkg("YearbookA.yb"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &drop);
        QTest::qWait(0); // the drop opens its book once it is over
        QVERIFY(settled(*w));
        QTRY_COMPARE(w->PackagePath, pkg("YearbookA.yb"));
        QCOMPARE(w->CbNo->count(), 4);
        verifyShows(*w, 0, 1);
    }

    void bar_closeAndEscapeEndTheViewer_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }
    void bar_closeAndEscapeEndTheViewer()
    {
        QFETCH(bool, escape);
        auto w = shownBook(2);
        QVERIFY(w);
        w->activateWindow();
        QTimer::singleShot(0, w.get(), [&] {
            if (escape)
                QTest::keyClick(w.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(w->LbExit, Qt::LeftButton);
        });
        bool timedOut = false;
        QTimer::singleShot(5000, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }
};

QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
