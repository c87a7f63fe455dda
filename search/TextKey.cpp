/*
 * Turns text into the keys words are compared by, so that a word in a book and a word in a query
 * meet in the same form. Both wordKeys, for words to be found, and queryWords, for words typed,
 * build their keys with searchKey, and a change there alters both sides. A query is split at white
 * space only, so a hyphenated word stays one search word. The functions share no state.
 */
#include "search/TextKey.h"

#include <QList>
#include <QString>

namespace yb {

namespace {

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters that carry no combining mark to drop but are read as a plain one by people who search.
const char *plainFor(char32_t c)
{
    switch (c) {
    case U'ß': return "ss";
    case U'æ':
    case U'Æ': return "ae";
    case U'œ':
    case U'Œ': return "oe";
    case U'ø':
    case U'Ø': return "o";
    case U'ł':
    case U'Ł': return "l";
    case U'đ':
    case U'Đ': return "d";
    case U'ı': return "i";
    case U'þ':
    case U'Þ': return "th";
    default: return nullptr;
    }
}

// The UTF-8 length of the hyphen or dash that text starts with (the ASCII hyphen, the soft hyphen,
// U+2010 to U+2015, the minus sign: what OCR gives for the dash of a double name), else 0.
std::size_t hyphenLength(std::string_view text)
{
    // Reads past the end give 0, so a dash cut short at the end of text matches nothing.
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (at(0) == '-')
        return 1;
    if (at(0) == 0xC2 && at(1) == 0xAD)
        return 2;
    if (at(0) == 0xE2 && ((at(1) == 0x80 && at(2) >= 0x90 && at(2) <= 0x95) || (at(1) == 0x88 && at(2) == 0x92)))
        return 3;
    return 0;
}

} // namespace

std::size_t utf8Cut(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t n = maxBytes;
    // Steps back over continuation bytes (10xxxxxx): "é" is two bytes, so a limit of 1 gives 0.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::string searchKey(std::string_view utf8)
{
    std::string key;
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    if (ascii) {
        // Most names: no Unicode tables needed.
        for (unsigned char c : utf8)
            if (isAsciiAlnum(c) && key.size() < MaxKeyBytes)
                key += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return key;
    }
    // Splits "é" into "e" and a combining accent, which the letter test below then drops.
    const QString decomposed =
        QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_KD);
    const QList<uint> chars = decomposed.toUcs4();
    for (uint u : chars) {
        const char32_t c = char32_t(u);
        // Has to come before the letter test: "ø" does not decompose and would be kept as itself.
        if (const char *plain = plainFor(c)) {
            key += plain;
            continue;
        }
        if (!QChar::isLetterOrNumber(c))
            continue; // combining marks, hyphens, punctuation
        key += QString::fromUcs4(&c, 1).toCaseFolded().toUtf8().toStdString();
        if (key.size() >= MaxKeyBytes)
            break;
    }
    // One character can add several bytes, and the plain letters skip the size check: 63 bytes and
    // "ss" make 65, cut to 64.
    key.resize(utf8Cut(key, MaxKeyBytes));
    return key;
}

std::vector<std::string> wordKeys(std::string_view utf8)
{
    std::vector<std::string> keys;
    std::string whole = searchKey(utf8);
    if (whole.empty())
        return keys;
    keys.push_back(std::move(whole));
    // "a-b-c" gives "abc", "bc" and "c".
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::size_t length = hyphenLength(utf8.substr(i));
        if (length == 0)
            continue;
        std::string part = searchKey(utf8.substr(i + length));
        // A hyphen at the end leaves an empty part; one at the start, or a doubled one, repeats
        // the key before.
        if (!part.empty() && part != keys.back())
            keys.push_back(std::move(part));
        if (keys.size() == MaxKeysPerWord)
            break;
        // The loop's own step passes the dash's last byte.
        i += length - 1;
    }
    return keys;
}

std::vector<QueryWord> queryWords(std::string_view utf8)
{
    std::vector<QueryWord> words;
    std::size_t start = 0;
    // At start == size the last piece is empty and dropped, so an empty query gives no words.
    while (start <= utf8.size()) {
        std::size_t end = utf8.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = utf8.size();
        const std::string_view typed = utf8.substr(start, end - start);
        std::string key = searchKey(typed);
        if (!key.empty())
            words.push_back({std::string(typed), std::move(key)});
        start = end + 1;
    }
    return words;
}

std::vector<std::string> queryKeys(std::string_view utf8)
{
    std::vector<std::string> keys;
    for (QueryWord &w : queryWords(utf8))
        keys.push_back(std::move(w.key));
    return keys;
}

} // namespace yb
