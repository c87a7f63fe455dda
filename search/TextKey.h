#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yb {

// The form words are compared in: letters and digits only, case-folded, accents taken off
// ("Müller-Lüdenscheidt" -> "mullerludenscheidt", "Straße" -> "strasse"). Empty when nothing is left.
std::string searchKey(std::string_view utf8);

// The keys a word is found by: the whole word's key and the key of what follows each hyphen, so
// "Müller-Lüdenscheidt" is found by "lüden" as well as by "müller-lü".
std::vector<std::string> wordKeys(std::string_view utf8);

// The search words of a query, as keys, without empty ones.
std::vector<std::string> queryKeys(std::string_view utf8);

} // namespace yb
