// libFuzzer target: any bytes as a page body downloaded for a spread (web pages). The header is
// read, and the body decoded at the spread's page size with a pixel limit, as a downloaded page is.
// A crash, a hang, or memory beyond the fuzzer's limit is a failure.
#include "book/JpegDecoder.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {
// Lower than the viewer's default so that each input stays quick; the limit's logic is the same.
constexpr qint64 FuzzMaxPixels = 16'000'000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QSize claimed = yb::jpegSize(body);
    const yb::DecodedPage page = yb::decodeJpegData(body, QSize(400, 576), nullptr, FuzzMaxPixels);
    // A picture over the limit must be refused, never decoded; a decoded one has the page's size.
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > FuzzMaxPixels && !page.image.isNull())
        std::abort();
    if (!page.image.isNull() && page.image.size() != QSize(400, 576))
        std::abort();
    return 0;
}
