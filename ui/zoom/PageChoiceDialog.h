#pragma once

#include "output/ActionGeometry.h"
#include "ui_PageChoiceDialog.h"

#include <QDialog>

// "Select": asks whether an action is for the left page, the right page or both. One dialog is
// made for each question and destroyed when it is answered.
class TFrmSelected : public QDialog, public Ui::FrmSelected
{
    Q_OBJECT
public:
    explicit TFrmSelected(QWidget *parent = nullptr);
    ~TFrmSelected() override;

    // The selected item of the radio group: 0 Left, 1 Right, 2 Both.
    int itemIndex() const;
    // Without a right page only "Left" can be chosen.
    void offerRightPage(bool offered);

public slots:
    void BtOkClick();
};

// The dialog of the question in progress (the start-up one until the first question).
extern TFrmSelected *FrmSelected;
