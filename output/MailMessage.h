#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yb {

// The prepared e-mail message: a subject naming the book and its pages, an empty UTF-8 text part and
// the pages as JPEG attachments, marked unsent ("X-Unsent: 1") so that a mail program opens it
// ready to send.
//
// Layout (CR LF line ends; B is the boundary "_NextPart_001_"):
//   Subject: S / MIME-Version: 1.0 / Content-Type: multipart/mixed; TAB boundary=B / X-Unsent: 1 / blank
//   blank / --B / text/plain; TAB charset=UTF-8 / 8bit / blank
//   per attachment: blank blank --B / Content-Type: image/jpeg; TAB name=A / base64 /
//                   Content-Disposition: attachment; TAB filename=F / blank / base64 lines of 76
//   blank --B-- (the closing delimiter)
// S is written as it is when it is printable ASCII, else as RFC 2047 encoded words (UTF-8, base64).
namespace mail {
inline constexpr const char *Boundary = "_NextPart_001_";
inline constexpr int Base64LineLength = 76;
inline constexpr const char *MessageFileName = "~ybSend.eml";
} // namespace mail

struct MailAttachment
{
    std::string path;       // the file whose bytes are attached
    std::string headerName; // written after "name=" (A)
    std::string fileName;   // written after "filename=" (F)
};

enum class MailWriteResult { Written, CantCreate, AttachmentUnreadable };

struct MailWriteOutcome
{
    MailWriteResult result = MailWriteResult::Written;
    std::vector<std::string> unreadable; // attachments written with headers only
};

// Writes the message file, private to the reader (0600); it must not exist yet, and a link in its place
// is refused. Memory use does not grow with the attachments' size.
MailWriteOutcome writeMailMessage(const std::string &messagePath, const std::string &subject,
                                  const std::vector<MailAttachment> &attachments);

// Text fit for the mail route and the message's headers: UTF-8 without the characters that could
// end a header line, drive a terminal or turn what the reader sees around. Tabs and line or paragraph
// breaks become spaces; the other C0 controls, DEL, the C1 controls and the bidirectional controls
// are removed, and so are bytes that are no UTF-8.
std::string withoutControls(const std::string &utf8);

// The header rows and text part before the first attachment; the subject is UTF-8, written
// without controls.
std::string mailHeader(const std::string &subject = std::string());
// The subject's header value: as it is, or in encoded words of at most 75 characters each.
std::string mailSubjectValue(const std::string &subject);
// The rows before one attachment's data; the names are written without controls.
std::string mailAttachmentHeader(const MailAttachment &a);
// The closing delimiter.
std::string mailTrailer();
// Standard base64 (RFC 2045) in lines of 76 characters, each ending in CR LF.
std::string base64Lines(const std::string &bytes);

} // namespace yb
