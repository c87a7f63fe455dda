#pragma once

#include <QColor>

// The generated test book: page i of a PDF is filled with PageColours[i % 12], far enough apart
// that JPEG and colour conversion can't mix two of them up.
namespace fixture {

inline const QColor PageColours[12] = {
    QColor(220, 30, 30),  QColor(30, 160, 40),  QColor(30, 60, 210),  QColor(230, 200, 30),
    QColor(200, 40, 200), QColor(30, 190, 200), QColor(120, 60, 20),  QColor(250, 140, 20),
    QColor(90, 90, 90),   QColor(140, 200, 60), QColor(100, 30, 140), QColor(20, 20, 20),
};

// Index of the page colour nearest to c, and how far it is (sum of channel differences).
inline int nearestPageColour(const QColor &c, int *distance = nullptr)
{
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 12; ++i) {
        const int d = qAbs(c.red() - PageColours[i].red()) + qAbs(c.green() - PageColours[i].green()) +
                      qAbs(c.blue() - PageColours[i].blue());
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (distance)
        *distance = bestDistance;
    return best;
}

} // namespace fixture
