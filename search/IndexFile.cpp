/*
 * Writes a book's words as a compact binary index and reads one back, checking each value before
 * it is used. The file is a header, a table with one entry for each page, and then the word
 * records in page order. Reading goes through the same order: decodeHeaderAt(), checkWanted(),
 * decodeTable(), then decodePage() for each page. decodeIndex() does this on bytes in memory and
 * readIndexFile() piece by piece from a file, sharing those steps so both accept the same content.
 * The words are built in a local and handed out only at the end, so a failure leaves the result
 * empty.
 */
#include "search/IndexFile.h"

#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yb {

namespace {

constexpr char Signature[4] = {'y', 'b', 'w', 'i'};

// Low byte first, as Cursor::u16() puts it together again: 0x0102 is written as 02 01.
void putU16(std::string &out, std::uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

// The low half goes first; Cursor::u64() relies on it.
void putU64(std::string &out, std::uint64_t v)
{
    putU32(out, std::uint32_t(v));
    putU32(out, std::uint32_t(v >> 32));
}

// Reads forward through bytes that are all checked against the end before they are used.
class Cursor
{
public:
    // Keeps only a view: the bytes must outlive the cursor and must not be changed while it reads.
    explicit Cursor(std::string_view bytes) : m_bytes(bytes) {}
    // Compares with what is left instead of adding n to the position, so a huge n can't overflow.
    // A negative n is refused.
    bool has(std::int64_t n) const { return n >= 0 && n <= std::int64_t(m_bytes.size()) - m_at; }
    // Checks nothing itself, and neither do u16(), u32() and u64(): the caller must have asked
    // has() for all the bytes first.
    const unsigned char *take(std::int64_t n)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data()) + m_at;
        m_at += n;
        return p;
    }
    std::uint32_t u32() { return readU32(take(4)); }
    std::uint16_t u16()
    {
        const unsigned char *p = take(2);
        return std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint64_t u64()
    {
        // The low half is read in a statement of its own, because C++ does not fix which operand
        // of | is evaluated first and the halves could be swapped.
        const std::uint64_t low = u32();
        return low | (std::uint64_t(u32()) << 32);
    }
    std::int64_t at() const { return m_at; }
    std::int64_t left() const { return std::int64_t(m_bytes.size()) - m_at; }

private:
    std::string_view m_bytes;
    std::int64_t m_at = 0;
};

// The byte length of the valid UTF-8 character text starts with that is neither a space nor a
// control character (C0, DEL or C1), or 0.
std::size_t printableCharLength(std::string_view text)
{
    // Past the end this gives 0, which is no continuation byte, so a character cut off at the end
    // of the text is refused without a separate length check.
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = at(0);
    if (c <= 0x20 || c == 0x7F)
        return 0;
    if (c < 0x80)
        return 1;
    const auto cont = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) && !(c == 0xC2 && at(1) < 0xA0) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0, a second byte below A0 would be an overlong form; after ED, one from A0 up
        // would be a surrogate half, which UTF-8 does not allow.
        if (!cont(1) || !cont(2) || (c == 0xE0 && at(1) < 0xA0) || (c == 0xED && at(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0, a second byte below 90 would be overlong; after F4, one from 90 up would lie
        // beyond U+10FFFF, the last code point.
        if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && at(1) < 0x90) || (c == 0xF4 && at(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// The test on reading that matches what keepableWord() makes on writing, but it refuses an empty
// text, which keepableWord() can return.
bool isKeepable(std::string_view text)
{
    if (text.empty() || text.size() > MaxWordBytes)
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = printableCharLength(text.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

IndexReadResult damaged(std::string detail)
{
    return {IndexReadStatus::Damaged, std::move(detail)};
}

} // namespace

// Drops what may not stand in an index and keeps the rest: "a b" with a space becomes "ab". The
// result can be empty, and a word with empty text must not be put into an index, since reading it
// back fails.
std::string keepableWord(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = printableCharLength(utf8.substr(i));
        if (n == 0) {
            // Moves on by a single byte, so a valid character right after a broken one is still
            // found.
            ++i;
            continue;
        }
        // Stops before a character that does not fit whole, so the text is never cut inside a
        // UTF-8 sequence.
        if (out.size() + n > MaxWordBytes)
            break;
        out.append(utf8.substr(i, n));
        i += n;
    }
    return out;
}

// The fixed header is 56 bytes: signature 4, version 4, package size 8, digest 32, page count 4,
// languages length 4. With the languages "eng+deu" the page table starts at byte 63; its entries
// take 12 bytes each, so for 10 pages the records start at byte 183. A change to this layout has
// to be made in the decoding functions too.
std::string encodeIndex(const BookWords &words)
{
    std::string out(Signature, sizeof Signature);
    putU32(out, IndexFormatVersion);
    putU64(out, std::uint64_t(words.package.size));
    out.append(reinterpret_cast<const char *>(words.package.digest.data()), words.package.digest.size());
    putU32(out, std::uint32_t(words.pages.size()));
    putU32(out, std::uint32_t(words.languages.size()));
    out += words.languages;
    // The table stands before the records but holds their lengths, so the records are built first
    // and appended after it.
    std::vector<std::string> records(words.pages.size());
    for (std::size_t i = 0; i < words.pages.size(); ++i) {
        std::string &r = records[i];
        for (const OcrWord &w : words.pages[i].words) {
            putU32(r, std::uint32_t(w.left));
            putU32(r, std::uint32_t(w.top));
            putU32(r, std::uint32_t(w.width));
            putU32(r, std::uint32_t(w.height));
            putU16(r, w.line);
            r += char(w.confidence);
            // The length has one byte, so a text may have at most 255 bytes; a longer one would be
            // written with a wrong length. With 20 fixed bytes before it, a word of 5 bytes takes
            // 25.
            r += char(w.text.size());
            r += w.text;
        }
        putU32(out, std::uint32_t(words.pages[i].state));
        putU32(out, std::uint32_t(words.pages[i].words.size()));
        putU32(out, std::uint32_t(r.size()));
    }
    // Appended in page order without any offsets: a reader finds a page by adding up the lengths
    // of those before it.
    for (const std::string &r : records)
        out += r;
    return out;
}

namespace {

// Enough bytes for any header: the fixed part and the longest languages text.
constexpr std::int64_t HeaderReadBytes = IndexHeaderSize + MaxLanguagesBytes;

// One page's entry as it stands in the file: the state, the number of words and the bytes their
// records take. The values may be used only after decodeTable() has checked them.
struct Entry
{
    std::uint32_t state, count, length;
};

// Leaves the cursor at the first byte after the languages, where the page table starts. `header`
// may be partly filled when this fails, so callers use it only on Read.
IndexReadResult decodeHeaderAt(Cursor &c, IndexHeader &header)
{
    if (!c.has(8) || std::memcmp(c.take(4), Signature, 4) != 0)
        return {IndexReadStatus::NotIndex, {}};
    const std::uint32_t version = c.u32();
    // Compared before anything else is read, since another format may lay out the rest of the
    // header differently.
    if (version != IndexFormatVersion)
        return {IndexReadStatus::NewerFormat, "format " + std::to_string(version)};
    if (!c.has(IndexHeaderSize - 8))
        return damaged("the header is cut short");
    const std::uint64_t packageSize = c.u64();
    // A larger value would turn negative in the signed size.
    if (packageSize > std::uint64_t(INT64_MAX))
        return damaged("the package size is out of range");
    header.package.size = std::int64_t(packageSize);
    std::memcpy(header.package.digest.data(), c.take(32), 32);
    const std::uint32_t pageCount = c.u32();
    const std::uint32_t languagesBytes = c.u32();
    // Checked here because the count later sets the sizes of the table and of the page list.
    if (pageCount > MaxIndexPages)
        return damaged("it claims " + std::to_string(pageCount) + " pages");
    if (languagesBytes > MaxLanguagesBytes || !c.has(languagesBytes))
        return damaged("the languages run past their bounds");
    header.package.pageCount = pageCount;
    header.languages.assign(reinterpret_cast<const char *>(c.take(languagesBytes)), languagesBytes);
    for (char ch : header.languages)
        if (ch < 0x21 || ch > 0x7E)
            return damaged("the languages are not plain text");
    return {IndexReadStatus::Read, {}};
}

// The package is compared before the languages, so the languages callback, which may be costly, is
// asked only about an index of the right package. Without `wanted` any index will do, and a
// negative pageCount leaves the count unchecked.
IndexReadResult checkWanted(const IndexHeader &header, const IndexWanted *wanted)
{
    if (!wanted)
        return {IndexReadStatus::Read, {}};
    if ((wanted->package && !(header.package == *wanted->package)) ||
        (wanted->pageCount >= 0 && std::int64_t(header.package.pageCount) != wanted->pageCount))
        return {IndexReadStatus::OtherPackage, {}};
    if (wanted->languages && !wanted->languages(header.languages))
        return {IndexReadStatus::OtherLanguages, header.languages};
    return {IndexReadStatus::Read, {}};
}

// The page table; recordBytes is what the words of all pages take together.
IndexReadResult decodeTable(Cursor &c, std::uint32_t pageCount, std::vector<Entry> &entries, std::int64_t &recordBytes)
{
    // Checked before the resize, so the entries take memory only for a table that is really there.
    if (!c.has(std::int64_t(pageCount) * IndexPageEntrySize))
        return damaged("the page table is cut short");
    entries.resize(pageCount);
    recordBytes = 0;
    for (Entry &e : entries) {
        e.state = c.u32();
        e.count = c.u32();
        e.length = c.u32();
        // The length must fit the count: each word takes its fixed part and between 1 and
        // MaxWordBytes bytes of text. For a count of 0 both bounds are 0, so a page without words
        // can't claim any bytes. The products are made in 64 bits so they don't wrap.
        if (e.state > std::uint32_t(PageState::Unreadable) || e.count > MaxWordsPerPage ||
            (e.state != std::uint32_t(PageState::Read) && e.count != 0) ||
            e.length < std::int64_t(e.count) * (IndexWordFixedSize + 1) ||
            e.length > std::int64_t(e.count) * (IndexWordFixedSize + std::int64_t(MaxWordBytes)))
            return damaged("page index " + std::to_string(&e - entries.data()) + " has an impossible entry");
        recordBytes += e.length;
    }
    return {IndexReadStatus::Read, {}};
}

// The words of page p, whose entry says e, from the cursor's next e.length bytes.
IndexReadResult decodePage(Cursor &c, const Entry &e, std::uint32_t p, PageWords &page)
{
    page.state = PageState(e.state);
    // decodeTable() has limited the count to MaxWordsPerPage, so this can't ask for an arbitrary
    // amount of memory.
    page.words.resize(e.count);
    const std::int64_t end = c.at() + e.length;
    for (OcrWord &w : page.words) {
        // In decodeIndex() the cursor runs over the words of all pages, so has() alone would let a
        // page's last word reach into the next page; `end` prevents that.
        if (!c.has(IndexWordFixedSize) || end - c.at() < IndexWordFixedSize)
            return damaged("the words of page index " + std::to_string(p) + " are cut short");
        // Values in braces are evaluated from left to right, so the four reads keep the order
        // left, top, width, height in which encodeIndex() writes them.
        const std::uint32_t box[4] = {c.u32(), c.u32(), c.u32(), c.u32()};
        w.line = c.u16();
        w.confidence = *c.take(1);
        const std::uint8_t length = *c.take(1);
        // The box is checked while still unsigned and converted only afterwards. The last test
        // keeps the text inside this page's bytes, which the take() below relies on.
        if (box[0] > MaxWordCoordinate || box[1] > MaxWordCoordinate || box[2] > MaxWordCoordinate ||
            box[3] > MaxWordCoordinate || w.confidence > 100 || end - c.at() < length)
            return damaged("a word of page index " + std::to_string(p) + " is out of bounds");
        w.left = std::int32_t(box[0]);
        w.top = std::int32_t(box[1]);
        w.width = std::int32_t(box[2]);
        w.height = std::int32_t(box[3]);
        w.text.assign(reinterpret_cast<const char *>(c.take(length)), length);
        if (!isKeepable(w.text))
            return damaged("a word of page index " + std::to_string(p) + " is not plain text");
    }
    // Bytes left over mean that the count and the length disagree, and the next page would then be
    // read from the wrong place.
    if (c.at() != end)
        return damaged("the words of page index " + std::to_string(p) + " do not fill their length");
    return {IndexReadStatus::Read, {}};
}

IndexReadResult tooLarge(std::int64_t bytes, std::uint32_t pageCount)
{
    return damaged("it takes " + std::to_string(bytes) + " bytes, more than an index of " + std::to_string(pageCount) +
                   " pages can");
}

} // namespace

// Looks at the header alone: the page table and the words may be damaged or absent and this still
// gives Read.
IndexReadResult decodeIndexHeader(std::string_view bytes, IndexHeader &out)
{
    out = IndexHeader{};
    Cursor c(bytes);
    IndexHeader header;
    IndexReadResult read = decodeHeaderAt(c, header);
    if (read.status == IndexReadStatus::Read)
        out = std::move(header);
    return read;
}

IndexReadResult decodeIndex(std::string_view bytes, BookWords &out, const IndexWanted *wanted)
{
    out = BookWords{};
    Cursor c(bytes);
    IndexHeader header;
    if (IndexReadResult r = decodeHeaderAt(c, header); r.status != IndexReadStatus::Read)
        return r;
    if (IndexReadResult r = checkWanted(header, wanted); r.status != IndexReadStatus::Read)
        return r;
    const std::uint32_t pageCount = header.package.pageCount;
    // The smallest possible limit for this number of pages is tested before the table is decoded,
    // so an oversized file is refused early.
    if (std::int64_t(bytes.size()) > maxIndexBytesFor(pageCount))
        return tooLarge(std::int64_t(bytes.size()), pageCount);
    std::vector<Entry> entries;
    std::int64_t recordBytes = 0;
    if (IndexReadResult r = decodeTable(c, pageCount, entries, recordBytes); r.status != IndexReadStatus::Read)
        return r;
    // An exact match is required: bytes after the last word are refused just as missing ones are.
    if (recordBytes != c.left())
        return damaged("the words take " + std::to_string(c.left()) + " bytes where the table says " +
                       std::to_string(recordBytes));
    BookWords words;
    words.package = header.package;
    words.languages = std::move(header.languages);
    words.pages.resize(pageCount);
    for (std::uint32_t p = 0; p < pageCount; ++p)
        if (IndexReadResult r = decodePage(c, entries[p], p, words.pages[p]); r.status != IndexReadStatus::Read)
            return r;
    out = std::move(words);
    return {IndexReadStatus::Read, {}};
}

IndexReadResult readIndexFile(const std::string &path, BookWords &out, const IndexWanted *wanted)
{
    out = BookWords{};
    std::string why;
    const RawFile file = RawFile::openBounded(path, MaxIndexBytes, &why);
    if (!file.isOpen())
        return {IndexReadStatus::CantOpen, why};
    const std::int64_t size = file.size();
    // A file shorter than the longest header is read whole, and decodeHeaderAt() then decides
    // whether it is enough.
    std::string bytes(std::size_t(std::clamp<std::int64_t>(size, 0, HeaderReadBytes)), '\0');
    if (file.readAt(0, bytes.data(), std::int64_t(bytes.size())) != std::int64_t(bytes.size()))
        return {IndexReadStatus::CantOpen, systemReason(errno ? errno : EIO)};
    // Another book's index goes at the cost of these bytes, whatever its size.
    Cursor head(bytes);
    IndexHeader header;
    if (IndexReadResult r = decodeHeaderAt(head, header); r.status != IndexReadStatus::Read)
        return r;
    if (IndexReadResult r = checkWanted(header, wanted); r.status != IndexReadStatus::Read)
        return r;
    const std::uint32_t pageCount = header.package.pageCount;
    if (size > maxIndexBytesFor(pageCount))
        return tooLarge(size, pageCount);
    // The table has no fixed place, as the languages before it vary in length. It is taken from
    // the cursor before `bytes`, which the cursor views, is filled anew.
    const std::int64_t tableAt = head.at();
    const std::int64_t tableBytes = std::int64_t(pageCount) * IndexPageEntrySize;
    // Limited to what the file holds. If that is less than the whole table, decodeTable() refuses
    // it as cut short.
    bytes.assign(std::size_t(std::clamp<std::int64_t>(size - tableAt, 0, tableBytes)), '\0');
    if (file.readAt(tableAt, bytes.data(), std::int64_t(bytes.size())) != std::int64_t(bytes.size()))
        return damaged("the file could not be read past its header");
    Cursor table(bytes);
    std::vector<Entry> entries;
    std::int64_t recordBytes = 0;
    if (IndexReadResult r = decodeTable(table, pageCount, entries, recordBytes); r.status != IndexReadStatus::Read)
        return r;
    std::int64_t at = tableAt + tableBytes;
    // With this match, no page's length can exceed the file's size, which bounds the buffer in the
    // loop below.
    if (recordBytes != size - at)
        return damaged("the words take " + std::to_string(size - at) + " bytes where the table says " +
                       std::to_string(recordBytes));
    BookWords words;
    words.package = header.package;
    words.languages = std::move(header.languages);
    words.pages.resize(pageCount);
    // A page's bytes at a time: the file is never held whole beside its words.
    for (std::uint32_t p = 0; p < pageCount; ++p) {
        bytes.resize(entries[p].length);
        if (file.readAt(at, bytes.data(), entries[p].length) != std::int64_t(entries[p].length))
            return damaged("the words of page index " + std::to_string(p) + " are cut short");
        // Made anew for each page, after the resize, which may have moved the bytes. It holds this
        // page's records only, so positions count from 0 and `at` keeps the place in the file.
        Cursor page(bytes);
        if (IndexReadResult r = decodePage(page, entries[p], p, words.pages[p]); r.status != IndexReadStatus::Read)
            return r;
        at += entries[p].length;
    }
    out = std::move(words);
    return {IndexReadStatus::Read, {}};
}

} // namespace yb
