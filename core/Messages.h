#pragma once

#include "core/Problem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The problems the package code reports, with their arguments made ready to show; the words are
// those of Problem.cpp's table.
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

inline std::string number(std::int64_t n)
{
    return std::to_string(n);
}

inline Report cantOpenPackage(const std::string &path, const std::string &why)
{
    return {Problem::CantOpenPackage, {shownName(path), why}};
}
// The page file, an attachment
inline Report cantOpenFile(const std::string &path, const std::string &why)
{
    return {Problem::CantOpenFile, {shownName(path), why}};
}
inline Report notAPackage(const std::string &path)
{
    return {Problem::NotAPackage, {shownName(path)}};
}
inline Report packageHasNoPages(const std::string &path)
{
    return {Problem::PackageHasNoPages, {shownName(path)}};
}
inline Report tableDoesNotFit(const std::string &path, std::int64_t claimed)
{
    return {Problem::TableDoesNotFit, {shownName(path), number(claimed)}};
}
inline Report pageRunsPastEnd(const std::string &path, std::int64_t pageNumber)
{
    return {Problem::PageRunsPastEnd, {shownName(path), number(pageNumber)}};
}
// A size of 2 GiB or more reads negative: the pages after it would start inside those before.
inline Report pagesOverlap(const std::string &path, std::int64_t pageNumber, std::int64_t storedSize)
{
    return {Problem::PagesOverlap, {shownName(path), number(pageNumber), number(storedSize)}};
}
inline Report tooManyPages(const std::string &path, std::int64_t count, std::int64_t limit)
{
    return {Problem::TooManyPages, {shownName(path), number(count), number(limit)}};
}
inline Report pictureTooLarge(const std::string &name, std::int64_t size)
{
    return {Problem::PictureTooLarge, {shownName(name), number(size)}};
}
inline Report cantWrite(const std::string &path, const std::string &why)
{
    return {Problem::CantWrite, {shownName(path), why}};
}
// A full disk and a full quota both say there is no space left.
inline bool isDiskFull(int error)
{
    return error == ENOSPC
#ifdef EDQUOT
           || error == EDQUOT
#endif
        ;
}
// Why a write failed, in the system's words.
inline std::string writeReason(int error)
{
    return std::strerror(error ? error : EIO);
}
inline Report writeFailed(const std::string &path, int error)
{
    return isDiskFull(error) ? Report{Problem::NoSpaceToWrite, {shownName(path)}} : cantWrite(path, writeReason(error));
}
inline Report noPicture()
{
    return {Problem::NoPicture, {}};
}
inline Report cantCreatePackage(const std::string &path, const std::string &why)
{
    return {Problem::CantCreatePackage, {shownName(path), why}};
}
inline Report packageWriteFailed(const std::string &path, int error)
{
    return isDiskFull(error) ? Report{Problem::NoSpaceForPackage, {shownName(path)}}
                             : Report{Problem::CantWritePackage, {shownName(path), writeReason(error)}};
}
inline Report packageTooLarge()
{
    return {Problem::PackageTooLarge, {}};
}
inline Report pictureChanged(const std::string &name)
{
    return {Problem::PictureChanged, {shownName(name)}};
}

// The yb tool's usage errors: what is missing or too many, with the command's arguments.
// names: the command's positional arguments in order; given: those on the command line.
inline Report wrongArguments(const std::string &command, const std::string &synopsis,
                             const std::vector<std::string> &names, const std::vector<std::string> &given)
{
    if (given.size() >= names.size())
        return {Problem::ArgumentTooMany,
                {command, shownName(given.size() > names.size() ? given[names.size()] : std::string()), synopsis}};
    std::string missing;
    for (std::size_t i = given.size(); i < names.size(); ++i)
        missing += (missing.empty() ? "" : " ") + names[i];
    return {Problem::ArgumentsMissing, {command, missing, synopsis}};
}
inline Report optionNeedsValue(const std::string &option, const std::string &value)
{
    return {Problem::OptionNeedsValue, {shownName(option), value}};
}
inline Report unknownOption(const std::string &option, const std::string &command)
{
    return {Problem::UnknownOption, {shownName(option), "yb " + command}};
}

} // namespace yb::msg
