#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The texts the package code reports; whoever shows them decides how.
namespace yb::msg {

// A file name as it may go into a message: control characters (line breaks, tabs, escape
// sequences, C1 controls) and the Unicode line separators and direction overrides are written as
// \n, \t, \xHH or \u{HHHH}, so a name can neither break a message into lines nor disguise it.
// Everything else, other languages' letters included, stays as it is.
inline std::string shownName(std::string_view name)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            const auto code = static_cast<unsigned char>(name[++i]); // U+0080..U+009F, the C1 controls
            out += "\\u{";
            out += Hex[code >> 4];
            out += Hex[code & 0xF];
            out += '}';
        } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x80 &&
                   ((static_cast<unsigned char>(name[i + 2]) >= 0xA8 &&
                     static_cast<unsigned char>(name[i + 2]) <= 0xAE) ||
                    static_cast<unsigned char>(name[i + 2]) == 0x8E ||
                    static_cast<unsigned char>(name[i + 2]) == 0x8F)) {
            // U+2028/2029 (line and paragraph separators), U+200E/200F and U+202A..202E (direction marks)
            const unsigned code = 0x2000u + (static_cast<unsigned char>(name[i + 2]) - 0x80u);
            i += 2;
            out += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += Hex[(code >> shift) & 0xF];
            out += '}';
        } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x81 &&
                   static_cast<unsigned char>(name[i + 2]) >= 0xA6 && static_cast<unsigned char>(name[i + 2]) <= 0xA9) {
            const unsigned code = 0x2040u + (static_cast<unsigned char>(name[i + 2]) - 0x80u); // U+2066..2069 isolates
            i += 2;
            out += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += Hex[(code >> shift) & 0xF];
            out += '}';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline constexpr const char *CantOpenPackage = "Can't open yearbook package file";
inline constexpr const char *CantOpenFile = "Can't open yearbook file "; // followed by a file name
inline constexpr const char *NoPicture = "No picture to package";
inline constexpr const char *CantCreatePackage = "Can't create a yearbook package file";
inline constexpr const char *CantWritePackage = "Can't write the yearbook package file";
inline constexpr const char *PackageTooLarge = "The pictures add up to more than a yearbook package can hold (2 GiB)";
inline constexpr const char *PictureChanged = "A picture changed while it was being packaged: "; // + name
inline constexpr const char *NoSpaceLeft = "No space left on device";

// "Can't open yearbook package file NAME: reason"
inline std::string cantOpenPackage(const std::string &path, const std::string &why)
{
    return std::string(CantOpenPackage) + " " + shownName(path) + ": " + why;
}
// "Can't open yearbook file NAME: reason" (the page file, an attachment)
inline std::string cantOpenFile(const std::string &path, const std::string &why)
{
    return std::string(CantOpenFile) + shownName(path) + ": " + why;
}
inline std::string notAPackage(const std::string &path)
{
    return shownName(path) + " is not a yearbook package";
}
inline std::string tableDoesNotFit(const std::string &path, std::int64_t claimed)
{
    return shownName(path) + " is damaged: its header claims " + std::to_string(claimed) +
           " pages, more than the file can hold";
}
inline std::string pageRunsPastEnd(const std::string &path, std::int64_t pageNumber)
{
    return shownName(path) + " is damaged: the file ends before page " + std::to_string(pageNumber) +
           " does; the pages from there on are cut short or empty";
}
// A size of 2 GiB or more reads negative: the pages after it would start inside those before.
inline std::string pagesOverlap(const std::string &path, std::int64_t pageNumber, std::int64_t storedSize)
{
    return shownName(path) + " is damaged: its table gives page " + std::to_string(pageNumber) + " a size of " +
           std::to_string(storedSize) + " bytes, more than a package can hold, so its pages would overlap";
}
inline std::string tooManyPages(const std::string &path, std::int64_t count, std::int64_t limit)
{
    return shownName(path) + " has " + std::to_string(count) + " pages, more than the viewer can show (at most " +
           std::to_string(limit) + ")";
}
inline std::string pictureTooLarge(const std::string &name, std::int64_t size)
{
    return shownName(name) + " is too large for a yearbook package (" + std::to_string(size) + " bytes; at most 2 GiB)";
}
inline std::string cantWrite(const std::string &path, const std::string &why)
{
    return "Can't write " + shownName(path) + ": " + why;
}
// Why a write failed, in words; a full disk and a full quota both say there is no space left.
inline std::string writeReason(int error)
{
    const bool full = error == ENOSPC
#ifdef EDQUOT
                      || error == EDQUOT
#endif
        ;
    return full ? std::string(NoSpaceLeft) : std::string(std::strerror(error ? error : EIO));
}
inline std::string writeFailed(const std::string &path, int error)
{
    return cantWrite(path, writeReason(error));
}
inline std::string cantCreatePackage(const std::string &path, const std::string &why)
{
    return std::string(CantCreatePackage) + " " + shownName(path) + ": " + why;
}
inline std::string cantWritePackage(const std::string &path, const std::string &why)
{
    return std::string(CantWritePackage) + " " + shownName(path) + ": " + why;
}
inline std::string pictureChanged(const std::string &name)
{
    return std::string(PictureChanged) + shownName(name);
}

} // namespace yb::msg
