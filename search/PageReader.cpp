/*
 * Reads a page on the caller's thread: fetches its bytes from the package and hands them to the
 * Tesseract engine, which start() must have loaded before.
 */
#include "search/PageReader.h"

#include "package/PackageReader.h"
#include "search/BookIndexer.h"

#include <QByteArray>

namespace yb {

bool InProcessReader::start(const std::string &languages, const OcrWatch &, std::string *why)
{
    m_started = m_ocr.start(languages, why);
    return m_started;
}

OcrPage InProcessReader::read(const std::string &package, std::int32_t page, const OcrWatch &watch)
{
    const PageBytes bytes = readPageBytes(package, page, MaxOcrPageBytes);
    if (bytes.result != FetchResult::Done || !bytes.complete || bytes.tooLarge) {
        OcrPage unread;
        unread.why = bytes.tooLarge ? "it is too large" : "the package does not hold it whole";
        return unread;
    }
    // fromRawData() copies nothing, so `bytes` has to live until the reading is done, as this
    // local does.
    return m_ocr.read(QByteArray::fromRawData(bytes.bytes.data(), qsizetype(bytes.bytes.size())), watch.goOn);
}

} // namespace yb
