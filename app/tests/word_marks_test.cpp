#include "ModalDriver.h"
#include "ViewerFixture.h"
#include "search/BookIdentity.h"
#include "search/IndexFile.h"
#include "search/PageOcr.h"
#include "ui/window/SearchBox.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

// Where the mark of a found word is drawn, measured against where the word is on the page as
// shown, on a book made as yb make makes one: the full-size pages hold the words (their index has
// the word's box there), the screen-sized pages hold the full page fitted into their shape and
// centred on a background. Run at several scale factors (see CMakeLists.txt).
class WordMarksTest : public QObject
{
    Q_OBJECT

private:
    static constexpr int Pages = 4, MarkedPage = 2;
    // A4 at 150 dpi: narrower in shape than the screen-sized page, so that page has bars above and
    // below it; and the word where the reader found it, near the top of a class list.
    static constexpr QSize FullPage{1240, 1754};
    static constexpr QRect Word{310, 230, 260, 34};
    static constexpr QSize ScreenPage{513, 744};
    // Only a hang fails: a loaded machine may take its time.
    static constexpr int HangMs = 60000;

    QTemporaryDir m_exe, m_private, m_cache;
    Recorded m_said;

    static QByteArray jpeg(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "JPG", 95);
        return bytes;
    }

    // A white page with lines of grey "text" and, on the marked page, the word as a blue block.
    static QImage fullPage(int index)
    {
        QImage page(FullPage, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        for (int y = 120; y < FullPage.height() - 120; y += 52)
            p.fillRect(310, y, 620, 30, QColor(150, 150, 150));
        if (index == MarkedPage)
            p.fillRect(Word, QColor(0, 0, 220));
        return page;
    }

    // As yb make writes it: fitted with its aspect kept, centred on the background.
    static QImage screenPage(const QImage &full)
    {
        QImage page(ScreenPage, QImage::Format_RGB32);
        page.fill(QColor(235, 225, 200));
        const QImage fitted = full.scaled(ScreenPage, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter(&page).drawImage((ScreenPage.width() - fitted.width()) / 2,
                                  (ScreenPage.height() - fitted.height()) / 2, fitted);
        return page;
    }

    // The word's box in the page image's own coordinates: its blue pixels as drawn, the marks hidden.
    static QRectF wordAsShown(PageImage *image)
    {
        auto *marks = image->findChild<WordMarks *>();
        const bool shown = marks && marks->isVisible();
        if (shown)
            marks->hide();
        const QImage drawn = image->grab().toImage();
        if (shown)
            marks->show();
        return boxOf(drawn, [](QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; });
    }

    // The box of the pixels that pass, in logical pixels.
    template <typename Test> static QRectF boxOf(const QImage &drawn, Test passes)
    {
        QRect box;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (passes(drawn.pixelColor(x, y)))
                    box |= QRect(x, y, 1, 1);
        const qreal dpr = drawn.devicePixelRatio();
        return QRectF(box.x() / dpr, box.y() / dpr, box.width() / dpr, box.height() / dpr);
    }

    // The mark is the word's box drawn 2 pixels out with a 2-pixel pen: 3 pixels out all round.
    static QString markOffWord(PageImage *image)
    {
        auto *marks = image->findChild<WordMarks *>();
        if (!marks || !marks->isVisible())
            return "no mark shown";
        const QRectF word = wordAsShown(image);
        const QRectF mark = boxOf(marks->grab().toImage(), [](QColor c) { return c.alpha() > 0; });
        if (word.isEmpty() || mark.isEmpty())
            return "no word or no mark drawn";
        const QRectF expected = word.adjusted(-3, -3, 3, 3);
        constexpr double Slack = 2.5;
        if (qAbs(mark.left() - expected.left()) > Slack || qAbs(mark.top() - expected.top()) > Slack ||
            qAbs(mark.right() - expected.right()) > Slack || qAbs(mark.bottom() - expected.bottom()) > Slack)
            return QString("mark (%1, %2, %3 x %4) off the word (%5, %6, %7 x %8) on a %9 x %10 page image")
                .arg(mark.x())
                .arg(mark.y())
                .arg(mark.width())
                .arg(mark.height())
                .arg(word.x())
                .arg(word.y())
                .arg(word.width())
                .arg(word.height())
                .arg(image->width())
                .arg(image->height());
        return QString();
    }

private slots:
    void initTestCase()
    {
        std::vector<Page> screen, full;
        for (int i = 0; i < Pages; ++i) {
            const QImage page = fullPage(i);
            full.push_back({3, jpeg(page)});
            screen.push_back({3, jpeg(screenPage(page))});
        }
        QVERIFY(writeFile(m_exe.filePath("YearbookA.yb"), packageBytes(screen)));
        QVERIFY(writeFile(m_exe.filePath("Yearbook.yb"), packageBytes(full)));
        // The index yb index would write beside the full-size package, with the word's known box.
        yb::BookWords words;
        QVERIFY(yb::packageIdentity(QFile::encodeName(m_exe.filePath("Yearbook.yb")).toStdString(), words.package));
        words.languages = yb::DefaultOcrLanguages;
        words.pages.resize(Pages);
        for (int i = 0; i < Pages; ++i) {
            words.pages[std::size_t(i)].state = yb::PageState::Read;
            words.pages[std::size_t(i)].words.push_back({310, 120, 200, 30, 0, 90, "Anderson"});
        }
        words.pages[MarkedPage].words.push_back({Word.x(), Word.y(), Word.width(), Word.height(), 1, 90, "Zimmermann"});
        const std::string index = yb::encodeIndex(words);
        QVERIFY(writeFile(m_exe.filePath("Yearbook.yb.words"), QByteArray(index.data(), qsizetype(index.size()))));
    }

    void markLiesOnTheWord_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("the window the book was laid out for") << QSize(1026, 768);
        QTest::newRow("1366 x 900, pages decoded from the full-size package") << QSize(1366, 900);
        QTest::newRow("wide and low") << QSize(1900, 700);
        QTest::newRow("tall and narrow") << QSize(1000, 1300);
    }
    void markLiesOnTheWord()
    {
        QFETCH(QSize, window);
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.cacheFolder = m_cache.path();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.resize(window);
        QTRY_COMPARE_WITH_TIMEOUT(w.size(), window, HangMs);
        QVERIFY(settled(w));
        w.activateWindow();

        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer() && box->indexer()->pagesDone() == Pages, HangMs);
        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY_WITH_TIMEOUT(box->results()->isVisible() && box->results()->count() == 1, HangMs);
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy() && (w.LeftPage == MarkedPage || w.RightPage == MarkedPage), HangMs);
        PageImage *shown = w.LeftPage == MarkedPage ? w.Image1 : w.Image2;
        QTRY_VERIFY_WITH_TIMEOUT(shown->findChild<WordMarks *>() && shown->findChild<WordMarks *>()->isVisible(),
                                 HangMs);
        const QString spreadProblem = markOffWord(shown);
        QVERIFY2(spreadProblem.isEmpty(), qPrintable(spreadProblem));

        // In the zoom, fitted to its window, the mark lies on the word of the full-size page.
        QString zoomProblem = "the zoom was not shown";
        whenModal(
            [&](QWidget *m) {
                auto *d = qobject_cast<TFrmSelected *>(m);
                QVERIFY(d);
                (shown == w.Image1 ? d->RbLeft : d->RbRight)->setChecked(true);
                QTest::mouseClick(d->BtOk, Qt::LeftButton);
                whenModal(
                    [&](QWidget *full) {
                        FrmFull->setZoomMode(yb::ZoomMode::FitWindow);
                        QApplication::processEvents();
                        zoomProblem = markOffWord(FrmFull->Image1);
                        full->close();
                    },
                    HangMs / 10);
            },
            HangMs / 10);
        w.ImgZoomClick();
        QVERIFY2(zoomProblem.isEmpty(), qPrintable(zoomProblem));
        QVERIFY2(m_said.errors.isEmpty(), qPrintable(m_said.errors.join('\n')));
    }
};

QTEST_MAIN(WordMarksTest)
#include "word_marks_test.moc"
