#pragma once

#include "Controls.h"
#include "ui_Unit2.h"

#include <QDialog>

// "Full": one page, or both, at full size, scrolled with the scroll bars or the wheel.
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

public slots:
    void FormMouseWheel(int wheelDelta);

private:
    void setRanges(int horizontal, int vertical);
};

extern TFrmFull *FrmFull;
