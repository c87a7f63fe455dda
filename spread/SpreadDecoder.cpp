/*
 * Starts one decode for each page added and gathers them in finish, where a single failure empties
 * the whole result; after finish or clear the decoder can take the next spread.
 */
#include "SpreadDecoder.h"

namespace yb {

void SpreadDecoder::add(long long pageNumber, const QByteArray &bytes, QSize deviceSize, qreal dpr, qint64 maxPixels)
{
    m_pending.push_back({pageNumber, dpr, std::async(std::launch::async, [bytes, deviceSize, maxPixels] {
                             return decodeJpegData(bytes, deviceSize, nullptr, maxPixels);
                         })});
}

SpreadDecoder::Result SpreadDecoder::finish()
{
    Result result;
    for (Pending &pending : m_pending) {
        DecodedPage page = pending.decoded.get();
        if (page.image.isNull()) {
            // Only the first problem is kept, but the loop goes on so that every decode is
            // collected.
            if (result.problem.isEmpty())
                result.problem = pageProblem(pending.number, page);
            continue;
        }
        page.image.setDevicePixelRatio(pending.dpr);
        result.pages.push_back(std::move(page.image));
    }
    m_pending.clear();
    if (!result.problem.isEmpty())
        result.pages.clear();
    return result;
}

void SpreadDecoder::clear()
{
    // A future from std::async waits for its thread when it goes.
    m_pending.clear();
}

} // namespace yb
