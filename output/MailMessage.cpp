#include "output/MailMessage.h"

#include "core/Platform.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace yb {

namespace {

constexpr const char *CrLf = "\r\n";
constexpr size_t BytesPerLine = mail::Base64LineLength / 4 * 3; // 57
constexpr size_t LinesPerChunk = 64;
// Encoded words of 39 bytes (64 characters) keep even the first line, after "Subject: ", within 78.
constexpr size_t MaxWordBytes = 39;
// A plain subject longer than a header line should be is encoded (and so folded) too.
constexpr size_t MaxPlainSubject = 900;

void encodeLine(const unsigned char *in, size_t n, std::string &out)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (n - i == 1) {
        const unsigned v = in[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    out += CrLf;
}

bool writeAll(std::FILE *f, const std::string &s)
{
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

// The code point of the UTF-8 sequence at `at` and its length; length 0 when it is no UTF-8 (a
// stray or missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
std::pair<char32_t, size_t> decodeAt(const std::string &s, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > s.size())
        return {0, 0};
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {0, 0};
    return {c, length};
}

bool breaksLine(char32_t c)
{
    return c == U'\t' || c == U'\n' || c == 0x0B || c == 0x0C || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
           // bidirectional marks, embeddings, overrides and isolates
           c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// At most `bytes` bytes of UTF-8 text, never ending inside a character.
std::string cutAt(const std::string &s, size_t bytes)
{
    if (s.size() <= bytes)
        return s;
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80)
        --bytes;
    return s.substr(0, bytes);
}

} // namespace

std::string withoutControls(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const auto [c, length] = decodeAt(utf8, at);
        if (length == 0) {
            ++at;
            continue;
        }
        if (breaksLine(c))
            out += ' ';
        else if (!isControl(c))
            out.append(utf8, at, length);
        at += length;
    }
    return out;
}

std::string mailSubjectValue(const std::string &subject)
{
    const bool plain = std::all_of(subject.begin(), subject.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (plain && subject.size() <= MaxPlainSubject)
        return subject;
    // Encoded words of whole characters: a UTF-8 sequence is never split between two of them.
    std::string out;
    size_t at = 0;
    while (at < subject.size()) {
        size_t end = std::min(subject.size(), at + MaxWordBytes);
        while (end < subject.size() && end > at + 1 && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80)
            --end;
        std::string word = base64Lines(subject.substr(at, end - at));
        word.resize(word.size() - 2); // one line: its CR LF dropped
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + word + "?=";
        at = end;
    }
    return out;
}

std::string mailHeader(const std::string &subject)
{
    const std::string b = mail::Boundary;
    return "Subject: " + mailSubjectValue(withoutControls(subject)) + CrLf + "MIME-Version: 1.0\r\n" +
           "Content-Type: multipart/mixed;\r\n" + "\tboundary=" + b + CrLf + "X-Unsent: 1\r\n" + CrLf + CrLf + "--" +
           b + CrLf + "Content-Type: text/plain;\r\n" + "\tcharset=UTF-8\r\n" + "Content-Transfer-Encoding: 8bit\r\n" +
           CrLf;
}

std::string mailAttachmentHeader(const MailAttachment &a)
{
    return std::string(CrLf) + CrLf + "--" + mail::Boundary + CrLf + "Content-Type: image/jpeg;\r\n" +
           "\tname=" + withoutControls(a.headerName) + CrLf + "Content-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment;\r\n" + "\tfilename=" + cutAt(withoutControls(a.fileName), 20) + CrLf +
           CrLf;
}

std::string mailTrailer()
{
    return std::string(CrLf) + "--" + mail::Boundary + "--" + CrLf;
}

std::string base64Lines(const std::string &bytes)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += BytesPerLine)
        encodeLine(p + at, std::min(BytesPerLine, bytes.size() - at), out);
    return out;
}

MailWriteOutcome writeMailMessage(const std::string &messagePath, const std::string &subject,
                                  const std::vector<MailAttachment> &attachments)
{
    MailWriteOutcome outcome;
    // The pages are the reader's own: the message is private (0600), a new file, never written through a link.
    std::FILE *msg = yb::createPrivateStream(messagePath);
    if (!msg) {
        outcome.result = MailWriteResult::CantCreate;
        return outcome;
    }
    bool ok = writeAll(msg, mailHeader(subject));
    unsigned char chunk[BytesPerLine * LinesPerChunk];
    std::string encoded;
    for (const MailAttachment &a : attachments) {
        ok = ok && writeAll(msg, mailAttachmentHeader(a));
        std::FILE *in = std::fopen(a.path.c_str(), "rb");
        if (!in) {
            outcome.unreadable.push_back(a.path);
            continue;
        }
        // Whole lines per chunk, so only the very last line of an attachment is short.
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
            encoded.clear();
            for (size_t at = 0; at < n; at += BytesPerLine)
                encodeLine(chunk + at, std::min(BytesPerLine, n - at), encoded);
            ok = ok && writeAll(msg, encoded);
            if (n < sizeof chunk)
                break;
        }
        std::fclose(in);
    }
    ok = ok && writeAll(msg, mailTrailer());
    ok = (std::fclose(msg) == 0) && ok;
    if (!ok)
        outcome.result = MailWriteResult::CantCreate;
    else if (!outcome.unreadable.empty())
        outcome.result = MailWriteResult::AttachmentUnreadable;
    return outcome;
}

} // namespace yb
