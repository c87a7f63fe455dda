/*
 * Turns a listed file's name into its place in a package: whether it goes in, which page kind it
 * gets, and from the kinds counted, the first page's number.
 */
#include "package/PackageFormat.h"

namespace yb {

std::string asciiUpper(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool isIncludedName(std::string_view name)
{
    return name.find("s.") == std::string_view::npos && name.find("S.") == std::string_view::npos;
}

std::uint8_t pageKindFor(std::string_view name, std::uint8_t previousKind)
{
    if (name.empty())
        return previousKind;
    switch (name.front()) {
    case 'A':
    case 'a': return KindFrontMatter;
    case 'P':
    case 'p': return KindPage;
    case 'Z':
    case 'z': return KindBack;
    default: return previousKind;
    }
}

std::int32_t firstPageNumberFor(std::int64_t kindOneCount)
{
    // With 4 front-matter entries the first number is -3, so the entry at index 4 is page 1.
    return static_cast<std::int32_t>(1 - kindOneCount);
}

} // namespace yb
