#pragma once

#include <string>

namespace yb::maker {

// The word index a published book carries: yb index reads the full-size package's pages (small
// print is read best there), but the viewer shows the screen package's pages and checks an index
// against the package it downloaded. So the index is made over into the screen package's: every
// word's box moved from the full-size page's pixels into the screen page's, where the page was
// fitted with its aspect kept and centred, and the package named that of the screen package.
// False (and why) when the index can't be read or is not the full-size package's.
bool screenPackageIndex(const std::string &fullIndex, const std::string &fullPackage, const std::string &screenPackage,
                        std::string &out, std::string &why);

} // namespace yb::maker
