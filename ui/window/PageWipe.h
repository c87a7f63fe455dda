#pragma once

#include "book/WipeFrames.h"
#include "book/WipePlayer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

class PageImage;

// A page turn's wipe: takes the frames of a turn with their source pictures as they are now, and
// hands each page the drawing of its frame when the frame is due (the pages' paint events draw
// them). What the reader asks for meanwhile is kept here: turns add up to one turn, any other
// action replaces what was kept, and the wipe says at its end what comes next.
class PageWipe : public QObject
{
    Q_OBJECT
public:
    using CanvasOf = std::function<PageImage *(yb::PageCanvas)>;

    // canvasOf gives the page image each frame names; paceMs is the time per frame (0: at once).
    PageWipe(CanvasOf canvasOf, int paceMs, QObject *parent = nullptr);

    int paceMs() const { return m_paceMs; }
    void setPaceMs(int ms) { m_paceMs = ms; }
    bool running() const { return !m_steps.empty(); }

    // Starts the wipe (a running one ends first); the first frame goes up at once.
    void start(const std::vector<yb::WipeFrame> &frames);
    // Ends a running wipe now, on the new spread, saying nothing of what was asked meanwhile.
    void finish();

    // While the next spread loads, turns and actions asked for are kept as during its wipe, which
    // takes them over; release() forgets them (the spread did not come).
    void hold() { m_holding = true; }
    void release();
    bool holding() const { return m_holding; }

    // During a wipe: a turn of that many spreads (below 0: back) joins the one played after it;
    // false when no wipe runs.
    bool addTurn(int spreads);
    // During a wipe: the action played after it, instead of anything asked before; false when no
    // wipe runs.
    bool deferAction(std::function<void()> action);

signals:
    // The wipe has ended on its own; the reader asked meanwhile for this many spreads more (0: none).
    void turnAfterWipe(int spreads);
    // The wipe has ended on its own; this action was asked for meanwhile.
    void actionAfterWipe(std::function<void()> action);

private:
    void step();
    void end(bool report);

    struct Step
    {
        PageImage *target;
        std::vector<yb::PaintLayer> layers;
    };
    CanvasOf m_canvasOf;
    int m_paceMs;
    std::vector<Step> m_steps;
    std::size_t m_shown = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::function<void()> m_after;
    int m_turns = 0;
    bool m_holding = false;
};
