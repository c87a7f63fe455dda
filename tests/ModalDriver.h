#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal window as soon as it is up, from inside its own event loop; gives up
// (closing any modal window) after a while so that a dialog that should not appear fails the
// test instead of hanging it.
inline void whenModal(std::function<void(QWidget *)> act, int attemptsLeft = 200)
{
    QTimer::singleShot(10, [act = std::move(act), attemptsLeft]() mutable {
        if (QWidget *w = QApplication::activeModalWidget()) {
            act(w);
        } else if (attemptsLeft > 0) {
            whenModal(std::move(act), attemptsLeft - 1);
        }
    });
}
