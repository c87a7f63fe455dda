#pragma once

#include "output/ZoomFit.h"
#include "ui/widgets/Controls.h"
#include "ui_ZoomWindow.h"

#include <QDialog>

// The zoom window: one page, or both, at full size, scrolled with the scroll bars or the wheel; or
// fitted to the window (F) or its width (W), zoomed with Ctrl+wheel or Ctrl+plus/minus around the
// pointer, dragged to pan; 0 goes back to full size, Home and End to the top and bottom.
class TFrmFull : public QDialog, public Ui::FrmFull
{
    Q_OBJECT
public:
    explicit TFrmFull(QWidget *parent = nullptr);
    ~TFrmFull() override;

    // One page at its natural size over the whole scrollable area, centred when smaller.
    void showOnePage(const QImage &page);
    // Two pages side by side at their natural sizes.
    void showTwoPages(const QImage &left, const QImage &right);

    int clientHeight() const;
    int verticalRange() const;
    int horizontalRange() const;
    int verticalPosition() const;
    int horizontalPosition() const;

    yb::ZoomMode zoomMode() const { return m_mode; }
    double zoomScale() const { return m_scale; }
    void setZoomMode(yb::ZoomMode mode);
    // Zooms by a wheel angle (positive: in) around a point of the scroll area's viewport.
    void zoomAround(int angleDelta, QPoint viewportPoint);
    // "Page 15 – Yearbook", "Pages 14–15 – Yearbook".
    static QString titleFor(const QString &book, long long firstNumber, long long lastNumber);

public slots:
    void FormMouseWheel(int wheelDelta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setRanges(int horizontal, int vertical);
    // Places the pages at the scale of the mode.
    void applyScale(double scale);

    QSize m_left, m_right; // the pages' natural sizes (no right page: empty)
    yb::ZoomMode m_mode = yb::ZoomMode::FullSize;
    double m_scale = 1.0;
    QPoint m_dragFrom;
    bool m_dragging = false;
};

extern TFrmFull *FrmFull;
