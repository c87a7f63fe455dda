#include "ui/window/ActionGuard.h"

#include "ui/window/PageWipe.h"
#include "ui/window/UserError.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScopeGuard>
#include <QWidget>

ActionGuard::ActionGuard(QWidget &window, QComboBox &pageList, PageWipe &wipe,
                         std::function<void(const QString &)> showError)
    : m_window(window), m_pageList(pageList), m_wipe(wipe), m_showError(std::move(showError))
{
}

void ActionGuard::run(const std::function<void()> &action)
{
    if (!idle())
        return;
    // Handled once the wipe is over: only the last action asked for, never a queue.
    if (m_wipe.deferAction(action))
        return;
    m_running = true;
    {
        const auto done = qScopeGuard([this] { m_running = false; });
        try {
            action();
        } catch (const UserError &e) {
            // Once closing, a transfer that was cut short for it is no news to the reader.
            if (!e.message().isEmpty() && !m_closing)
                m_showError(e.message());
        }
    }
    returnFocus();
}

void ActionGuard::returnFocus()
{
    if (!m_closing && m_window.isVisible() && !m_pageList.view()->isVisible())
        m_window.setFocus(Qt::OtherFocusReason);
}
