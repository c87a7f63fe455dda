/*
 * Defaults for sources that have no page at hand and can't decode without fetching.
 */
#include "book/PageSource.h"

namespace yb {

PageAnswer PageSource::pageNow(int, bool)
{
    PageAnswer answer;
    answer.problem = PageAnswer::Problem::NotAtHand;
    return answer;
}

PageCache::Loader PageSource::decoderAhead(int, QSize) const
{
    return {};
}

PageCache::Loader PageSource::decoderOf(const QByteArray &bytes, int, QSize size) const
{
    // The lambda holds its own QByteArray and pixel limit, so it doesn't touch the source from a
    // worker.
    return [bytes, size, maxPixels = m_maxPixels] { return decodeJpegData(bytes, size, nullptr, maxPixels); };
}

} // namespace yb
