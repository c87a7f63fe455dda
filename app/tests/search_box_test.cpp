#include "ModalDriver.h"
#include "SearchBox.h"
#include "UnZoom.h"
#include "Unit2.h"
#include "ViewerFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

// The search box of a real window over a small book whose pages carry printed names, read by OCR.
class SearchBoxTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_cache;
    Recorded m_said;

    // A page with a name printed large in black on its colour; the name's box, in page pixels.
    static QByteArray namedPage(int index, const QString &name, QRect *where = nullptr)
    {
        QImage image(900, 1270, QImage::Format_RGB32);
        image.fill(pageColour(index).lighter(180));
        QPainter p(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(64);
        p.setFont(font);
        p.setPen(Qt::black);
        const QRect box = p.boundingRect(QRect(100, 500, 700, 200), Qt::AlignLeft | Qt::AlignTop, name);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, name);
        p.end();
        if (where)
            *where = box;
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "JPG", 92);
        return bytes;
    }

private slots:
    // Ctrl+F opens the box; the book's words are read in the background with the progress shown;
    // typing part of a name lists its page, choosing it turns there and marks the name until the
    // next turn.
    void findTurnsAndMarks()
    {
        const QStringList names = {"Anderson", "Baumgartner", "Castellano", "Dubois", "Zimmermann", "Fischer"};
        std::vector<Page> pages;
        QRect nameBox;
        for (int i = 0; i < names.size(); ++i)
            pages.push_back({3, namedPage(i, names[i], i == 4 ? &nameBox : nullptr)});
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes(pages));
        writeFile(m_exe.filePath("Yearbook.yb"), packageBytes(pages)); // the full-size pages, read for words
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.cacheFolder = m_cache.path();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.activateWindow();

        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), box->edit());
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer() && box->indexer()->pagesDone() == names.size(), 120000);
        QTRY_COMPARE(box->status()->text(), QString("Indexed 6 of 6 pages"));

        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY(box->results()->isVisible() && box->results()->count() == 1);
        QVERIFY2(box->results()->item(0)->text().startsWith("Page 5: Zimmermann"),
                 qPrintable(box->results()->item(0)->text()));
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QTRY_VERIFY(!w.busy() && w.LeftPage == 4);
        QVERIFY(near(centreOf(w.Image1), pageColour(4).lighter(180)));

        // The mark lies on the name, as the page is shown.
        auto *marks = w.Image1->findChild<WordMarks *>();
        QVERIFY(marks && marks->isVisible());
        const double sx = double(w.Image1->width()) / 900, sy = double(w.Image1->height()) / 1270;
        const QRect onScreen(qRound(nameBox.left() * sx), qRound(nameBox.top() * sy), qRound(nameBox.width() * sx),
                             qRound(nameBox.height() * sy));
        const auto [markedPixels, markedOutside] = drawnPixels(marks, onScreen.adjusted(-8, -8, 8, 8));
        QVERIFY(markedPixels > 0);
        QCOMPARE(markedOutside, 0);

        // And in the zoom window.
        bool zoomMarked = false;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            QVERIFY(d);
            d->RbLeft->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *full) {
                auto *zoomMarks = FrmFull->Image1->findChild<WordMarks *>();
                zoomMarked = zoomMarks && zoomMarks->isVisible();
                full->close();
            });
        });
        w.ImgZoomClick();
        QVERIFY(zoomMarked);

        // The next turn clears the marks.
        w.Image1Click();
        QVERIFY(settled(w));
        QTRY_VERIFY(!w.busy() && w.LeftPage == 2);
        QVERIFY(!marks->isVisible());
        QVERIFY(m_said.errors.isEmpty());
    }
};

QTEST_MAIN(SearchBoxTest)
#include "search_box_test.moc"
