#pragma once

#include "search/PageOcr.h"

#include <cstdint>
#include <functional>
#include <string>

namespace yb {

// What a reader asks of the one it reads for while a page is read.
struct OcrWatch
{
    OcrGoOn goOn;                   // blocks while reading waits; false: give the page up
    std::function<bool()> paused;   // whether reading waits now, asked without waiting
    std::function<bool()> stopping; // whether the page is to be given up, asked without waiting
    // A reading helper's process started (true) or is about to be ended (false): the one who
    // pauses may stop and continue it at once, not when the reader next looks.
    std::function<void(int pid, bool running)> helper;
};

// Reads the words of a package's pages one at a time: in this process (InProcessReader) or in a
// helper process of its own (OcrHelper.h).
class PageReader
{
public:
    virtual ~PageReader() = default;
    // Loads the engine for the languages ("eng+deu"); false and why when it can't (why is empty
    // when the watch stopped it).
    virtual bool start(const std::string &languages, const OcrWatch &watch, std::string *why) = 0;
    // Whether the engine is loaded: false before start() and after a helper ended.
    virtual bool started() const = 0;
    virtual OcrPage read(const std::string &package, std::int32_t page, const OcrWatch &watch) = 0;
};

// Tesseract in this process, on the thread that made it.
class InProcessReader : public PageReader
{
public:
    bool start(const std::string &languages, const OcrWatch &watch, std::string *why) override;
    bool started() const override { return m_started; }
    OcrPage read(const std::string &package, std::int32_t page, const OcrWatch &watch) override;

private:
    PageOcr m_ocr;
    bool m_started = false;
};

} // namespace yb
