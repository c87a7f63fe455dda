// The control bar in every shipped language, on the small and the large window; run once for each
// scale factor (QT_SCALE_FACTOR is read when the application starts, so CTest runs it three times).
#include "ViewerFixture.h"
#include "app/Translations.h"
#include "ui/widgets/ControlBar.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class BarLayoutTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private;
    bool m_german = false;

    std::unique_ptr<TFrmYearbook> openWindow(QSize screen, const QString &webHost)
    {
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.screenSize = screen;
        e.settings.packButton = true;
        e.settings.webHost = webHost;
        Recorded said;
        auto w = std::make_unique<TFrmYearbook>(e, said.services());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        QCoreApplication::processEvents();
        return w;
    }

    // Every command and caption on the bar: inside it, clear of each other, its caption whole.
    static void verifyBar(TFrmYearbook &w, bool downloading)
    {
        const QRect bar(QPoint(0, 0), w.Panel1->size());
        const QList<QWidget *> controls = {w.LbRight, w.LbZoom, w.SbPack, w.LbPrint,   w.Label1, w.LbPages,
                                           w.CbNo,    w.LbWeb,  w.Pb1,    w.LbPercent, w.LbLeft, w.LbExit};
        QList<QWidget *> shown;
        for (QWidget *c : controls)
            if (c->isVisibleTo(w.Panel1))
                shown << c;
        QVERIFY(shown.contains(w.Label1) && shown.contains(w.LbExit) && shown.contains(w.SbPack));
        QCOMPARE(shown.contains(w.Pb1), downloading);
        for (QWidget *c : shown) {
            QVERIFY2(bar.contains(c->geometry()), qPrintable(c->objectName() + " leaves the bar"));
            const auto *label = qobject_cast<QLabel *>(c);
            const QString caption = label ? label->text() : qobject_cast<QToolButton *>(c) ? w.SbPack->text() : "";
            if (!caption.isEmpty()) {
                const QFontMetrics fm = c->fontMetrics();
                const QRect room = label ? label->contentsRect() : c->rect();
                QVERIFY2(fm.horizontalAdvance(caption) <= room.width() && fm.height() <= room.height(),
                         qPrintable(QString("\"%1\" (%2 x %3) does not fit %4 (%5 x %6)")
                                        .arg(caption)
                                        .arg(fm.horizontalAdvance(caption))
                                        .arg(fm.height())
                                        .arg(c->objectName())
                                        .arg(room.width())
                                        .arg(room.height())));
            }
        }
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j) {
                // The progress display lies over the web link while a download runs, as designed.
                const bool progress =
                    shown[i] == w.Pb1 || shown[i] == w.LbPercent || shown[j] == w.Pb1 || shown[j] == w.LbPercent;
                if (progress && (shown[i] == w.LbWeb || shown[j] == w.LbWeb))
                    continue;
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + " overlaps " + shown[j]->objectName()));
            }
    }

private slots:
    void initTestCase()
    {
        writeFile(m_exe.filePath("YearbookA.yb"),
                  packageBytes({{3, solidJpeg(pageColour(0))}, {3, solidJpeg(pageColour(1))}}));
        writeFile(m_exe.filePath("Yearbook.yb"),
                  packageBytes({{3, solidJpeg(pageColour(0))}, {3, solidJpeg(pageColour(1))}}));
    }

    // At the design size, in English, every control is where the form puts it; on the large
    // window those at the right end keep their distance from it.
    void englishDesign_positionsKept()
    {
        if (m_german)
            QSKIP("German is in place");
        auto w = openWindow(QSize(1280, 1024), "www.example.com");
        QVERIFY(w);
        w->resize(792, 566);
        QCoreApplication::processEvents();
        const int grown = w->Panel1->width() - 793;
        const struct
        {
            QWidget *control;
            int left;
            bool right;
        } places[] = {{w->ImgRight, 40, false}, {w->LbRight, 40, false},  {w->LbZoom, 109, false},
                      {w->ImgZoom, 112, false}, {w->SbPack, 152, false},  {w->LbPrint, 192, false},
                      {w->Label1, 280, false},  {w->LbPages, 332, false}, {w->ImgLeft, 720, true},
                      {w->LbLeft, 720, true},   {w->LbExit, 742, true}};
        for (const auto &p : places) {
            QCOMPARE(w->Panel1->width(), w->width() + 1);
            QCOMPARE(p.control->x(), p.left + (p.right ? grown : 0));
        }
        for (QSize size : {QSize(1026, 768), QSize(792, 566)}) {
            w->resize(size);
            QCoreApplication::processEvents();
            for (const auto &p : places)
                QCOMPARE(p.control->x(), p.left + (p.right ? w->Panel1->width() - 793 : 0));
            // Centred in the window, unless that would put it over the last command at the left.
            QCOMPARE(w->CbNo->x(), qMax((w->width() - w->CbNo->width()) / 2,
                                        w->LbPages->x() + w->LbPages->width() + ControlBarLayout::Gap));
            QCOMPARE(w->LbWeb->x(), w->Image2->x() + (w->Image2->width() - w->LbWeb->width()) / 2);
        }
    }

    // English rows first: German, once put in place, stays for the rest of the run.
    void everyCaptionFits_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("downloading");
        for (bool german : {false, true})
            for (QSize screen : {QSize(1280, 1024), QSize(640, 512)})
                for (bool downloading : {false, true})
                    QTest::addRow("%s, %dx%d screen%s", german ? "German" : "English", screen.width(), screen.height(),
                                  downloading ? ", downloading" : "")
                        << german << screen << downloading;
    }
    void everyCaptionFits()
    {
        QFETCH(bool, german);
        QFETCH(QSize, screen);
        QFETCH(bool, downloading);
        if (german && !m_german) {
            installTranslations(QLocale(QLocale::German, QLocale::Germany));
            m_german = true;
        }
        auto w = openWindow(screen, "www.jahrbuch-beispiel.example");
        QVERIFY(w);
        QCOMPARE(w->Label1->text(), german ? QString("E-Mail") : QString("EMail"));
        if (downloading) {
            w->Pb1->show();
            w->LbPercent->setText("100%");
            w->LbPercent->show();
            QCoreApplication::processEvents();
        }
        verifyBar(*w, downloading);
        // The window made larger (full screen) and back.
        w->resize(screen.width() < 800 ? QSize(1026, 768) : QSize(1600, 1000));
        QCoreApplication::processEvents();
        verifyBar(*w, downloading);
    }
};

QTEST_MAIN(BarLayoutTest)
#include "bar_layout_test.moc"
