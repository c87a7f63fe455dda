#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Yearbook package (".yb") layout, all integers little-endian, no alignment:
//   0        2 bytes    signature "yb"
//   2        4 bytes    page count N (unsigned on disk, held as signed 32-bit)
//   6        5*N bytes  page table: entry i = kind (1 byte) + size (4 bytes)
//   6+5*N    ...        page data, concatenated in table order
namespace yb {

constexpr std::int64_t HeaderSize = 6;
constexpr std::int64_t EntrySize = 5;
constexpr std::int64_t CountOffset = 2;

// The packages the viewer looks for next to its executable, and the one it downloads.
inline constexpr const char *SpreadPackageWide = "YearbookA.yb";  // screens wider than 800 pixels
inline constexpr const char *SpreadPackageSmall = "YearbookB.yb"; // smaller screens
inline constexpr const char *FullSizePackage = "Yearbook.yb";     // zoom; what the packaging window writes

constexpr std::uint8_t KindFrontMatter = 1; // numbered before page 1
constexpr std::uint8_t KindPage = 3;
constexpr std::uint8_t KindBack = 9;

inline std::uint32_t readU32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline void writeU32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
// Appends v to out, little-endian.
inline void putU32(std::string &out, std::uint32_t v)
{
    unsigned char b[4];
    writeU32(b, v);
    out.append(reinterpret_cast<const char *>(b), 4);
}

// The count and sizes are held as signed 32-bit, so a stored value above 2^31 reads negative.
inline std::int32_t readI32(const unsigned char *p)
{
    return static_cast<std::int32_t>(readU32(p));
}

// ASCII-only upper-casing: letters a-z become A-Z, every other byte stays.
std::string asciiUpper(std::string_view s);

// A listed file goes into the package unless its name contains "s." or "S." anywhere.
bool isIncludedName(std::string_view name);

// Page kind from the first character of the (upper-cased) name; any other character keeps the previous kind.
std::uint8_t pageKindFor(std::string_view name, std::uint8_t previousKind);

// First page number of a table: 1 minus the kind-1 entries among all but the last entry.
std::int32_t firstPageNumberFor(std::int64_t kindOneCount);

} // namespace yb
