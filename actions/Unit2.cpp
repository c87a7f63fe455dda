#include "Unit2.h"

#include "ActionGeometry.h"

#include <QScrollBar>

TFrmFull *FrmFull = nullptr;

namespace {

// Full size on the screen: one picture pixel per device pixel.
QSize logicalSize(const QImage &image)
{
    const qreal dpr = image.devicePixelRatio();
    return QSize(qRound(image.width() / dpr), qRound(image.height() / dpr));
}

} // namespace

TFrmFull::TFrmFull(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    connect(ScrollBox, &WheelScrollArea::wheelTurned, this, &TFrmFull::FormMouseWheel);
}

TFrmFull::~TFrmFull()
{
    if (::FrmFull == this)
        ::FrmFull = nullptr;
}

void TFrmFull::setRanges(int horizontal, int vertical)
{
    // The scrollable area: the ranges, never less than what the window shows.
    Pages->resize(horizontal, vertical);
}

void TFrmFull::showOnePage(const QImage &page)
{
    const QSize size = logicalSize(page);
    Image1->setPicture(page);
    Image2->hide();
    setRanges(size.width(), size.height());
    Image1->setGeometry(0, 0, size.width(), size.height());
}

void TFrmFull::showTwoPages(const QImage &left, const QImage &right)
{
    const QSize l = logicalSize(left), r = logicalSize(right);
    Image1->setPicture(left);
    Image1->setGeometry(0, 0, l.width(), l.height());
    Image2->setPicture(right);
    Image2->setGeometry(Image1->x() + Image1->width(), 0, r.width(), r.height());
    Image2->show();
    // Wide enough for both pages: a left page wider than the right one is never cut off.
    setRanges(Image2->x() + r.width(), qMax(r.height(), Image1->height()));
}

int TFrmFull::clientHeight() const
{
    return ScrollBox->viewport()->height();
}
int TFrmFull::verticalRange() const
{
    return Pages->height();
}
int TFrmFull::horizontalRange() const
{
    return Pages->width();
}
int TFrmFull::verticalPosition() const
{
    return ScrollBox->verticalScrollBar()->value();
}

void TFrmFull::FormMouseWheel(int wheelDelta)
{
    QScrollBar *bar = ScrollBox->verticalScrollBar();
    bar->setValue(yb::wheelScrollPosition(clientHeight(), verticalRange(), bar->value(), wheelDelta));
}
