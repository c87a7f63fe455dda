#pragma once

#include "JpegDecoder.h"

#include <QByteArray>
#include <QSize>
#include <future>
#include <vector>

namespace yb {

// Decodes the pages of one spread side by side, each on a thread of its own, at the page's device
// size. Pages are added as their bytes arrive; finish() waits for all and hands them back in the
// order they were added, or says which page failed first. Whatever is still running when the
// decoder goes is waited for.
class SpreadDecoder
{
public:
    SpreadDecoder() = default;
    SpreadDecoder(const SpreadDecoder &) = delete;
    SpreadDecoder &operator=(const SpreadDecoder &) = delete;
    ~SpreadDecoder() { clear(); }

    void add(long long pageNumber, const QByteArray &bytes, QSize deviceSize, qreal dpr, qint64 maxPixels);

    struct Result
    {
        std::vector<QImage> pages; // all of them, with their device pixel ratio, when none failed
        QString problem;           // the first failure, in words for the reader
    };
    Result finish();
    void clear();
    bool empty() const { return m_pending.empty(); }

private:
    struct Pending
    {
        long long number;
        qreal dpr;
        std::future<DecodedPage> decoded;
    };
    std::vector<Pending> m_pending;
};

} // namespace yb
