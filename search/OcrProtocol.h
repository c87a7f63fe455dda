#pragma once

#include "search/IndexFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The messages between the viewer and its reading helper (yearbook-ocr), over one socket that is
// the helper's standard input and output. Each message: its length (4 bytes, little-endian,
// counting the kind and the body), its kind (1 byte), its body. Neither side trusts the other's
// bytes: a length beyond its kind's bound, a body that does not parse or words outside the page
// end the conversation.
//   Ready      helper -> viewer, once the engine is loaded; no body.
//   CantStart  helper -> viewer, instead of Ready, before it exits: why (UTF-8).
//   ReadPage   viewer -> helper: page index (4), then the package's path (the rest).
//   PageRead   helper -> viewer: the picture's width (4) and height (4) in pixels, then the page's
//              words as an index file of one page (IndexFile.h).
//   Unreadable helper -> viewer: why the page's words can't be read (UTF-8).
namespace yb {

enum class OcrMessage : std::uint8_t { Ready = 1, CantStart = 2, ReadPage = 3, PageRead = 4, Unreadable = 5 };

inline constexpr std::int64_t OcrFrameHeaderBytes = 5;
// A reason is a sentence; longer ones are cut before they are sent.
inline constexpr std::size_t MaxOcrWhyBytes = 1024;
inline constexpr std::size_t MaxOcrPathBytes = 4096;
// A page's words: the most an index of one page may hold, behind the picture's size.
inline constexpr std::int64_t MaxOcrPageReadBytes = 8 + maxIndexBytesFor(1);
// Of the picture a helper claims to have read: the decoder's own bound is far below.
inline constexpr std::uint32_t MaxOcrPictureSide = 1'000'000;

// The exit codes of the helper that say why it ended.
inline constexpr int OcrHelperExitDone = 0;      // its input closed
inline constexpr int OcrHelperExitCantStart = 2; // the engine could not load
inline constexpr int OcrHelperExitProtocol = 3;  // a message it could not take
inline constexpr int OcrHelperExitOverLimit = 4; // memory ran out under its limit

// The largest body a message of that kind may carry; -1 for a kind that is not one.
std::int64_t maxOcrBody(OcrMessage kind);

// A message's bytes, header included. A reason is cut to MaxOcrWhyBytes at a character boundary.
std::string ocrFrame(OcrMessage kind, std::string_view body);
std::string ocrReadPage(std::int32_t page, std::string_view packagePath);
std::string ocrPageRead(std::uint32_t width, std::uint32_t height, const PageWords &words);
std::string ocrWhy(OcrMessage kind, std::string_view why);

// Takes complete messages off the front of the bytes received so far.
class OcrFrameReader
{
public:
    enum class Result { NeedMore, Message, Bad };
    // Adds bytes as they come.
    void add(const char *data, std::size_t size) { m_bytes.append(data, size); }
    // The next message, when it is all there. Bad: an unknown kind or a length beyond its bound
    // (what follows can't be trusted to be framed).
    Result next(OcrMessage &kind, std::string &body);
    // Bytes held that are not a message yet (bounded by the largest message once next() has run).
    std::size_t pending() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

struct ReadPageRequest
{
    std::int32_t page = 0;
    std::string packagePath;
};
std::optional<ReadPageRequest> parseReadPage(std::string_view body);

// A page's words as a helper sent them, checked: a picture within its bounds, the words an index
// of one page as IndexFile.h reads any index, every word's box inside the picture. Nothing when
// any of it does not fit; `why` then says what.
struct PageReadAnswer
{
    std::uint32_t width = 0, height = 0;
    PageWords words;
};
std::optional<PageReadAnswer> parsePageRead(std::string_view body, std::string *why);

} // namespace yb
