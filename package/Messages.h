#pragma once

#include <cstdint>
#include <string>

// The texts the package code reports; whoever shows them decides how.
namespace yb::msg {

inline constexpr const char *CantOpenPackage = "Can't open yearbook package file";
inline constexpr const char *CantOpenFile = "Can't open yearbook file "; // followed by a file name
inline constexpr const char *NoPicture = "No picture to package";
inline constexpr const char *CantCreatePackage = "Can't create a yearbook package file";
inline constexpr const char *CantWritePackage = "Can't write the yearbook package file";
inline constexpr const char *PackageTooLarge = "The pictures add up to more than a yearbook package can hold (2 GiB)";
inline constexpr const char *PictureChanged = "A picture changed while it was being packaged: "; // + name

// "Can't open yearbook package file NAME: reason"
inline std::string cantOpenPackage(const std::string &path, const std::string &why)
{
    return std::string(CantOpenPackage) + " " + path + ": " + why;
}
// "Can't open yearbook file NAME: reason" (the page file, an attachment)
inline std::string cantOpenFile(const std::string &path, const std::string &why)
{
    return std::string(CantOpenFile) + path + ": " + why;
}
inline std::string notAPackage(const std::string &path)
{
    return path + " is not a yearbook package";
}
inline std::string tableDoesNotFit(const std::string &path, std::int64_t claimed)
{
    return path + " is damaged: its header claims " + std::to_string(claimed) + " pages, more than the file can hold";
}
inline std::string pageRunsPastEnd(const std::string &path, std::int64_t pageNumber)
{
    return path + " is damaged: the file ends before page " + std::to_string(pageNumber) +
           " does; the pages from there on are cut short or empty";
}
inline std::string tooManyPages(const std::string &path, std::int64_t count, std::int64_t limit)
{
    return path + " has " + std::to_string(count) + " pages, more than the viewer can show (at most " +
           std::to_string(limit) + ")";
}
inline std::string pictureTooLarge(const std::string &name, std::int64_t size)
{
    return name + " is too large for a yearbook package (" + std::to_string(size) + " bytes; at most 2 GiB)";
}
inline std::string cantWrite(const std::string &path, const std::string &why)
{
    return "Can't write " + path + ": " + why;
}

} // namespace yb::msg
