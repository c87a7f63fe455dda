// The main window's page actions: the page choice, and the handlers that hand the zoom, printing
// and the e-mail to its page actions.
#include "ui/widgets/Controls.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageActions.h"
#include "ui/zoom/PageChoiceDialog.h"

int TFrmYearbook::AskWhichPage()
{
    // A new dialog for every question; it is gone again before the answer is returned.
    auto dialog = std::make_unique<TFrmSelected>(this);
    ::FrmSelected = dialog.get();
    dialog->offerRightPage(RightPage >= 0);
    centreOver(dialog.get(), this);
    const int result = dialog->exec();
    const int choice = dialog->itemIndex();
    dialog.reset();
    return result == QDialog::Rejected ? ChoiceCancelled : choice;
}

void TFrmYearbook::ImgZoomClick()
{
    m_guard->run([this] { m_actions->zoom(); });
}

void TFrmYearbook::LbPrintClick()
{
    // Shift with the click asks for the printer, copies and paper; a plain click prints at once.
    if (LbPrint->clickModifiers() & Qt::ShiftModifier)
        m_actions->printWithDialog();
    else
        m_guard->run([this] { m_actions->print(); });
}

void TFrmYearbook::Label1Click()
{
    m_guard->run([this] { SendPagesByEmail(); });
}

int TFrmYearbook::SendPagesByEmail()
{
    return m_actions->sendByEmail();
}
