#include "search/PageOcr.h"

#include "book/JpegDecoder.h"

#include <QImage>
#include <algorithm>
#include <mutex>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace yb {

namespace {

// What a scan without a resolution of its own is taken for.
constexpr int AssumedDpi = 300;
constexpr int MinDpi = 70;
constexpr int MaxDpi = 2400;

bool askGoOn(void *goOn, int)
{
    // Tesseract asks "cancel?"; we are asked "go on?".
    return !(*static_cast<const OcrGoOn *>(goOn))();
}

} // namespace

bool plausibleLanguages(const std::string &languages)
{
    if (languages.empty() || languages.size() > MaxLanguagesBytes)
        return false;
    for (char c : languages)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+'))
            return false;
    return languages.front() != '+' && languages.back() != '+';
}

OcrLanguages checkOcrLanguages(const std::string &languages)
{
    OcrLanguages check;
    // Tesseract names its data folder and lists it only once asked for a language: one that no
    // folder holds loads nothing. Its complaint about the missing file is not the reader's business,
    // nor are its notes while it reads ("Empty page!!" for a page without words): its messages go
    // where one process-wide setting says, and that is nowhere.
    static std::mutex probing;
    const std::lock_guard lock(probing);
    tesseract::TessBaseAPI probe;
    probe.SetVariable("debug_file", "/dev/null");
    probe.Init(nullptr, "yb-no-language", tesseract::OEM_DEFAULT);
    if (const char *folder = probe.GetDatapath())
        check.folder = folder;
    probe.GetAvailableLanguagesAsVector(&check.installed);
    std::sort(check.installed.begin(), check.installed.end());
    std::size_t from = 0;
    while (from <= languages.size()) {
        const std::size_t plus = std::min(languages.find('+', from), languages.size());
        const std::string one = languages.substr(from, plus - from);
        from = plus + 1;
        if (one.empty())
            continue;
        if (std::binary_search(check.installed.begin(), check.installed.end(), one))
            check.usable += (check.usable.empty() ? "" : "+") + one;
        else
            check.missing.push_back(one);
    }
    return check;
}

std::string describeMissing(const OcrLanguages &check)
{
    auto list = [](const std::vector<std::string> &names) {
        std::string text;
        for (const std::string &n : names)
            text += (text.empty() ? "" : ", ") + n;
        return text.empty() ? std::string("nothing") : text;
    };
    return "the OCR language data for " + list(check.missing) + " is not installed (" +
           (check.folder.empty() ? std::string("Tesseract's data folder") : check.folder) + " holds " +
           list(check.installed) + ")";
}

PageOcr::PageOcr() = default;

PageOcr::~PageOcr()
{
    if (m_api)
        m_api->End();
}

bool PageOcr::start(const std::string &languages, std::string *why)
{
    if (!plausibleLanguages(languages)) {
        *why = "the OCR languages \"" + languages + "\" are not language names such as eng+deu";
        return false;
    }
    const OcrLanguages check = checkOcrLanguages(languages);
    if (!check.missing.empty()) {
        *why = describeMissing(check) + " (Debian: the tesseract-ocr-LANGUAGE packages)";
        return false;
    }
    m_api = std::make_unique<tesseract::TessBaseAPI>();
    if (m_api->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
        m_api.reset();
        *why = "the OCR language data for " + languages + " could not be loaded";
        return false;
    }
    // As the tesseract command does by default: find the text blocks of a whole page.
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    return true;
}

OcrPage PageOcr::read(const QByteArray &jpeg, const OcrGoOn &goOn)
{
    OcrPage page;
    DecodedPage decoded = decodeJpegData(jpeg);
    if (decoded.image.isNull()) {
        page.why = decoded.tooLarge ? "the picture is too large" : english(decoded.problem);
        return page;
    }
    // Colour in the byte order Tesseract expects: its own conversion to grey and its thresholding
    // read names over coloured backgrounds far better than a grey picture made beforehand.
    // Converted in place, and let go once Tesseract has copied it: a page of 2480 x 3508 is 35 MB
    // a copy, and only Tesseract's own is needed while it reads.
    QImage rgb = std::move(decoded.image).convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        page.why = "there is not enough memory to read it";
        return page;
    }
    page.width = std::uint32_t(rgb.width());
    page.height = std::uint32_t(rgb.height());
    int dpi = qRound(rgb.dotsPerMeterX() * 0.0254);
    if (dpi < MinDpi || dpi > MaxDpi)
        dpi = AssumedDpi;
    m_api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    rgb = QImage();
    m_api->SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    if (goOn) {
        monitor.cancel = askGoOn;
        monitor.cancel_this = const_cast<OcrGoOn *>(&goOn);
    }
    const int failed = m_api->Recognize(&monitor);
    if (goOn && !goOn()) {
        m_api->Clear();
        page.status = OcrStatus::Cancelled;
        return page;
    }
    if (failed != 0) {
        m_api->Clear();
        page.why = "OCR could not read it";
        return page;
    }
    page.status = OcrStatus::Read;
    page.words.state = PageState::Read;
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    int line = -1;
    if (it) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && line < UINT16_MAX)
                ++line;
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            const float confidence = it->Confidence(tesseract::RIL_WORD);
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || confidence < MinWordConfidence ||
                !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            OcrWord word;
            word.text = keepableWord(text.get());
            if (word.text.empty())
                continue;
            word.left = left;
            word.top = top;
            word.width = right - left;
            word.height = bottom - top;
            word.line = std::uint16_t(std::max(line, 0));
            word.confidence = std::uint8_t(std::clamp(int(confidence), 0, 100));
            page.words.words.push_back(std::move(word));
        } while (page.words.words.size() < MaxWordsPerPage && it->Next(tesseract::RIL_WORD));
    }
    m_api->Clear();
    return page;
}

} // namespace yb
