#include "ui/window/PageWipe.h"

#include "ui/widgets/Controls.h"

#include <algorithm>

PageWipe::PageWipe(CanvasOf canvasOf, int paceMs, QObject *parent)
    : QObject(parent), m_canvasOf(std::move(canvasOf)), m_paceMs(paceMs)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PageWipe::step);
}

void PageWipe::start(const std::vector<yb::WipeFrame> &frames)
{
    finish();
    m_holding = false;
    if (m_paceMs <= 0 || frames.empty()) {
        // No pace: the wipe ends where its last frame would, on the new spread.
        end(true);
        return;
    }
    // Every source is taken as it is now (a blank page gets its white bitmap), so what the frames
    // draw no longer depends on the images changing meanwhile.
    for (const yb::WipeFrame &frame : frames) {
        std::vector<yb::PaintLayer> layers;
        for (const yb::DrawOp &op : frame.ops)
            layers.push_back(yb::layerOf(op, m_canvasOf(op.source)->canvas()));
        m_steps.push_back({m_canvasOf(frame.target), std::move(layers)});
    }
    for (const auto canvas : {yb::PageCanvas::Image1, yb::PageCanvas::Image2})
        m_canvasOf(canvas)->canvas();
    m_shown = 0;
    m_clock.start();
    step();
}

void PageWipe::step()
{
    const std::size_t due = yb::framesDue(m_clock.elapsed(), m_paceMs, m_steps.size());
    if (due == m_steps.size()) {
        end(true); // the last frame is the new spread itself
        return;
    }
    // Frames whose time has passed are not drawn one by one: each page takes the last of them.
    for (std::size_t i = m_shown; i < due; ++i) {
        Step &s = m_steps[i];
        const bool later = std::any_of(m_steps.begin() + std::ptrdiff_t(i) + 1, m_steps.begin() + std::ptrdiff_t(due),
                                       [&](const Step &next) { return next.target == s.target; });
        if (!later)
            s.target->setLayers(std::move(s.layers));
    }
    m_shown = due;
    if (m_shown < m_steps.size()) {
        m_timer.start(int(yb::msUntilFrame(m_clock.elapsed(), m_paceMs, m_shown)));
        return;
    }
    end(true);
}

void PageWipe::finish()
{
    if (running())
        end(false);
}

void PageWipe::end(bool report)
{
    m_timer.stop();
    m_steps.clear();
    m_shown = 0;
    // The last frames drew the new spread whole: the visible pages now share its pictures.
    PageImage *left = m_canvasOf(yb::PageCanvas::Image1), *right = m_canvasOf(yb::PageCanvas::Image2);
    left->setPicture(m_canvasOf(yb::PageCanvas::Image11)->canvas());
    right->setPicture(m_canvasOf(yb::PageCanvas::Image22)->canvas());
    left->clearLayers();
    right->clearLayers();
    const int turns = std::exchange(m_turns, 0);
    std::function<void()> after = std::exchange(m_after, {});
    if (!report)
        return;
    if (turns != 0)
        emit turnAfterWipe(turns);
    else if (after)
        emit actionAfterWipe(std::move(after));
}

void PageWipe::release()
{
    m_holding = false;
    m_turns = 0;
    m_after = nullptr;
}

bool PageWipe::addTurn(int spreads)
{
    if (!running() && !m_holding)
        return false;
    // A held key flips through the book and lands on the spread the reader asked for last.
    m_after = nullptr;
    m_turns += spreads;
    return true;
}

bool PageWipe::deferAction(std::function<void()> action)
{
    if (!running() && !m_holding)
        return false;
    // Only the last action asked for, never a queue.
    m_after = std::move(action);
    m_turns = 0;
    return true;
}
