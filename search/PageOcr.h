#pragma once

#include "search/IndexFile.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace yb {

// The OCR languages when the settings name none: the yearbooks are English and German.
inline constexpr const char *DefaultOcrLanguages = "eng+deu";
// Words below this confidence are OCR reading the background, not print.
inline constexpr int MinWordConfidence = 30;

// Called while a page is read, between words: returning false gives the page up. It may block
// (that pauses the reading).
using OcrGoOn = std::function<bool()>;

// HelperEnded: the reading helper (OcrHelper.h) ended or was ended while it read the page.
enum class OcrStatus { Read, Unreadable, Cancelled, HelperEnded };

// How a reading helper ended while it read a page.
enum class HelperEnd {
    Crashed,   // a signal ended it, or it exited unasked (amount: the signal's number, else 0)
    OverLimit, // it ran out of memory under its limit (amount: the limit in MiB)
    TooSlow,   // it read past the deadline and was ended (amount: the deadline in seconds)
    Garbled    // it answered what is not an answer (why says what) and was ended
};

struct OcrPage
{
    OcrStatus status = OcrStatus::Unreadable;
    PageWords words;
    std::string why; // for an unreadable page, or a garbled answer
    // The picture read, in pixels (for a page read).
    std::uint32_t width = 0, height = 0;
    HelperEnd ended = HelperEnd::Crashed; // for HelperEnded
    std::int64_t amount = 0;              // for HelperEnded, as HelperEnd says
};

// One Tesseract engine: reads the words of pages one after another, on the thread that made it.
class PageOcr
{
public:
    PageOcr();
    ~PageOcr();
    PageOcr(const PageOcr &) = delete;
    PageOcr &operator=(const PageOcr &) = delete;

    // Loads the language data ("eng+deu"); false and why when a language is not installed.
    bool start(const std::string &languages, std::string *why);
    // Reads a page from its JPEG bytes, decoded with the viewer's limits on pixels.
    OcrPage read(const QByteArray &jpeg, const OcrGoOn &goOn = {});

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

// The OCR languages asked for against the language data Tesseract's data folder holds.
struct OcrLanguages
{
    std::string usable;                 // those installed, in the order asked ("eng+deu"); empty: none
    std::vector<std::string> missing;   // those not installed
    std::vector<std::string> installed; // what the folder holds
    std::string folder;                 // Tesseract's data folder ($TESSDATA_PREFIX or its built-in one)
};
OcrLanguages checkOcrLanguages(const std::string &languages);
// "the OCR language data for xyz is not installed (/usr/share/tesseract-ocr/5/tessdata/ holds deu, eng, osd)".
std::string describeMissing(const OcrLanguages &check);

// Whether the languages text names only language data files ("eng", "deu+frk"), nothing path-like.
bool plausibleLanguages(const std::string &languages);

} // namespace yb
