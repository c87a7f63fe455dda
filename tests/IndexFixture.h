#pragma once

#include "core/RawFile.h"
#include "package/PackageFormat.h"
#include "search/IndexFile.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// Word indexes at the format's bounds, written in code for the tests and the benchmarks.
namespace fixture {

// The words each page of a dense index cycles through: a query of all of them matches every word
// of every page.
inline std::vector<std::string> denseWords()
{
    return {"Anna",  "Müller", "Jörg",   "Brandt", "Zoë",    "Weiß",  "Lukas", "Keller",
            "Greta", "Becker", "Tobias", "Vogel",  "Hannah", "Bauer", "Felix", "Wagner"};
}

// Every page of the package's book at the most words a page may hold, in lines of eight.
inline yb::BookWords denseIndex(const yb::PackageIdentity &package)
{
    yb::BookWords book;
    book.package = package;
    book.languages = "eng+deu";
    book.pages.resize(package.pageCount);
    const std::vector<std::string> words = denseWords();
    for (yb::PageWords &page : book.pages) {
        page.state = yb::PageState::Read;
        page.words.resize(yb::MaxWordsPerPage);
        for (std::uint32_t w = 0; w < yb::MaxWordsPerPage; ++w) {
            yb::OcrWord &word = page.words[w];
            word.text = words[w % words.size()];
            word.line = std::uint16_t(w / 8);
            word.left = std::int32_t(100 * (w % 8));
            word.top = std::int32_t(50 * (w / 8));
            word.width = 90;
            word.height = 40;
            word.confidence = 90;
        }
    }
    return book;
}

// A well-formed index of some other book, about `bytes` long, written a page at a time so that
// writing it costs the test little memory. False when it could not be written.
inline bool writeOtherBookIndex(const std::string &path, std::int64_t bytes)
{
    const std::string text = "Zimmermann";
    const std::int64_t record = yb::IndexWordFixedSize + std::int64_t(text.size());
    const std::int64_t perPage = std::int64_t(yb::MaxWordsPerPage) * record;
    const std::uint32_t pages = std::uint32_t(std::max<std::int64_t>(1, bytes / perPage));
    yb::BookWords header;
    header.package.size = 123456789;
    header.package.digest.fill(0xA5);
    header.package.pageCount = pages;
    header.languages = "eng+deu";
    header.pages.resize(pages); // entries only: the words follow below
    std::string out = yb::encodeIndex(header);
    // The table says no words yet: rewrite each entry as a read page of MaxWordsPerPage words.
    const std::size_t table = std::size_t(yb::IndexHeaderSize) + header.languages.size();
    for (std::uint32_t p = 0; p < pages; ++p) {
        unsigned char entry[12];
        yb::writeU32(entry, std::uint32_t(yb::PageState::Read));
        yb::writeU32(entry + 4, yb::MaxWordsPerPage);
        yb::writeU32(entry + 8, std::uint32_t(perPage));
        out.replace(table + std::size_t(p) * 12, 12, reinterpret_cast<const char *>(entry), 12);
    }
    std::string why;
    yb::RawFile file = yb::RawFile::createAnew(path, false, &why);
    if (!file.isOpen() || !file.writeAll(out.data(), std::int64_t(out.size())))
        return false;
    std::string page;
    for (std::uint32_t w = 0; w < yb::MaxWordsPerPage; ++w) {
        unsigned char fixed[20] = {};
        yb::writeU32(fixed, 10 * (w % 50));
        yb::writeU32(fixed + 4, 40 * (w / 50));
        yb::writeU32(fixed + 8, 80);
        yb::writeU32(fixed + 12, 30);
        fixed[16] = std::uint8_t(w / 8);
        fixed[17] = std::uint8_t(w / 8 >> 8);
        fixed[18] = 90;
        fixed[19] = std::uint8_t(text.size());
        page.append(reinterpret_cast<const char *>(fixed), 20);
        page += text;
    }
    for (std::uint32_t p = 0; p < pages; ++p)
        if (!file.writeAll(page.data(), std::int64_t(page.size())))
            return false;
    return file.close();
}

// The bytes this process has read from files so far (rchar of /proc/self/io), or -1.
inline std::int64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace fixture
