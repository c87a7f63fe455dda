#pragma once

#include "maker/PageMaker.h"

#include <string>

namespace yb::maker {

// The maker's settings file: $YB_MAKER_SETTINGS when set, else ~/.config/yearbook-viewer/yb.ini.
// [make] dpi, maxSide, maxMegapixels, quality, background (RRGGBB), threads;
// [publish] passwordFile, catalogueTimeoutSeconds, site. A value out of its range is a problem, said by name.
std::string makerSettingsPath();
bool loadMakeSettings(const std::string &path, MakeSettings &settings, std::string &problem);
std::string publishPasswordFile(const std::string &path);
// [publish] catalogueTimeoutSeconds into seconds when it is set; false (and the problem) when it is
// out of [low, high].
bool publishCatalogueTimeout(const std::string &path, long long low, long long high, long long &seconds,
                             std::string &problem);
// [publish] site: the maker's web site, linked from the book's web page.
std::string publishSite(const std::string &path);

// "ffffff" or "#FFFFFF" as three bytes.
bool parseColour(const std::string &text, unsigned char out[3]);
// A whole decimal number within [low, high].
bool parseBounded(const std::string &text, long long low, long long high, long long &value);

} // namespace yb::maker
