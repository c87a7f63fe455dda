#pragma once

// The fixed texts the package code reports; whoever shows them decides how.
namespace yb::msg {

inline constexpr const char *CantOpenPackage = "Can't open yearbook package file";
inline constexpr const char *CantOpenFile = "Can't open yearbook file "; // followed by a file name
inline constexpr const char *NoPicture = "No picture to package";
inline constexpr const char *CantCreatePackage = "Can't create a yearbook package file";
inline constexpr const char *CantWritePackage = "Can't write the yearbook package file";
inline constexpr const char *PackageTooLarge = "The pictures add up to more than a yearbook package can hold (2 GiB)";
inline constexpr const char *PictureChanged = "A picture changed while it was being packaged: "; // + name

} // namespace yb::msg
