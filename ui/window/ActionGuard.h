#pragma once

#include <QString>
#include <functional>

class PageWipe;
class QComboBox;
class QWidget;

// One action of the reader's at a time. An action that starts while another runs is ignored, one
// asked for while a spread loads or its wipe plays runs after it (the last one asked), and an error
// that ends an action is shown once, after which the viewer goes on. Closing always works.
class ActionGuard
{
public:
    ActionGuard(QWidget &window, QComboBox &pageList, PageWipe &wipe, std::function<void(const QString &)> showError);

    void run(const std::function<void()> &action);
    bool running() const { return m_running; }
    // The viewer is closing: no action starts, and work cut short for it is no news to the reader.
    void close() { m_closing = true; }
    bool closing() const { return m_closing; }
    // Whether an action, a turn or a key may start now.
    bool idle() const { return !m_running && !m_closing; }
    // Page keys act on the book again after the page list, a message or a click.
    void returnFocus();

private:
    QWidget &m_window;
    QComboBox &m_pageList;
    PageWipe &m_wipe;
    std::function<void(const QString &)> m_showError;
    bool m_running = false;
    bool m_closing = false;
};
