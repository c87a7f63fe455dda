#pragma once

namespace yb {

// Turns from the wheel over the spread: a notch (120 eighths of a degree) is one spread, down is
// forward; a touchpad's small steps add up to notches, and a change of direction starts afresh.
class WheelTurns
{
public:
    static constexpr int Notch = 120;

    // The spreads to turn for a wheel event's vertical angle delta (positive: away from the reader).
    int add(int angleDelta)
    {
        if ((angleDelta > 0 && m_rest < 0) || (angleDelta < 0 && m_rest > 0))
            m_rest = 0;
        m_rest += angleDelta;
        const int notches = m_rest / Notch;
        m_rest -= notches * Notch;
        return -notches;
    }

private:
    int m_rest = 0;
};

} // namespace yb
