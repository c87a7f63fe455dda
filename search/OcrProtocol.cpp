/*
 * Builds and parses the frames that the viewer and its OCR helper exchange over a byte stream. The
 * builders go through ocrFrame(), which puts a length and a kind byte before the body.
 * OcrFrameReader::next() cuts the stream back into frames, and parseReadPage() or parsePageRead()
 * checks a body before its values are used. A page's words travel as the index of a one-page book,
 * written by encodeIndex() and read by decodeIndex().
 */
#include "search/OcrProtocol.h"

#include "package/PackageFormat.h"

namespace yb {

namespace {

std::uint32_t u32At(std::string_view bytes, std::size_t at)
{
    return readU32(reinterpret_cast<const unsigned char *>(bytes.data()) + at);
}

// Cut at most to `bytes`, not inside a UTF-8 character.
std::string_view cutText(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // Steps back while the first byte left out continues a character: "aé" (61 C3 A9) cut to 2
    // bytes becomes "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::int64_t maxOcrBody(OcrMessage kind)
{
    switch (kind) {
    case OcrMessage::Ready: return 0;
    case OcrMessage::CantStart:
    case OcrMessage::Unreadable: return std::int64_t(MaxOcrWhyBytes);
    case OcrMessage::ReadPage: return 4 + std::int64_t(MaxOcrPathBytes);
    case OcrMessage::PageRead: return MaxOcrPageReadBytes;
    }
    // The kind is a byte from the other process and may match no enumerator; next() refuses it on
    // this value.
    return -1;
}

std::string ocrFrame(OcrMessage kind, std::string_view body)
{
    std::string out;
    out.reserve(std::size_t(OcrFrameHeaderBytes) + body.size());
    // The length counts the kind byte as well: a body of 8 bytes is sent with 9, an empty one with
    // 1.
    putU32(out, std::uint32_t(body.size() + 1));
    out += char(kind);
    out += body;
    return out;
}

std::string ocrReadPage(std::int32_t page, std::string_view packagePath)
{
    std::string body;
    putU32(body, std::uint32_t(page));
    body += packagePath;
    return ocrFrame(OcrMessage::ReadPage, body);
}

std::string ocrPageRead(std::uint32_t width, std::uint32_t height, const PageWords &words)
{
    BookWords one;
    one.package.pageCount = 1;
    one.package.size = 0;
    one.pages.push_back(words);
    std::string body;
    putU32(body, width);
    putU32(body, height);
    body += encodeIndex(one);
    return ocrFrame(OcrMessage::PageRead, body);
}

std::string ocrWhy(OcrMessage kind, std::string_view why)
{
    return ocrFrame(kind, cutText(why, MaxOcrWhyBytes));
}

OcrFrameReader::Result OcrFrameReader::next(OcrMessage &kind, std::string &body)
{
    if (m_bytes.size() < std::size_t(OcrFrameHeaderBytes))
        return Result::NeedMore;
    const std::uint32_t length = u32At(m_bytes, 0);
    kind = OcrMessage(static_cast<unsigned char>(m_bytes[4]));
    const std::int64_t bound = maxOcrBody(kind);
    // Judged from the header alone, so an oversized claim is refused before its body is collected.
    // For Ready, length 1 passes and 2 is Bad. Nothing is removed from the buffer, so the next
    // call gives Bad again.
    if (length == 0 || bound < 0 || std::int64_t(length) - 1 > bound)
        return Result::Bad;
    const std::size_t whole = 4 + std::size_t(length);
    if (m_bytes.size() < whole)
        return Result::NeedMore;
    body.assign(m_bytes, std::size_t(OcrFrameHeaderBytes), whole - std::size_t(OcrFrameHeaderBytes));
    m_bytes.erase(0, whole);
    return Result::Message;
}

std::optional<ReadPageRequest> parseReadPage(std::string_view body)
{
    // Four bytes of page number and at least one of path.
    if (body.size() < 5 || body.size() > 4 + MaxOcrPathBytes)
        return std::nullopt;
    ReadPageRequest r;
    r.page = std::int32_t(u32At(body, 0));
    r.packagePath.assign(body.substr(4));
    if (r.page < 0 || r.packagePath.find('\0') != std::string::npos)
        return std::nullopt;
    return r;
}

std::optional<PageReadAnswer> parsePageRead(std::string_view body, std::string *why)
{
    if (body.size() < 8 || std::int64_t(body.size()) > MaxOcrPageReadBytes) {
        *why = "its answer is not a page's words";
        return std::nullopt;
    }
    PageReadAnswer a;
    a.width = u32At(body, 0);
    a.height = u32At(body, 4);
    if (a.width == 0 || a.height == 0 || a.width > MaxOcrPictureSide || a.height > MaxOcrPictureSide) {
        *why = "it claims a picture of " + std::to_string(a.width) + " x " + std::to_string(a.height) + " pixels";
        return std::nullopt;
    }
    IndexWanted wanted;
    wanted.pageCount = 1;
    BookWords one;
    const IndexReadResult read = decodeIndex(body.substr(8), one, &wanted);
    if (read.status != IndexReadStatus::Read || one.pages.size() != 1) {
        *why = "its words do not parse" + (read.detail.empty() ? std::string() : ": " + read.detail);
        return std::nullopt;
    }
    // An index may validly hold a page that was not read, so decoding alone does not prove there
    // are words.
    if (one.pages[0].state != PageState::Read) {
        *why = "it answered without reading the page";
        return std::nullopt;
    }
    // A box may touch the edge: on a page 100 wide, left 90 with width 10 passes and width 11
    // refuses the whole answer.
    for (const OcrWord &w : one.pages[0].words) {
        // Each term is at most MaxWordCoordinate (the index's own bound): no sum overflows.
        if (w.left < 0 || w.top < 0 || w.width < 0 || w.height < 0 || std::int64_t(w.left) + w.width > a.width ||
            std::int64_t(w.top) + w.height > a.height) {
            *why = "a word's box lies outside the page";
            return std::nullopt;
        }
    }
    a.words = std::move(one.pages[0]);
    return a;
}

} // namespace yb
