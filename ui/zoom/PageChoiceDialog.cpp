#include "ui/zoom/PageChoiceDialog.h"

TFrmSelected *FrmSelected = nullptr;

TFrmSelected::TFrmSelected(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    // A fixed-size question: nothing to maximise or minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    connect(BtOk, &QPushButton::clicked, this, &TFrmSelected::BtOkClick);
}

TFrmSelected::~TFrmSelected()
{
    if (::FrmSelected == this)
        ::FrmSelected = nullptr;
}

int TFrmSelected::itemIndex() const
{
    if (RbBoth->isChecked())
        return ChoiceBoth;
    if (RbRight->isChecked())
        return ChoiceRight;
    return RbLeft->isChecked() ? ChoiceLeft : ChoiceCancelled;
}

void TFrmSelected::offerRightPage(bool offered)
{
    RbRight->setEnabled(offered);
    RbBoth->setEnabled(offered);
}

void TFrmSelected::BtOkClick()
{
    // A release request: it only ever reaches a dialog that still exists, since destroying an
    // object discards the deferred deletion queued for it.
    if (::FrmSelected)
        ::FrmSelected->deleteLater();
}
