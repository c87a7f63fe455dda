#pragma once

#include "search/IndexFile.h"

#include <string>

namespace yb {

// How an index knows its package: the size, the page count and a SHA-256 over the header and
// page table (every page's size), the first and the last 64 KiB of page data. A package rewritten
// with other pages changes it; a same-size change deep inside one page's data does not, which
// keeps the identity cheap for a book of any size.
bool packageIdentity(const std::string &packagePath, PackageIdentity &out, std::string *why = nullptr);

// A file name for the index of that package in a cache folder: no part of a path reaches it.
std::string identityFileName(const PackageIdentity &identity);

// Where `yb index` writes the index of a package: beside it, with this suffix.
inline constexpr const char *IndexSuffix = ".words";
std::string indexPathBeside(const std::string &packagePath);

} // namespace yb
